// A copy to a computer that cannot give the file its time: the other
// computer is this test process, serving with the file service over a
// file system that refuses to set times, as one does to a server running
// as another user than the file's owner. The item fails with its reason,
// and the next copy sends the file again instead of finding it equal.
#include "e2e/served_here.h"
#include "support/copy_rig.h"

#include "files/fs.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

int writes_served = 0;

i16 serve_counting_writes(u8 type, u8* payload, u16 length) {
    writes_served += type == REQ_WRITE;
    return serve_request(type, payload, length, true);
}

void end_service() {
    finish_service_file(SLOT_PEER, 0);
}

class CompleteClose : public ServedHere {
  protected:
    void SetUp() override {
        ServedHere::SetUp();
        writes_served = 0;
        register_peer_service({serve_counting_writes, end_service});
    }
    void TearDown() override {
        fs_ops() = FsOps{};
        ServedHere::TearDown();
    }
};

TEST_F(CompleteClose, ATimeThatCannotBeSetFailsTheItemAndTheNextCopySendsItAgain) {
    const std::string source = dir + "/here/disk/REPORT.TXT";
    const std::string copied = dir + "/there/disk/REPORT.TXT";
    const std::vector<u8> bytes = random_text(20000, 7);
    write_file(source, bytes);
    const std::int64_t source_time = 1000000000; // September 2001, an even second
    set_mtime(source, source_time);

    fs_ops().set_times = [](int, const timespec*) {
        errno = EPERM;
        return -1;
    };
    Process first;
    EXPECT_EQ(run_here(first, {"send", source, "C:\\"}), 1) << output(first);
    EXPECT_NE(output(first).find("C:\\REPORT.TXT: the other computer could not give it the "
                                 "time and attributes of its source"),
              std::string::npos)
        << output(first);
    EXPECT_EQ(output(first).find("Ready"), std::string::npos) << output(first);
    EXPECT_GT(writes_served, 0);
    EXPECT_NE(mtime_of(copied), source_time);

    fs_ops() = FsOps{};
    writes_served = 0;
    Process second;
    EXPECT_EQ(run_here(second, {"send", source, "C:\\"}), 0) << output(second);
    EXPECT_GT(writes_served, 0) << "compared equal, not sent again";
    EXPECT_EQ(read_file(copied), bytes);
    EXPECT_EQ(mtime_of(copied), source_time);
}

} // namespace
