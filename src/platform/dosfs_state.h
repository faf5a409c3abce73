#pragma once
// What the DOS drives keep between calls: the directories the letters map
// to, and the cache of directories read with their DOS names.
#include "platform/dosfs.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <vector>

struct CachedName {
    std::string host;
    char name[13];
};

struct CachedDirectory {
    int drive = -1;
    std::string host; // its real path
    struct stat state;
    bool trusted; // modified long enough before it was read to notice any later change
    // Changed since it was read by this program alone, each change taken
    // into the names, state the directory's after the last of them.
    bool own;
    u32 used;
    std::vector<CachedName> names;                        // in host-name order
    std::unordered_map<std::string, std::string> by_name; // folded shown name to host name
    // Folded valid short names to how many host names have them: more than
    // one are case-only twins, all shown by aliases.
    std::unordered_map<std::string, u32> short_names;
};

constexpr int CACHE_SLOTS = 8;

struct DosDrivesState {
    std::string drive_directories[DOS_DRIVES];
    bool drive_read_only[DOS_DRIVES] = {};    // the other computer may read but not change it
    bool drive_shows_hidden[DOS_DRIVES] = {}; // names beginning with a dot are in its view
    bool drive_own[DOS_DRIVES] =
        {}; // this computer's alone: never listed for or served to the other
    bool drives_ready = false;
    CachedDirectory cache[CACHE_SLOTS];
    u32 cache_clock = 0;
    u32 directory_reads = 0;
};
