// Receiving a directory: the other computer's listing is read a page at a
// time, and whatever it holds, the walk stays inside the chosen directory
// and ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/copy.h"
#include "files/files_state.h"
#include "files/operation.h"
#include "files/service.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"
#include "support/scripted_listing.h"
#include "support/temp_drive.h"

namespace {

class CopyWalk : public TempDrive {
  protected:
    void SetUp() override {
        TempDrive::SetUp();
        make_dir("DST");
        files_state().dest_remote = 0;
        files_state().refuse_requests = 1;
        link_state().stop_requested = 0;
        files_state().busy_retries = 0;
        copy_bounded(files_state().source_path, "C:\\SRC", sizeof files_state().source_path);
        copy_bounded(files_state().dest_path, "C:\\DST", sizeof files_state().dest_path);
    }
    void TearDown() override {
        answer_listings_with(nullptr);
        script_listings({});
        files_state().refuse_requests = 0;
        TempDrive::TearDown();
    }

    static void expect_failure(u8 step, u8 remote, const std::string& path) {
        EXPECT_EQ(files_state().item_failure.step, step) << path;
        EXPECT_EQ(files_state().item_failure.remote, remote) << path;
        EXPECT_EQ(std::string(files_state().item_failure.path), path);
    }

    // Paths below DST with a leading slash, in whatever order the iterator gives them, so tests
    // that expect several names sort them first.
    std::vector<std::string> made() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(host("DST"))) {
            names.push_back(e.path().string().substr(host("DST").size()));
        }
        return names;
    }
};

TEST_F(CopyWalk, NamesThatWouldLeaveTheDirectoryFailIt) {
    const char* names[] = {"..", ".", "..\\..\\ESCAPE", "C:\\ESCAPE", "D:ESCAPE", "UP/ESCAPE"};
    for (const char* name : names) {
        ScriptedPage page = listing_page(1, {std::string(name) + "/"});
        script_listings({page});
        EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_FAILED) << name;
        EXPECT_EQ(made(), std::vector<std::string>{"/TOP"}) << name;
        expect_failure(COPY_STEP_NAME, 1, std::string("C:\\SRC\\TOP\\") + name);
        EXPECT_STREQ(files_state().source_path, "C:\\SRC");
        EXPECT_STREQ(files_state().dest_path, "C:\\DST");
    }
}

TEST_F(CopyWalk, RepliesAreReadWithinTheirLength) {
    ScriptedPage torn = listing_page(1, {"NAME.TXT"});
    // result is the length of the reply, so one less leaves out the zero that ends the name. The
    // bytes are still in the page, and a reader that ignored the length would accept them.
    torn.result = i16(torn.bytes.size() - 1); // the name's end is not in the reply
    ScriptedPage shorter_than_a_listing = listing_page(0, {});
    shorter_than_a_listing.result = 1;
    for (const ScriptedPage& page : {torn, shorter_than_a_listing}) {
        script_listings({page});
        EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_FAILED);
        expect_failure(COPY_STEP_REPLY, 1, "C:\\SRC\\TOP");
    }
}

// A next index of 0 ends the listing, so one request is enough.
TEST_F(CopyWalk, AnEmptyDirectoryIsMadeAndEnds) {
    script_listings({listing_page(0, {})});
    EXPECT_GE(copy_item("TOP", ATTR_DIRECTORY), 0);
    EXPECT_EQ(made(), std::vector<std::string>{"/TOP"});
    ASSERT_EQ(pages_given().size(), 1u);
    EXPECT_EQ(pages_given()[0].asked_path, "C:\\SRC\\TOP");
}

// What request_listing was asked for, in order.
std::vector<std::pair<std::string, u16>> asked() {
    std::vector<std::pair<std::string, u16>> pages;
    for (const ScriptedPage& page : pages_given()) {
        pages.emplace_back(page.asked_path, page.asked_start);
    }
    return pages;
}

TEST_F(CopyWalk, ADirectoryIsListedAPageAtATime) {
    script_listings({listing_page(2, {"A/", "B/"}), listing_page(0, {}), listing_page(0, {}),
                     listing_page(0, {"C/"}), listing_page(0, {})});
    EXPECT_GE(copy_item("TOP", ATTR_DIRECTORY), 0);
    std::vector<std::string> names = made();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/TOP", "/TOP/A", "/TOP/B", "/TOP/C"}));
    const std::vector<std::pair<std::string, u16>> expected = {{"C:\\SRC\\TOP", 0},
                                                               {"C:\\SRC\\TOP\\A", 0},
                                                               {"C:\\SRC\\TOP\\B", 0},
                                                               {"C:\\SRC\\TOP", 2},
                                                               {"C:\\SRC\\TOP\\C", 0}};
    EXPECT_EQ(asked(), expected);
    EXPECT_EQ(pages_left(), 0u);
    // Each directory made has the time of its listing's record (12:00 on
    // 1 January 2024), not the copy's.
    for (const char* below : {"DST/TOP/A", "DST/TOP/B", "DST/TOP/C"}) {
        struct stat st {};
        ASSERT_EQ(stat(host(below).c_str(), &st), 0) << below;
        EXPECT_EQ(st.st_mtime, dos_time_to_host(0x6000, 0x5821)) << below;
    }
}

// The second page of TOP is asked for from index 3, so a next index of 3 would ask for it again
// and 1 would go back. Such a page is refused before its entries are used, which is why B is not
// made.
TEST_F(CopyWalk, AListingThatDoesNotGoForwardFails) {
    for (u16 next : {u16(3), u16(1)}) {
        SCOPED_TRACE(next);
        // TOP is left over from the round before, and made() would count its contents again.
        std::filesystem::remove_all(host("DST/TOP"));
        script_listings({listing_page(3, {"A/"}), listing_page(0, {}), listing_page(next, {"B/"})});
        EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_FAILED);
        std::vector<std::string> names = made();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"/TOP", "/TOP/A"}));
        EXPECT_EQ(pages_left(), 0u);
    }
}

TEST_F(CopyWalk, ADirectoryBeyondSixteenBitIndexesFailsInsteadOfWalkingForever) {
    // Every index of TOP lists one more subdirectory, each of them empty.
    answer_listings_with([](const std::string& path, u16 start) {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, "\\SUB") == 0) {
            return listing_page(0, {});
        }
        return listing_page(u16(start + 1), {"SUB/"});
    });
    EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_FAILED);
    EXPECT_EQ(listings_answered(), 2u * 65536u);
    EXPECT_STREQ(files_state().source_path, "C:\\SRC");
    expect_failure(COPY_STEP_DIRECTORY_SIZE, 1, "C:\\SRC\\TOP");
}

TEST_F(CopyWalk, AFailureDeepInTheTreeNamesTheDirectoryAndSide) {
    // The other computer lists TOP and then cannot list TOP\SUB.
    script_listings({listing_page(1, {"SUB/"}), failed_page(-ERR_FAILED)});
    EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_FAILED);
    expect_failure(COPY_STEP_LIST, 1, "C:\\SRC\\TOP\\SUB");
    EXPECT_STREQ(files_state().source_path, "C:\\SRC");

    // This computer cannot make LOW: a file of that name is in the way.
    make_file("DST/LOW");
    EXPECT_EQ(copy_item("LOW", ATTR_DIRECTORY), -ERR_FAILED);
    expect_failure(COPY_STEP_MAKE_DIRECTORY, 0, "C:\\DST\\LOW");
    EXPECT_EQ(pages_left(), 0u);
}

// The path is kept as a copy, because it is compared only after copy_names has returned.
struct FailedItem {
    u8 step;
    u8 remote;
    std::string path;
};
std::vector<FailedItem> failed_items;

TEST_F(CopyWalk, TheFrontHearsOfEachFailedItemBeforeTheReport) {
    failed_items.clear();
    platform_state().front_hooks.copy_item_failed = [](u8 step, u8 remote, const char* path) {
        EXPECT_EQ(files_state().copying, 1); // the report is still to come
        failed_items.push_back({step, remote, path});
    };
    link_state().connected = 1;
    // BAD holds a name that leads out of it (the rest of its listing is
    // fetched to count what it left), GOOD is empty, WORSE cannot be listed.
    script_listings({listing_page(1, {"../"}), listing_page(0, {"LEFT/"}), listing_page(0, {}),
                     failed_page(-ERR_FAILED)});
    const char* names[] = {"BAD", "GOOD", "WORSE"};
    const u8 attribs[] = {ATTR_DIRECTORY, ATTR_DIRECTORY, ATTR_DIRECTORY};
    const CopyReport report = copy_names(0, "C:\\SRC", names, attribs, nullptr, 3, "C:\\DST");
    EXPECT_EQ(report.outcome, -ERR_FAILED);
    link_state().connected = 0;
    platform_state().front_hooks = FrontHooks{};
    ASSERT_EQ(failed_items.size(), 2u);
    EXPECT_EQ(failed_items[0].step, COPY_STEP_NAME);
    EXPECT_EQ(failed_items[0].path, "C:\\SRC\\BAD\\..");
    EXPECT_EQ(failed_items[1].step, COPY_STEP_LIST);
    EXPECT_EQ(failed_items[1].remote, 1);
    EXPECT_EQ(failed_items[1].path, "C:\\SRC\\WORSE");
    EXPECT_EQ(pages_left(), 0u);
    char text[160];
    copy_report_text(report, text, sizeof text);
    EXPECT_STREQ(text,
                 "Some files could not be copied: .. ended the copy of its directory, 1 entry "
                 "after it was not copied.");
}

// TOP holds A, SUB, B and, on its second page, D; SUB holds a name that
// would lead out of it, then C. The failed name ends SUB and with it TOP,
// which the report says with the entries left; going on after failures
// copies them all and tells the failure.
TEST_F(CopyWalk, AFailedEntryEndsItsDirectoriesOrTheWalkGoesOn) {
    const struct {
        FailurePolicy failures;
        std::vector<ScriptedPage> pages;
        std::vector<std::string> made;
        u16 entries_left;
        const char* report;
    } cases[] = {
        {FAILURE_ENDS_DIRECTORY,
         // The pages left of SUB and TOP are fetched only to be counted.
         {listing_page(3, {"A/", "SUB/", "B/"}), listing_page(0, {}),
          listing_page(0, {"../", "C/"}), listing_page(0, {"D/"})},
         {"/TOP", "/TOP/A", "/TOP/SUB"},
         3,
         "Some files could not be copied: .. ended the copy of its directory, 3 entries after it "
         "were not copied."},
        {FAILURE_GOES_ON,
         {listing_page(3, {"A/", "SUB/", "B/"}), listing_page(0, {}),
          listing_page(0, {"../", "C/"}), listing_page(0, {}), listing_page(0, {}),
          listing_page(0, {"D/"}), listing_page(0, {})},
         {"/TOP", "/TOP/A", "/TOP/B", "/TOP/D", "/TOP/SUB", "/TOP/SUB/C"},
         0,
         "Some files could not be copied."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(host("DST/TOP"));
        failed_items.clear();
        platform_state().front_hooks.copy_item_failed = [](u8 step, u8 remote, const char* path) {
            failed_items.push_back({step, remote, path});
        };
        link_state().connected = 1;
        script_listings(c.pages);
        const char* names[] = {"TOP"};
        const u8 attribs[] = {ATTR_DIRECTORY};
        const CopyReport report = copy_names(0, "C:\\SRC", names, attribs, nullptr, 1, "C:\\DST",
                                             REPLACE_POLICY_ASK, c.failures);
        link_state().connected = 0;
        platform_state().front_hooks = FrontHooks{};
        EXPECT_EQ(report.outcome, -ERR_FAILED) << c.report;
        EXPECT_EQ(report.failed, 1) << c.report;
        EXPECT_EQ(report.entries_left, c.entries_left);
        EXPECT_EQ(pages_left(), 0u) << c.report;
        std::vector<std::string> names_made = made();
        std::sort(names_made.begin(), names_made.end());
        EXPECT_EQ(names_made, c.made);
        ASSERT_EQ(failed_items.size(), 1u) << c.report;
        EXPECT_EQ(failed_items[0].step, COPY_STEP_NAME);
        EXPECT_EQ(failed_items[0].path, "C:\\SRC\\TOP\\SUB\\..");
        char text[160];
        copy_report_text(report, text, sizeof text);
        EXPECT_STREQ(text, c.report);
    }
}

// The entries of TOP: SUB0 to SUB11, each answered busy the first time it
// is asked for when busy_first is set; with refused_in_a_row, index 0 is
// answered busy that many times before its entry.
bool busy_first;
int refused_in_a_row;
// The indexes that have been answered busy once.
std::set<u16> refused;

ScriptedPage busy_now_and_then(const std::string& path, u16 start) {
    link_state().last_frame_tick = ticks_now(); // the other computer answers
    if (path.find("\\SUB") != std::string::npos) {
        return listing_page(0, {});
    }
    if (start == 0 && refused_in_a_row > 0) {
        --refused_in_a_row;
        return failed_page(-ERR_BUSY);
    }
    if (busy_first && start < 12 && refused.insert(start).second) {
        return failed_page(-ERR_BUSY);
    }
    return start < 12 ? listing_page(u16(start + 1), {"SUB" + std::to_string(start) + "/"})
                      : listing_page(0, {});
}

class BusyWalk : public CopyWalk {
  protected:
    void SetUp() override {
        CopyWalk::SetUp();
        link_state().connected = 1;
        link_state().is_leader = 0;
        refused.clear();
        answer_listings_with(busy_now_and_then);
    }
    void TearDown() override {
        link_state().connected = 0;
        CopyWalk::TearDown();
    }
};

// Busy answers between which the other computer answers are waited out
// however many there are in all.
TEST_F(BusyWalk, BusyAnswersNowAndThenAreWaitedOutEveryTime) {
    busy_first = true;
    refused_in_a_row = 0;
    EXPECT_GE(copy_item("TOP", ATTR_DIRECTORY), 0);
    // Twelve busy answers are more than the ten allowed in a row, but a good answer follows each,
    // so the limit is not reached.
    EXPECT_EQ(refused.size(), 12u);
    EXPECT_EQ(made().size(), 13u) << "TOP and its twelve directories";
}

TEST_F(BusyWalk, MoreThanTenBusyAnswersInARowEndTheCopy) {
    busy_first = false;
    refused_in_a_row = 11;
    EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_BUSY);
    EXPECT_EQ(made(), std::vector<std::string>{"/TOP"});
    refused_in_a_row = 10;
    files_state().busy_retries = 0;
    EXPECT_GE(copy_item("TOP", ATTR_DIRECTORY), 0) << "ten in a row are waited out";
}

} // namespace
