// Payload compression beside liblz4 on 4 KB payloads of text, binary and
// random data: sizes on the wire and coding speeds.
#include "link/compress.h"
#include "link/frames.h"

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<u8>;

constexpr size_t PAYLOAD = 4096;
constexpr size_t MAX_PAYLOADS = 256;
constexpr double MIN_SECONDS = 0.3;
// LZ4_COMPRESSBOUND gives the worst case, 4096 + 4096/255 + 16 = 4128 bytes, so
// LZ4_compress_default cannot fail here for want of room, even on random data that grows.
constexpr int LZ4_ROOM = LZ4_COMPRESSBOUND(PAYLOAD);

// A file that cannot be opened reads as empty, which split turns into no payloads and measure
// reports as such.
static Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cuts whole payloads only and drops the tail: 10,000 bytes give two payloads and lose the last
// 1,808. Input shorter than PAYLOAD gives an empty vector.
static std::vector<Bytes> split(const Bytes& all) {
    std::vector<Bytes> out;
    for (size_t at = 0; at + PAYLOAD <= all.size() && out.size() < MAX_PAYLOADS; at += PAYLOAD) {
        out.emplace_back(all.begin() + at, all.begin() + at + PAYLOAD);
    }
    return out;
}

// The repository's sources, topped up with the system's C headers when
// they make fewer than MAX_PAYLOADS payloads.
static Bytes source_text() {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& root :
         {std::filesystem::path(ZL_SOURCE_DIR), std::filesystem::path("/usr/include")}) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            std::string path = entry.path().string();
            // The "/build" test looks at the whole path, so it skips build trees at any depth and
            // also files whose own name starts with "build".
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h") &&
                path.find("/build") == std::string::npos) {
                found.push_back(entry.path());
            }
        }
        // Directory iteration has no fixed order; sorting makes the payloads repeatable on the
        // same tree. Each root is sorted by itself so that the repository's files stay ahead of
        // the system's.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    Bytes all;
    for (const auto& file : files) {
        // Checked before each file is read, so the last one may run past the limit; split ignores
        // the excess.
        if (all.size() >= PAYLOAD * MAX_PAYLOADS) {
            break;
        }
        Bytes text = read_file(file);
        all.insert(all.end(), text.begin(), text.end());
    }
    return all;
}

static Bytes random_bytes() {
    // The fixed seed makes the same 64 payloads on every run, so results can be compared.
    std::mt19937 rng(1);
    Bytes all(PAYLOAD * 64);
    for (u8& b : all) {
        b = u8(rng());
    }
    return all;
}

// Runs one pass over all payloads until MIN_SECONDS have passed; returns
// MB/s of the plain bytes a pass handles.
template <typename Pass> static double speed(size_t plain_bytes, Pass pass) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    size_t passes = 0;
    double seconds = 0;
    // The pass runs at least once, so the elapsed time covers real work even when a single pass
    // outlasts MIN_SECONDS. As an example, 300 passes over 1,048,576 bytes in 0.3 s come to about
    // 1,048.6 MB/s.
    do {
        pass();
        passes++;
        seconds = std::chrono::duration<double>(clock::now() - start).count();
    } while (seconds < MIN_SECONDS);
    return double(plain_bytes) * double(passes) / seconds / 1e6;
}

struct Figures {
    size_t wire = 0;       // bytes sent: the compressed payload, or the plain one
    size_t packed = 0;     // payloads that went compressed
    double encode = 0;     // MB/s
    double decode = 0;     // MB/s, own blocks
    double decode_lz4 = 0; // MB/s, liblz4's blocks
};

// Every timed call adds its result here; volatile keeps the compiler from dropping calls whose
// output is otherwise unused.
static volatile u32 sink;

// Compresses each payload once with both codecs to get the sizes and keep the blocks, then times
// encoding, and decoding of the kept blocks, in separate passes.
static void measure(const char* kind, const std::vector<Bytes>& payloads) {
    if (payloads.empty()) {
        std::printf("\n%s: no payloads\n", kind);
        return;
    }
    size_t plain = payloads.size() * PAYLOAD;
    std::vector<Bytes> ours(payloads.size()), theirs(payloads.size());
    Figures zl, lz;
    Bytes out(PAYLOAD);
    // Plain bytes of the packed payloads alone, the amount one decoding pass over our own blocks
    // yields.
    size_t ours_plain = 0;
    for (size_t i = 0; i < payloads.size(); i++) {
        Bytes block(PAYLOAD);
        u16 k = compress_block(payloads[i].data(), u16(PAYLOAD), block.data());
        // A result of 0 means the payload goes plain; it leaves an empty block, which the decoding
        // pass below skips.
        block.resize(k);
        ours[i] = block;
        // What prepare_payload sends: the length field and the block, or plain.
        zl.wire += k ? k + 2 : PAYLOAD;
        zl.packed += k ? 1 : 0;
        ours_plain += k ? PAYLOAD : 0;

        Bytes lz_block(LZ4_ROOM);
        int n =
            LZ4_compress_default(reinterpret_cast<const char*>(payloads[i].data()),
                                 reinterpret_cast<char*>(lz_block.data()), int(PAYLOAD), LZ4_ROOM);
        lz_block.resize(size_t(n));
        theirs[i] = lz_block;
        // liblz4 is charged by the same rule, 2 length bytes included: a block of 4,093 bytes goes
        // packed as 4,095, while one of 4,094 would reach 4,096 and so counts as plain.
        lz.wire += size_t(n) + 2 < PAYLOAD ? size_t(n) + 2 : PAYLOAD;
        lz.packed += size_t(n) + 2 < PAYLOAD ? 1 : 0;
    }
    // Allocated outside the timed passes, so that only the coding is measured.
    Bytes scratch(PAYLOAD);
    zl.encode = speed(plain, [&] {
        for (const Bytes& p : payloads) {
            sink = sink + compress_block(p.data(), u16(PAYLOAD), scratch.data());
        }
    });
    std::vector<char> lz_scratch(LZ4_ROOM);
    lz.encode = speed(plain, [&] {
        for (const Bytes& p : payloads) {
            sink = sink + u32(LZ4_compress_default(reinterpret_cast<const char*>(p.data()),
                                                   lz_scratch.data(), int(PAYLOAD), LZ4_ROOM));
        }
    });
    // With nothing packed a pass would do no work, so decode stays 0 and the table says "none
    // packed" instead.
    if (ours_plain > 0) {
        zl.decode = speed(ours_plain, [&] {
            for (const Bytes& b : ours) {
                if (!b.empty()) {
                    sink =
                        sink + decompress_block(b.data(), u16(b.size()), out.data(), u16(PAYLOAD));
                }
            }
        });
    }
    // Both decoders get every liblz4 block, including those counted as plain on the wire, so the
    // divisor is the full plain size for both.
    zl.decode_lz4 = speed(plain, [&] {
        for (const Bytes& b : theirs) {
            sink = sink + decompress_block(b.data(), u16(b.size()), out.data(), u16(PAYLOAD));
        }
    });
    lz.decode_lz4 = speed(plain, [&] {
        for (const Bytes& b : theirs) {
            sink = sink + u32(LZ4_decompress_safe(reinterpret_cast<const char*>(b.data()),
                                                  reinterpret_cast<char*>(out.data()),
                                                  int(b.size()), int(PAYLOAD)));
        }
    });

    std::printf("\n%s: %zu payloads of %zu bytes, %zu bytes\n", kind, payloads.size(), PAYLOAD,
                plain);
    std::printf("  %-8s %12s %7s %10s %14s %14s\n", "codec", "wire bytes", "ratio", "packed",
                "encode MB/s", "decode MB/s");
    std::printf("  %-8s %12zu %7.3f %6zu/%-3zu %14.1f", "zolt", zl.wire, double(zl.wire) / plain,
                zl.packed, payloads.size(), zl.encode);
    if (ours_plain > 0) {
        std::printf(" %14.1f\n", zl.decode);
    } else {
        std::printf(" %14s\n", "none packed");
    }
    std::printf("  %-8s %12zu %7.3f %6zu/%-3zu %14.1f %14.1f\n", "lz4", lz.wire,
                double(lz.wire) / plain, lz.packed, payloads.size(), lz.encode, lz.decode_lz4);
    // Below 1 is better for wire bytes, above 1 for speeds.
    std::printf("  zolt/lz4: wire bytes %.3f, encode speed %.3f", double(zl.wire) / lz.wire,
                zl.encode / lz.encode);
    if (ours_plain > 0) {
        // Each decoder ran on its own codec's blocks here, ours on packed payloads only; the next
        // line compares the two on identical blocks.
        std::printf(", decode speed %.3f", zl.decode / lz.decode_lz4);
    }
    std::printf("\n  liblz4's blocks decoded by zolt: %.1f MB/s (%.3f of LZ4_decompress_safe)\n",
                zl.decode_lz4, zl.decode_lz4 / lz.decode_lz4);
}

// The binary payloads come from the file given, by default /usr/bin/cmake.
int main(int argc, char** argv) {
    std::filesystem::path binary = argc > 1 ? argv[1] : "/usr/bin/cmake";
    std::printf("Payload compression beside liblz4 (wire bytes count the 2-byte length of a\n"
                "compressed payload; a payload that does not pay goes plain)\n");
    measure("text (repository sources, then /usr/include)", split(source_text()));
    measure(("binary (" + binary.string() + ")").c_str(), split(read_file(binary)));
    measure("random", split(random_bytes()));
    return 0;
}
