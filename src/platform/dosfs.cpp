#include "platform/dosfs.h"

#include "platform/cp437.h"
#include "platform/ini.h"
#include "platform/platform_state.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

DosDrivesState& drives() {
    return platform_state().dos;
}

void ensure_drives() {
    if (!drives().drives_ready) {
        dos_load_drives(nullptr);
    }
}

std::string join_host(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// True when path is directory or lies below it.
bool inside(const char* path, const std::string& directory) {
    if (directory == "/") {
        return path[0] == '/';
    }
    std::size_t n = directory.size();
    return std::strncmp(path, directory.c_str(), n) == 0 && (path[n] == 0 || path[n] == '/');
}

// A name the host counts as hidden: a drive leaves it out unless it shows them.
bool is_hidden_name(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// True when a real path below the drive's directory passes through a
// hidden name there.
bool passes_hidden(const std::string& real, const std::string& root) {
    std::size_t at = root.size();
    while (at < real.size()) {
        at += real[at] == '/';
        if (at < real.size() && real[at] == '.') {
            return true;
        }
        at = real.find('/', at);
    }
    return false;
}

int drive_of(const char* path) {
    char letter = char(path[0] & ~0x20);
    if (letter < 'A' || letter > 'Z' || path[1] != ':') {
        return -1;
    }
    return letter - 'A';
}

// A key of section "Drives" that names a drive: "C" or "C:".
int drive_of_key(const char* key) {
    bool letter_only = key[0] && (key[1] == 0 || (key[1] == ':' && key[2] == 0));
    int drive = (key[0] & ~0x20) - 'A';
    return letter_only && drive >= 0 && drive < DOS_DRIVES ? drive : -1;
}

// "ReadOnly" and "Hidden" name drives by their letters; every other key is a drive.
bool is_letters_key(const char* key) {
    return strcasecmp(key, "ReadOnly") == 0 || strcasecmp(key, "Hidden") == 0;
}

// Sets flags for the drive letters of key's value, reporting what is no letter.
void take_letters(const char* key, bool* flags, DosDriveReport report) {
    char letters[64];
    settings_read("Drives", key, "", letters, sizeof letters);
    for (const char* c = letters; *c; ++c) {
        int drive = (*c & ~0x20) - 'A';
        if (drive >= 0 && drive < DOS_DRIVES) {
            flags[drive] = true;
        } else if (*c != ' ' && *c != ',' && report) {
            std::string text = std::string(key) + "=" + letters + " names \"" + *c +
                               "\", which is not a drive letter.";
            report(text.c_str());
        }
    }
}

// Says why a drive setting is not used; false, for the caller to return.
bool leave_out(const char* key, const char* value, const char* why, DosDriveReport report) {
    if (report) {
        std::string text = std::string("Drive ") + key + "=" + value + " is left out: " + why + ".";
        report(text.c_str());
    }
    return false;
}

bool home_is_root() {
    char real[PATH_MAX];
    std::string home = home_directory();
    return !home.empty() && realpath(home.c_str(), real) && std::strcmp(real, "/") == 0;
}

// ---- Names -----------------------------------------------------------

// DOS upper case: ASCII letters and the CP437 letters that have an upper
// case form in the page.
u8 dos_upper(u8 c) {
    if (c >= 'a' && c <= 'z') {
        return u8(c - 0x20);
    }
    switch (c) {
    case 0x81:
        return 0x9A; // ü
    case 0x82:
        return 0x90; // é
    case 0x84:
        return 0x8E; // ä
    case 0x86:
        return 0x8F; // å
    case 0x87:
        return 0x80; // ç
    case 0x91:
        return 0x92; // æ
    case 0x94:
        return 0x99; // ö
    case 0xA4:
        return 0xA5; // ñ
    default:
        return c;
    }
}

std::string folded(const char* oem) {
    std::string s;
    for (const char* p = oem; *p; ++p) {
        s += char(dos_upper(u8(*p)));
    }
    return s;
}

bool is_alias_char(u8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'()-@^_`{}", c) != nullptr);
}

// A DOS program that opens CON.TXT reaches the console, not a file.
bool is_device_name(const char* oem, int base_length) {
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",  "COM2",
                                          "COM3", "COM4", "COM5", "COM6", "COM7",  "COM8",
                                          "COM9", "LPT1", "LPT2", "LPT3", "LPT4",  "LPT5",
                                          "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};
    std::string base = folded(std::string(oem, std::size_t(base_length)).c_str());
    for (const char* device : devices) {
        if (base == device) {
            return true;
        }
    }
    return false;
}

bool is_short_name(const char* oem) {
    int base = 0;
    int extension = -1;
    for (const u8* p = reinterpret_cast<const u8*>(oem); *p; ++p) {
        if (*p == '.') {
            if (extension >= 0 || base == 0) {
                return false;
            }
            extension = 0;
        } else if (!dos_name_char(*p)) {
            return false;
        } else if (extension >= 0 ? ++extension > 3 : ++base > 8) {
            return false;
        }
    }
    return base > 0 && extension != 0 && !is_device_name(oem, base);
}

u32 name_hash(const std::string& host, u32 salt) {
    u32 h = 2166136261u; // FNV-1a
    for (char c : host) {
        h = (h ^ u8(c)) * 16777619u;
    }
    for (int i = 0; i < 4; ++i) {
        h = (h ^ ((salt >> (8 * i)) & 0xFF)) * 16777619u;
    }
    // Names that differ in a digit or two still spread over every alias.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// Up to three characters of the name, "~", four of the hash, and up to
// three characters of the extension, all upper case.
void make_alias(const std::string& host, u32 salt, char* out) {
    const char* name = host.c_str();
    while (*name == '.') {
        ++name;
    }
    const char* dot = std::strrchr(name, '.');
    const char* base_end = dot ? dot : name + std::strlen(name);
    int n = 0;
    for (const char* p = name; p < base_end && n < 3; ++p) {
        if (is_alias_char(u8(*p))) {
            out[n++] = char(dos_upper(u8(*p)));
        }
    }
    if (n == 0) {
        out[n++] = '_';
    }
    out[n++] = '~';
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    u32 h = name_hash(host, salt) % (36u * 36u * 36u * 36u);
    for (int i = 3; i >= 0; --i) {
        out[n + i] = digits[h % 36];
        h /= 36;
    }
    n += 4;
    if (dot) {
        int extension = 0;
        for (const char* p = dot + 1; *p && extension < 3; ++p) {
            if (is_alias_char(u8(*p))) {
                out[n + 1 + extension++] = char(dos_upper(u8(*p)));
            }
        }
        if (extension > 0) {
            out[n] = '.';
            n += 1 + extension;
        }
    }
    out[n] = 0;
}

// ---- Walks -----------------------------------------------------------

// A directory of a drive, reached from the drive's directory through real
// directories only, each opened without following a link. Whatever is
// opened through it lies inside the drive, whatever a listing showed
// before: a link is followed only when, at the moment it is used, its
// target is found inside.
struct Walk {
    int drive = -1;
    int root_fd = -1;                // the drive's directory
    std::string root;                // its real path
    int fd = -1;                     // the directory reached
    std::string real;                // its real path
    std::vector<std::string> passed; // real paths walked through, the drive's first, real last
};

// What a name in the directory reached stands for, decided when it is used.
struct Place {
    int kind = 0;        // 0 nothing usable, 1 file, 2 directory
    bool linked = false; // the name is a symbolic link to it
    std::string real;    // its real path
    struct stat state {};
};

void end_walk(Walk* w) {
    for (int* fd : {&w->fd, &w->root_fd}) {
        if (*fd >= 0) {
            close(*fd);
        }
        *fd = -1;
    }
}

bool begin_walk(int drive, Walk* w) {
    char resolved[PATH_MAX];
    if (drive < 0 || drive >= DOS_DRIVES || drives().drive_directories[drive].empty() ||
        !realpath(drives().drive_directories[drive].c_str(), resolved)) {
        return false;
    }
    w->root_fd = open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
    w->fd = w->root_fd < 0 ? -1 : fcntl(w->root_fd, F_DUPFD_CLOEXEC, 0);
    if (w->fd < 0) {
        end_walk(w);
        return false;
    }
    w->drive = drive;
    w->root = resolved;
    w->real = resolved;
    w->passed.assign(1, resolved);
    return true;
}

// Opens a real path inside the drive from the drive's directory, every
// component without following a link, the last one with flags. -1 when a
// component is missing, is a link or is not a directory.
int open_inside(const Walk& w, const std::string& real, int flags) {
    if (!inside(real.c_str(), w.root)) {
        return -1;
    }
    std::size_t at = w.root.size();
    at += at < real.size() && real[at] == '/';
    if (at >= real.size()) {
        return fs_ops().open_at(w.root_fd, ".", flags | O_CLOEXEC, 0);
    }
    int fd = fcntl(w.root_fd, F_DUPFD_CLOEXEC, 0);
    while (fd >= 0) {
        std::size_t slash = real.find('/', at);
        bool last = slash == std::string::npos;
        std::string part = real.substr(at, last ? std::string::npos : slash - at);
        int next = part.empty() || part == "." || part == ".."
                       ? -1
                       : fs_ops().open_at(fd, part.c_str(),
                                          last ? flags | O_NOFOLLOW | O_CLOEXEC
                                               : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                                          0);
        close(fd);
        fd = next;
        if (last) {
            break;
        }
        at = slash + 1;
    }
    return fd;
}

// A file or directory of that name, or a link to one inside the drive that
// is, for a directory, none of those walked through (a walk into it would
// come back where it started).
Place place_of(const Walk& w, const std::string& name) {
    Place p;
    if (fstatat(w.fd, name.c_str(), &p.state, AT_SYMLINK_NOFOLLOW) != 0) {
        return p;
    }
    p.real = join_host(w.real, name);
    if (S_ISLNK(p.state.st_mode)) {
        char target[PATH_MAX];
        if (!realpath(p.real.c_str(), target)) {
            return p;
        }
        int fd = open_inside(w, target, O_PATH);
        bool there = fd >= 0 && fstat(fd, &p.state) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (!there) {
            return p;
        }
        if (!drives().drive_shows_hidden[w.drive] && passes_hidden(target, w.root)) {
            return p;
        }
        p.real = target;
        p.linked = true;
        if (S_ISDIR(p.state.st_mode)) {
            for (const std::string& directory : w.passed) {
                if (inside(directory.c_str(), p.real)) {
                    return p;
                }
            }
        }
    }
    p.kind = S_ISREG(p.state.st_mode) ? 1 : S_ISDIR(p.state.st_mode) ? 2 : 0;
    return p;
}

// Opens what place_of found under that name, and only that: -1 when it has
// been replaced since.
int open_place(const Walk& w, const Place& p, const std::string& name, int flags) {
    int fd = p.linked ? open_inside(w, p.real, flags)
                      : fs_ops().open_at(w.fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat st;
    if (fd >= 0 &&
        (fstat(fd, &st) != 0 || st.st_dev != p.state.st_dev || st.st_ino != p.state.st_ino)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool enter(Walk* w, const Place& p, const std::string& name) {
    int fd = p.kind == 2 ? open_place(*w, p, name, O_PATH | O_DIRECTORY) : -1;
    if (fd < 0) {
        return false;
    }
    close(w->fd);
    w->fd = fd;
    w->real = p.real;
    w->passed.push_back(p.real);
    return true;
}

// ---- Directories -----------------------------------------------------

// The names of a directory; what each stands for is decided when it is used.

bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_nlink == b.st_nlink && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A change within the timestamp granularity of the last one can leave the
// directory's times as they were. File systems with whole-second times
// get two seconds, the others a generous clock tick.
bool changed_before(const struct stat& st, const timespec& moment) {
    bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    long long slack_ns = coarse ? 2000000000LL : 100000000LL;
    auto ns = [](const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    long long limit = ns(moment) - slack_ns;
    return ns(st.st_mtim) < limit && ns(st.st_ctim) < limit;
}

// Regular files, directories, and the links place_of would follow now.
bool is_listed(const Walk& w, const dirent* e) {
    switch (e->d_type) {
    case DT_REG:
    case DT_DIR:
        return true;
    case DT_LNK:
    case DT_UNKNOWN:
        return place_of(w, e->d_name).kind != 0;
    default:
        return false;
    }
}

// The name a host name is shown by when it is a valid short name; false
// when it needs an alias.
bool short_name_of(const std::string& host, char* name) {
    return utf8_to_cp437(host.c_str(), name, 13) && is_short_name(name);
}

void present_names(CachedDirectory* d) {
    d->short_names.clear();
    for (CachedName& n : d->names) {
        if (short_name_of(n.host, n.name)) {
            ++d->short_names[folded(n.name)];
        } else {
            n.name[0] = 0;
        }
    }
    d->by_name.clear();
    for (CachedName& n : d->names) {
        if (n.name[0]) {
            std::string key = folded(n.name);
            if (d->short_names[key] == 1) {
                d->by_name.emplace(key, n.host);
            } else {
                n.name[0] = 0; // a case-only twin
            }
        }
    }
    for (CachedName& n : d->names) {
        for (u32 salt = 0; !n.name[0]; ++salt) {
            make_alias(n.host, salt, n.name);
            if (!d->by_name.emplace(folded(n.name), n.host).second) {
                n.name[0] = 0;
            }
        }
    }
}

// Takes a name just made in the directory into its names, shown as
// present_names would show it, every other name as it was. False when the
// new name would change how another is shown, or is there already: then
// only reading the directory again tells.
bool take_in(CachedDirectory* d, const std::string& host) {
    auto at =
        std::lower_bound(d->names.begin(), d->names.end(), host,
                         [](const CachedName& n, const std::string& h) { return n.host < h; });
    if (at != d->names.end() && at->host == host) {
        return false;
    }
    CachedName n{host, {}};
    bool is_short = short_name_of(host, n.name);
    if (!is_short) {
        make_alias(host, 0, n.name);
    }
    std::string key = folded(n.name);
    if (d->by_name.count(key) || (is_short && d->short_names.count(key))) {
        return false;
    }
    if (is_short) {
        ++d->short_names[key];
    }
    d->by_name.emplace(key, host);
    d->names.insert(at, n);
    return true;
}

bool read_directory(CachedDirectory* d, const Walk& w, const timespec& started) {
    int fd = fs_ops().open_at(w.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    ++drives().directory_reads;
    d->names.clear();
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            (drives().drive_shows_hidden[w.drive] || !is_hidden_name(e->d_name)) &&
            is_listed(w, e)) {
            d->names.push_back({e->d_name, {}});
        }
    }
    closedir(dir);
    std::sort(d->names.begin(), d->names.end(),
              [](const CachedName& a, const CachedName& b) { return a.host < b.host; });
    present_names(d);
    d->trusted = changed_before(d->state, started);
    d->own = false;
    return true;
}

// The shown names of the directory a walk has reached, read again only
// when the directory has changed behind this program's back. After a
// change of this program's own, a change by another within the times'
// granularity could pass unseen: the directory is read once more when it
// has been quiet long enough to tell.
CachedDirectory* listing_of(const Walk& w) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    if (fstat(w.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return nullptr;
    }
    CachedDirectory* slot = &drives().cache[0];
    for (CachedDirectory& c : drives().cache) {
        if (c.drive == w.drive && c.host == w.real) {
            slot = &c;
            break;
        }
        if (c.used < slot->used) {
            slot = &c;
        }
    }
    slot->used = ++drives().cache_clock;
    if (slot->drive == w.drive && slot->host == w.real && same_state(slot->state, st) &&
        (slot->trusted || (slot->own && !changed_before(st, now)))) {
        return slot;
    }
    slot->drive = w.drive;
    slot->host = w.real;
    slot->state = st;
    if (!read_directory(slot, w, now)) {
        slot->drive = -1;
        slot->host.clear();
        return nullptr;
    }
    return slot;
}

void forget_listing(CachedDirectory* c) {
    c->drive = -1;
    c->host.clear();
    c->names.clear();
    c->by_name.clear();
    c->short_names.clear();
}

void forget_listings() {
    for (CachedDirectory& c : drives().cache) {
        forget_listing(&c);
    }
}

// This program has just made name in the directory a walk has reached,
// whose listing walk_path had found current: the listing takes it in
// rather than being read again, unless the name changes how others are
// shown. Either way the listing is current through a change of its own.
void note_made(const Walk& w, const std::string& name) {
    for (CachedDirectory& c : drives().cache) {
        if (c.drive != w.drive || c.host != w.real) {
            continue;
        }
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (fstat(w.fd, &c.state) != 0 || (!take_in(&c, name) && !read_directory(&c, w, now))) {
            forget_listing(&c);
            continue;
        }
        c.own = true;
    }
}

std::string host_name_of(const char* oem) {
    char utf8[3 * 260];
    cp437_to_utf8(oem, utf8, sizeof utf8);
    return utf8;
}

int find_host(const CachedDirectory& d, const std::string& host) {
    auto it =
        std::lower_bound(d.names.begin(), d.names.end(), host,
                         [](const CachedName& n, const std::string& h) { return n.host < h; });
    if (it != d.names.end() && it->host == host) {
        return int(it - d.names.begin());
    }
    return -1;
}

// The entry a DOS name means: its shown name without regard to case, or
// else the host name itself.
int find_name(const CachedDirectory& d, const char* oem) {
    auto shown = d.by_name.find(folded(oem));
    return find_host(d, shown != d.by_name.end() ? shown->second : host_name_of(oem));
}

// Names no DOS computer could use are never made here, whichever side
// asks: its reserved characters, control bytes, only dots or spaces, and
// device names with any extension.
bool can_create(const std::string& oem) {
    bool only_dots_and_spaces = true;
    for (char c : oem) {
        if (u8(c) < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|+=;,[]", c) != nullptr) {
            return false;
        }
        only_dots_and_spaces = only_dots_and_spaces && (c == '.' || c == ' ');
    }
    std::size_t base = std::min(oem.find('.'), oem.size());
    while (base > 0 && oem[base - 1] == ' ') {
        --base;
    }
    return !oem.empty() && !only_dots_and_spaces && !is_device_name(oem.c_str(), int(base));
}

// A name without the dots and spaces that end it, as DOS takes it; . and
// .. stay as they are.
std::string without_trailing_dots_and_spaces(std::string part) {
    if (part == "." || part == "..") {
        return part;
    }
    std::size_t end = part.find_last_not_of(". ");
    part.resize(end == std::string::npos ? 0 : end + 1);
    return part;
}

// Splits the part after "X:" into components, taking . and .. and the
// dots and spaces that end a name as DOS does; false for a malformed path
// or an empty component.
bool split_path(const char* rest, std::vector<std::string>* parts) {
    if (rest[0] == 0 || (rest[0] == '\\' && rest[1] == 0)) {
        return true;
    }
    if (rest[0] != '\\') {
        return false;
    }
    const char* p = rest + 1;
    for (;;) {
        const char* end = std::strchr(p, '\\');
        std::string part = without_trailing_dots_and_spaces(
            end ? std::string(p, std::size_t(end - p)) : std::string(p));
        if (part.empty()) {
            return false;
        }
        if (part == "..") {
            if (!parts->empty()) {
                parts->pop_back();
            }
        } else if (part != ".") {
            parts->push_back(part);
        }
        if (!end) {
            return true;
        }
        p = end + 1;
    }
}

// Splits the part after "X:" of an extended path into its components,
// each a host name exactly; false for anything but "", "/" or "/" and
// valid components joined by "/".
bool split_named_path(const char* rest, std::vector<std::string>* parts) {
    if (rest[0] == 0 || (rest[0] == '/' && rest[1] == 0)) {
        return true;
    }
    if (rest[0] != '/') {
        return false;
    }
    for (const char* p = rest + 1;;) {
        const char* end = std::strchr(p, '/');
        const std::size_t length = end ? std::size_t(end - p) : std::strlen(p);
        if (!dos_named_component_valid(p, length)) {
            return false;
        }
        parts->emplace_back(p, length);
        if (!end) {
            return true;
        }
        p = end + 1;
    }
}

void describe(const struct stat& st, const std::string& host_name, const char* name, DosEntry* e) {
    bool directory = S_ISDIR(st.st_mode);
    e->attrib = directory ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) {
        e->attrib |= ATTR_READONLY;
    }
    if (host_name[0] == '.') {
        e->attrib |= ATTR_HIDDEN;
    }
    dos_time_from_host(st.st_mtime, &e->time, &e->date);
    e->size = directory                                  ? 0
              : std::uint64_t(st.st_size) > DOS_SIZE_MAX ? DOS_SIZE_MAX
                                                         : u32(st.st_size);
    std::strcpy(e->name, name);
}

// Walks a DOS path to the directory that holds what it names. DOS_FOUND:
// place is what it names, under name in the directory reached (name empty
// for a drive's root, which is the directory reached itself), and entry
// describes it. DOS_NEW: nothing has that name, and name is what a new one
// would be called there. Whatever the result, end_walk follows.
//
// An extended path ("C:/dir/name") names each component by its host name
// exactly, never by an alias nor without regard to case; . and .. are no
// components of one.
int walk_path(const char* path, Walk* w, Place* place, std::string* name, DosEntry* entry) {
    ensure_drives();
    int drive = drive_of(path);
    const bool named = dos_named_path(path);
    std::vector<std::string> parts;
    if (drive < 0 || (named && std::strlen(path) >= DOS_NAMED_PATH_SIZE) ||
        !(named ? split_named_path(path + 2, &parts) : split_path(path + 2, &parts)) ||
        !begin_walk(drive, w)) {
        return DOS_NOT_FOUND;
    }
    name->clear();
    if (parts.empty()) {
        place->kind = 2;
        place->real = w->real;
        if (fstat(w->fd, &place->state) != 0) {
            return DOS_NOT_FOUND;
        }
        describe(place->state, w->real, "", entry);
        return DOS_FOUND;
    }
    for (std::size_t i = 0;; ++i) {
        const CachedDirectory* d = listing_of(*w);
        int k = !d ? -1 : named ? find_host(*d, parts[i]) : find_name(*d, parts[i].c_str());
        bool last = i + 1 == parts.size();
        if (k < 0) {
            *name = named ? parts[i] : host_name_of(parts[i].c_str());
            if (!d || !last || (!named && !can_create(parts[i])) ||
                (!drives().drive_shows_hidden[drive] && is_hidden_name(*name))) {
                return DOS_NOT_FOUND;
            }
            place->real = join_host(w->real, *name);
            return DOS_NEW;
        }
        const CachedName& n = d->names[std::size_t(k)];
        *name = n.host;
        *place = place_of(*w, n.host);
        if (last) {
            if (place->kind == 0) {
                return DOS_NOT_FOUND;
            }
            describe(place->state, n.host, n.name, entry);
            return DOS_FOUND;
        }
        if (!enter(w, *place, *name)) {
            return DOS_NOT_FOUND;
        }
    }
}

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Writes a resolved host path as a DOS path on the drive whose directory
// is its longest prefix. The length; 0 when no drive holds it; -1 when it
// cannot be reached through the view in 259 characters, with the drive's
// root in out.
int express_host(const char* canonical, char out[260]) {
    ensure_drives();
    out[0] = 0;
    int drive = -1;
    std::size_t root_length = 0;
    for (int i = 0; i < DOS_DRIVES; ++i) {
        char root[PATH_MAX];
        if (!drives().drive_directories[i].empty() &&
            realpath(drives().drive_directories[i].c_str(), root) && inside(canonical, root) &&
            (drive < 0 || std::strlen(root) > root_length)) {
            drive = i;
            root_length = std::strlen(root);
        }
    }
    Walk w;
    if (drive < 0 || !begin_walk(drive, &w)) {
        return 0;
    }
    char path[260] = {char('A' + drive), ':', '\\', 0};
    int length = 3;
    for (const char* p = canonical + root_length; *p;) {
        p += *p == '/';
        const char* end = std::strchr(p, '/');
        std::string component = end ? std::string(p, std::size_t(end - p)) : std::string(p);
        p += component.size();
        const CachedDirectory* d = listing_of(w);
        int k = d ? find_host(*d, component) : -1;
        const char* name = k >= 0 ? d->names[std::size_t(k)].name : "";
        int separator = length > 3 ? 1 : 0;
        if (k < 0 || length + separator + int(std::strlen(name)) > 259 ||
            (*p && !enter(&w, place_of(w, component), component))) {
            end_walk(&w);
            std::memcpy(out, path, 3);
            out[3] = 0;
            return -1;
        }
        if (separator) {
            path[length++] = '\\';
        }
        std::strcpy(path + length, name);
        length += int(std::strlen(name));
    }
    end_walk(&w);
    std::memcpy(out, path, std::size_t(length) + 1);
    return length;
}

} // namespace

bool dos_name_char(u8 c) {
    return c >= 0x80 || c == '~' || is_alias_char(c);
}

int dos_load_drives(DosDriveReport report) {
    dos_clear_drives();
    std::string keys;
    if (settings_keys("Drives", &keys) < 0) {
        if (report) {
            char path[PATH_MAX];
            settings_path(path, sizeof path);
            std::string text = std::string("The settings file ") + path +
                               " cannot be read, so no drive is served.";
            report(text.c_str());
        }
        return 0;
    }
    int count = 0;
    bool any_drive_key = false;
    for (const char* key = keys.c_str(); *key; key += std::strlen(key) + 1) {
        if (is_letters_key(key)) {
            continue;
        }
        any_drive_key = true;
        char directory[PATH_MAX];
        int n = settings_read("Drives", key, "", directory, sizeof directory);
        if (n >= int(sizeof directory) - 1) {
            leave_out(key, directory, "the directory is too long", report);
        } else if (dos_add_drive(key, directory, report)) {
            ++count;
        }
    }
    // The user's own files, and only those, unless the settings say more:
    // a home that is the root would be the whole file system.
    if (!any_drive_key && home_is_root()) {
        leave_out("C", "~",
                  "the home directory is the root (/), so no drive is served without a "
                  "\"Drives\" section that names one",
                  report);
    } else if (!any_drive_key && dos_add_drive("C", "~", report)) {
        ++count;
    }
    take_letters("ReadOnly", drives().drive_read_only, report);
    take_letters("Hidden", drives().drive_shows_hidden, report);
    return count;
}

void dos_report_shares(DosDriveReport report) {
    ensure_drives();
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        if (drives().drive_directories[drive].empty() || drives().drive_own[drive]) {
            continue;
        }
        std::string text = std::string(1, char('A' + drive)) + ": " +
                           drives().drive_directories[drive] +
                           (drives().drive_read_only[drive] ? ", read-only" : ", read-write") +
                           (drives().drive_shows_hidden[drive] ? ", hidden files shown."
                                                               : ", hidden files left out.");
        report(text.c_str());
    }
}

void dos_report_overlaps(DosDriveReport report) {
    ensure_drives();
    std::vector<std::string> real(DOS_DRIVES);
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        char resolved[PATH_MAX];
        if (!drives().drive_directories[drive].empty() &&
            realpath(drives().drive_directories[drive].c_str(), resolved)) {
            real[std::size_t(drive)] = resolved;
        }
    }
    for (int read_only = 0; read_only < DOS_DRIVES; ++read_only) {
        const std::string& inner = real[std::size_t(read_only)];
        for (int writable = 0;
             drives().drive_read_only[read_only] && !inner.empty() && writable < DOS_DRIVES;
             ++writable) {
            const std::string& outer = real[std::size_t(writable)];
            if (outer.empty() || drives().drive_read_only[writable] ||
                !inside(inner.c_str(), outer) ||
                (!drives().drive_shows_hidden[writable] && passes_hidden(inner, outer))) {
                continue;
            }
            std::string text = std::string(1, char('A' + read_only)) +
                               ": is read-only, but the other computer can change it through " +
                               char('A' + writable) + ":, which is writable.";
            report(text.c_str());
            break;
        }
    }
}

bool dos_add_drive(const char* key, const char* value, DosDriveReport report) {
    int drive = drive_of_key(key);
    if (drive < 0) {
        return leave_out(key, value, (std::string(key) + " is not a drive letter").c_str(), report);
    }
    std::string directory = value;
    if (directory.empty()) {
        return leave_out(key, value, "no directory is given", report);
    }
    if (directory == "~" || directory.rfind("~/", 0) == 0) {
        std::string home = home_directory();
        if (home.empty() || home[0] != '/') {
            return leave_out(key, value, "there is no home directory", report);
        }
        directory = home + directory.substr(1);
    }
    if (directory[0] != '/') {
        return leave_out(key, value, (directory + " is not an absolute path").c_str(), report);
    }
    struct stat st;
    if (stat(directory.c_str(), &st) != 0) {
        std::string why = directory + (errno == ENOENT ? " does not exist"
                                                       : std::string(" cannot be reached (") +
                                                             std::strerror(errno) + ")");
        return leave_out(key, value, why.c_str(), report);
    }
    if (!S_ISDIR(st.st_mode)) {
        return leave_out(key, value, (directory + " is not a directory").c_str(), report);
    }
    return dos_set_drive(char('A' + drive), directory.c_str());
}

void dos_clear_drives() {
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        drives().drive_directories[drive].clear();
        drives().drive_read_only[drive] = false;
        drives().drive_shows_hidden[drive] = false;
        drives().drive_own[drive] = false;
    }
    drives().drives_ready = true;
    forget_listings();
}

bool dos_set_drive(char letter, const char* directory) {
    int drive = (letter & ~0x20) - 'A';
    if (drive < 0 || drive >= DOS_DRIVES || directory[0] != '/') {
        return false;
    }
    ensure_drives();
    std::string d = directory;
    while (d.size() > 1 && d.back() == '/') {
        d.pop_back();
    }
    drives().drive_directories[drive] = d;
    forget_listings();
    return true;
}

void dos_set_read_only(int drive, bool read_only) {
    ensure_drives();
    if (drive >= 0 && drive < DOS_DRIVES) {
        drives().drive_read_only[drive] = read_only;
    }
}

void dos_set_hidden_shown(int drive, bool shown) {
    ensure_drives();
    if (drive >= 0 && drive < DOS_DRIVES) {
        drives().drive_shows_hidden[drive] = shown;
        forget_listings();
    }
}

int dos_add_own_drive(const char* directory) {
    ensure_drives();
    char canonical[PATH_MAX];
    if (!realpath(directory, canonical)) {
        return -1;
    }
    for (int drive = DOS_DRIVES - 1; drive >= 0; --drive) {
        if (drives().drive_own[drive] && drives().drive_directories[drive] == canonical) {
            return drive;
        }
    }
    for (int drive = DOS_DRIVES - 1; drive >= 0; --drive) {
        if (drives().drive_directories[drive].empty()) {
            dos_set_drive(char('A' + drive), canonical);
            drives().drive_own[drive] = true;
            return drive;
        }
    }
    return -1;
}

bool dos_own_path(const char* path) {
    ensure_drives();
    int drive = drive_of(path);
    return drive >= 0 && drives().drive_own[drive];
}

bool dos_read_only_path(const char* path) {
    ensure_drives();
    int drive = drive_of(path);
    return drive >= 0 && drives().drive_read_only[drive];
}

int dos_drive_count() {
    ensure_drives();
    int count = 0;
    for (const std::string& d : drives().drive_directories) {
        count += !d.empty();
    }
    return count;
}

const char* dos_drive_directory(int drive) {
    ensure_drives();
    if (drive < 0 || drive >= DOS_DRIVES || drives().drive_directories[drive].empty()) {
        return nullptr;
    }
    return drives().drive_directories[drive].c_str();
}

bool dos_drive_present(int drive) {
    const char* directory = dos_drive_directory(drive);
    struct stat st;
    return directory && stat(directory, &st) == 0 && S_ISDIR(st.st_mode);
}

int dos_path_from_host(const char* host, char out[260]) {
    char canonical[PATH_MAX];
    if (!realpath(host, canonical) || express_host(canonical, out) <= 0) {
        out[0] = 0;
        return -1;
    }
    return int(std::strlen(out));
}

int dos_current_directory(char out[260]) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        out[0] = 0;
        return 0;
    }
    express_host(cwd, out);
    return int(std::strlen(out));
}

bool dos_named_path(const char* path) {
    return drive_of(path) >= 0 && path[2] == '/';
}

bool dos_named_path_valid(const char* path) {
    std::vector<std::string> parts;
    return drive_of(path) >= 0 && std::strlen(path) < DOS_NAMED_PATH_SIZE &&
           split_named_path(path + 2, &parts);
}

bool dos_named_component_valid(const char* name, std::size_t length) {
    if (length < 1 || length > DOS_NAMED_NAME_LIMIT || (length == 1 && name[0] == '.') ||
        (length == 2 && name[0] == '.' && name[1] == '.')) {
        return false;
    }
    // Valid UTF-8: no stray or overlong forms, no surrogates, nothing past
    // U+10FFFF; and no NUL, "/" or control character.
    const u8* p = reinterpret_cast<const u8*>(name);
    const u8* end = p + length;
    while (p < end) {
        const u8 c = *p++;
        if (c < 0x20 || c == 0x7F || c == '/') {
            return false;
        }
        if (c < 0x80) {
            continue;
        }
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (more < 0 || c < 0xC2 || c > 0xF4 || end - p < more) {
            return false;
        }
        u32 code = c & (0x3F >> more);
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (*p & 0x3F);
        }
        const u32 least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

int dos_named_path_of(const char* path, char* out, std::size_t size) {
    Walk w;
    Place place;
    std::string name;
    DosEntry entry;
    const int drive = drive_of(path);
    const int found = walk_path(path, &w, &place, &name, &entry);
    std::string named;
    if (found != DOS_NOT_FOUND) {
        // What a walk reaches, or would make, lies inside the drive's
        // directory.
        const std::size_t skip = w.root == "/" ? 0 : w.root.size();
        named = std::string(1, char('A' + drive)) + ":" + place.real.substr(skip);
        if (named.size() == 2) {
            named += '/';
        }
    }
    end_walk(&w);
    // Every host name on the way must be one an extended path can carry.
    if (found == DOS_NOT_FOUND || named.size() >= size || !dos_named_path_valid(named.c_str())) {
        if (size > 0) {
            out[0] = 0;
        }
        return DOS_NOT_FOUND;
    }
    std::memcpy(out, named.c_str(), named.size() + 1);
    return found;
}

int dos_resolve(const char* path, DosTarget* target) {
    Walk w;
    Place place;
    std::string name;
    int found = walk_path(path, &w, &place, &name, &target->entry);
    target->host = found == DOS_NOT_FOUND ? std::string() : place.real;
    end_walk(&w);
    return found;
}

int dos_open(const char* path, int flags, DosEntry* entry) {
    Walk w;
    Place place;
    std::string name;
    DosEntry found_entry;
    int found = walk_path(path, &w, &place, &name, &found_entry);
    int fd = -1;
    flags |= O_NONBLOCK; // a FIFO put in the file's place must not hang the program
    if (found == DOS_FOUND && !(flags & O_CREAT)) {
        fd = name.empty() ? fs_ops().open_at(w.fd, ".", flags | O_CLOEXEC, 0)
                          : open_place(w, place, name, flags);
    } else if (found == DOS_NEW && (flags & O_CREAT)) {
        fd = fs_ops().open_at(w.fd, name.c_str(), flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        found_entry.name[0] = 0;
        if (fd >= 0) {
            note_made(w, name);
        }
    }
    struct stat st;
    if (fd >= 0 && entry) {
        if (fstat(fd, &st) != 0) {
            close(fd);
            fd = -1;
        } else {
            describe(st, name.empty() ? w.real : name, found_entry.name, entry);
        }
    }
    end_walk(&w);
    return fd;
}

int dos_make_directory(const char* path) {
    Walk w;
    Place place;
    std::string name;
    DosEntry entry;
    int found = walk_path(path, &w, &place, &name, &entry);
    int result = found == DOS_NEW ? fs_ops().make_directory_at(w.fd, name.c_str(), 0777) : -1;
    if (result == 0) {
        note_made(w, name);
    }
    end_walk(&w);
    return result;
}

int dos_list(const char* path, u16 start, DosVisitor visit, void* context) {
    struct Classic {
        DosVisitor visit;
        void* context;
    } classic{visit, context};
    return dos_list_host(
        path, start,
        [](void* c, u16 index, const DosEntry& entry, const struct stat&, const std::string&) {
            const Classic& given = *static_cast<const Classic*>(c);
            return given.visit(given.context, index, entry);
        },
        &classic);
}

int dos_list_host(const char* path, u16 start, DosHostVisitor visit, void* context) {
    Walk w;
    Place place;
    std::string name;
    DosEntry entry;
    int found = walk_path(path, &w, &place, &name, &entry);
    bool reached =
        found == DOS_FOUND && place.kind == 2 && (name.empty() || enter(&w, place, name));
    const CachedDirectory* d = reached ? listing_of(w) : nullptr;
    if (!d) {
        end_walk(&w);
        return -1;
    }
    for (std::size_t i = start; i < d->names.size() && i <= 0xFFFF; ++i) {
        const CachedName& n = d->names[i];
        Place p = place_of(w, n.host);
        if (p.kind == 0) {
            continue; // gone, or no longer usable, since it was read: counted, not listed
        }
        DosEntry e;
        describe(p.state, n.host, n.name, &e);
        if (!visit(context, u16(i), e, p.state, n.host)) {
            break;
        }
    }
    end_walk(&w);
    return 0;
}

u32 dos_directory_reads() {
    return drives().directory_reads;
}

void dos_time_from_host(std::time_t t, u16* time, u16* date) {
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    if (tm.tm_year > 207) {
        *time = u16((23 << 11) | (59 << 5) | 29);
        *date = u16((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time = u16((tm.tm_hour << 11) | (tm.tm_min << 5) | std::min(tm.tm_sec / 2, 29));
    *date = u16(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

std::time_t dos_time_to_host(u16 time, u16 date) {
    struct tm tm {};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

bool dos_apply_read_only(int fd, bool read_only) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    if (read_only) {
        mode &= mode_t(~0222);
    } else if (!(mode & S_IWUSR)) {
        mode |= S_IWUSR | (0222 & ~current_umask());
    }
    return mode == (st.st_mode & 07777) || fs_ops().set_mode(fd, mode) == 0;
}

bool dos_free_space(const char* host, std::uint64_t* bytes) {
    struct statvfs vfs;
    if (statvfs(host, &vfs) != 0) {
        return false;
    }
    *bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

FsOps& fs_ops() {
    return platform_state().fs_ops;
}
