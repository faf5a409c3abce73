#include <gtest/gtest.h>

#include <string>

#include "files/copy.h"
#include "files/files_state.h"
#include "files/fs.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "platform/text.h"

namespace {

// Sending to a computer that is not connected, with Stop already asked for:
// any request the item makes ends in a wait that ends as stopped, so an item
// refused before its first request is told apart by its ERR_FAILED.
class CopyItem : public ::testing::Test {
  protected:
    void SetUp() override {
        link_state().connected = 0;
        files_state().dest_remote = 1;
        files_state().refuse_requests = 1;
        link_state().stop_requested = 1;
        copy_bounded(files_state().source_path, "C:\\SOURCE", sizeof files_state().source_path);
        copy_bounded(files_state().dest_path, "C:\\DEST", sizeof files_state().dest_path);
    }
    void TearDown() override {
        link_state().stop_requested = 0;
        files_state().refuse_requests = 0;
    }
};

TEST_F(CopyItem, ANameThatWouldLeaveItsDirectoryFails) {
    const char* names[] = {"..", ".", "SUB\\X.TXT", "C:X.TXT", "A/B", ""};
    for (const char* name : names) {
        for (u8 attrib : {u8(ATTR_ARCHIVE), u8(ATTR_DIRECTORY)}) {
            EXPECT_EQ(copy_item(name, attrib), -ERR_FAILED) << name << " " << int(attrib);
            EXPECT_STREQ(files_state().source_path, "C:\\SOURCE");
            EXPECT_STREQ(files_state().dest_path, "C:\\DEST");
            // The name, which came from this computer, is what failed.
            EXPECT_EQ(files_state().item_failure.step, COPY_STEP_NAME) << name;
            EXPECT_EQ(files_state().item_failure.remote, 0) << name;
            EXPECT_EQ(std::string(files_state().item_failure.path),
                      std::string("C:\\SOURCE\\") + name);
        }
    }
}

TEST_F(CopyItem, APathThatCannotBeFormedFails) {
    const std::string deep = "C:\\" + std::string(250, 'D');
    for (char* too_long : {files_state().source_path, files_state().dest_path}) {
        SetUp();
        copy_bounded(too_long, deep.c_str(), PATH_SIZE);
        for (u8 attrib : {u8(ATTR_ARCHIVE), u8(ATTR_DIRECTORY)}) {
            EXPECT_EQ(copy_item("NAME.TXT", attrib), -ERR_FAILED);
            EXPECT_EQ(files_state().item_failure.step, COPY_STEP_PATH_LENGTH);
            // The name after the directory it came from, cut to 259 characters.
            const std::string source = too_long == files_state().source_path ? deep : "C:\\SOURCE";
            EXPECT_EQ(std::string(files_state().item_failure.path),
                      (source + "\\NAME.TXT").substr(0, PATH_SIZE - 1));
            EXPECT_STREQ(too_long, deep.c_str());
            EXPECT_STREQ(too_long == files_state().source_path ? files_state().dest_path
                                                               : files_state().source_path,
                         too_long == files_state().source_path ? "C:\\DEST" : "C:\\SOURCE");
        }
    }
}

TEST_F(CopyItem, AWaitForTheLinkEndsAtStopWithThePathsCutBack) {
    for (u8 attrib : {u8(ATTR_ARCHIVE), u8(ATTR_DIRECTORY)}) {
        files_state().refuse_requests = 1;
        EXPECT_EQ(copy_item("NAME.TXT", attrib), -ERR_STOPPED);
        EXPECT_STREQ(files_state().source_path, "C:\\SOURCE");
        EXPECT_STREQ(files_state().dest_path, "C:\\DEST");
        EXPECT_EQ(files_state().refuse_requests, 1);
    }
}

} // namespace
