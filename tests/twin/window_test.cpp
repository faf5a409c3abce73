// The window of requests in flight between two computers in one process:
// copies both ways keep several requests in flight and arrive whole, also
// through noise; a request lost is sent again from the oldest unanswered;
// the follower gives way with its window open; the final check waits for
// every reply; and a classic peer never sees more than one request at a
// time. Large blocks: in force when both offer them, they grow past 4,096
// bytes on a clean fast line and arrive whole both ways, shrink on a noisy
// one, and stay 4,096 with a classic side.
#include "twin/twin.h"

#include "files/operation.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/protocol.h"
#include "link/transact.h"
#include "link/window.h"
#include "platform/clock.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

constexpr u32 CONNECT_TICKS = 2000;
constexpr u32 COPY_TICKS = 40000;
constexpr size_t FILE_SIZE = 96 * 1024;

bool is_request(u8 type) {
    const u8 kind = type & 0x7F;
    return kind >= REQ_LIST && kind < MSG_REPLY;
}

bool is_reply(u8 type) {
    const u8 kind = type & 0x7F;
    return kind == MSG_REPLY || kind == MSG_ERROR;
}

// The most requests of one computer that were on their way at once since a
// frame of the wire: sent, and their reply not yet sent back.
size_t most_in_flight(const Twin& twin, int from, size_t since = 0) {
    std::set<u8> open;
    size_t most = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == from && is_request(f.type)) {
            open.insert(f.seq);
            most = std::max(most, open.size());
        } else if (f.from != from && is_reply(f.type)) {
            open.erase(f.seq);
        }
    }
    return most;
}

// The requests of a computer not answered since a frame, by sequence.
std::set<u8> unanswered(const Twin& twin, int from, size_t since) {
    std::set<u8> open;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == from && is_request(f.type)) {
            open.insert(f.seq);
        } else if (f.from != from && is_reply(f.type)) {
            open.erase(f.seq);
        }
    }
    return open;
}

// Requests of a computer sent more than once since a frame.
size_t sent_again(const Twin& twin, int from, size_t since) {
    std::set<u8> seen;
    size_t again = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == from && is_request(f.type) && !seen.insert(f.seq).second) {
            ++again;
        }
    }
    return again;
}

// The file BIG.BIN of the left computer into the right one's C:\.
i16 send_big_file() {
    const char* paths[] = {"C:\\BIG.BIN"};
    return drop_files(paths, 1, "C:\\", REPLACE_POLICY_ALL).outcome;
}

u8 window_in_force(const Twin& twin, int side) {
    const Extension& ext = twin.link(side).extension;
    return ext.in_force && (ext.features & EXT_REQUEST_WINDOW) ? ext.window : 1;
}

TwinOptions at_rate(u32 baud) {
    TwinOptions options;
    options.max_baud[LEFT] = baud;
    options.max_baud[RIGHT] = baud;
    return options;
}

struct Direction {
    const char* name;
    bool fetch; // the left computer reads the right one's file
    bool named; // by real names (REQ_XGET, REQ_XNEW before the blocks)
};

// The data blocks of a copy: REQ_WRITE frames the left computer sent, or
// the replies to its REQ_READ frames the right one sent back, by their
// payload lengths in the order they went.
std::vector<u16> block_lengths(const Twin& twin, bool fetch, size_t since) {
    std::vector<u16> lengths;
    std::vector<u8> reads;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const u8 kind = f.type & 0x7F;
        if (!fetch && f.from == LEFT && kind == REQ_WRITE) {
            lengths.push_back(f.length);
        } else if (fetch && f.from == LEFT && kind == REQ_READ) {
            reads.push_back(f.seq);
        } else if (fetch && f.from == RIGHT && kind == MSG_REPLY &&
                   std::find(reads.begin(), reads.end(), f.seq) != reads.end()) {
            lengths.push_back(f.length);
        }
    }
    return lengths;
}

u16 longest(const std::vector<u16>& lengths) {
    return lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
}

class WindowCopy : public ::testing::TestWithParam<Direction> {
  protected:
    // Runs the copy on the left computer: its result, with the source
    // written on the side it is copied from.
    // Without names in force the copy takes DOS paths.
    i16 copy(Twin& twin, const std::vector<u8>& bytes, bool names_offered = true) {
        const int from = GetParam().fetch ? RIGHT : LEFT;
        write_file(twin.drive(from) + "/BIG.BIN", bytes);
        const char* root = GetParam().named && names_offered ? "C:/" : "C:\\";
        return twin.run(
            LEFT,
            [&] {
                const char* names[] = {"BIG.BIN"};
                const u8 attribs[] = {0};
                return copy_names(GetParam().fetch ? 0 : 1, root, names, attribs, nullptr, 1, root,
                                  REPLACE_POLICY_ALL)
                    .outcome;
            },
            COPY_TICKS);
    }
    std::string destination(const Twin& twin) const {
        return twin.drive(GetParam().fetch ? LEFT : RIGHT) + "/BIG.BIN";
    }
    u8 block_request() const { return GetParam().fetch ? REQ_READ : REQ_WRITE; }
};

// At 921,600 the blocks of the copy go several at a time, and arrive whole:
// four 4 KB blocks, or two large ones (each crosses in 311 ms, longer than
// the backlog the window keeps).
TEST_P(WindowCopy, KeepsSeveralRequestsInFlightAndArrivesWhole) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_GT(window_in_force(twin, LEFT), 1);
    const size_t since = twin.wire().size();
    const std::vector<u8> source = random_bytes(FILE_SIZE, 31);
    EXPECT_EQ(copy(twin, source), 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    const bool large = twin.link(LEFT).extension.largest_block > 4096;
    EXPECT_GE(most_in_flight(twin, LEFT, since), large ? 2u : 4u);
    EXPECT_FALSE(frames_of(twin, LEFT, block_request(), since).empty());
    EXPECT_EQ(frames_of(twin, LEFT, REQ_XGET, since).empty(), !GetParam().named);
}

// Noise that spoils frames now and then: the unanswered requests are sent
// again and the copy arrives whole, whatever the seed.
TEST_P(WindowCopy, ArrivesWholeThroughNoise) {
    size_t again = 0;
    for (std::uint64_t seed : {3, 4, 5}) {
        TwinOptions options = at_rate(921600);
        options.seed = seed;
        Twin twin(options);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        twin.set_noise(2e-5);
        const size_t since = twin.wire().size();
        const std::vector<u8> source = random_bytes(4 * FILE_SIZE, u32(seed));
        EXPECT_EQ(copy(twin, source), 0) << "seed " << seed;
        EXPECT_EQ(read_file(destination(twin)), source) << "seed " << seed;
        EXPECT_GE(most_in_flight(twin, LEFT, since), 2u) << "seed " << seed;
        again += sent_again(twin, LEFT, since);
    }
    EXPECT_GT(again, 0u) << "the noise spoilt no frame";
}

// The check by CRC after the last block goes only once every block in
// flight has its reply, and the close once every check has.
TEST_P(WindowCopy, TheCheckAndTheCloseWaitForEveryReply) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const size_t since = twin.wire().size();
    const std::vector<u8> source = random_bytes(FILE_SIZE, 33);
    EXPECT_EQ(copy(twin, source), 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    ASSERT_GE(most_in_flight(twin, LEFT, since), 2u);
    std::set<u8> blocks;
    std::set<u8> open;
    int checks = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const u8 kind = f.type & 0x7F;
        if (f.from == LEFT && (kind == REQ_CRC || kind == REQ_XCRC)) {
            ++checks;
            EXPECT_TRUE(blocks.empty())
                << "frame " << i << " went with " << blocks.size() << " blocks unanswered";
        }
        if (f.from == LEFT && kind == REQ_CLOSE) {
            EXPECT_TRUE(open.empty())
                << "the close went with " << open.size() << " requests unanswered";
        }
        if (f.from == LEFT && is_request(f.type)) {
            open.insert(f.seq);
            if (kind == block_request()) {
                blocks.insert(f.seq);
            }
        } else if (f.from == RIGHT && is_reply(f.type)) {
            open.erase(f.seq);
            blocks.erase(f.seq);
        }
    }
    EXPECT_GT(checks, 0);
}

// A classic peer on either side: one request at a time, both ways.
TEST_P(WindowCopy, AClassicPeerSeesOneRequestAtATime) {
    for (int classic_side : {LEFT, RIGHT}) {
        TwinOptions options = at_rate(921600);
        options.classic[classic_side] = true;
        Twin twin(options);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        const std::vector<u8> source = random_bytes(FILE_SIZE, 32);
        EXPECT_EQ(copy(twin, source, false), 0);
        EXPECT_EQ(read_file(destination(twin)), source);
        EXPECT_EQ(most_in_flight(twin, LEFT), 1u);
        EXPECT_LE(most_in_flight(twin, RIGHT), 1u);
    }
}

// Both offer them: 28 KB blocks at 921,600, whole both ways, and never a
// frame longer than the block in force.
TEST_P(WindowCopy, LargeBlocksGoBetweenTwoExtendedSidesAndArriveWhole) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    for (int side : {LEFT, RIGHT}) {
        EXPECT_TRUE(twin.link(side).extension.features & EXT_LARGE_BLOCKS);
        EXPECT_EQ(twin.link(side).extension.largest_block, LARGEST_DATA_BLOCK);
    }
    const size_t since = twin.wire().size();
    const std::vector<u8> source = random_bytes(FILE_SIZE, 41);
    EXPECT_EQ(copy(twin, source), 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    const std::vector<u16> blocks = block_lengths(twin, GetParam().fetch, since);
    EXPECT_EQ(longest(blocks), LARGE_PAYLOAD);
    EXPECT_LE(blocks.size(), FILE_SIZE / LARGEST_DATA_BLOCK + 1);
    for (const WireFrame& f : twin.wire()) {
        EXPECT_LE(f.length, LARGE_PAYLOAD);
    }
}

// A line that spoils frames: the blocks come down from 28 KB, and the copy
// still arrives whole.
TEST_P(WindowCopy, LargeBlocksShrinkOnANoisyLine) {
    TwinOptions options = at_rate(921600);
    options.seed = 7;
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    twin.set_noise(2e-5);
    const size_t since = twin.wire().size();
    const std::vector<u8> source = random_bytes(1024 * 1024, 43);
    EXPECT_EQ(copy(twin, source), 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    const std::vector<u16> blocks = block_lengths(twin, GetParam().fetch, since);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front(), LARGE_PAYLOAD);
    EXPECT_LT(blocks.back(), LARGE_PAYLOAD / 2) << "the blocks did not come down";
}

// A side that offers no extension: 4,096 bytes a block, as ever, on either
// side.
TEST_P(WindowCopy, LargeBlocksStayClassicWithAClassicSide) {
    for (int classic_side : {LEFT, RIGHT}) {
        TwinOptions options = at_rate(921600);
        options.classic[classic_side] = true;
        Twin twin(options);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        const size_t since = twin.wire().size();
        const std::vector<u8> source = random_bytes(FILE_SIZE, 42);
        EXPECT_EQ(copy(twin, source, false), 0);
        EXPECT_EQ(read_file(destination(twin)), source);
        const std::vector<u16> blocks = block_lengths(twin, GetParam().fetch, since);
        EXPECT_EQ(longest(blocks), MAX_PAYLOAD);
        for (const WireFrame& f : twin.wire()) {
            EXPECT_LE(f.length, MAX_PAYLOAD);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowCopy,
                         ::testing::Values(Direction{"Send", false, false},
                                           Direction{"Fetch", true, false},
                                           Direction{"NamedSend", false, true},
                                           Direction{"NamedFetch", true, true}),
                         [](const auto& d) { return std::string(d.param.name); });

struct SmallCase {
    const char* name;
    ReplacePolicy policy;
    u16 identical;    // what the report counts
    u16 not_replaced; // of the file that differs
    bool named;       // copied by real names, else by DOS paths (REQ_XPUT)
    u8 dest_remote;   // 1: into the other computer, 0: from it (names only)
};

class SmallFilesInFlight : public ::testing::TestWithParam<SmallCase> {};

// The small files of a directory go several in flight, each with its one
// request (by real names or by DOS paths, both ways with names); one
// already there the same is counted identical, and one there different is
// asked about after the rest, as ever, and replaced or left.
TEST_P(SmallFilesInFlight, GoSeveralAtATimeAndAnIdenticalOrDifferentOneIsSettledAsEver) {
    constexpr int FILES = 20;
    constexpr int SAME = 3;
    constexpr int DIFFERENT = 7;
    const SmallCase& c = GetParam();
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const std::string from = twin.drive(c.dest_remote ? LEFT : RIGHT) + "/MANY";
    const std::string to = twin.drive(c.dest_remote ? RIGHT : LEFT) + "/MANY";
    make_directory(from);
    make_directory(to);
    std::vector<std::vector<u8>> files;
    for (int i = 0; i < FILES; ++i) {
        files.push_back(random_bytes(1024, u32(100 + i)));
        write_file(from + "/" + numbered_file_name(i), files.back());
    }
    write_file(to + "/" + numbered_file_name(SAME), files[SAME]);
    const std::vector<u8> other = random_bytes(1024, 99);
    write_file(to + "/" + numbered_file_name(DIFFERENT), other);
    const size_t since = twin.wire().size();
    CopyReport report;
    EXPECT_EQ(twin.run(LEFT,
                       [&] {
                           const char* root = c.named ? "C:/" : "C:\\";
                           const char* names[] = {"MANY"};
                           const u8 attribs[] = {ATTR_DIRECTORY};
                           report = copy_names(c.dest_remote, root, names, attribs, nullptr, 1,
                                               root, c.policy);
                           return report.outcome;
                       }),
              0);
    EXPECT_EQ(report.identical, c.identical);
    EXPECT_EQ(report.not_replaced, c.not_replaced);
    // Every file written counts its bytes, the one found identical none.
    EXPECT_EQ(report.bytes, u32(FILES - 1 - c.not_replaced) * 1024);
    for (int i = 0; i < FILES; ++i) {
        const bool left = i == DIFFERENT && c.not_replaced;
        EXPECT_EQ(read_file(to + "/" + numbered_file_name(i)), left ? other : files[i])
            << "file " << i;
    }
    EXPECT_GE(most_in_flight(twin, LEFT, since), 4u);
    // One request a file, and for the one that differs its question's
    // requests after the rest; never a block.
    const u8 whole_file = !c.dest_remote ? REQ_XGET : c.named ? REQ_XNEW : REQ_XPUT;
    EXPECT_GE(frames_of(twin, LEFT, whole_file, since).size(), size_t(FILES));
    if (c.named) {
        EXPECT_TRUE(frames_of(twin, LEFT, REQ_XPUT, since).empty());
    }
    EXPECT_TRUE(frames_of(twin, LEFT, REQ_WRITE, since).empty());
    EXPECT_TRUE(frames_of(twin, LEFT, REQ_READ, since).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Policies, SmallFilesInFlight,
    ::testing::Values(SmallCase{"ReplaceAll", REPLACE_POLICY_ALL, 1, 0, false, 1},
                      SmallCase{"ReplaceNone", REPLACE_POLICY_NONE, 1, 1, false, 1},
                      SmallCase{"NamedReplaceAll", REPLACE_POLICY_ALL, 1, 0, true, 1},
                      SmallCase{"NamedReplaceNone", REPLACE_POLICY_NONE, 1, 1, true, 1},
                      SmallCase{"NamedReceivedReplaceAll", REPLACE_POLICY_ALL, 1, 0, true, 0},
                      SmallCase{"NamedReceivedReplaceNone", REPLACE_POLICY_NONE, 1, 1, true, 0}),
    [](const auto& c) { return std::string(c.param.name); });

i16 ask_current_directory() {
    u8 reply[PAYLOAD_BUFFER_SIZE];
    return transact(REQ_CURDIR, nullptr, 0, reply);
}

// The cable pulled for a moment with the window full: after the reply's
// time the unanswered requests go again, oldest first and each under its
// sequence, before any new one; the connection holds and the copy arrives
// whole.
TEST(WindowLoss, SendsAgainFromTheOldestUnanswered) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const std::vector<u8> source = random_bytes(FILE_SIZE, 34);
    write_file(twin.drive(LEFT) + "/BIG.BIN", source);
    const size_t since = twin.wire().size();
    twin.start(LEFT, send_big_file);
    // Two large blocks fill the window as six 4 KB ones would.
    ASSERT_TRUE(twin.run_until([&] { return frames_of(twin, LEFT, REQ_WRITE, since).size() >= 2; },
                               COPY_TICKS));
    twin.unplug();
    twin.run_for(20);
    const size_t pulled = twin.wire().size();
    const std::set<u8> lost = unanswered(twin, LEFT, since);
    twin.plug();
    EXPECT_GE(lost.size(), 2u);
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(read_file(twin.drive(RIGHT) + "/BIG.BIN"), source);
    EXPECT_EQ(twin.events(LEFT).lost, 0);
    // The requests after the pull: the unanswered again, together, before
    // any reply.
    std::vector<u8> again;
    size_t i = pulled;
    for (; i < twin.wire().size() && again.size() < lost.size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == RIGHT) {
            EXPECT_FALSE(is_reply(f.type)) << "a reply at frame " << i << " came between them";
        } else if (is_request(f.type)) {
            again.push_back(f.seq);
        }
    }
    EXPECT_EQ(again, std::vector<u8>(lost.begin(), lost.end()));
}

// The follower copies with its window open when the leader asks: it gives
// way, the leader's request is served, and the follower's copy starts again
// from what was answered and arrives whole.
TEST(WindowGiveWay, TheFollowerGivesWayWithItsWindowOpen) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_EQ(twin.link(LEFT).is_leader, 1);
    const std::vector<u8> source = random_bytes(4 * FILE_SIZE, 35);
    write_file(twin.drive(RIGHT) + "/BIG.BIN", source);
    const size_t since = twin.wire().size();
    twin.start(RIGHT, send_big_file);
    // Two large blocks in flight (the check after them is one request).
    ASSERT_TRUE(
        twin.run_until([&] { return unanswered(twin, RIGHT, since).size() >= 2; }, COPY_TICKS));
    twin.start(LEFT, ask_current_directory);
    EXPECT_GT(twin.finish(LEFT), 0);
    EXPECT_EQ(twin.finish(RIGHT, COPY_TICKS), 0);
    EXPECT_EQ(read_file(twin.drive(LEFT) + "/BIG.BIN"), source);
    const auto& answered = twin.events(RIGHT).answered;
    EXPECT_TRUE(std::any_of(answered.begin(), answered.end(), [](const TwinEvents::Request& r) {
        return r.result == -ERR_BUSY;
    })) << "the follower gave way";
    EXPECT_EQ(twin.events(RIGHT).lost, 0);
}

// The follower asks once the link has been quiet a moment, at every pass of
// its serve loop, while the leader copies to it, as the window program's
// idle listing does: the leader's requests that come while the follower
// gives way are served, and the copy arrives whole.
TEST(WindowGiveWay, AFollowerThatKeepsAskingServesTheLeadersCopy) {
    Twin twin(at_rate(57600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_EQ(twin.link(LEFT).is_leader, 1);
    const std::vector<u8> source = random_bytes(FILE_SIZE / 4, 36);
    write_file(twin.drive(LEFT) + "/BIG.BIN", source);
    const std::string copied = twin.drive(RIGHT) + "/BIG.BIN";
    twin.start(LEFT, send_big_file);
    twin.start(RIGHT, [&] {
        for (int i = 0; i < 4000 && read_file(copied) != source; ++i) {
            link_step();
            // At the worst moment: a request of the leader's is arriving.
            if (ticks_since(link_state().last_exchange_at) > 9 && input_pending()) {
                ask_current_directory();
            }
            wait_for_input();
        }
        return i16(0);
    });
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(twin.finish(RIGHT, COPY_TICKS), 0);
    EXPECT_EQ(read_file(copied), source);
    EXPECT_EQ(twin.events(LEFT).lost, 0);
    // Refused each time it came, the leader's copy would go no further
    // than its busy retries let it.
    EXPECT_LE(frames_of(twin, RIGHT, MSG_ERROR).size(), 1u) << "the leader's requests were refused";
}

} // namespace
