// The largest block a copy sends is what the line has allowed on this
// connection: kept from one copy operation to the next, and the largest
// again once the connection has ended.
#include <gtest/gtest.h>

#include "files/copy.h"
#include "files/files_state.h"
#include "files/operation.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

namespace {

class BlockLimit : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_state().front_hooks = FrontHooks{};
        link_state() = LinkState{};
        finish_service_file(0);
        files_state() = FilesState{};
        start_file_service();
        link_state().connected = 1;
    }
    void TearDown() override {
        link_state() = LinkState{};
        files_state() = FilesState{};
    }
};

TEST_F(BlockLimit, TheLargestFromTheStart) {
    EXPECT_EQ(files_state().block_limit, 4096);
}

TEST_F(BlockLimit, KeptByTheNextOperationOfTheConnection) {
    files_state().block_limit = 512; // as line trouble on this connection left it
    EXPECT_EQ(copy_names(1, "C:\\SRC", nullptr, nullptr, nullptr, 0, "C:\\DST").outcome, 0);
    EXPECT_EQ(files_state().copying, 0);
    EXPECT_EQ(files_state().block_limit, 512);
}

TEST_F(BlockLimit, TheLargestAgainAfterTheConnectionEnds) {
    files_state().block_limit = 512;
    connection_lost();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(files_state().block_limit, 4096);
}

} // namespace
