// A subsystem without sources yet still forms a library.
namespace {
[[maybe_unused]] constexpr int subsystem_placeholder = 0;
}
