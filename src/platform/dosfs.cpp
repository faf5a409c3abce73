#include "platform/dosfs.h"

#include "platform/cp437.h"
#include "platform/ini.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

bool (*dos_free_space)(const char* host, std::uint64_t* bytes) = dos_statvfs_free_space;

namespace {

std::string drive_directories[DOS_DRIVES];
bool drives_ready = false;

void ensure_drives() {
    if (!drives_ready) {
        dos_load_drives();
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

int drive_of(const char* path) {
    char letter = char(path[0] & ~0x20);
    if (letter < 'A' || letter > 'Z' || path[1] != ':') {
        return -1;
    }
    return letter - 'A';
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

// ---- Directories -----------------------------------------------------

struct CachedName {
    std::string host;
    char name[13];
    bool is_directory;
};

struct CachedDirectory {
    int drive = -1;
    std::string host;
    struct stat state;
    bool trusted; // modified long enough before it was read to notice any later change
    u32 used;
    std::vector<CachedName> names;                // in host-name order
    std::unordered_map<std::string, u32> by_name; // folded shown name to index
};

constexpr int CACHE_SLOTS = 8;
CachedDirectory cache[CACHE_SLOTS];
u32 cache_clock = 0;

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

// Decides, once per reading of a directory, which symbolic links count.
struct LinkRules {
    int drive;
    const std::string* directory;
    bool ready = false;
    std::string root;                   // the drive's directory, resolved
    std::vector<std::string> ancestors; // the directory and its ancestors up to the root, resolved
};

void prepare_link_rules(LinkRules* rules) {
    rules->ready = true;
    char resolved[PATH_MAX];
    std::string logical = drive_directories[rules->drive];
    if (realpath(logical.c_str(), resolved)) {
        rules->root = resolved;
        rules->ancestors.push_back(resolved);
    }
    std::size_t at = logical.size();
    const std::string& directory = *rules->directory;
    while (at < directory.size()) {
        std::size_t slash = directory.find('/', at + 1);
        std::size_t end = slash == std::string::npos ? directory.size() : slash;
        logical = directory.substr(0, end);
        if (realpath(logical.c_str(), resolved)) {
            rules->ancestors.push_back(resolved);
        }
        at = end;
    }
}

// 0 leave out, 1 file, 2 directory.
int link_kind(LinkRules* rules, const char* name) {
    if (!rules->ready) {
        prepare_link_rules(rules);
    }
    char target[PATH_MAX];
    struct stat st;
    if (rules->root.empty() || !realpath(join_host(*rules->directory, name).c_str(), target) ||
        stat(target, &st) != 0 || !inside(target, rules->root)) {
        return 0;
    }
    if (S_ISREG(st.st_mode)) {
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        return 0;
    }
    for (const std::string& ancestor : rules->ancestors) {
        if (inside(ancestor.c_str(), target)) {
            return 0; // a walk through it would come back here
        }
    }
    return 2;
}

int entry_kind(int directory_fd, const dirent* e, LinkRules* rules) {
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(directory_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return 0;
        }
        type = IFTODT(st.st_mode);
    }
    switch (type) {
    case DT_REG:
        return 1;
    case DT_DIR:
        return 2;
    case DT_LNK:
        return link_kind(rules, e->d_name);
    default:
        return 0;
    }
}

void present_names(CachedDirectory* d) {
    std::unordered_map<std::string, int> counts;
    for (CachedName& n : d->names) {
        if (!utf8_to_cp437(n.host.c_str(), n.name, sizeof n.name) || !is_short_name(n.name)) {
            n.name[0] = 0;
        } else {
            ++counts[folded(n.name)];
        }
    }
    d->by_name.clear();
    for (u32 i = 0; i < d->names.size(); ++i) {
        CachedName& n = d->names[i];
        if (n.name[0]) {
            std::string key = folded(n.name);
            if (counts[key] == 1) {
                d->by_name.emplace(key, i);
            } else {
                n.name[0] = 0; // a case-only twin
            }
        }
    }
    for (u32 i = 0; i < d->names.size(); ++i) {
        CachedName& n = d->names[i];
        for (u32 salt = 0; !n.name[0]; ++salt) {
            make_alias(n.host, salt, n.name);
            if (!d->by_name.emplace(folded(n.name), i).second) {
                n.name[0] = 0;
            }
        }
    }
}

bool read_directory(CachedDirectory* d, const timespec& started) {
    DIR* dir = opendir(d->host.c_str());
    if (!dir) {
        return false;
    }
    LinkRules rules{d->drive, &d->host};
    d->names.clear();
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        if (int kind = entry_kind(dirfd(dir), e, &rules)) {
            d->names.push_back({e->d_name, {}, kind == 2});
        }
    }
    closedir(dir);
    std::sort(d->names.begin(), d->names.end(),
              [](const CachedName& a, const CachedName& b) { return a.host < b.host; });
    present_names(d);
    d->trusted = changed_before(d->state, started);
    return true;
}

// The shown listing of a host directory of a drive, read again only when
// the directory has changed.
CachedDirectory* directory_listing(int drive, const std::string& host) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return nullptr;
    }
    CachedDirectory* slot = &cache[0];
    for (CachedDirectory& c : cache) {
        if (c.drive == drive && c.host == host) {
            slot = &c;
            break;
        }
        if (c.used < slot->used) {
            slot = &c;
        }
    }
    slot->used = ++cache_clock;
    if (slot->drive == drive && slot->host == host && slot->trusted &&
        same_state(slot->state, st)) {
        return slot;
    }
    slot->drive = drive;
    slot->host = host;
    slot->state = st;
    if (!read_directory(slot, now)) {
        slot->drive = -1;
        slot->host.clear();
        return nullptr;
    }
    return slot;
}

void forget_listings() {
    for (CachedDirectory& c : cache) {
        c.drive = -1;
        c.host.clear();
        c.names.clear();
        c.by_name.clear();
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
    if (shown != d.by_name.end()) {
        return int(shown->second);
    }
    return find_host(d, host_name_of(oem));
}

bool can_create(const std::string& oem) {
    for (char c : oem) {
        if (c == '/' || u8(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return !oem.empty();
}

// Splits the part after "X:" into components, taking . and .. as DOS
// does; false for a malformed path or an empty component.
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
        std::string part = end ? std::string(p, std::size_t(end - p)) : std::string(p);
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

bool is_file_or_directory(const char* host, struct stat* st) {
    return stat(host, st) == 0 && (S_ISREG(st->st_mode) || S_ISDIR(st->st_mode));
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
        if (!drive_directories[i].empty() && realpath(drive_directories[i].c_str(), root) &&
            inside(canonical, root) && (drive < 0 || std::strlen(root) > root_length)) {
            drive = i;
            root_length = std::strlen(root);
        }
    }
    if (drive < 0) {
        return 0;
    }
    char path[260] = {char('A' + drive), ':', '\\', 0};
    std::string host = drive_directories[drive];
    int length = 3;
    for (const char* p = canonical + root_length; *p;) {
        p += *p == '/';
        const char* end = std::strchr(p, '/');
        std::string component = end ? std::string(p, std::size_t(end - p)) : std::string(p);
        p += component.size();
        const CachedDirectory* d = directory_listing(drive, host);
        int k = d ? find_host(*d, component) : -1;
        const char* name = k >= 0 ? d->names[std::size_t(k)].name : "";
        int separator = length > 3 ? 1 : 0;
        if (k < 0 || length + separator + int(std::strlen(name)) > 259) {
            std::memcpy(out, path, 3);
            out[3] = 0;
            return -1;
        }
        if (separator) {
            path[length++] = '\\';
        }
        std::strcpy(path + length, name);
        length += int(std::strlen(name));
        host = join_host(host, component);
    }
    std::memcpy(out, path, std::size_t(length) + 1);
    return length;
}

} // namespace

bool dos_name_char(u8 c) {
    return c >= 0x80 || c == '~' || is_alias_char(c);
}

void dos_load_drives() {
    dos_clear_drives();
    char keys[512];
    settings_keys("Drives", keys, sizeof keys);
    bool any = false;
    for (const char* key = keys; *key; key += std::strlen(key) + 1) {
        // "C" or "C:"
        char directory[PATH_MAX];
        if ((key[1] == 0 || (key[1] == ':' && key[2] == 0)) &&
            settings_read("Drives", key, "", directory, sizeof directory) > 0 &&
            dos_set_drive(key[0], directory)) {
            any = true;
        }
    }
    if (!any) {
        dos_set_drive('C', "/");
    }
}

void dos_clear_drives() {
    for (std::string& d : drive_directories) {
        d.clear();
    }
    drives_ready = true;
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
    drive_directories[drive] = d;
    forget_listings();
    return true;
}

const char* dos_drive_directory(int drive) {
    ensure_drives();
    if (drive < 0 || drive >= DOS_DRIVES || drive_directories[drive].empty()) {
        return nullptr;
    }
    return drive_directories[drive].c_str();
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

int dos_resolve(const char* path, DosTarget* target) {
    ensure_drives();
    int drive = drive_of(path);
    std::vector<std::string> parts;
    if (drive < 0 || drive_directories[drive].empty() || !split_path(path + 2, &parts)) {
        return DOS_NOT_FOUND;
    }
    std::string directory = drive_directories[drive];
    struct stat st;
    if (parts.empty()) {
        if (!is_file_or_directory(directory.c_str(), &st) || !S_ISDIR(st.st_mode)) {
            return DOS_NOT_FOUND;
        }
        target->host = directory;
        describe(st, directory, "", &target->entry);
        return DOS_FOUND;
    }
    for (std::size_t i = 0;; ++i) {
        const CachedDirectory* d = directory_listing(drive, directory);
        int k = d ? find_name(*d, parts[i].c_str()) : -1;
        if (i + 1 == parts.size()) {
            if (k >= 0) {
                const CachedName& n = d->names[std::size_t(k)];
                target->host = join_host(directory, n.host);
                if (!is_file_or_directory(target->host.c_str(), &st)) {
                    return DOS_NOT_FOUND;
                }
                describe(st, n.host, n.name, &target->entry);
                return DOS_FOUND;
            }
            if (!d || !can_create(parts[i])) {
                return DOS_NOT_FOUND;
            }
            target->host = join_host(directory, host_name_of(parts[i].c_str()));
            return DOS_NEW;
        }
        if (k < 0 || !d->names[std::size_t(k)].is_directory) {
            return DOS_NOT_FOUND;
        }
        directory = join_host(directory, d->names[std::size_t(k)].host);
    }
}

int dos_list(const char* path, u16 start, DosVisitor visit, void* context) {
    DosTarget target;
    if (dos_resolve(path, &target) != DOS_FOUND || !(target.entry.attrib & ATTR_DIRECTORY)) {
        return -1;
    }
    const CachedDirectory* d = directory_listing(drive_of(path), target.host);
    if (!d) {
        return -1;
    }
    for (std::size_t i = start; i < d->names.size() && i <= 0xFFFF; ++i) {
        const CachedName& n = d->names[i];
        struct stat st;
        if (!is_file_or_directory(join_host(target.host, n.host).c_str(), &st)) {
            continue; // gone since the directory was read: counted, not listed
        }
        DosEntry e;
        describe(st, n.host, n.name, &e);
        if (!visit(context, u16(i), e)) {
            break;
        }
    }
    return 0;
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

bool dos_apply_read_only(const char* host, bool read_only) {
    struct stat st;
    if (stat(host, &st) != 0) {
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    if (read_only) {
        mode &= mode_t(~0222);
    } else if (!(mode & S_IWUSR)) {
        mode |= S_IWUSR | (0222 & ~current_umask());
    }
    return mode == (st.st_mode & 07777) || chmod(host, mode) == 0;
}

bool dos_statvfs_free_space(const char* host, std::uint64_t* bytes) {
    struct statvfs vfs;
    if (statvfs(host, &vfs) != 0) {
        return false;
    }
    *bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return true;
}
