// A copy against an other computer that answers some requests and calls
// itself busy for others: the busy answers are waited out only so long.
#include "engine/harness.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/operation.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "platform/bytes.h"
#include "platform/dosfs.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr u32 FILE_SIZE = 100;
// A file of several compared chunks, each answered busy a few times first.
constexpr u32 CHUNKS = 6;
constexpr int BUSY_EACH_CHUNK = 3;
// Beyond this many busy answers the other computer gives up and fails the
// check, so that a copy that would wait for ever ends all the same.
constexpr int BUSY_GIVEN_AT_MOST = 400;

class BusyPeerCopy : public LinkTest {
  protected:
    std::string drive;
    int busy_answers = 0;

    void SetUp() override {
        LinkTest::SetUp();
        char pattern[] = "/tmp/zl-busy-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        drive = pattern;
        dos_clear_drives();
        ASSERT_TRUE(dos_set_drive('C', drive.c_str()));
        std::ofstream(drive + "/DATA.BIN") << std::string(FILE_SIZE, 'd');
        std::ofstream(drive + "/LONG.BIN") << std::string(CHUNKS * COMPARE_CHUNK, 'l');
    }
    void TearDown() override {
        LinkTest::TearDown();
        dos_clear_drives();
        std::filesystem::remove_all(drive);
    }

    // The other computer holds a file of the given size and opens it every
    // time; its compares are answered by answer_crc, closes with success
    // and all else with a failure.
    void answer_requests(u32 size, std::function<void(const SentFrame&)> answer_crc) {
        on_wait = [size, answer_crc] {
            for (const SentFrame& f : take_sent()) {
                const u8 type = f.type & 0x7F;
                if (type < REQ_LIST || type >= MSG_REPLY) {
                    continue;
                }
                if (type == REQ_OPEN) {
                    Bytes info(FILE_INFO_SIZE, 0);
                    info[0] = ATTR_ARCHIVE;
                    put_u32(info.data() + 5, size);
                    deliver(frame_bytes(MSG_REPLY, f.seq, info));
                } else if (type == REQ_CRC) {
                    answer_crc(f);
                } else if (type == REQ_CLOSE) {
                    deliver(frame_bytes(MSG_REPLY, f.seq));
                } else {
                    deliver(frame_bytes(MSG_ERROR, f.seq, {ERR_FAILED}));
                }
            }
        };
    }

    // Busy whenever it is asked to compare the file.
    void answer_open_and_busy_at_compare() {
        answer_requests(FILE_SIZE, [this](const SentFrame& f) {
            deliver(++busy_answers <= BUSY_GIVEN_AT_MOST
                        ? frame_bytes(MSG_ERROR, f.seq, {ERR_BUSY})
                        : frame_bytes(MSG_ERROR, f.seq, {ERR_FAILED}));
        });
    }

    // The same long file, each chunk of it compared, but only after calling
    // itself busy a few times at each one.
    std::map<u32, int> busy_at;
    void answer_each_chunk_after_busy_spells() {
        answer_requests(CHUNKS * COMPARE_CHUNK, [this](const SentFrame& f) {
            if (busy_at[get_u32(f.payload.data())]++ < BUSY_EACH_CHUNK) {
                ++busy_answers;
                deliver(frame_bytes(MSG_ERROR, f.seq, {ERR_BUSY}));
                return;
            }
            const std::string chunk(get_u16(f.payload.data() + 4), 'l');
            Bytes crc(4);
            put_u32(crc.data(),
                    crc32_update(0, reinterpret_cast<const u8*>(chunk.data()), u32(chunk.size())));
            deliver(frame_bytes(MSG_REPLY, f.seq, crc));
        });
    }
};

// Each retry of the item opens the file again with success: that answer
// does not start the count of busy answers again.
TEST_F(BusyPeerCopy, BusyAnswersAfterAnOpenThatSucceedsStillEndTheItem) {
    for (bool leader : {false, true}) {
        SCOPED_TRACE(leader ? "leading" : "following");
        connect_as(leader);
        busy_answers = 0;
        answer_open_and_busy_at_compare();
        const char* names[] = {"DATA.BIN"};
        const u8 attribs[] = {ATTR_ARCHIVE};
        const CopyReport report =
            copy_names(1, "C:\\", names, attribs, nullptr, 1, "C:\\", REPLACE_POLICY_ALL);
        EXPECT_EQ(report.outcome, -ERR_BUSY);
        EXPECT_LT(busy_answers, BUSY_GIVEN_AT_MOST)
            << "waited out until the other computer gave up";
        EXPECT_EQ(files_state().item_failure.step, COPY_STEP_COMPARE);
        EXPECT_EQ(files_state().item_failure.remote, 1);
        on_wait = nullptr;
    }
}

// Busy spells between chunks that then compare are waited out however many
// there are in all: the count starts again once the item got further.
TEST_F(BusyPeerCopy, BusySpellsBetweenProgressAreWaitedOutEachTime) {
    // Following, each busy answer reaches the copy at once.
    connect_as(false);
    busy_answers = 0;
    answer_each_chunk_after_busy_spells();
    const char* names[] = {"LONG.BIN"};
    const u8 attribs[] = {ATTR_ARCHIVE};
    const CopyReport report =
        copy_names(1, "C:\\", names, attribs, nullptr, 1, "C:\\", REPLACE_POLICY_ALL);
    EXPECT_EQ(report.outcome, 0);
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(report.identical, 1);
    EXPECT_EQ(busy_answers, int(CHUNKS) * BUSY_EACH_CHUNK) << "every chunk met its busy spell";
    on_wait = nullptr;
}

} // namespace
