/*
 * Reads and changes INI files, the program's own settings file among them. Nothing is kept between
 * calls: each one loads the whole file and walks the lines of one section with walk_section. A
 * write edits a single entry in the loaded text, leaving the other lines as they were, and
 * replaces the file through a temporary one and a rename. The settings_ functions work out the
 * settings file's path and hand over to their ini_ counterparts.
 */
#include "platform/ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int SETTINGS_PATH_SIZE = 4096;

// LINE_OTHER covers blank lines, ";" comments, a "[" without its "]" and text without "=". It must
// stay zero: ini_write takes a zeroed IniLine to mean that no key was found.
enum LineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };

// Positions are offsets into the walked text, and name and value are views of it, so an edit of
// the text leaves the views unusable. next_line does not clear them: name counts only for a
// section or key line, value only for a key line.
struct IniLine {
    size_t begin; // first byte of the line
    size_t end;   // end of its text, before the line break
    size_t next;  // first byte of the following line
    LineKind kind;
    std::string_view name; // section or key, trimmed
    std::string_view value;
};

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\f\v";
    size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// ASCII only: the names are plain text, and the locale must not matter.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool next_line(std::string_view text, size_t pos, IniLine& line) {
    if (pos >= text.size()) {
        return false;
    }
    size_t nl = text.find('\n', pos);
    line.begin = pos;
    line.end = nl == std::string_view::npos ? text.size() : nl;
    line.next = nl == std::string_view::npos ? text.size() : nl + 1;
    // The carriage return is left out of end but stays before next, so replacing begin to end
    // keeps the line's own break.
    if (line.end > pos && text[line.end - 1] == '\r') {
        --line.end;
    }
    line.kind = LINE_OTHER;
    std::string_view content = trim(text.substr(pos, line.end - pos));
    if (content.empty() || content[0] == ';') {
        return true;
    }
    if (content[0] == '[') {
        size_t close = content.find(']');
        if (close != std::string_view::npos) {
            line.kind = LINE_SECTION;
            line.name = trim(content.substr(1, close - 1));
        }
        return true;
    }
    // The first "=" splits the line, so "a=b=c" is key a with value "b=c".
    size_t eq = content.find('=');
    if (eq != std::string_view::npos) {
        line.kind = LINE_KEY;
        line.name = trim(content.substr(0, eq));
        line.value = trim(content.substr(eq + 1));
    }
    return true;
}

// Calls each(line) for the key lines of the first section of that name
// until it returns false. Returns where a new key of the section would go
// (after its last line that is not blank), or npos without the section.
template <typename Each>
size_t walk_section(std::string_view text, const char* section, Each each) {
    IniLine line{};
    size_t pos = 0;
    size_t insert_at = std::string_view::npos;
    while (next_line(text, pos, line)) {
        pos = line.next;
        // Until the section is found, npos in insert_at also serves as the mark that the walk is
        // still outside it.
        if (insert_at == std::string_view::npos) {
            if (line.kind == LINE_SECTION && same_name(line.name, section)) {
                insert_at = line.next;
            }
            continue;
        }
        // Any section line ends the walk, even one of the same name, so keys in a repeated section
        // are not seen.
        if (line.kind == LINE_SECTION) {
            break;
        }
        // Blank lines do not move the insertion point, so a new key goes before the gap that
        // separates the next section. Comment lines do move it.
        if (!trim(text.substr(line.begin, line.end - line.begin)).empty()) {
            insert_at = line.next;
        }
        if (line.kind == LINE_KEY && !each(line)) {
            break;
        }
    }
    return insert_at;
}

// The whole file, or empty when it does not exist; false when it exists
// but cannot be read whole.
bool load(const char* path, std::string* text) {
    text->clear();
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        return errno == ENOENT;
    }
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text->append(chunk, n);
    }
    bool whole = !std::ferror(file);
    std::fclose(file);
    // Half a text is never handed on: find_value ignores the result and must then find no key, and
    // ini_write stops instead of saving a shortened file.
    if (!whole) {
        text->clear();
    }
    return whole;
}

// The first matching key wins. A key with an empty value counts as found, so the caller's fallback
// is not used for it.
bool find_value(const char* path, const char* section, const char* key, std::string& value) {
    std::string text;
    load(path, &text);
    bool found = false;
    walk_section(text, section, [&](const IniLine& line) {
        if (!same_name(line.name, key)) {
            return true;
        }
        value.assign(line.value);
        found = true;
        return false;
    });
    return found;
}

// Cuts the text to size - 1 bytes and returns the length copied: "C:/home" into 5 bytes gives
// "C:/h" and 4. With a size of 0 or less, out is not touched.
int copy_out(std::string_view s, char* out, int size) {
    if (size <= 0) {
        return 0;
    }
    size_t n = s.size() < size_t(size - 1) ? s.size() : size_t(size - 1);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return int(n);
}

// Cuts the path at each slash after the first character, so "/a/b/c.ini" makes "/a" and "/a/b" but
// not the file. Results are ignored because a folder that exists also fails; a folder really
// missing shows up when save calls mkstemp.
void make_parent_folders(const char* path) {
    std::string folder(path);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        folder[slash] = 0;
        mkdir(folder.c_str(), 0755);
        folder[slash] = '/';
    }
}

// Where a write of path goes: through a symbolic link (one that leads
// nowhere yet too) to the file it names, so that the link stays.
std::string written_file(const char* path) {
    std::string file = path;
    char real[PATH_MAX];
    // The limit ends a circle of links, which would otherwise be followed forever.
    for (int links = 0; links < 40; ++links) {
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return file;
        }
        // realpath settles the whole chain when its end exists. Otherwise one link is read by hand
        // and the loop goes on from its target.
        if (realpath(file.c_str(), real)) {
            return real;
        }
        ssize_t n = readlink(file.c_str(), real, sizeof real - 1);
        if (n <= 0) {
            return file;
        }
        real[n] = 0;
        size_t slash = file.rfind('/');
        // A relative target counts from the link's own folder: "/a/x" pointing to "../b/y" becomes
        // "/a/../b/y".
        file = real[0] == '/' || slash == std::string::npos ? std::string(real)
                                                            : file.substr(0, slash + 1) + real;
    }
    return file;
}

// The folder and the name of a path.
void split_file(const std::string& path, std::string* folder, std::string* base) {
    // A bare name lies in ".", and a file directly below the root gets "/", as cutting before that
    // slash would leave an empty folder.
    size_t slash = path.rfind('/');
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A write's temporary file sits beside the file, for the rename to replace
// it at once, under a name no user would give a file:
// ".ZOLTLINK.INI.zltmp-" and mkstemp's six letters and digits.
constexpr std::string_view TEMPORARY_MARK = ".zltmp-";

// Shared by save and ini_remove_leftovers, so that the names made are the names cleaned up.
std::string temporary_prefix(const std::string& base) {
    return "." + base + std::string(TEMPORARY_MARK);
}

// Returns 0, or -1 with the old file untouched, since the target changes only by the rename at the
// end.
int save(const char* settings_path, const std::string& text) {
    const std::string target = written_file(settings_path);
    const char* path = target.c_str();
    make_parent_folders(path);
    std::string folder;
    std::string base;
    split_file(target, &folder, &base);
    std::string temp = folder + "/" + temporary_prefix(base) + "XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        return -1;
    }
    struct stat old {};
    // mkstemp makes the file for its owner alone; the replacement takes over the old file's
    // permission bits, or 0644 when there is none.
    fchmod(fd, stat(path, &old) == 0 ? old.st_mode & 07777 : 0644);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the settings name on
    // an incomplete file.
    bool ok = done == text.size() && fsync(fd) == 0;
    // close stands first so that it runs even when the write has failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

} // namespace

int ini_read(const char* path, const char* section, const char* key, const char* fallback,
             char* out, int size) {
    std::string value;
    if (!find_value(path, section, key, value)) {
        return copy_out(fallback, out, size);
    }
    return copy_out(value, out, size);
}

// The fallback serves a missing key only: "9600 baud" gives 9600, and a value that starts with no
// number gives 0. Numbers beyond int are held at its limits.
int ini_read_int(const char* path, const char* section, const char* key, int fallback) {
    std::string value;
    if (!find_value(path, section, key, value)) {
        return fallback;
    }
    long n = std::strtol(value.c_str(), nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
}

// Fills out with the names one after another, each ended by a NUL, and returns their count; -1
// when the file cannot be read. A name repeated in either case is listed once in its first
// spelling, so C, d, c give "C", "d" and 2. That first line is also the one find_value reads.
int ini_keys(const char* path, const char* section, std::string* out) {
    out->clear();
    std::string text;
    if (!load(path, &text)) {
        return -1;
    }
    int count = 0;
    walk_section(text, section, [&](const IniLine& line) {
        for (size_t at = 0; at < out->size(); at += std::strlen(out->c_str() + at) + 1) {
            if (same_name(out->c_str() + at, line.name)) {
                return true;
            }
        }
        out->append(line.name);
        out->push_back(0);
        ++count;
        return true;
    });
    return count;
}

int ini_write(const char* path, const char* section, const char* key, const char* value) {
    std::string text;
    if (!load(path, &text)) {
        return -1;
    }
    size_t first_break = text.find('\n');
    // New lines follow the file's first line break, so a CRLF file stays one.
    const char* eol =
        first_break != std::string::npos && first_break > 0 && text[first_break - 1] == '\r'
            ? "\r\n"
            : "\n";
    std::string entry = std::string(key) + "=" + value;
    IniLine found{};
    size_t insert_at = walk_section(text, section, [&](const IniLine& line) {
        if (!same_name(line.name, key)) {
            return true;
        }
        found = line;
        return false;
    });
    if (found.kind == LINE_KEY) {
        text.replace(found.begin, found.end - found.begin, entry);
        return save(path, text);
    }
    // A last line without a break needs one before anything is added: "[A]", newline, "x=1" has
    // its insertion point at 7, the end of the text, so "y=2" gets a break in front.
    bool open_line = !text.empty() && text.back() != '\n';
    if (insert_at != std::string::npos) {
        text.insert(insert_at, (open_line && insert_at == text.size() ? eol : "") + entry + eol);
    } else {
        if (open_line) {
            text += eol;
        }
        if (!text.empty()) {
            text += eol;
        }
        text += std::string("[") + section + "]" + eol + entry + eol;
    }
    return save(path, text);
}

void ini_remove_leftovers(const char* path) {
    std::string folder;
    std::string base;
    split_file(written_file(path), &folder, &base);
    const std::string prefix = temporary_prefix(base);
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        // Only the exact prefix plus six letters or digits is removed, so other files in the
        // folder stay.
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        bool temporary = true;
        for (char c : name.substr(prefix.size())) {
            temporary = temporary && std::isalnum(static_cast<unsigned char>(c));
        }
        if (temporary) {
            unlinkat(dirfd(dir), e->d_name, 0);
        }
    }
    closedir(dir);
}

// An unset or empty HOME falls back to the user database, and without an entry there the result is
// empty.
std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "";
    }
    return home;
}

int settings_path(char* out, int size) {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    int n;
    // A relative XDG_CONFIG_HOME is passed over, as the result would depend on the working
    // directory.
    if (base && base[0] == '/') {
        n = std::snprintf(out, size_t(size), "%s/zoltlink/ZOLTLINK.INI", base);
    } else {
        n = std::snprintf(out, size_t(size), "%s/.config/zoltlink/ZOLTLINK.INI",
                          home_directory().c_str());
    }
    // snprintf returns the length the whole path would have had; a cut path reports what out
    // really holds.
    return n < size ? n : size - 1;
}

// The path is worked out anew on each call, so a change of HOME or XDG_CONFIG_HOME takes effect
// with the next one.
int settings_read(const char* section, const char* key, const char* fallback, char* out, int size) {
    char path[SETTINGS_PATH_SIZE];
    settings_path(path, sizeof path);
    return ini_read(path, section, key, fallback, out, size);
}

int settings_read_int(const char* section, const char* key, int fallback) {
    char path[SETTINGS_PATH_SIZE];
    settings_path(path, sizeof path);
    return ini_read_int(path, section, key, fallback);
}

int settings_keys(const char* section, std::string* out) {
    char path[SETTINGS_PATH_SIZE];
    settings_path(path, sizeof path);
    return ini_keys(path, section, out);
}

int settings_write(const char* section, const char* key, const char* value) {
    char path[SETTINGS_PATH_SIZE];
    settings_path(path, sizeof path);
    return ini_write(path, section, key, value);
}

void settings_remove_leftovers() {
    char path[SETTINGS_PATH_SIZE];
    settings_path(path, sizeof path);
    ini_remove_leftovers(path);
}
