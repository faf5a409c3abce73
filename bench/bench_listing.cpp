// Walking a directory of 10,000 entries one listing record at a time, as
// the copy engine does, against fetching the whole listing page by page.
#include "files/fs.h"
#include "platform/bytes.h"
#include "platform/dosfs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int ENTRIES = 10000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lists the whole directory with the given record limit; returns records.
int list_everything(u8 limit) {
    int records = 0;
    u16 start = 0;
    do {
        char path[PATH_SIZE] = "C:\\WALK";
        u8 buffer[LISTING_LIMIT];
        int n = list_directory(path, start, limit, buffer);
        if (n < 2) {
            std::fprintf(stderr, "listing failed at %u\n", start);
            std::exit(1);
        }
        for (int at = 2; at < n;
             at += 10 + int(std::strlen(reinterpret_cast<char*>(buffer + at + 9)))) {
            ++records;
        }
        start = get_u16(buffer);
    } while (start != 0);
    return records;
}

} // namespace

int main() {
    char root[] = "/tmp/zl-bench-XXXXXX";
    if (!mkdtemp(root)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string walk = std::string(root) + "/WALK";
    mkdir(walk.c_str(), 0755);
    for (int i = 0; i < ENTRIES; ++i) {
        // Half the names need an alias, half are shown as they are.
        char name[64];
        std::snprintf(name, sizeof name, i % 2 ? "/Holiday photo %05d.jpeg" : "/F%07d.TXT", i);
        int fd = open((walk + name).c_str(), O_WRONLY | O_CREAT, 0644);
        close(fd);
    }
    dos_clear_drives();
    dos_set_drive('C', root);
    // A directory changed a moment ago is read again on every request,
    // since a change within its timestamps' granularity would go unseen.
    usleep(200000);

    auto start = std::chrono::steady_clock::now();
    int first = list_everything(0);
    double cold = seconds_since(start);

    start = std::chrono::steady_clock::now();
    int paged = list_everything(0);
    double full = seconds_since(start);

    start = std::chrono::steady_clock::now();
    int walked = list_everything(1);
    double stepped = seconds_since(start);

    if (first != ENTRIES || paged != ENTRIES || walked != ENTRIES) {
        std::fprintf(stderr, "listed %d, %d and %d of %d entries\n", first, paged, walked, ENTRIES);
        return 1;
    }
    std::printf("directory of %d entries\n", ENTRIES);
    std::printf("first full listing (reads the directory): %8.2f ms\n", cold * 1e3);
    std::printf("full listing, page by page:               %8.2f ms\n", full * 1e3);
    std::printf("walk one entry per listing:               %8.2f ms, %.2f us per entry\n",
                stepped * 1e3, stepped * 1e6 / ENTRIES);
    std::printf("walk / full listing:                      %8.1f\n", stepped / full);
    std::printf("walk / first full listing:                %8.1f\n", stepped / cold);

    nftw(
        root, [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
    return 0;
}
