/*
 * Tests the two panes without a window or a second computer: how a listing is fetched in pages,
 * sorted and kept, how opening an entry changes the path, and when a copy may start.
 * script_listings queues the replies that list_pane will get, and pages_given tells what was asked
 * for. Window hooks are replaced by small lambdas that count calls or supply a caret or a
 * selection. Panes, link, copy state and status line are global, so PaneTest resets them before a
 * test; pane 0 is this computer and pane 1 the other.
 */
#include "panes/pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/files_state.h"
#include "files/fs.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"
#include "support/scripted_listing.h"
#include "support/temp_drive.h"

namespace {

// How often each pane's list was filled anew. It is global because the hook that counts is a
// lambda without captures.
int fill_calls[2];

std::vector<std::string> names_of(int pane) {
    std::vector<std::string> names;
    // Entries past count may hold leftovers of an earlier listing, so they are not read.
    for (int i = 0; i < panes_state().panes[pane].count; ++i) {
        names.push_back(panes_state().panes[pane].entries[i].name);
    }
    return names;
}

FileEntry entry(u8 attrib, const char* name) {
    // Time, date and size stay zero, as the order depends on the attribute and the name alone.
    FileEntry e{attrib, 0, 0, 0, ""};
    copy_bounded(e.name, name, sizeof e.name);
    return e;
}

class PaneTest : public ::testing::Test {
  protected:
    // Starts a test with no connection, nothing busy, both paths empty and no replies queued. A
    // test that needs listings must set connected, a path and a script itself, in any order,
    // before list_pane.
    void SetUp() override {
        ASSERT_TRUE(allocate_panes());
        panes_state().window_hooks = WindowHooks{};
        platform_state().front_hooks = FrontHooks{};
        panes_state().window_hooks.fill_list = [](int pane) { ++fill_calls[pane]; };
        fill_calls[0] = fill_calls[1] = 0;
        link_state().connected = 0;
        link_state().busy_depth = 0;
        files_state().copying = 0;
        status_line().text[0] = 0;
        for (Pane& p : panes_state().panes) {
            p.path[0] = 0;
            p.count = 0;
        }
        script_listings({});
    }
    void TearDown() override {
        // The hooks point at lambdas that use this file's static variables, so they are not left
        // behind for other tests.
        panes_state().window_hooks = WindowHooks{};
        platform_state().front_hooks = FrontHooks{};
        script_listings({});
        link_state().connected = 0;
    }

    void set_path(int pane, const std::string& path) {
        copy_bounded(panes_state().panes[pane].path, path.c_str(), PATH_SIZE);
    }
};

TEST(EntryOrder, DirectoriesFirstThenNamesIgnoringCase) {
    const struct {
        u8 a_attrib;
        const char* a;
        u8 b_attrib;
        const char* b;
        // Names equal but for case give false both ways round, as a strict order must. Other
        // attribute bits do not count: archive plus directory and directory plus hidden are both
        // directories, so b and A are compared by name. LONGFILENAMEA and longfilenameB differ
        // only in their 13th character and are therefore equal.
        bool precedes;
    } cases[] = {
        {ATTR_DIRECTORY, "ZZZ", ATTR_ARCHIVE, "AAA", true},
        {ATTR_ARCHIVE, "AAA", ATTR_DIRECTORY, "ZZZ", false},
        {ATTR_ARCHIVE, "abc", ATTR_ARCHIVE, "ABD", true},
        {ATTR_ARCHIVE, "ABD", ATTR_ARCHIVE, "abc", false},
        {ATTR_ARCHIVE, "Read.Me", ATTR_ARCHIVE, "READ.ME", false},
        {ATTR_ARCHIVE, "READ.ME", ATTR_ARCHIVE, "Read.Me", false},
        {ATTR_ARCHIVE, "AB", ATTR_ARCHIVE, "ABC", true},
        {ATTR_ARCHIVE | ATTR_DIRECTORY, "b", ATTR_DIRECTORY | ATTR_HIDDEN, "A", false},
        {ATTR_DIRECTORY, "A:\\", ATTR_DIRECTORY, "C:\\", true},
        // Only the first 12 characters count.
        {ATTR_ARCHIVE, "LONGFILENAMEA", ATTR_ARCHIVE, "longfilenameB", false},
        {ATTR_ARCHIVE, "longfilenameB", ATTR_ARCHIVE, "LONGFILENAMEA", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry_precedes(entry(c.a_attrib, c.a), entry(c.b_attrib, c.b)), c.precedes)
            << c.a << " before " << c.b;
    }
}

TEST(SortEntries, TheShellSortsOwnOrderOfEqualNames) {
    // Names equal but for case come out in the order this Shell sort leaves
    // them, which is not the order they came in.
    FileEntry entries[] = {
        entry(ATTR_ARCHIVE, "read.me"),       entry(ATTR_DIRECTORY, "Tools"),
        entry(ATTR_ARCHIVE, "READ.ME"),       entry(ATTR_ARCHIVE, "a.txt"),
        entry(ATTR_DIRECTORY, "tools"),       entry(ATTR_ARCHIVE, "Read.Me"),
        entry(ATTR_DIRECTORY, "TOOLS"),       entry(ATTR_ARCHIVE, "LONGFILENAME1"),
        entry(ATTR_ARCHIVE, "longfilename2"), entry(ATTR_ARCHIVE, "b.txt"),
    };
    sort_entries(entries, 10);
    // A stable sort would give Tools, tools, TOOLS and read.me, READ.ME, Read.Me. The two long
    // names agree in their first 12 characters, so they too count as equal. Another sorting
    // method, or other gaps, may change this order while entry_precedes stays right.
    const char* expected[] = {"tools",         "Tools",         "TOOLS",   "a.txt",   "b.txt",
                              "LONGFILENAME1", "longfilename2", "Read.Me", "read.me", "READ.ME"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(entries[i].name, expected[i]) << i;
    }
}

TEST(SortEntries, DrivesInLetterOrder) {
    FileEntry entries[] = {entry(ATTR_DIRECTORY, "D:\\"), entry(ATTR_DIRECTORY, "A:\\"),
                           entry(ATTR_DIRECTORY, "C:\\")};
    sort_entries(entries, 3);
    EXPECT_STREQ(entries[0].name, "A:\\");
    EXPECT_STREQ(entries[1].name, "C:\\");
    EXPECT_STREQ(entries[2].name, "D:\\");
}

using ListPane = PaneTest;

TEST_F(ListPane, OtherComputersListingSortedBehindTheParent) {
    link_state().connected = 1;
    set_path(1, "C:\\WORK");
    // The first number of a page is the start index to ask for next, and 0 ends the listing; a
    // slash at the end of a name marks a directory. Here the second request starts at 3. BIN comes
    // with the second page yet stands before Src, so sorting spans all pages.
    script_listings({listing_page(3, {"zeta.txt", "Src/", "alpha.txt"}),
                     listing_page(0, {"BIN/", "beta.txt"})});
    EXPECT_EQ(list_pane(1), 1);
    EXPECT_EQ(names_of(1),
              (std::vector<std::string>{"..", "BIN", "Src", "alpha.txt", "beta.txt", "zeta.txt"}));
    ASSERT_EQ(pages_given().size(), 2u);
    EXPECT_EQ(pages_given()[0].asked_path, "C:\\WORK");
    EXPECT_EQ(pages_given()[0].asked_start, 0);
    EXPECT_EQ(pages_given()[1].asked_start, 3);
    EXPECT_EQ(fill_calls[1], 1);
    EXPECT_EQ(link_state().busy_depth, 0);
}

TEST_F(ListPane, BusyAnswerLeavesThePaneExactlyAsItWas) {
    link_state().connected = 1;
    set_path(1, "C:\\WORK");
    script_listings({listing_page(0, {"OLD1.TXT", "OLD2.TXT"})});
    ASSERT_EQ(list_pane(1), 1);
    // Copies the whole array, not just the entries in use, so that a write to a spare entry shows
    // as well.
    std::vector<FileEntry> before(panes_state().panes[1].entries,
                                  panes_state().panes[1].entries + PANE_ENTRIES);

    // Busy arrives after a first page of new names was already received, so those names must not
    // remain in the pane. Failures are scripted as negated error codes.
    script_listings({listing_page(2, {"NEW1.TXT", "NEW2.TXT"}), failed_page(-ERR_BUSY)});
    EXPECT_EQ(list_pane(1), 0);
    EXPECT_EQ(panes_state().panes[1].count, 3);
    EXPECT_EQ(std::memcmp(before.data(), panes_state().panes[1].entries,
                          PANE_ENTRIES * sizeof(FileEntry)),
              0);
    // The one call is from the first listing: after a busy answer the window's list is not filled
    // again.
    EXPECT_EQ(fill_calls[1], 1);
    EXPECT_EQ(link_state().busy_depth, 0);
    EXPECT_STREQ(status_line().text, "");
}

TEST_F(ListPane, FailuresKeepWhatCameBeforeThem) {
    const struct {
        i16 failure;
        // list_pane gives 0 for busy, which undoes the listing, 1 for a listing that stands and 3
        // for one that could not be read. A lost link counts as 1 and adds no message of its own.
        // In both cases here the names of the first page stay.
        u8 result;
        const char* message;
    } cases[] = {
        {-ERR_NO_LINK, 1, ""},
        {-ERR_FAILED, 3, "This drive or directory cannot be read."},
    };
    for (const auto& c : cases) {
        link_state().connected = 1;
        status_line().text[0] = 0;
        set_path(1, "C:\\WORK");
        script_listings({listing_page(2, {"ONE.TXT", "TWO.TXT"}), failed_page(c.failure)});
        EXPECT_EQ(list_pane(1), c.result) << c.failure;
        EXPECT_EQ(names_of(1), (std::vector<std::string>{"..", "ONE.TXT", "TWO.TXT"}));
        EXPECT_STREQ(status_line().text, c.message);
        EXPECT_EQ(link_state().busy_depth, 0);
    }
}

TEST_F(ListPane, WithoutConnectionOnlyTheParent) {
    // This page must stay unused: pages_left() is still 1 at the end, so nothing is asked for
    // without a connection.
    script_listings({listing_page(0, {"X.TXT"})});
    set_path(1, "C:\\WORK");
    EXPECT_EQ(list_pane(1), 1);
    EXPECT_EQ(names_of(1), std::vector<std::string>{".."});
    set_path(1, "");
    EXPECT_EQ(list_pane(1), 1);
    // An empty path stands for the list of drives, which has no parent, so not even ".." is shown.
    EXPECT_EQ(panes_state().panes[1].count, 0);
    EXPECT_EQ(pages_left(), 1u);
}

TEST_F(ListPane, HoldsAtMost1400EntriesOfThoseReceived) {
    link_state().connected = 1;
    set_path(1, "C:\\BIG");
    // 2000 names in pages of 100, received in descending order.
    std::vector<ScriptedPage> pages;
    // Collects the names in order of arrival, since the limit applies to arrival and the sorting
    // comes after it.
    std::vector<std::string> received;
    for (int page = 0; page < 20; ++page) {
        std::vector<std::string> names;
        for (int i = 0; i < 100; ++i) {
            char name[13];
            std::snprintf(name, sizeof name, "F%04d.TXT", 1999 - (page * 100 + i));
            names.push_back(name);
            received.push_back(name);
        }
        // Page 0 sends the reader on to index 100, page 1 to 200; page 19 would end the listing
        // with 0, but is not reached.
        pages.push_back(listing_page(u16(page == 19 ? 0 : (page + 1) * 100), names));
    }
    script_listings(pages);
    EXPECT_EQ(list_pane(1), 1);
    ASSERT_EQ(panes_state().panes[1].count, PANE_ENTRIES);
    // 13 pages give 1300 names and "..", which leaves room for 99 more; the 14th fills the pane,
    // and its last name is dropped.
    EXPECT_EQ(pages_given().size(), 14u);
    // One of the 1400 places belongs to "..", so the first 1399 names received remain, F1999.TXT
    // down to F0601.TXT. They are the first to arrive, not the first in the alphabet.
    received.resize(PANE_ENTRIES - 1);
    std::sort(received.begin(), received.end());
    received.insert(received.begin(), "..");
    EXPECT_EQ(names_of(1), received);
}

TEST_F(ListPane, RecordsAreReadWithinTheReply) {
    link_state().connected = 1;
    set_path(1, "C:\\");
    // The first name is longer than 12 characters and is cut to TOOLONGANAME; the reader must
    // still find the record after it.
    ScriptedPage page = listing_page(0, {"TOOLONGANAME.TXT", "LAST.TXT"});
    // The reply ends inside the last name: that record is not taken.
    page.result = i16(page.bytes.size() - 3);
    script_listings({page});
    EXPECT_EQ(list_pane(1), 1);
    EXPECT_EQ(names_of(1), (std::vector<std::string>{"..", "TOOLONGANAME"}));

    // A positive result is the length of the reply. One byte is too short for a listing, so it
    // counts as unreadable and gives 3.
    script_listings({failed_page(1)});
    EXPECT_EQ(list_pane(1), 3);
    EXPECT_EQ(names_of(1), std::vector<std::string>{".."});
}

using Navigation = PaneTest;

TEST_F(Navigation, OpeningNamesChangesThePath) {
    const std::string deep(250, 'D');
    const struct {
        std::string path;
        const char* name;
        // From a root, ".." leads to the empty path, the drive list; a drive replaces the whole
        // path; other names are appended, cut to 12 characters. A root keeps its backslash, so no
        // second one is added. In the last case the path has 253 characters and would grow to 262,
        // which does not fit, so it stays unchanged.
        std::string opened;
    } cases[] = {
        {"C:\\DOS", "..", "C:\\"},
        {"C:\\", "..", ""},
        {"C:\\A\\B", "..", "C:\\A"},
        {"", "D:\\", "D:\\"},
        {"C:\\DOS", "E:\\", "E:\\"},
        {"C:\\", "DOS", "C:\\DOS"},
        {"C:\\DOS", "SUB", "C:\\DOS\\SUB"},
        {"C:\\DOS", "TWELVECHARSXAND", "C:\\DOS\\TWELVECHARSX"},
        {"C:\\" + deep, "NAME.TXT", "C:\\" + deep},
    };
    for (const auto& c : cases) {
        set_path(1, c.path);
        open_entry_name(1, c.name);
        EXPECT_STREQ(panes_state().panes[1].path, c.opened.c_str()) << c.path << " + " << c.name;
        // There is no connection, so a directory holds just ".." and the drive list nothing.
        EXPECT_EQ(panes_state().panes[1].count, c.opened.empty() ? 0 : 1);
    }
}

TEST_F(Navigation, TheCaretOpensOnlyDirectories) {
    // Static, so that the lambda without captures can read it while the test changes it.
    static int caret;
    panes_state().window_hooks.caret_index = [](int) { return caret; };
    link_state().connected = 1;
    set_path(1, "C:\\TOP");
    script_listings({listing_page(0, {"FILE.TXT", "SUB/"})});
    ASSERT_EQ(list_pane(1), 1); // .., SUB, FILE.TXT
    // 2 is the file, 3 lies just past the last entry and -1 is no entry. No reply is queued for
    // these, as nothing should be listed.
    for (int index : {2, 3, -1}) {
        caret = index;
        open_caret_entry(1);
        EXPECT_STREQ(panes_state().panes[1].path, "C:\\TOP") << index;
    }
    caret = 1;
    script_listings({listing_page(0, {})});
    open_caret_entry(1);
    EXPECT_STREQ(panes_state().panes[1].path, "C:\\TOP\\SUB");
    // The listing of SUB was empty, so entry 0 is its "..", which leads back to TOP.
    caret = 0;
    script_listings({listing_page(0, {})});
    open_caret_entry(1);
    EXPECT_STREQ(panes_state().panes[1].path, "C:\\TOP");
}

using SameDirectory = PaneTest;

TEST_F(SameDirectory, AFailedListingPutsThePathBackAndNamesTheSide) {
    const struct {
        int target;
        i16 failure;
        const char* message;
    } cases[] = {
        {1, -ERR_FAILED, "The other computer does not have this directory."},
        {1, -ERR_BUSY, "The other computer does not have this directory."},
        {0, -ERR_FAILED, "This computer does not have that directory."},
    };
    for (const auto& c : cases) {
        link_state().connected = 1;
        set_path(c.target, "C:\\MINE");
        set_path(1 - c.target, "C:\\THEIRS");
        // The first reply fails for the path taken over; the second answers the listing of the old
        // path, needed because the failed attempt may have replaced the entries.
        script_listings({failed_page(c.failure), listing_page(0, {"KEPT.TXT"})});
        same_directory(c.target);
        EXPECT_STREQ(panes_state().panes[c.target].path, "C:\\MINE");
        ASSERT_EQ(pages_given().size(), 2u);
        EXPECT_EQ(pages_given()[0].asked_path, "C:\\THEIRS");
        EXPECT_EQ(pages_given()[1].asked_path, "C:\\MINE");
        EXPECT_EQ(names_of(c.target), (std::vector<std::string>{"..", "KEPT.TXT"}));
        // This message must replace the one list_pane sets for an unreadable directory and outlast
        // the second, successful listing. A busy answer is treated as a failure here as well.
        EXPECT_STREQ(status_line().text, c.message);
    }
}

TEST_F(SameDirectory, TakesOverTheOtherPath) {
    link_state().connected = 1;
    set_path(0, "C:\\MINE");
    set_path(1, "");
    // The empty path is a valid one to take over: it asks for the drives, and no ".." is put
    // before them.
    script_listings({listing_page(0, {"A:\\", "C:\\"})});
    same_directory(0);
    EXPECT_STREQ(panes_state().panes[0].path, "");
    EXPECT_EQ(names_of(0), (std::vector<std::string>{"A:\\", "C:\\"}));
}

TEST_F(SameDirectory, NothingWithoutConnection) {
    set_path(0, "C:\\MINE");
    set_path(1, "C:\\THEIRS");
    same_directory(0);
    EXPECT_STREQ(panes_state().panes[0].path, "C:\\MINE");
    EXPECT_TRUE(pages_given().empty());
}

using StartingCopies = PaneTest;

TEST_F(StartingCopies, CopyReadyNamesWhatIsMissing) {
    const struct {
        u8 connected;
        const char* left;
        const char* right;
        bool ready;
        // The connection is checked before the paths: the first case has both directories open and
        // still reports the missing connection. When ready, the status line is left alone.
        const char* message;
    } cases[] = {
        {0, "C:\\A", "C:\\B", false, "There is no connection."},
        {1, "", "C:\\B", false, "First open a directory on both sides."},
        {1, "C:\\A", "", false, "First open a directory on both sides."},
        {1, "C:\\A", "C:\\B", true, ""},
    };
    for (const auto& c : cases) {
        link_state().connected = c.connected;
        status_line().text[0] = 0;
        set_path(0, c.left);
        set_path(1, c.right);
        EXPECT_EQ(copy_ready(), c.ready);
        EXPECT_STREQ(status_line().text, c.message);
    }
}

TEST_F(StartingCopies, OnlyTheParentSelectedCopiesNothing) {
    // The hook writes the chosen indexes and returns how many there are. Index 0 is "..", which
    // may be selected but is not copied.
    panes_state().window_hooks.selected_items = [](int, u16* indexes, int) {
        indexes[0] = 0;
        return 1;
    };
    static int ended;
    // A static is initialised only once, so it is reset here for a repeated run.
    ended = 0;
    panes_state().window_hooks.copy_returned = [] {
        // The copy has returned: its state is gone, its report stands.
        EXPECT_EQ(files_state().copying, 0);
        EXPECT_STREQ(status_line().text, "Ready: 0 items, 0 bytes in 0 s.");
        ++ended;
    };
    link_state().connected = 1;
    set_path(0, "C:\\A");
    set_path(1, "C:\\B");
    script_listings({listing_page(0, {}), listing_page(0, {})});
    ASSERT_EQ(list_pane(0), 1);
    // A new script also clears pages_given(), so the 2 below counts only the listings made after
    // the copy, not the list_pane above.
    script_listings({listing_page(0, {}), listing_page(0, {})});
    copy_selection(0);
    EXPECT_STREQ(status_line().text, "Ready: 0 items, 0 bytes in 0 s.");
    // The operation ran and ended, and the window listed both panes after it.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(pages_given().size(), 2u);
    EXPECT_EQ(files_state().copying, 0);
    EXPECT_EQ(link_state().busy_depth, 0);
}

TEST_F(StartingCopies, NothingStartsWhileBusy) {
    static int asked;
    asked = 0;
    // Counts how often the selection is asked for. A count of 0 shows that copy_selection turned
    // back before it looked at the selection.
    panes_state().window_hooks.selected_items = [](int, u16*, int) { return ++asked; };
    link_state().connected = 1;
    set_path(0, "C:\\A");
    set_path(1, "C:\\B");
    // The two conditions are tried one at a time, so that each is shown to stop a copy without the
    // other.
    link_state().busy_depth = 1;
    copy_selection(0);
    link_state().busy_depth = 0;
    files_state().copying = 1;
    copy_selection(1);
    files_state().copying = 0;
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(pages_given().empty());
}

using DirectoryExists = TempDrive;

TEST_F(DirectoryExists, RootsWithoutAskingOthersThroughTheView) {
    make_dir("SUB");
    make_file("FILE.TXT", "x");
    const struct {
        const char* path;
        // A drive alone, with or without its backslash, counts as existing even for Q:, where
        // Q:\SUB does not. The empty path is no directory, and neither is a file.
        bool exists;
    } cases[] = {
        {"", false},       {"C:\\", true},          {"Q:\\", true},      {"Q:", true},
        {"C:\\SUB", true}, {"C:\\FILE.TXT", false}, {"C:\\NONE", false}, {"Q:\\SUB", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory_exists(c.path), c.exists) << c.path;
    }
}

} // namespace
