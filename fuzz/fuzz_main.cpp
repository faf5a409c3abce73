// libFuzzer entry for one harness target, named by FUZZ_TARGET.
#include "harness.h"

#include "link/frames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    crc32_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FUZZ_TARGET(data, size)) {
        __builtin_trap();
    }
    return 0;
}
