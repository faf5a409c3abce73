/*
 * Checks how host directories appear as DOS drives: which names are shown, what a DOS path
 * reaches, what may be made, and how the drives are loaded from settings. Tests build files under
 * a temporary root, mapped as C:, and look at them through the service's own calls, often feeding
 * a listed name back into a lookup. The drive map, the listings kept for it and the fs_ops table
 * are shared by the whole process. Tests therefore remap drives before using them and put a
 * replaced operation back, and the derived fixtures extend DosView's SetUp and TearDown.
 */
#include "files/fs.h"
#include "platform/dosfs.h"
#include "support/temp_drive.h"
#include "support/unreadable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// '?' stands for one hash character of an alias.
bool matches(const std::string& name, const std::string& pattern) {
    // Each '?' covers exactly one character, so names of unequal length cannot match, and the loop
    // may index both strings alike.
    if (name.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        // A hash character is a digit or a capital letter. The cast to u8 matters because isdigit
        // is undefined for negative values, which CP437 bytes above 0x7F are where char is signed.
        bool hash_char = std::isdigit(u8(name[i])) || (name[i] >= 'A' && name[i] <= 'Z');
        if (pattern[i] == '?' ? !hash_char : name[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Brings names to one case before they are put into a set, so that two aliases differing only in
// case count as the same name, as they would for a DOS lookup.
std::string folded(const std::string& name) {
    std::string s = name;
    for (char& c : s) {
        c = char(std::toupper(u8(c)));
    }
    return s;
}

// Adds helpers to the temporary drive that tell files apart by what they hold. Where a file
// contains its own host name, reading it through a DOS path proves which file the path really
// opened.
class DosView : public TempDrive {
  protected:
    // The contents of the file a DOS path opens, or "(not found)".
    static std::string contents(const std::string& dos) {
        // Reads through the service's own open and read calls, so a test sees what the other
        // computer would get. A single read of at most 256 bytes is enough for the short contents
        // used here.
        u8 info[FILE_INFO_SIZE];
        int file = -1;
        if (!open_for_reading(file, dos.c_str(), info)) {
            return "(not found)";
        }
        u8 buffer[256];
        u16 n = read_at(file, 0, buffer, sizeof buffer);
        close_service_file(file);
        return std::string(reinterpret_cast<char*>(buffer), n);
    }

    // Each shown name of a directory whose files hold their host names,
    // keyed by that host name.
    std::map<std::string, std::string> shown_by_host(const std::string& dos_dir) const {
        std::map<std::string, std::string> shown;
        for (const std::string& name : names_in(dos_dir)) {
            char path[PATH_SIZE];
            std::snprintf(path, sizeof path, "%s", dos_dir.c_str());
            join_path(path, name.c_str());
            // The contents serve as the key. If two shown names opened the same file, one would
            // overwrite the other and the map would be smaller than the directory, which the
            // callers check by its size.
            shown[contents(path)] = name;
        }
        return shown;
    }

    // Writes each file's host name into it, which is what shown_by_host relies on to find the way
    // back from a shown name.
    void make_named_files(const std::string& dir, const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            make_file(dir + "/" + name, name);
        }
    }
};

TEST_F(DosView, NamesAreShownAsTheyAreOrByAnAlias) {
    dos_set_hidden_shown(2, true); // names beginning with a dot among them
    const struct {
        const char* host;
        const char* shown;
    } cases[] = {
        {"README.TXT", "README.TXT"},
        {"readme.txt", "readme.txt"},
        {"Makefile", "Makefile"},
        {"12345678.123", "12345678.123"},
        {"x~1.c", "x~1.c"},
        {"caf\xC3\xA9.txt", "caf\x82.txt"}, // é is 0x82 in CP437
        {"long filename.txt", "LON~????.TXT"},
        {"archive.tar.gz", "ARC~????.GZ"},
        {".bashrc", "BAS~????"},
        {"123456789", "123~????"},
        {"page.html", "PAG~????.HTM"},
        {"sp ace", "SPA~????"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "_~????.TXT"}, // not in CP437
        {"CON", "CON~????"},                            // DOS devices
        {"nul.txt", "NUL~????.TXT"},
        {"trailing.", "TRA~????"},
        {"a+b", "AB~????"},
        {"\x01x", "X~????"},
        {"\xFF\xFE.bin", "_~????.BIN"}, // not UTF-8
    };
    for (const auto& c : cases) {
        // Each case gets a directory of its own, numbered by its place in the array. Together in
        // one directory, README.TXT and readme.txt would be case twins and both take aliases.
        std::string dir = "N" + std::to_string(&c - cases);
        make_dir(dir);
        make_file(dir + "/" + c.host, c.host);
        std::vector<std::string> names = names_in("C:\\" + dir);
        ASSERT_EQ(names.size(), 1u) << c.host;
        EXPECT_TRUE(matches(names[0], c.shown)) << c.host << " shown as " << names[0];
        // The shown name has to lead back to its file, alias or not; the file holds its host name
        // to prove it.
        EXPECT_EQ(contents("C:\\" + dir + "\\" + names[0]), c.host) << c.host;
    }
}

// Case is ignored beyond ASCII as well: 0x90 and 0x82 are the capital and small e with acute in
// CP437, and the host file holds the small one in UTF-8.
TEST_F(DosView, LookupIgnoresCase) {
    make_file("readme.txt", "r");
    make_file("caf\xC3\xA9.txt", "c");
    for (const char* dos : {"C:\\README.TXT", "C:\\ReadMe.Txt", "C:\\readme.txt"}) {
        EXPECT_EQ(contents(dos), "r") << dos;
    }
    EXPECT_EQ(contents("C:\\CAF\x90.TXT"), "c") << "É is é in upper case";
}

// Three names that differ only in case cannot be told apart by a DOS lookup, so none of them keeps
// its plain name, not even NOTES.TXT. other.txt has no twin and stays as it is.
TEST_F(DosView, CaseTwinsAllTakeDistinctAliases) {
    make_named_files(".", {"Notes.txt", "NOTES.TXT", "notes.TXT", "other.txt"});
    std::map<std::string, std::string> shown = shown_by_host("C:\\");
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown["other.txt"], "other.txt");
    std::set<std::string> aliases;
    for (const char* twin : {"Notes.txt", "NOTES.TXT", "notes.TXT"}) {
        EXPECT_TRUE(matches(shown[twin], "NOT~????.TXT")) << shown[twin];
        aliases.insert(folded(shown[twin]));
    }
    EXPECT_EQ(aliases.size(), 3u);
}

// Four hash characters of 36 kinds allow 36^4 = 1,679,616 aliases at most, while 2000 names form
// 1,999,000 pairs. A clash or so is therefore to be expected here, and it has to be resolved
// without losing a file. Both spellings of the extension shorten to JPE, so the extension does not
// keep the two halves apart.
TEST_F(DosView, AliasesAreUniqueAndLeadBackToTheirFiles) {
    make_dir("MANY");
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        names.push_back("Photo number " + std::to_string(i) + (i % 2 ? ".jpeg" : ".JPEG"));
    }
    make_named_files("MANY", names);
    std::map<std::string, std::string> shown = shown_by_host("C:\\MANY");
    ASSERT_EQ(shown.size(), names.size()) << "every alias opens its own file";
    std::set<std::string> distinct;
    for (const auto& [host, name] : shown) {
        EXPECT_TRUE(matches(name, "PHO~????.JPE")) << name;
        distinct.insert(folded(name));
    }
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(shown_by_host("C:\\MANY"), shown) << "the same every time";
}

// A real file may bear the very name that another file's alias would take. The real name wins and
// the long name has to move to a different alias.
TEST_F(DosView, AliasGivesWayToANameShownAsItIs) {
    make_dir("ALONE");
    make_named_files("ALONE", {"long name one.txt"});
    // Learns the alias from a directory where nothing competes for it, so that the second
    // directory can be given a real file of that name.
    std::string alias = names_in("C:\\ALONE")[0];
    make_dir("BOTH");
    make_named_files("BOTH", {"long name one.txt", alias});
    std::map<std::string, std::string> shown = shown_by_host("C:\\BOTH");
    EXPECT_EQ(shown[alias], alias);
    EXPECT_TRUE(matches(shown["long name one.txt"], "LON~????.TXT"));
    EXPECT_NE(shown["long name one.txt"], alias);
}

// Two names whose aliases clash when each is alone in its directory get
// the same pair of aliases whichever was made first.
TEST_F(DosView, ClashingAliasesDoNotDependOnTheOrderOfEntries) {
    make_dir("PROBE");
    std::map<std::string, std::string> first_by_alias;
    std::string a, b;
    // Looks for a clash by trial. 6000 names form about 18 million pairs against at most 1,679,616
    // aliases, so some ten clashes can be expected; the loop ends at the first.
    for (int i = 0; i < 6000 && a.empty(); ++i) {
        std::string name = "clash candidate " + std::to_string(i) + ".txt";
        make_file("PROBE/" + name);
        std::string alias = names_in("C:\\PROBE")[0];
        // Removed before the next candidate is made, so each name is listed alone and shows the
        // alias it gets when nothing else is in the way.
        ASSERT_EQ(unlink(host("PROBE/" + name).c_str()), 0);
        // emplace leaves an existing entry untouched and reports fresh as false; it->second is
        // then the earlier name that had the same alias.
        auto [it, fresh] = first_by_alias.emplace(alias, name);
        if (!fresh) {
            a = it->second;
            b = name;
        }
    }
    ASSERT_FALSE(a.empty()) << "no two candidates share an alias";
    make_dir("AB");
    make_named_files("AB", {a, b});
    make_dir("BA");
    make_named_files("BA", {b, a});
    std::map<std::string, std::string> ab = shown_by_host("C:\\AB");
    // The two directories hold the same names, made in opposite orders. Equal maps show that the
    // order plays no part, and the check after it shows that the clash was resolved at all.
    EXPECT_EQ(ab, shown_by_host("C:\\BA"));
    EXPECT_NE(ab[a], ab[b]);
}

TEST_F(DosView, NamesTheOtherComputerCreatesAreKeptAsSent) {
    // The bytes sent are CP437 and the host name is UTF-8, so 0x82 becomes the two bytes C3 A9.
    // Case and length are kept, and the long name is found again by its full spelling although a
    // listing would show an alias.
    const struct {
        const char* dos;
        const char* host;
    } cases[] = {
        {"C:\\NEW\x82.TXT", "NEW\xC3\xA9.TXT"},
        {"C:\\lower.txt", "lower.txt"},
        {"C:\\my long name.txt", "my long name.txt"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(open_for_writing(handle, c.dos, 0, 0), 0) << c.dos;
        const u8 byte = 'x';
        EXPECT_EQ(write_at(handle, 0, &byte, 1), 1);
        close_service_file(handle);
        EXPECT_EQ(host_size(c.host), 1) << c.host;
        EXPECT_EQ(contents(c.dos), "x") << "found again by " << c.dos;
        // 0x21 is 1 << 5 | 1, the first of January 1980, which is the earliest date DOS can write.
        EXPECT_EQ(set_time_and_attributes(c.dos, 0, 0x21, ATTR_ARCHIVE), 0) << c.dos;
    }
}

// Covers a slash, a control character, an empty part, a backslash after a file, a missing root, a
// bad or absent drive letter, an unmapped drive and a path that goes on below a file. Lookup,
// opening for writing and making a directory must all turn each one down.
TEST_F(DosView, MalformedPathsAreNotFound) {
    make_file("X", "x");
    for (const char* dos : {"C:\\a/b", "C:\\\x01x", "C:\\\\X", "C:\\X\\", "C:X", "CC:\\X", "\\X",
                            "X", "Q:\\X", "C:\\X\\Y"}) {
        DosTarget target;
        EXPECT_EQ(dos_resolve(dos, &target), DOS_NOT_FOUND) << dos;
        EXPECT_EQ(open_for_writing(handle, dos, 0, 0), 1) << dos;
        EXPECT_EQ(make_directory(dos), 1) << dos;
    }
    // Only the file made at the start may be there: none of the refused calls left an entry
    // behind.
    EXPECT_EQ(names_in("C:\\"), std::vector<std::string>{"X"});
    EXPECT_EQ(contents("C:"), "(not found)");
    DosTarget drive_root;
    // A bare drive names its root directory, in either case of the letter. It resolves, although
    // it cannot be opened as a file, as the line before shows.
    EXPECT_EQ(dos_resolve("c:", &drive_root), DOS_FOUND);
    EXPECT_EQ(drive_root.entry.attrib & ATTR_DIRECTORY, ATTR_DIRECTORY);
}

TEST_F(DosView, DotDotStopsAtTheDrive) {
    make_file("secret.txt", "outside");
    make_dir("drive");
    make_dir("drive/sub");
    make_file("drive/in.txt", "inside");
    // C: is moved to a directory below the temporary root, so that secret.txt really exists one
    // level above the drive and a leak would be seen.
    ASSERT_TRUE(dos_set_drive('C', host("drive").c_str()));
    // Dot-dot at the root of the drive stays at the root, so C:\..\in.txt is C:\in.txt. The parts
    // are worked out on the text of the path: nowhere does not exist, yet nowhere\.. cancels out.
    const struct {
        const char* dos;
        const char* contents;
    } cases[] = {
        {"C:\\..\\secret.txt", "(not found)"},
        {"C:\\..\\..\\..\\..\\secret.txt", "(not found)"},
        {"C:\\sub\\..\\..\\secret.txt", "(not found)"},
        {"C:\\..\\drive\\in.txt", "(not found)"},
        {"C:\\..\\in.txt", "inside"},
        {"C:\\sub\\..\\in.txt", "inside"},
        {"C:\\.\\sub\\.\\..\\in.txt", "inside"},
        {"C:\\nowhere\\..\\in.txt", "inside"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contents(c.dos), c.contents) << c.dos;
    }
    // Opening succeeds, but the name stands for C:\secret.txt. An empty file appears inside the
    // drive, and the seven bytes of the one outside stay.
    EXPECT_EQ(open_for_writing(handle, "C:\\..\\secret.txt", 0, 0), 0);
    close_service_file(handle);
    EXPECT_EQ(host_size("secret.txt"), 7) << "the file outside is untouched";
    EXPECT_EQ(host_size("drive/secret.txt"), 0);
}

// Sets up a drive with links that stay inside, lead out, dangle or lead back to a directory above
// them. The expected listings and the walk depend on this exact tree.
class Links : public DosView {
  protected:
    void SetUp() override {
        DosView::SetUp();
        make_file("outside.txt", "outside");
        make_dir("other-drive");
        make_dir("drive");
        make_dir("drive/sub");
        make_dir("drive/other");
        make_file("drive/in.txt", "inside");
        link("in.txt", "drive/link_in");
        link("../outside.txt", "drive/link_out");
        link(host("outside.txt"), "drive/abs_out");
        link("../other-drive", "drive/dir_out");
        link("missing", "drive/dangling");
        // up, self and top all lead to a directory already on the way to them, so a walk through
        // them would not end. sib and back each lead to the other's directory and are harmless
        // only until the second one is followed.
        link("..", "drive/sub/up");
        link(".", "drive/sub/self");
        link(host("drive"), "drive/sub/top");
        link("../other", "drive/sub/sib");
        link("../sub", "drive/other/back");
        ASSERT_TRUE(dos_set_drive('C', host("drive").c_str()));
    }

    // Makes a symbolic link whose target is stored as given, relative or absolute. Its name hides
    // the system's link() inside this fixture, so a hard link has to be made with ::link.
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(symlink(target.c_str(), host(relative).c_str()), 0) << relative;
    }

    // Every path a walk of the directory reaches, depth first.
    void walk(const std::string& dos, int depth, std::vector<std::string>* seen) const {
        // Bounds the recursion in case a loop is listed after all. ASSERT returns from this call
        // only, which is enough to end the descent.
        ASSERT_LT(depth, 8) << dos;
        for (const ListedEntry& e : list_all(dos)) {
            std::string path = dos + "\\" + e.name;
            seen->push_back(path);
            if (e.attrib & ATTR_DIRECTORY) {
                walk(path, depth + 1, seen);
            }
        }
    }
};

// A link's listing depends on the way to it. C:\sub\sib is the directory other, but there back
// would lead to sub again and is left out; C:\other\back leaves out sib for the same reason.
TEST_F(Links, OnlyLinksInsideTheDriveThatCannotLoopAreListed) {
    const struct {
        const char* dir;
        std::vector<std::string> names;
    } cases[] = {
        {"C:\\", {"in.txt", "link_in", "other", "sub"}},
        {"C:\\sub", {"sib"}},
        {"C:\\sub\\sib", {}},
        {"C:\\other", {"back"}},
        {"C:\\other\\back", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_in(c.dir), c.names) << c.dir;
    }
    // Walking the whole drive shows that it ends: six paths, two of them reached through a
    // directory link.
    std::vector<std::string> seen;
    walk("C:", 0, &seen);
    EXPECT_EQ(seen.size(), 6u) << "in.txt, link_in, other, other\\back, sub, sub\\sib";
}

// Relative, absolute, dangling and directory links are all turned down by each way in: reading,
// writing from the start or further on, setting time and attributes, making a directory and
// listing.
TEST_F(Links, LinksLeadingOutOfTheDriveAreNeverFollowed) {
    EXPECT_EQ(contents("C:\\link_in"), "inside");
    for (const char* dos : {"C:\\link_out", "C:\\abs_out", "C:\\dangling", "C:\\dir_out"}) {
        EXPECT_EQ(contents(dos), "(not found)") << dos;
        EXPECT_EQ(open_for_writing(handle, dos, 0, 0), 1) << dos;
        EXPECT_EQ(open_for_writing(handle, dos, 3, 10), 1) << dos;
        EXPECT_EQ(set_time_and_attributes(dos, 0, 0x21, ATTR_READONLY), 2) << dos;
        EXPECT_EQ(make_directory(dos), 1) << dos;
        char path[PATH_SIZE];
        std::strcpy(path, dos);
        u8 buffer[LISTING_LIMIT];
        EXPECT_EQ(list_directory(path, 0, 0, buffer), -1) << dos;
    }
    EXPECT_EQ(host_size("outside.txt"), 7);
    struct stat st;
    // ATTR_READONLY was asked for on every link. Had one been followed, the owner's write
    // permission of the file outside would be gone.
    ASSERT_EQ(stat(host("outside.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// Where a name is swapped at its open: the host path that is renamed over
// in.txt just before the file is opened, empty once done.
std::string swap_in_from;
// The host path that the rename puts in place, the one the service is about to open.
std::string swap_in_to;

// Stands in for openat in fs_ops. The lookup of in.txt is over when the service opens it, so a
// rename made here falls exactly between the two. Clearing swap_in_from lets it happen once; later
// opens go straight to the system.
int open_after_a_swap(int directory, const char* name, int flags, mode_t mode) {
    // Not at a look at what a link leads to, which opens for the path only.
    if (!swap_in_from.empty() && std::strcmp(name, "in.txt") == 0 && !(flags & O_PATH)) {
        EXPECT_EQ(rename(swap_in_from.c_str(), swap_in_to.c_str()), 0);
        swap_in_from.clear();
    }
    return ::openat(directory, name, flags, mode);
}

// What is opened is what was looked up: a file swapped for a hard link to
// a file outside the drive between the lookup of its name and its open is
// not opened, read, written or given a time.
TEST_F(Links, ANameSwappedForALinkAfterItsLookupIsNotOpened) {
    // An old, fixed time on the file outside, so that any change of its time shows at the end.
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("outside.txt").c_str(), old_times, 0), 0);
    // Each case returns whether the service got through to the file. The three calls report
    // failure differently: the text "(not found)", a result other than 0, and the result 2.
    const struct {
        const char* how;
        std::function<bool()> opened;
    } cases[] = {
        {"read", [&] { return contents("C:\\in.txt") != "(not found)"; }},
        {"written", [&] { return open_for_writing(handle, "C:\\in.txt", 0, 0) == 0; }},
        {"timed",
         [] { return set_time_and_attributes("C:\\in.txt", 0, 0x21, ATTR_READONLY) != 2; }},
    };
    fs_ops().open_at = open_after_a_swap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A hard link is an ordinary file by its type, so refusing symbolic links at the open
        // would not catch it; only that it is another file than the one looked up gives it away.
        ASSERT_EQ(::link(host("outside.txt").c_str(), host("hard_out").c_str()), 0);
        swap_in_from = host("hard_out");
        swap_in_to = host("drive/in.txt");
        EXPECT_FALSE(c.opened());
        // The hook empties the path when it renames. Without this check a service that never
        // opened in.txt through open_at would pass the test for the wrong reason.
        EXPECT_TRUE(swap_in_from.empty()) << "the swap was not made";
        close_service_file(handle);
        // in.txt is now a second name of outside.txt. It has to be removed before the file is made
        // anew, or writing it could change the file outside.
        unlink(host("drive/in.txt").c_str());
        make_file("drive/in.txt", "inside");
    }
    // A default FsOps puts the system's own calls back; the table is global and later tests would
    // otherwise open through the hook.
    fs_ops() = FsOps{};
    EXPECT_EQ(host_size("outside.txt"), 7);
    struct stat st;
    ASSERT_EQ(stat(host("outside.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// The decision whether a link stays inside the drive is made each time it
// is used: a directory it led to swapped for a link to the outside after a
// listing is not reached through the name listed before.
TEST_F(Links, ALinkIsDecidedWhenItIsUsedNotWhenItWasListed) {
    // The link lnk leads to a/b, two levels down, so what it leads to can be swapped without
    // touching the link or the directory that holds it.
    make_dir("drive/a");
    make_dir("drive/a/b");
    make_file("drive/a/b/f.txt", "inside");
    make_dir("secrets");
    make_file("secrets/f.txt", "outside");
    link("a/b", "drive/lnk");
    // The drive's directory settles, so that its listing can be kept.
    usleep(300000);
    ASSERT_EQ(names_in("C:\\lnk"), std::vector<std::string>{"f.txt"});
    ASSERT_EQ(contents("C:\\lnk\\f.txt"), "inside");

    // Only drive/a changes here. The drive's own directory keeps its entries and times, so a
    // listing kept for it gives no hint that lnk now leads outside.
    ASSERT_EQ(rename(host("drive/a/b").c_str(), host("drive/a/old").c_str()), 0);
    link(host("secrets"), "drive/a/b");
    EXPECT_EQ(contents("C:\\lnk\\f.txt"), "(not found)");
    EXPECT_EQ(open_for_writing(handle, "C:\\lnk\\f.txt", 0, 0), 1);
    EXPECT_EQ(open_for_writing(handle, "C:\\lnk\\new.txt", 0, 0), 1);
    EXPECT_EQ(make_directory("C:\\lnk\\NEW"), 1);
    EXPECT_EQ(set_time_and_attributes("C:\\lnk\\f.txt", 0, 0x21, ATTR_READONLY), 2);
    char path[PATH_SIZE] = "C:\\lnk";
    u8 buffer[LISTING_LIMIT];
    EXPECT_EQ(list_directory(path, 0, 0, buffer), -1);
    // Even a listing that is still current has to judge its links again, or lnk would still be
    // offered.
    std::vector<std::string> top = names_in("C:\\");
    EXPECT_EQ(std::count(top.begin(), top.end(), "lnk"), 0) << "not listed any more";
    // The directory was only renamed, and its file remains reachable by its new path inside the
    // drive.
    EXPECT_EQ(contents("C:\\a\\old\\f.txt"), "inside");

    // Of the file outside, size and write permission must be as before, and -1 shows that neither
    // the new file nor the new directory was made there.
    EXPECT_EQ(host_size("secrets/f.txt"), 7) << "the file outside is untouched";
    EXPECT_EQ(host_size("secrets/new.txt"), -1);
    EXPECT_EQ(host_size("secrets/NEW"), -1);
    struct stat st;
    ASSERT_EQ(stat(host("secrets/f.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// Neither side makes a file or directory that no DOS computer could use.
TEST_F(DosView, NamesNoDosComputerCanUseAreNeverMade) {
    dos_set_hidden_shown(2, true); // names beginning with a dot among them
    // Device names are refused with any extension and in either case, even with a space before the
    // dot. Names made of dots and spaces alone are refused too, since nothing is left once the
    // trailing ones are dropped.
    const char* refused[] = {
        "CON",      "con.txt", "PRN.DOC",  "AUX",  "NUL.tar.gz", "COM1", "com9.x", "LPT1",
        "LPT9.TXT", "CLOCK$",  "CON .TXT", "A*B",  "A?",         "A\"B", "A<B",    "A>B",
        "A|B",      "A+B",     "A=B",      "A;B",  "A,B",        "A[B",  "A]B",    "A:B",
        "A\x01",    "\x1F",    "TAB\tX",   "\x7F", "...",        " ",    ". .",    "  .  "};
    for (const char* name : refused) {
        std::string dos = std::string("C:\\") + name;
        EXPECT_EQ(open_for_writing(handle, dos.c_str(), 0, 0), 1) << name;
        EXPECT_EQ(make_directory(dos.c_str()), 1) << name;
    }
    // Counted on the host and not by a DOS listing, which could leave out an entry that had been
    // made by mistake.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root)) {
        ++entries;
    }
    EXPECT_EQ(entries, 0) << "nothing was made";
    // Near misses that must get through: COM10 and LPT0 are no devices, CONSOLE and NULL merely
    // begin like one, and long names or several dots are no obstacle to making a file.
    const char* allowed[] = {"COM10.TXT", "CONSOLE", "NULL.TXT", "LPT0",
                             "a b.txt",   "A.B.C",   ".hidden"};
    for (const char* name : allowed) {
        std::string dos = std::string("C:\\") + name;
        EXPECT_EQ(open_for_writing(handle, dos.c_str(), 0, 0), 0) << name;
        close_service_file(handle);
        EXPECT_EQ(host_size(name), 0) << name;
    }
}

// DOS drops the dots and spaces that end a name, in every part of a path:
// what is made, and what is found, is the name without them.
TEST_F(DosView, TrailingDotsAndSpacesOfANameAreDropped) {
    // Made first, since the last case writes a file inside it. The dot and the space both go,
    // which leaves DIR.
    ASSERT_EQ(make_directory("C:\\DIR. "), 0);
    const struct {
        const char* dos;
        const char* host;
    } cases[] = {
        {"C:\\TRAIL.", "TRAIL"},
        {"C:\\SPACE ", "SPACE"},
        {"C:\\BOTH. . ", "BOTH"},
        {"C:\\NOTE.TXT.", "NOTE.TXT"},
        {"C:\\DIR.\\IN.TXT ", "DIR/IN.TXT"},
    };
    // Each name is made with its trailing characters and then read both ways, so making and
    // finding have to drop the same characters.
    for (const auto& c : cases) {
        ASSERT_EQ(open_for_writing(handle, c.dos, 0, 0), 0) << c.dos;
        const u8 byte = 'x';
        EXPECT_EQ(write_at(handle, 0, &byte, 1), 1);
        close_service_file(handle);
        EXPECT_EQ(host_size(c.host), 1) << c.dos;
        std::string plain = std::string("C:\\") + c.host;
        std::replace(plain.begin(), plain.end(), '/', '\\');
        EXPECT_EQ(contents(plain), "x") << "found without the dots and spaces";
        EXPECT_EQ(contents(c.dos), "x") << "found with them";
    }
    EXPECT_TRUE(std::filesystem::is_directory(host("DIR")));
    // One entry for each name: a file made a second time under the longer spelling would raise the
    // count above 5.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root)) {
        ++entries;
    }
    EXPECT_EQ(entries, 5) << "DIR, TRAIL, SPACE, BOTH and NOTE.TXT, under no other names";
}

TEST_F(DosView, DevicesFifosAndSocketsAreNeverListedNorOpened) {
    make_file("plain.txt", "p");
    // Opening a fifo for reading normally waits for a writer, so an open that did not turn it down
    // could hang the test and not just fail it.
    ASSERT_EQ(mkfifo(host("pipe").c_str(), 0666), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so the path is written with its size as the limit.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", host("sock").c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A second drive on /dev supplies real device files without the rights needed to make some.
    ASSERT_TRUE(dos_set_drive('D', "/dev"));
    EXPECT_EQ(names_in("C:\\"), std::vector<std::string>{"plain.txt"});
    for (const char* dos : {"C:\\pipe", "C:\\sock", "D:\\null", "D:\\zero"}) {
        EXPECT_EQ(contents(dos), "(not found)") << dos;
        EXPECT_EQ(open_for_writing(handle, dos, 0, 0), 1) << dos;
        EXPECT_EQ(make_directory(dos), 1) << dos;
    }
    // What /dev holds differs between machines, so no names are expected. Instead, whatever is
    // listed must resolve to a directory or a regular file on the host.
    for (const ListedEntry& e : list_all("D:\\")) {
        DosTarget target;
        ASSERT_EQ(dos_resolve(("D:\\" + e.name).c_str(), &target), DOS_FOUND) << e.name;
        struct stat st;
        ASSERT_EQ(stat(target.host.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) << target.host;
    }
    close(s);
}

// The limit is the largest size that 32 bits hold, 4,294,967,295 bytes. A file of just that size
// opens; one byte more is refused for reading and for writing.
TEST_F(DosView, FilesOfFourGigabytesAndMoreAreListedButNotOpened) {
    const struct {
        long long size;
        bool opens;
    } cases[] = {
        {4294967295LL, true},
        {4294967296LL, false},
        {5LL << 30, false},
    };
    for (const auto& c : cases) {
        std::string name = "BIG" + std::to_string(&c - cases);
        make_file(name);
        // truncate sets the size without writing data, so file systems with sparse files need
        // hardly any space for this.
        ASSERT_EQ(truncate(host(name).c_str(), off_t(c.size)), 0);
        std::string dos = "C:\\" + name;
        u8 info[FILE_INFO_SIZE];
        EXPECT_EQ(open_for_reading(handle, dos.c_str(), info), c.opens) << c.size;
        close_service_file(handle);
        if (!c.opens) {
            EXPECT_EQ(open_for_writing(handle, dos.c_str(), 0, 10), 1) << c.size;
            // The refusal has to come before anything is cut off, so the full size must still be
            // there after the failed open for writing.
            EXPECT_EQ(host_size(name), c.size) << "never truncated";
        }
    }
    // All three show 0xFFFFFFFF: for the first it is the true size, for the larger two the highest
    // value the field can hold.
    for (const ListedEntry& e : list_all("C:\\")) {
        EXPECT_EQ(e.size, 0xFFFFFFFFu) << e.name;
    }
}

// Turns a local date and time into the host's seconds. struct tm counts years from 1900 and months
// from 0, hence the two subtractions.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime find out whether summer time applied at that moment.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

TEST_F(DosView, TimesAreDosLocalTimesWithinTheDosRange) {
    // A DOS date is year - 1980, month and day in 7, 4 and 5 bits; a time is hour, minute and
    // seconds halved in 5, 6 and 5 bits. Year 127 is thus 2107, and 29 stands for 58 seconds, the
    // last value a day can have.
    constexpr u16 first_date = (1 << 5) | 1;
    constexpr u16 last_date = (127 << 9) | (12 << 5) | 31;
    constexpr u16 last_time = (23 << 11) | (59 << 5) | 29;
    // Times before 1980 become its first moment and times after 2107 the last one. Within the
    // range the seconds are halved and cut: 13:45:31 is stored with 15, which reads back as
    // 13:45:30.
    const struct {
        std::time_t t;
        u16 time, date;
    } cases[] = {
        {local_time(1969, 7, 20, 20, 17, 0), 0, first_date},
        {local_time(1975, 6, 1, 12, 0, 0), 0, first_date},
        {local_time(1980, 1, 1, 0, 0, 0), 0, first_date},
        {local_time(2024, 3, 15, 13, 45, 31), (13 << 11) | (45 << 5) | 15,
         (44 << 9) | (3 << 5) | 15},
        {local_time(2107, 12, 31, 23, 59, 59), last_time, last_date},
        {local_time(2108, 1, 1, 0, 0, 0), last_time, last_date},
        {local_time(2200, 6, 1, 12, 0, 0), last_time, last_date},
    };
    make_file("T");
    for (const auto& c : cases) {
        const timespec times[2] = {{c.t, 0}, {c.t, 0}};
        // The times go in as host seconds made with mktime, so the expected values hold in
        // whatever time zone the test runs.
        ASSERT_EQ(utimensat(AT_FDCWD, host("T").c_str(), times, 0), 0);
        std::vector<ListedEntry> all = list_all("C:\\");
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].date, c.date) << c.t;
        EXPECT_EQ(all[0].time, c.time) << c.t;
    }
}

TEST_F(DosView, AttributesFollowTypePermissionAndLeadingDot) {
    dos_set_hidden_shown(2, true); // names beginning with a dot among them
    // Only the owner's write permission decides on ATTR_READONLY: group_w has mode 0464, writable
    // for the group, and still counts as read-only. A leading dot adds ATTR_HIDDEN, to files and
    // directories alike, and directories carry no ATTR_ARCHIVE.
    const struct {
        const char* name;
        bool directory;
        mode_t mode;
        u8 attrib;
    } cases[] = {
        {"file", false, 0644, ATTR_ARCHIVE},
        {"ro", false, 0444, ATTR_ARCHIVE | ATTR_READONLY},
        {"group_w", false, 0464, ATTR_ARCHIVE | ATTR_READONLY},
        {".dot", false, 0644, ATTR_ARCHIVE | ATTR_HIDDEN},
        {"dir", true, 0755, ATTR_DIRECTORY},
        {"rodir", true, 0555, ATTR_DIRECTORY | ATTR_READONLY},
        {".dotdir", true, 0755, ATTR_DIRECTORY | ATTR_HIDDEN},
    };
    for (const auto& c : cases) {
        std::string dir = "A" + std::to_string(&c - cases);
        make_dir(dir);
        std::string name = dir + "/" + c.name;
        if (c.directory) {
            make_dir(name);
        } else {
            make_file(name);
        }
        ASSERT_EQ(chmod(host(name).c_str(), c.mode), 0);
        std::vector<ListedEntry> all = list_all("C:\\" + dir);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].attrib, c.attrib) << c.name;
        // Gives the owner write permission back, so that nothing read-only stays behind in the
        // temporary tree.
        ASSERT_EQ(chmod(host(name).c_str(), 0755), 0);
    }
}

// Changes come quicker than the directory's timestamps tick.
TEST_F(DosView, ListingSeesChangesMadeRightAfterIt) {
    make_file("a", "1");
    EXPECT_EQ(names_in("C:\\"), std::vector<std::string>{"a"});
    make_file("b", "2");
    EXPECT_EQ(names_in("C:\\"), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(rename(host("b").c_str(), host("c").c_str()), 0);
    EXPECT_EQ(names_in("C:\\"), (std::vector<std::string>{"a", "c"}));
    // With a gone, the one entry left is c, which is the old b with its single byte.
    ASSERT_EQ(unlink(host("a").c_str()), 0);
    std::vector<ListedEntry> all = list_all("C:\\");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].size, 1u);
    // Writing to an existing file need not change its directory's times at all, so a size kept
    // with the listing would still say 1 here.
    make_file("c", "longer");
    EXPECT_EQ(list_all("C:\\")[0].size, 6u);
}

// What the service makes in a directory: a file written and closed
// complete, or a directory.
void make_through_service(const std::string& dos, bool directory = false) {
    // The directory branch returns early, since nothing is written or stamped for it. The ASSERTs
    // end only this helper; the calling test goes on.
    if (directory) {
        ASSERT_EQ(make_directory(dos.c_str()), 0) << dos;
        return;
    }
    int file = -1;
    ASSERT_EQ(open_for_writing(file, dos.c_str(), 0, 1), 0) << dos;
    const u8 byte = 'x';
    EXPECT_EQ(write_at(file, 0, &byte, 1), 1);
    close_service_file(file);
    // Sets 12:00 on 01/01/2024 (12 << 11, and 44 << 9 | 1 << 5 | 1), the last step of a file that
    // arrives complete.
    EXPECT_EQ(set_time_and_attributes(dos.c_str(), 0x6000, 0x5821, ATTR_ARCHIVE), 0) << dos;
}

TEST_F(DosView, WhatTheServiceMakesIsTakenInWithoutReadingTheDirectoryAgain) {
    make_dir("MANY");
    make_named_files("MANY", {"OLD.TXT", "an old long name.txt"});
    // Made by another program, so read while its times are recent; once
    // they are older than the cache's slack it is read no more.
    usleep(300000);
    EXPECT_EQ(names_in("C:\\MANY").size(), 2u);
    // Only the growth of the counter from here on matters; the readings needed for the files made
    // by hand lie before it.
    const u32 reads_before = dos_directory_reads();
    constexpr int FILES = 200;
    for (int i = 0; i < FILES; ++i) {
        char dos[64];
        std::snprintf(dos, sizeof dos, "C:\\MANY\\F%04d.DAT", i);
        u8 info[FILE_INFO_SIZE];
        // A copy first asks whether the name is there. That miss must be answered from the kept
        // listing, or each new file would cost one reading.
        ASSERT_FALSE(open_for_reading(handle, dos, info)) << "the probe finds nothing yet";
        make_through_service(dos);
        EXPECT_EQ(contents(dos), "x") << dos;
    }
    make_through_service("C:\\MANY\\SUB", true);
    // 200 files, the new directory and the two older files make 203 entries.
    EXPECT_EQ(names_in("C:\\MANY").size(), FILES + 3u);
    // Once for every file, as before, would be several hundred; a wait of
    // the machine's between two files may cost one reading more.
    EXPECT_LT(dos_directory_reads() - reads_before, u32(FILES / 10));
}

TEST_F(DosView, NamesTakenInAreShownAsReadingTheDirectoryShowsThem) {
    make_dir("MIX");
    make_named_files("MIX", {"Notes.txt", "NOTES.TXT", "plain.txt", "long existing name.doc"});
    usleep(300000); // older than the cache's slack
    // Fills the kept listing once its directory has settled, so that the count below starts from a
    // reading already made.
    names_in("C:\\MIX");
    const u32 reads_before = dos_directory_reads();
    // Mixes plain names, long names that need aliases, directories and a third case twin of
    // Notes.txt, so that taking in a name has to follow the same rules as reading a directory.
    const struct {
        const char* name;
        bool directory;
    } made[] = {
        {"NEW.TXT", false},         {"zed.txt", false}, {"my new long name.txt", false},
        {"notes.txt", false},       {"SUBDIR", true},   {"another long one.txt", false},
        {"a directory here", true}, {"AAA.TXT", false},
    };
    for (const auto& m : made) {
        make_through_service(std::string("C:\\MIX\\") + m.name, m.directory);
    }
    std::vector<ListedEntry> taken_in = list_all("C:\\MIX");
    // Read again for the third case twin only, which changes how the other
    // two are shown (and once more, at most, after a wait of the machine's).
    EXPECT_LE(dos_directory_reads() - reads_before, 2u);
    ASSERT_TRUE(dos_set_drive('C', root.c_str())); // forgets every listing
    std::vector<ListedEntry> read_again = list_all("C:\\MIX");
    ASSERT_EQ(taken_in.size(), read_again.size());
    // Compared place by place, so the order has to agree as well as names and attributes.
    for (size_t i = 0; i < taken_in.size(); ++i) {
        EXPECT_EQ(taken_in[i].name, read_again[i].name) << i;
        EXPECT_EQ(taken_in[i].attrib, read_again[i].attrib) << taken_in[i].name;
    }
    // Four files made by hand and eight through the service.
    EXPECT_EQ(taken_in.size(), 12u);
}

TEST_F(DosView, AChangeBehindItsBackIsSeenAfterChangesOfItsOwn) {
    make_dir("DIR");
    names_in("C:\\DIR");
    // A change made through the service updates what is kept for DIR; the file made directly on
    // the host afterwards must not be hidden by that.
    make_through_service("C:\\DIR\\MINE.TXT");
    EXPECT_EQ(names_in("C:\\DIR"), std::vector<std::string>{"MINE.TXT"});
    make_file("DIR/theirs.txt", "t");
    // Whatever the granularity of this file system's times, the directory's
    // state is not what the program saw last.
    const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("DIR").c_str(), long_ago, 0), 0);
    EXPECT_EQ(names_in("C:\\DIR"), (std::vector<std::string>{"MINE.TXT", "theirs.txt"}));
    // Another change of its own on top must keep the foreign file in the listing and not go back
    // to the names known before.
    make_through_service("C:\\DIR\\MORE.TXT");
    EXPECT_EQ(names_in("C:\\DIR"),
              (std::vector<std::string>{"MINE.TXT", "MORE.TXT", "theirs.txt"}));
}

// Uses no fixture, so the map is emptied before and after; drives left by other tests would
// otherwise answer here.
TEST(DriveMap, LettersMapToAbsoluteDirectories) {
    dos_clear_drives();
    // The letter may be small, and a closing slash is dropped from what is kept. A relative
    // directory and a letter outside A to Z are refused, while an absolute directory that does not
    // exist is accepted.
    const struct {
        char letter;
        const char* directory;
        bool accepted;
        const char* kept;
    } cases[] = {
        {'C', "/", true, "/"},
        {'d', "/tmp/", true, "/tmp"},
        {'E', "relative/dir", false, nullptr},
        {'1', "/", false, nullptr},
        {'Z', "/no/such/directory", true, "/no/such/directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos_set_drive(c.letter, c.directory), c.accepted) << c.letter;
        // Clearing 0x20 turns a small letter into its capital: 'd' gives 3. For '1' the result is
        // 0x11 - 0x41 = -48, so an index outside the map has to yield null.
        const char* kept = dos_drive_directory((c.letter & ~0x20) - 'A');
        EXPECT_STREQ(kept, c.kept) << c.letter;
    }
    // Drives are numbered from A: as 0. Z: is mapped but not present, which shows that a mapping
    // and a directory behind it are two separate questions.
    EXPECT_TRUE(dos_drive_present(2));
    EXPECT_FALSE(dos_drive_present(25)) << "its directory does not exist";
    EXPECT_FALSE(dos_drive_present(0)) << "not mapped";
    dos_clear_drives();
}

// Every sentence a load of the drives reported.
std::vector<std::string> reports;
// Passed as a plain function, hence the list at namespace scope. Each text is copied into a
// string, so it need not outlive the call.
void take_report(const char* text) {
    reports.push_back(text);
}

// A fixture whose settings file and home directory lie in the temporary
// directory.
class DriveSettings : public DosView {
  protected:
    // Points both environment variables into the temporary tree, so neither the user's settings
    // nor the user's home directory plays a part. The old values are taken first, since setenv
    // replaces them.
    void SetUp() override {
        DosView::SetUp();
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // nullopt marks a variable that was not set, which TearDown has to tell apart from one
            // set to an empty value.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", root.c_str(), 1), 0);
        ASSERT_EQ(setenv("HOME", host("home").c_str(), 1), 0);
        make_dir("zoltlink");
        make_dir("home");
        reports.clear();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so each variable gets its old value back
        // or is removed again.
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        DosView::TearDown();
    }
    // The settings file, or none for nullptr; then the drives it maps.
    int load(const char* settings) const {
        // The file of the load before is removed first, so that nullptr really means no file and
        // no old text is left over.
        unlink(host("zoltlink/ZOLTLINK.INI").c_str());
        if (settings) {
            make_file("zoltlink/ZOLTLINK.INI", settings);
        }
        // Drops the sentences of earlier loads, so the reports seen afterwards belong to this one.
        // The result is the number of drives mapped.
        reports.clear();
        return dos_load_drives(take_report);
    }
    // Each variable's name with the value it had before the test.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Drives come from section "Drives" of the settings file; C: is the home
// directory without any drive key. A value that does not name a directory
// now is left out and reported, and nothing takes its place.
TEST_F(DriveSettings, DrivesAreTheDirectoriesTheSettingsName) {
    make_dir("usb");
    make_dir("srv");
    make_dir("home/share");
    make_file("plain", "x");
    const std::string usb = host("usb");
    const std::string srv = host("srv");
    const std::string home = host("home");
    // The section name and the letters ignore case, a colon after the letter is allowed, spaces
    // around a value and a closing slash go, and '~' is the home directory. ReadOnly is no drive
    // key, so C: still defaults to home; a drive key that fails does keep that default away, as
    // C=share shows.
    const struct {
        std::string file; // "-": no settings file
        std::map<char, std::string> drives;
        std::vector<std::string> reported; // a part of each report, in order
    } cases[] = {
        {"-", {{'C', home}}, {}},
        {"[ZOLT Link]\nPort=1\n", {{'C', home}}, {}},
        {"[Drives]\nReadOnly=C\n", {{'C', home}}, {}},
        {"[Drives]\nD=" + usb + "/\ne:=" + srv + "\n", {{'D', usb}, {'E', srv}}, {}},
        {"[drives]\nc = " + srv + " \n", {{'C', srv}}, {}},
        {"[Drives]\nC=~/share\nD=~\n", {{'C', home + "/share"}, {'D', home}}, {}},
        {"[Drives]\nC=share\nD=~/nothing\nE=" + host("plain") + "\nF=\nCC=/\n",
         {},
         {"C=share is left out: share is not an absolute path.",
          "D=~/nothing is left out: " + home + "/nothing does not exist.",
          "E=" + host("plain") + " is left out: " + host("plain") + " is not a directory.",
          "F= is left out: no directory is given.", "CC=/ is left out: CC is not a drive letter."}},
        {"[Drives]\nC=relative\nD=" + usb + "\n",
         {{'D', usb}},
         {"C=relative is left out: relative is not an absolute path."}},
    };
    for (const auto& c : cases) {
        const char* file = c.file == "-" ? nullptr : c.file.c_str();
        EXPECT_EQ(load(file), int(c.drives.size())) << c.file;
        // Goes through every letter and not only the expected ones, so a drive mapped by mistake
        // is noticed too.
        for (int drive = 0; drive < DOS_DRIVES; ++drive) {
            auto it = c.drives.find(char('A' + drive));
            const char* directory = dos_drive_directory(drive);
            EXPECT_EQ(directory ? std::string(directory) : "(none)",
                      it == c.drives.end() ? "(none)" : it->second)
                << c.file << " drive " << char('A' + drive);
        }
        ASSERT_EQ(reports.size(), c.reported.size()) << c.file;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_NE(reports[i].find(c.reported[i]), std::string::npos) << reports[i];
        }
    }
}

// With no settings file C: would be the home directory. When that directory is gone, no drive is
// mapped, and a single report says why.
TEST_F(DriveSettings, HomeIsTheDefaultOnlyWhenItIsADirectory) {
    ASSERT_EQ(setenv("HOME", host("gone").c_str(), 1), 0);
    EXPECT_EQ(load(nullptr), 0);
    EXPECT_EQ(dos_drive_directory(2), nullptr) << "never the whole file system";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("C=~ is left out: " + host("gone") + " does not exist."),
              std::string::npos)
        << reports[0];
}

// Containers and system users have the root as their home.
TEST_F(DriveSettings, AHomeThatIsTheRootIsNoDefaultDrive) {
    // Three spellings of the root directory. Comparing the text with "/" alone would let the other
    // two through and offer the whole file system as C:.
    for (const char* home : {"/", "//", "/."}) {
        ASSERT_EQ(setenv("HOME", home, 1), 0);
        EXPECT_EQ(load(nullptr), 0) << home;
        EXPECT_EQ(dos_drive_directory(2), nullptr) << home;
        ASSERT_EQ(reports.size(), 1u) << home;
        EXPECT_NE(reports[0].find("the home directory is the root (/)"), std::string::npos)
            << reports[0];
    }
    make_dir("srv");
    EXPECT_EQ(load(("[Drives]\nD=" + host("srv") + "\n").c_str()), 1) << "named drives still are";
}

// Forty comment lines and forty long keys stand before the one drive, so a reader that stopped at
// a short fixed length would miss Z:. The comment lines are passed over without a report; each key
// gets one.
TEST_F(DriveSettings, ALongKeyListIsReadToItsEnd) {
    make_dir("last");
    std::string text = "[Drives]\n";
    for (int i = 0; i < 40; ++i) {
        text += "; " + std::string(20, '-') + "\nnote_" + std::to_string(i) + "_" +
                std::string(12, 'x') + "=" + std::to_string(i) + "\n";
    }
    text += "Z=" + host("last") + "\n";
    EXPECT_EQ(load(text.c_str()), 1);
    EXPECT_STREQ(dos_drive_directory(25), host("last").c_str());
    EXPECT_EQ(reports.size(), 40u) << "each note is no drive letter";
}

TEST_F(DriveSettings, ASettingsFileThatCannotBeReadGivesNoDrive) {
    make_dir("srv");
    // A first load maps D:, so the load that fails later has something to take away: the old
    // drives must not stay in force.
    load(("[Drives]\nD=" + host("srv") + "\n").c_str());
    ASSERT_EQ(chmod(host("zoltlink/ZOLTLINK.INI").c_str(), 0), 0);
    // Root can read a file whatever its mode says, so the test goes on only if the guard holds and
    // mode 0 really blocks the reading.
    ModesBindRoot guard;
    ASSERT_TRUE(guard.holds());
    reports.clear();
    EXPECT_EQ(dos_load_drives(take_report), 0);
    // C: is empty as well. The default to the home directory is for settings that name no drive,
    // not for settings that could not be read.
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        EXPECT_EQ(dos_drive_directory(drive), nullptr) << char('A' + drive);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot be read"), std::string::npos) << reports[0];
}

TEST_F(DriveSettings, ReadOnlyNamesTheDrivesTheOtherComputerMayNotChange) {
    make_dir("d");
    make_dir("e");
    // The value is a run of letters in either case, with commas and spaces between them. C and D
    // take effect although "1" in the same value is no drive letter and is reported.
    load(("[Drives]\nC=~\nD=" + host("d") + "\nE=" + host("e") + "\nReadOnly=cD, 1\n").c_str());
    EXPECT_TRUE(dos_read_only_path("C:\\X"));
    EXPECT_TRUE(dos_read_only_path("d:"));
    EXPECT_FALSE(dos_read_only_path("E:\\X"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"1\""), std::string::npos) << reports[0];
    // These settings have no ReadOnly key, so the mark that D: got from the load before must be
    // gone.
    load(("[Drives]\nD=" + host("d") + "\n").c_str());
    EXPECT_FALSE(dos_read_only_path("D:\\X")) << "a new load starts afresh";
}

// Each drive holds nothing but one name with a leading dot, so the number of names listed says
// directly whether hidden files are shown there.
TEST_F(DriveSettings, HiddenNamesTheDrivesThatShowHiddenFiles) {
    make_dir("home/.ssh");
    make_dir("d");
    make_file("d/.profile", "p");
    make_dir("e");
    make_file("e/.plan", "p");
    const std::string drives = "[Drives]\nC=~\nD=" + host("d") + "\nE=" + host("e") + "\n";
    load((drives + "Hidden=c D,1\n").c_str());
    EXPECT_EQ(names_in("C:\\").size(), 1u);
    EXPECT_EQ(names_in("D:\\").size(), 1u);
    EXPECT_TRUE(names_in("E:\\").empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Hidden=c D,1 names \"1\""), std::string::npos) << reports[0];
    load(drives.c_str());
    for (const char* drive : {"C:\\", "D:\\", "E:\\"}) {
        EXPECT_TRUE(names_in(drive).empty()) << drive << ": a new load starts afresh";
    }
}

// What each drive gives the other computer, said when serving starts; and
// each read-only drive that it can change all the same through a writable
// drive whose directory holds it.
TEST_F(DriveSettings, WhatIsSharedIsToldDriveByDrive) {
    make_dir("home/pub");
    make_dir("home/.config");
    make_dir("srv");
    const std::string home = host("home");
    // An overlap is reported for a read-only drive whose directory is the same as, or lies below,
    // that of a writable one. F: counts only where C: shows hidden files, since .config is
    // otherwise out of reach through C:. In the last case the writable drive lies inside the
    // read-only one, and nothing is reported.
    const struct {
        std::string settings;
        std::vector<std::string> shares;
        std::vector<std::string> overlaps;
    } cases[] = {
        {"-", {"C: " + home + ", read-write, hidden files left out."}, {}},
        {"[Drives]\nC=~\nD=~/pub\nE=" + host("srv") + "\nF=~/.config\nReadOnly=DEF\nHidden=E\n",
         {"C: " + home + ", read-write, hidden files left out.",
          "D: " + home + "/pub, read-only, hidden files left out.",
          "E: " + host("srv") + ", read-only, hidden files shown.",
          "F: " + home + "/.config, read-only, hidden files left out."},
         // F: lies below a name C: leaves out.
         {"D: is read-only, but the other computer can change it through C:, which is writable."}},
        {"[Drives]\nC=~\nD=~/\nF=~/.config\nReadOnly=DF\nHidden=C\n",
         {"C: " + home + ", read-write, hidden files shown.",
          "D: " + home + ", read-only, hidden files left out.",
          "F: " + home + "/.config, read-only, hidden files left out."},
         {"D: is read-only, but the other computer can change it through C:, which is writable.",
          "F: is read-only, but the other computer can change it through C:, which is writable."}},
        {"[Drives]\nC=~/pub\nD=~\nReadOnly=D\n",
         {"C: " + home + "/pub, read-write, hidden files left out.",
          "D: " + home + ", read-only, hidden files left out."},
         {}},
    };
    for (const auto& c : cases) {
        load(c.settings == "-" ? nullptr : c.settings.c_str());
        // Clears the sentences of the load itself, so only those about the shares are compared;
        // the same is done again before the overlaps.
        reports.clear();
        dos_report_shares(take_report);
        EXPECT_EQ(reports, c.shares) << c.settings;
        reports.clear();
        dos_report_overlaps(take_report);
        EXPECT_EQ(reports, c.overlaps) << c.settings;
    }
}

// Files dropped onto the window arrive as host paths.
TEST_F(DosView, HostPathsAreWrittenAsTheDosPathsThatReachThem) {
    make_dir("drive");
    make_dir("drive/My Long Dir");
    make_file("drive/My Long Dir/a.txt", "a");
    make_file("drive/b.txt", "b");
    make_file("outside.txt");
    ASSERT_EQ(mkfifo(host("drive/pipe").c_str(), 0666), 0);
    ASSERT_EQ(symlink("My Long Dir", host("drive/link").c_str()), 0);
    ASSERT_TRUE(dos_set_drive('C', host("drive").c_str()));
    // The result is a path the DOS side can use, with aliases for long names. A path through the
    // link comes out as the directory it leads to. The fifo is inside the drive but is never
    // served, so it has no DOS path either.
    const struct {
        const char* relative;
        const char* dos; // nullptr: not reachable
    } cases[] = {
        {"drive", "C:\\"},
        {"drive/b.txt", "C:\\b.txt"},
        {"drive/My Long Dir/a.txt", "C:\\MYL~????\\a.txt"},
        {"drive/link/a.txt", "C:\\MYL~????\\a.txt"},
        {"drive/pipe", nullptr},
        {"drive/missing", nullptr},
        {"outside.txt", nullptr},
    };
    for (const auto& c : cases) {
        char out[260];
        int n = dos_path_from_host(host(c.relative).c_str(), out);
        // Failure is -1 together with an empty string, so the buffer holds no half-built path.
        if (!c.dos) {
            EXPECT_EQ(n, -1) << c.relative;
            EXPECT_STREQ(out, "") << c.relative;
            continue;
        }
        EXPECT_EQ(n, int(std::strlen(out))) << c.relative;
        EXPECT_TRUE(matches(out, c.dos)) << c.relative << " as " << out;
        DosTarget target;
        // The path must also work in the other direction, or a dropped file could be named but not
        // opened.
        EXPECT_EQ(dos_resolve(out, &target), DOS_FOUND) << out;
    }
}

// Moves the process's working directory for a test and brings it back before the temporary tree is
// taken down, since later tests share it.
class CurrentDirectory : public DosView {
  protected:
    char saved[PATH_MAX];
    void SetUp() override {
        DosView::SetUp();
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(saved), 0);
        DosView::TearDown();
    }
    // Enters a host directory and returns how it is written as a DOS path, an empty string when no
    // drive holds it. The reported length has to agree with the text.
    std::string current_in(const std::string& relative) const {
        EXPECT_EQ(chdir(host(relative).c_str()), 0) << relative;
        char out[260];
        int n = dos_current_directory(out);
        EXPECT_EQ(n, int(std::strlen(out)));
        return out;
    }
};

// D: lies inside C:, so both could name usb/inner; the longer match gives D:\inner. usb2 begins
// with the same letters as usb but is another directory, so a prefix has to end at a whole part of
// the path.
TEST_F(CurrentDirectory, WrittenOnTheDriveWithTheLongestPrefix) {
    make_dir("usb");
    make_dir("usb/inner");
    make_dir("usb2");
    make_dir("My Long Dir");
    ASSERT_TRUE(dos_set_drive('D', host("usb").c_str()));
    EXPECT_EQ(current_in("usb/inner"), "D:\\inner");
    EXPECT_EQ(current_in("usb"), "D:\\");
    EXPECT_EQ(current_in("usb2"), "C:\\usb2");
    EXPECT_EQ(current_in("."), "C:\\");

    std::string aliased = current_in("My Long Dir");
    // A long name is written by its alias, and resolving that alias has to arrive at the same host
    // directory.
    EXPECT_TRUE(matches(aliased, "C:\\MYL~????")) << aliased;
    DosTarget target;
    ASSERT_EQ(dos_resolve(aliased.c_str(), &target), DOS_FOUND);
    EXPECT_EQ(target.host, host("My Long Dir"));

    // With C: gone, only D: remains, and usb2 is not below it although the text of its path begins
    // with that of usb.
    dos_clear_drives();
    ASSERT_TRUE(dos_set_drive('D', host("usb").c_str()));
    EXPECT_EQ(current_in("usb2"), "") << "on no drive";
}

// The full path would be C:\d and 29 parts of nine characters with their separators, 4 + 261 =
// 265, more than the 260 bytes of the buffer. The drive's root is given instead of a path cut in
// the middle, which could name another directory.
TEST_F(CurrentDirectory, TooLongForADosPathGivesTheDriveRoot) {
    std::string deep = "d";
    make_dir(deep);
    for (int i = 0; i < 29; ++i) {
        deep += "/abcdefgh";
        make_dir(deep);
    }
    EXPECT_EQ(current_in(deep), "C:\\");
}

} // namespace
