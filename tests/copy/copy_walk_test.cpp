// Receiving a directory: the other computer's listing is read one record at
// a time, and whatever it holds, the walk stays inside the chosen directory
// and ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/copy.h"
#include "files/service.h"
#include "link/engine.h"
#include "platform/run_state.h"
#include "platform/text.h"
#include "support/scripted_listing.h"
#include "support/temp_drive.h"

namespace {

class CopyWalk : public TempDrive {
  protected:
    void SetUp() override {
        TempDrive::SetUp();
        make_dir("DST");
        dest_remote = 0;
        refuse_requests = 1;
        stop_requested = 0;
        busy_retries = 0;
        copy_bounded(source_path, "C:\\SRC", sizeof source_path);
        copy_bounded(dest_path, "C:\\DST", sizeof dest_path);
    }
    void TearDown() override {
        answer_listings_with(nullptr);
        script_listings({});
        refuse_requests = 0;
        TempDrive::TearDown();
    }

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
        EXPECT_STREQ(source_path, "C:\\SRC");
        EXPECT_STREQ(dest_path, "C:\\DST");
    }
}

TEST_F(CopyWalk, RepliesAreReadWithinTheirLength) {
    ScriptedPage torn = listing_page(1, {"NAME.TXT"});
    torn.result = i16(torn.bytes.size() - 1); // the name's end is not in the reply
    ScriptedPage shorter_than_a_listing = listing_page(0, {});
    shorter_than_a_listing.result = 1;
    for (const ScriptedPage& page : {torn, shorter_than_a_listing}) {
        script_listings({page});
        EXPECT_EQ(copy_item("TOP", ATTR_DIRECTORY), -ERR_FAILED);
    }
}

TEST_F(CopyWalk, AnEmptyDirectoryIsMadeAndEnds) {
    script_listings({listing_page(0, {})});
    EXPECT_GE(copy_item("TOP", ATTR_DIRECTORY), 0);
    EXPECT_EQ(made(), std::vector<std::string>{"/TOP"});
    ASSERT_EQ(pages_given().size(), 1u);
    EXPECT_EQ(pages_given()[0].asked_path, "C:\\SRC\\TOP");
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
    EXPECT_STREQ(source_path, "C:\\SRC");
}

} // namespace
