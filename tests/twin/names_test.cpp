// Real names between two computers in one process: with names in force a
// tree of long UTF-8 names, nanosecond times and modes arrives as it left,
// both ways; a new small file crosses in one round trip; a larger one
// resumes after an unplug; an identical one is left alone; and a side
// that offers no extension still gets 8.3 names and the classic frames.
#include "twin/twin.h"

#include "files/files_state.h"
#include "files/names.h"
#include "files/operation.h"
#include "link/extension.h"
#include "link/protocol.h"
#include "platform/platform_state.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr u32 CONNECT_TICKS = 2000;
constexpr u32 COPY_TICKS = 40000;

const std::string LONG_NAME = std::string(196, 'L') + ".bin"; // 200 bytes

// A file's or directory's facts that must arrive as they left.
struct Facts {
    std::string bytes; // a directory's: empty
    long long mtime_ns;
    unsigned mode;
    bool operator==(const Facts&) const = default;
};

void set_facts(const std::string& path, long long mtime_ns, mode_t mode) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    const timespec times[2] = {{0, UTIME_OMIT}, {mtime_ns / 1000000000, mtime_ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void put_file(const std::string& path, const std::vector<u8>& bytes, long long mtime_ns,
              mode_t mode) {
    write_file(path, bytes);
    set_facts(path, mtime_ns, mode);
}

// Every entry below dir by its path relative to dir.
std::map<std::string, Facts> tree_of(const std::string& dir) {
    std::map<std::string, Facts> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        std::string bytes;
        if (S_ISREG(st.st_mode)) {
            const std::vector<u8> content = read_file(entry.path());
            bytes.assign(content.begin(), content.end());
        }
        tree[fs::relative(entry.path(), dir).string()] = {
            bytes, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode & 07777u};
    }
    return tree;
}

// The request types the left computer sent since a frame.
std::vector<u8> requests_sent(const Twin& twin, size_t since) {
    std::vector<u8> types;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const u8 type = twin.wire()[i].type & 0x7F;
        if (twin.wire()[i].from == LEFT && type >= REQ_LIST && type < MSG_REPLY) {
            types.push_back(type);
        }
    }
    return types;
}

CopyReport copy_one(u8 dest_remote, const std::string& source_dir, const std::string& name,
                    u8 attrib, const std::string& dest_dir, const ListedTime* listed = nullptr,
                    ReplacePolicy policy = REPLACE_POLICY_ALL) {
    const char* names[] = {name.c_str()};
    return copy_names(dest_remote, source_dir.c_str(), names, &attrib, listed, 1, dest_dir.c_str(),
                      policy);
}

class TwinNames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        for (int side : {LEFT, RIGHT}) {
            ASSERT_TRUE(twin.link(side).extension.in_force);
            ASSERT_TRUE(twin.link(side).extension.features & EXT_NAMES);
        }
    }
    std::string left(const std::string& name) const { return twin.drive(LEFT) + "/" + name; }
    std::string right(const std::string& name) const { return twin.drive(RIGHT) + "/" + name; }
    Twin twin;
};

// A tree with spaces, UTF-8 and a 200-byte name, files small and larger
// than a block, times to the nanosecond and modes, set-id among them: sent
// to the other computer and received back into another directory, every
// entry arrives with its name, bytes, time and mode (set-id masked off).
TEST_F(TwinNames, ATreeOfRealNamesArrivesAsItLeftBothWays) {
    const std::string top = "Holiday photos 2024";
    make_directory(left(top));
    make_directory(left(top + "/Ünïcødé ☃ dir"));
    put_file(left(top + "/Holiday photo 2024.jpg"), random_bytes(1000, 1), 1700000000123456789LL,
             0640);
    put_file(left(top + "/Ünïcødé ☃ dir/snow man.txt"), random_bytes(10000, 2),
             1600000000000000001LL, 0600);
    put_file(left(top + "/" + LONG_NAME), random_bytes(300, 3), 1500000000999999999LL, 0755);
    put_file(left(top + "/set id"), random_bytes(5000, 4), 1400000000500000000LL, 04755);
    put_file(left(top + "/empty"), {}, 1300000000000000007LL, 0444);
    set_facts(left(top + "/Ünïcødé ☃ dir"), 1200000000000000042LL, 0750);
    set_facts(left(top), 1100000000000000099LL, 0755);
    std::map<std::string, Facts> expected = tree_of(left(top));
    expected["set id"].mode = 0755;
    ASSERT_EQ(tree_of(left(top))["set id"].mode, 04755u);
    const ListedTime listed{0, 0, 1100000000000000099LL, 0755};

    EXPECT_EQ(twin.run(
                  LEFT,
                  [&] { return copy_one(1, "C:/", top, ATTR_DIRECTORY, "C:/", &listed).outcome; },
                  COPY_TICKS),
              0);
    EXPECT_EQ(tree_of(right(top)), expected);
    struct stat st {};
    ASSERT_EQ(stat(right(top).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, 1100000000000000099LL);

    make_directory(left("back"));
    EXPECT_EQ(
        twin.run(
            LEFT,
            [&] { return copy_one(0, "C:/", top, ATTR_DIRECTORY, "C:/back", &listed).outcome; },
            COPY_TICKS),
        0);
    EXPECT_EQ(tree_of(left("back/" + top)), expected);
    ASSERT_EQ(stat(left("back/" + top).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, 1100000000000000099LL);
}

// A follower that copies as soon as it is connected waits for the probe to
// tell whether names are in force, and copies by them.
TEST(TwinFollower, CopiesByNamesAsSoonAsItIsConnected) {
    TwinOptions options;
    options.hello_ids[LEFT] = 0x4000;
    options.hello_ids[RIGHT] = 0x5000;
    Twin twin(options);
    put_file(twin.drive(LEFT) + "/at once ☃.txt", random_bytes(700, 17), 1700000000000000003LL,
             0640);
    ASSERT_TRUE(twin.run_until([&] { return twin.link(LEFT).connected != 0; }, CONNECT_TICKS));
    EXPECT_EQ(
        twin.run(LEFT,
                 [&] { return copy_one(1, "C:/", "at once ☃.txt", ATTR_ARCHIVE, "C:/").outcome; }),
        0);
    EXPECT_EQ(tree_of(twin.drive(RIGHT))["at once ☃.txt"],
              tree_of(twin.drive(LEFT))["at once ☃.txt"]);
}

// Dropped from this computer by its path, a directory takes its time and
// mode over as its entries do.
TEST_F(TwinNames, ADroppedDirectoryKeepsItsTimeAndMode) {
    const std::string top = "Dropped ☃ dir";
    make_directory(left(top));
    put_file(left(top + "/inside.txt"), random_bytes(500, 16), 1650000000000000001LL, 0600);
    set_facts(left(top), 1640000000000000002LL, 0750);
    const std::string path = "C:/" + top;
    EXPECT_EQ(twin.run(LEFT,
                       [&] {
                           const char* paths[] = {path.c_str()};
                           return drop_files(paths, 1, "C:/", REPLACE_POLICY_ALL).outcome;
                       }),
              0);
    EXPECT_EQ(tree_of(right(top)), tree_of(left(top)));
    struct stat st {};
    ASSERT_EQ(stat(right(top).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, 1640000000000000002LL);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// A new file that fits one block takes one request each way: REQ_XGET
// brings it whole with its facts, REQ_XNEW takes it whole.
TEST_F(TwinNames, ANewSmallFileCrossesInOneRoundTripEachWay) {
    const struct {
        u8 dest_remote;
        const char* name;
        u8 request; // the one request of the left computer
    } ways[] = {{0, "from the right ☃.txt", REQ_XGET}, {1, "from the left ☃.txt", REQ_XNEW}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string source = way.dest_remote ? left(way.name) : right(way.name);
        put_file(source, random_bytes(2000 + way.dest_remote, 5), 1700000000000000123LL, 0640);
        const size_t since = twin.wire().size();
        EXPECT_EQ(
            twin.run(
                LEFT,
                [&] {
                    return copy_one(way.dest_remote, "C:/", way.name, ATTR_ARCHIVE, "C:/").outcome;
                }),
            0);
        EXPECT_EQ(requests_sent(twin, since), std::vector<u8>{way.request});
        EXPECT_EQ(tree_of(twin.drive(LEFT))[way.name], tree_of(twin.drive(RIGHT))[way.name]);
    }
}

// The file bytes that crossed since a frame: the left computer's writes
// and the right computer's replies that carry blocks.
size_t data_crossed(const Twin& twin, size_t since) {
    size_t total = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const u8 type = f.type & 0x7F;
        const bool block = (f.from == LEFT && type == REQ_WRITE) ||
                           (f.from == RIGHT && type == MSG_REPLY && f.length > 64);
        total += block ? f.length : 0;
    }
    return total;
}

// Hello ids by which the left computer leads the connection, or follows.
TwinOptions leading(bool left_leads) {
    TwinOptions options;
    if (!left_leads) {
        options.hello_ids[LEFT] = 0x4000;
        options.hello_ids[RIGHT] = 0x5000;
    }
    return options;
}

struct ResumeCase {
    const char* name;
    bool left_leads;
    u8 dest_remote;
};

class TwinNamesResume : public ::testing::TestWithParam<ResumeCase> {};

// A larger file starts with REQ_XNEW and goes on with the classic blocks;
// pulled a third of the way through, it resumes where the files agree and
// closes complete with its time and mode, sent or received, whichever side
// leads the connection that comes back. It is pulled once a third has
// reached the destination, and what had is counted then: blocks in flight
// are lost.
TEST_P(TwinNamesResume, ALargerFileResumesAfterAnUnplugAndKeepsItsFacts) {
    Twin twin(leading(GetParam().left_leads));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_EQ(twin.link(LEFT).is_leader, GetParam().left_leads);
    constexpr size_t SIZE = 96 * 1024;
    const std::string name = "Big file ünïcode.bin";
    const u8 d = GetParam().dest_remote;
    const std::string source = twin.drive(d ? LEFT : RIGHT) + "/" + name;
    const std::string dest = twin.drive(d ? RIGHT : LEFT) + "/" + name;
    put_file(source, random_bytes(SIZE, 7), 1690000000111222333LL, 0644);
    twin.start(LEFT, [&] { return copy_one(d, "C:/", name, ATTR_ARCHIVE, "C:/").outcome; });
    ASSERT_TRUE(twin.run_until([&] { return file_size(dest) > static_cast<long long>(SIZE / 3); },
                               COPY_TICKS));
    const long long arrived = file_size(dest);
    ASSERT_TRUE(twin.unplug_until_both_lost(LEFT));
    const size_t replugged = twin.wire().size();
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(tree_of(twin.drive(d ? RIGHT : LEFT))[name],
              tree_of(twin.drive(d ? LEFT : RIGHT))[name]);
    EXPECT_EQ(file_size(dest), static_cast<long long>(SIZE));
    EXPECT_GT(frames_of(twin, LEFT, REQ_CRC, replugged).size() +
                  frames_of(twin, LEFT, REQ_XCRC, replugged).size(),
              0u);
    EXPECT_LT(data_crossed(twin, replugged), SIZE - static_cast<size_t>(arrived) + SIZE / 16)
        << "what had arrived is not sent again (but for the block the loss broke)";
}

// The ways of a copy of the left computer's: sent or received, the left
// computer leading the connection or following it.
const ResumeCase WAYS[] = {{"SentLeading", true, 1},
                           {"SentFollowing", false, 1},
                           {"ReceivedLeading", true, 0},
                           {"ReceivedFollowing", false, 0}};

template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, TwinNamesResume, ::testing::ValuesIn(WAYS), case_name<ResumeCase>);

bool names_on_both(const Twin& twin) {
    for (int side : {LEFT, RIGHT}) {
        if (!twin.link(side).extension.in_force ||
            !(twin.link(side).extension.features & EXT_NAMES)) {
            return false;
        }
    }
    return true;
}

// The files of a copy that a reconnect meets: a larger one that the cable
// is pulled in, and others before and after it.
const std::string BEFORE = "before ☃.txt";
const std::string LARGER = "Larger ünïcode file.bin";
const std::string AFTER = "after ☃.txt";
constexpr size_t LARGER_SIZE = 96 * 1024;

void put_copy_files(const std::string& dir) {
    put_file(dir + "/" + BEFORE, random_bytes(900, 21), 1690000000000000011LL, 0600);
    put_file(dir + "/" + LARGER, random_bytes(LARGER_SIZE, 22), 1690000000111222333LL, 0644);
    put_file(dir + "/" + AFTER, random_bytes(700, 23), 1690000000444555666LL, 0640);
}

CopyReport copy_the_files(u8 dest_remote) {
    const char* names[] = {BEFORE.c_str(), LARGER.c_str(), AFTER.c_str()};
    const u8 attribs[] = {ATTR_ARCHIVE, ATTR_ARCHIVE, ATTR_ARCHIVE};
    return copy_names(dest_remote, "C:/", names, attribs, nullptr, 3, "C:/", REPLACE_POLICY_ALL);
}

// Items the left computer's copy told as failed.
int items_failed = 0;
void count_item_failed(u8, u8, const char*) {
    ++items_failed;
}

// Once connected with names in force, the left computer leading or not,
// starts the left computer's copy of the files and runs until a third of
// the larger one has reached its destination; false, the test told why,
// when it did not get so far.
bool copy_until_a_third(Twin& twin, bool left_leads, u8 dest_remote, CopyReport& report) {
    const bool ready = twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS) &&
                       names_on_both(twin) && twin.link(LEFT).is_leader == left_leads;
    EXPECT_TRUE(ready) << "not connected with names, the left computer leading: " << left_leads;
    if (!ready) {
        return false;
    }
    put_copy_files(twin.drive(dest_remote ? LEFT : RIGHT));
    items_failed = 0;
    twin.start(LEFT, [&report, dest_remote] {
        platform_state().front_hooks.copy_item_failed = count_item_failed;
        report = copy_the_files(dest_remote);
        return report.outcome;
    });
    const std::string dest = twin.drive(dest_remote ? RIGHT : LEFT) + "/" + LARGER;
    return twin.run_until([&] { return file_size(dest) > static_cast<long long>(LARGER_SIZE / 3); },
                          COPY_TICKS);
}

struct ComeBackCase {
    const char* name;
    bool left_leads;
    u8 dest_remote;
    // The line spoils the follower's two answers to the leader's probes
    // after the replug, not the probes: the follower counts the extension
    // on, the leader does not.
    bool answers_spoilt;
};

class TwinNamesComeBack : public ::testing::TestWithParam<ComeBackCase> {};

// The connection comes back classic: the line spoils both of the leader's
// probes after the replug, or both answers to them. The side that copies
// asks for the extension once more (a leader with a probe again, a
// follower with a probe of its own, which the leader answers; a follower
// also when it counts names on, for the leader may not), and the copy goes
// on by names: every file arrives by its real name with its time in
// nanoseconds and its mode.
TEST_P(TwinNamesComeBack, ACopyWhoseReconnectLostTheProbesAsksAgainAndGoesOnByNames) {
    Twin twin(leading(GetParam().left_leads));
    const u8 d = GetParam().dest_remote;
    const int leader = GetParam().left_leads ? LEFT : RIGHT;
    CopyReport report;
    ASSERT_TRUE(copy_until_a_third(twin, GetParam().left_leads, d, report));
    if (GetParam().answers_spoilt) {
        twin.spoil_frames(1 - leader, MSG_REPLY, 2, EXT_HELLO_SIZE);
    } else {
        twin.spoil_frames(leader, REQ_EXT_HELLO, 2);
    }
    ASSERT_TRUE(twin.unplug_until_both_lost(LEFT));
    const size_t replugged = twin.wire().size();
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(report.copied, 3);
    EXPECT_EQ(items_failed, 0);
    EXPECT_EQ(tree_of(twin.drive(d ? RIGHT : LEFT)), tree_of(twin.drive(d ? LEFT : RIGHT)));
    EXPECT_TRUE(names_on_both(twin));
    EXPECT_GE(frames_of(twin, leader, REQ_EXT_HELLO, replugged).size(), 2u)
        << "the probes of the reconnect";
    EXPECT_GE(frames_of(twin, LEFT, REQ_EXT_HELLO, replugged).size(),
              GetParam().left_leads ? 3u : 1u)
        << "the copy asked again";
}

INSTANTIATE_TEST_SUITE_P(Ways, TwinNamesComeBack,
                         ::testing::Values(ComeBackCase{"SentLeading", true, 1, false},
                                           ComeBackCase{"SentFollowing", false, 1, false},
                                           ComeBackCase{"ReceivedLeading", true, 0, false},
                                           ComeBackCase{"ReceivedFollowing", false, 0, false},
                                           ComeBackCase{"AnswersSpoiltSentLeading", true, 1, true},
                                           ComeBackCase{"AnswersSpoiltReceivedFollowing", false, 0,
                                                        true}),
                         case_name<ComeBackCase>);

struct LossCase {
    const char* name;
    bool left_leads;
    u8 dest_remote;
    // The right computer offers the extension no more (as a program started
    // with --classic); else the line spoils every probe.
    bool right_turns_classic;
};

class TwinNamesLost : public ::testing::TestWithParam<LossCase> {};

// The extension does not come back: the copy ends as when the link is
// lost, with the files before the loss copied and no item failed; nothing
// is written by a DOS name, nor after the loss by any name. A side that
// offers no extension is asked nothing.
TEST_P(TwinNamesLost, ACopyWhoseExtensionDoesNotComeBackEndsAsALostLink) {
    Twin twin(leading(GetParam().left_leads));
    const u8 d = GetParam().dest_remote;
    const std::string dest = twin.drive(d ? RIGHT : LEFT);
    CopyReport report;
    ASSERT_TRUE(copy_until_a_third(twin, GetParam().left_leads, d, report));
    if (GetParam().right_turns_classic) {
        twin.run(RIGHT, [] {
            link_state().hello[4] &= u8(~KIND_EXTENDED);
            return i16(0);
        });
    } else {
        twin.spoil_frames(LEFT, REQ_EXT_HELLO, 1000);
        twin.spoil_frames(RIGHT, REQ_EXT_HELLO, 1000);
    }
    const long long before_loss = file_size(dest + "/" + LARGER);
    ASSERT_TRUE(twin.unplug_until_both_lost(LEFT));
    const size_t replugged = twin.wire().size();
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), -ERR_NO_LINK);
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(items_failed, 0);
    std::map<std::string, Facts> arrived = tree_of(dest);
    EXPECT_EQ(arrived.size(), 2u) << "nothing under another name";
    EXPECT_EQ(arrived[BEFORE], tree_of(twin.drive(d ? LEFT : RIGHT))[BEFORE]);
    EXPECT_LE(file_size(dest + "/" + LARGER), before_loss + static_cast<long long>(LARGEST_BLOCK))
        << "the blocks in flight at most";
    EXPECT_FALSE(twin.link(LEFT).extension.in_force);
    EXPECT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS))
        << "the connection stays, classic";
    size_t extended = 0;
    for (size_t i = replugged; i < twin.wire().size(); ++i) {
        const u8 type = twin.wire()[i].type & 0x7F;
        extended += type >= REQ_EXT_HELLO && type < MSG_REPLY;
    }
    if (GetParam().right_turns_classic) {
        EXPECT_EQ(extended, 0u) << "a side that offers no extension is asked nothing";
    } else {
        EXPECT_GE(frames_of(twin, LEFT, REQ_EXT_HELLO, replugged).size(), 1u)
            << "the copy asked again";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TwinNamesLost,
                         ::testing::Values(LossCase{"ProbesSpoiltSentLeading", true, 1, false},
                                           LossCase{"ProbesSpoiltReceivedFollowing", false, 0,
                                                    false},
                                           LossCase{"ClassicSentFollowing", false, 1, true},
                                           LossCase{"ClassicReceivedLeading", true, 0, true}),
                         case_name<LossCase>);

struct FirstConnectionCase {
    const char* name;
    u8 dest_remote;
    // The line spoils the follower's own probes too: the names cannot come
    // back.
    bool probes_spoilt;
};

class TwinNamesUnheard : public ::testing::TestWithParam<FirstConnectionCase> {};

// The first connection: the line spoils the follower's answers to both of
// the leader's probes, so the follower counts names on and the leader does
// not, and answers the follower's extended requests with error 1. The
// follower's copy by names asks for them again and goes on by them; when
// they cannot come back it ends as a lost link, with nothing written and
// no item failed.
TEST_P(TwinNamesUnheard, AFollowersCopyWhoseAnswerToTheProbeWasLostAsksAgain) {
    Twin twin(leading(false));
    twin.spoil_frames(LEFT, MSG_REPLY, 2, EXT_HELLO_SIZE);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_TRUE(twin.link(LEFT).extension.in_force) << "the follower counts names on";
    ASSERT_FALSE(twin.link(RIGHT).extension.in_force) << "the leader heard no answer";
    if (GetParam().probes_spoilt) {
        twin.spoil_frames(LEFT, REQ_EXT_HELLO, 1000);
    }
    const u8 d = GetParam().dest_remote;
    const std::string dest = twin.drive(d ? RIGHT : LEFT);
    put_copy_files(twin.drive(d ? LEFT : RIGHT));
    const size_t since = twin.wire().size();
    items_failed = 0;
    CopyReport report;
    twin.start(LEFT, [&report, d] {
        platform_state().front_hooks.copy_item_failed = count_item_failed;
        report = copy_the_files(d);
        return report.outcome;
    });
    const i16 outcome = twin.finish(LEFT, COPY_TICKS);
    EXPECT_EQ(items_failed, 0);
    EXPECT_EQ(report.failed, 0);
    EXPECT_GE(frames_of(twin, LEFT, REQ_EXT_HELLO, since).size(), 1u) << "the copy asked again";
    if (GetParam().probes_spoilt) {
        EXPECT_EQ(outcome, -ERR_NO_LINK);
        EXPECT_EQ(report.copied, 0);
        EXPECT_TRUE(tree_of(dest).empty()) << "nothing under a DOS name";
    } else {
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(report.copied, 3);
        EXPECT_EQ(tree_of(dest), tree_of(twin.drive(d ? LEFT : RIGHT)));
        EXPECT_TRUE(names_on_both(twin));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TwinNamesUnheard,
                         ::testing::Values(FirstConnectionCase{"Sent", 1, false},
                                           FirstConnectionCase{"Received", 0, false},
                                           FirstConnectionCase{"SentNoNames", 1, true},
                                           FirstConnectionCase{"ReceivedNoNames", 0, true}),
                         case_name<FirstConnectionCase>);

// With names in force on both sides, a source that is not there fails as
// not there: a follower asks for the names once for its failing request
// and takes the second error 1 as the request's own; a leader asks
// nothing.
TEST(TwinNamesMissing, AMissingSourceFailsAsNotThereAfterOneProbeAtMost) {
    for (const bool left_leads : {false, true}) {
        SCOPED_TRACE(left_leads ? "leading" : "following");
        Twin twin(leading(left_leads));
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        ASSERT_TRUE(twin.run_until([&] { return names_on_both(twin); }, CONNECT_TICKS));
        const size_t since = twin.wire().size();
        items_failed = 0;
        CopyReport report;
        twin.start(LEFT, [&report] {
            platform_state().front_hooks.copy_item_failed = count_item_failed;
            report = copy_one(0, "C:/", "not there ☃.txt", ATTR_ARCHIVE, "C:/");
            return report.outcome;
        });
        EXPECT_TRUE(twin.run_until([&] { return twin.command_done(LEFT); }, COPY_TICKS))
            << "the copy ends";
        twin.finish(LEFT, COPY_TICKS);
        EXPECT_EQ(report.failed, 1);
        EXPECT_EQ(items_failed, 1);
        const size_t probes = frames_of(twin, LEFT, REQ_EXT_HELLO, since).size();
        const size_t extended_sent = requests_sent(twin, since).size() - probes;
        EXPECT_LE(probes, left_leads ? 0u : extended_sent / 2) << "one probe per failing request";
        EXPECT_GE(probes, left_leads ? 0u : 1u) << "the follower asked once";
        EXPECT_TRUE(names_on_both(twin));
    }
}

// A file that is there already, the same: compared by CRC and left alone,
// its time and all, without a block written.
TEST_F(TwinNames, AnIdenticalFileIsLeftAlone) {
    const std::vector<u8> bytes = random_bytes(40000, 8);
    put_file(left("same file.bin"), bytes, 1680000000000000001LL, 0644);
    put_file(right("same file.bin"), bytes, 1000000000000000002LL, 0600);
    const size_t since = twin.wire().size();
    CopyReport report;
    EXPECT_EQ(twin.run(LEFT,
                       [&] {
                           report = copy_one(1, "C:/", "same file.bin", ATTR_ARCHIVE, "C:/");
                           return report.outcome;
                       }),
              0);
    EXPECT_EQ(report.identical, 1);
    EXPECT_EQ(frames_of(twin, LEFT, REQ_WRITE, since).size(), 0u);
    EXPECT_EQ(tree_of(twin.drive(RIGHT))["same file.bin"].mtime_ns, 1000000000000000002LL);
}

// A small file whose destination differs: left alone when the answer is
// No, replaced when it is Yes; a destination that is the beginning of the
// source is completed without a question, as a resumed copy is. Both
// ways.
TEST_F(TwinNames, ADifferentSmallFileIsReplacedOnlyByTheAnswerUnlessItIsTheBeginning) {
    const std::vector<u8> bytes = random_bytes(3000, 10);
    const std::vector<u8> other = random_bytes(3000, 11);
    const std::vector<u8> beginning(bytes.begin(), bytes.begin() + 1000);
    const struct {
        const char* name;
        const std::vector<u8>* there;
        ReplacePolicy policy;
        bool replaced;
    } cases[] = {
        {"other, no", &other, REPLACE_POLICY_NONE, false},
        {"other, yes", &other, REPLACE_POLICY_ALL, true},
        {"beginning, no", &beginning, REPLACE_POLICY_NONE, true},
    };
    for (u8 d : {u8(0), u8(1)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (d ? " sent" : " received"));
            const std::string name = std::string("small ") + c.name + ".bin";
            const std::string source = (d ? left(name) : right(name));
            const std::string dest = (d ? right(name) : left(name));
            put_file(source, bytes, 1700000000000000789LL, 0640);
            put_file(dest, *c.there, 1000000000000000000LL, 0600);
            CopyReport report;
            EXPECT_EQ(twin.run(LEFT,
                               [&] {
                                   report = copy_one(d, "C:/", name, ATTR_ARCHIVE, "C:/", nullptr,
                                                     c.policy);
                                   return report.outcome;
                               }),
                      0);
            EXPECT_EQ(read_file(dest), c.replaced ? bytes : *c.there);
            EXPECT_EQ(report.not_replaced, c.replaced ? 0 : 1);
            EXPECT_EQ(tree_of(twin.drive(d ? RIGHT : LEFT))[name].mode, c.replaced ? 0640u : 0600u);
        }
    }
}

// The question the front was asked last, and its answer.
ReplaceQuestion asked{};
std::string asked_name;
u8 answer_no(const ReplaceQuestion& question) {
    asked = question;
    asked_name = question.name;
    return 'N';
}

FileFactsShown shown_as_dos(size_t size, long long mtime_ns) {
    FileFactsShown shown{u32(size), 0, 0};
    dos_time_from_host(std::time_t(mtime_ns / 1000000000), &shown.time, &shown.date);
    return shown;
}

// The Replace question names the file by its real name and shows both
// files' sizes and dates, small or larger, sent or received.
TEST_F(TwinNames, TheReplaceQuestionShowsBothFilesByTheirRealName) {
    for (size_t size : {size_t(2000), size_t(50000)}) {
        for (u8 d : {u8(0), u8(1)}) {
            SCOPED_TRACE(std::to_string(size) + (d ? " sent" : " received"));
            const std::string name = "Question ☃ " + std::to_string(size) + ".bin";
            put_file(d ? left(name) : right(name), random_bytes(size, 14), 1700000000000000000LL,
                     0644);
            put_file(d ? right(name) : left(name), random_bytes(size / 2, 15),
                     1500000000000000000LL, 0644);
            asked_name.clear();
            EXPECT_EQ(twin.run(LEFT,
                               [&] {
                                   platform_state().front_hooks.ask_replace = answer_no;
                                   return copy_one(d, "C:/", name, ATTR_ARCHIVE, "C:/", nullptr,
                                                   REPLACE_POLICY_ASK)
                                       .not_replaced;
                               }),
                      1);
            EXPECT_EQ(asked_name, name);
            EXPECT_EQ(asked.onto_this_computer, d == 0);
            const FileFactsShown source = shown_as_dos(size, 1700000000000000000LL);
            const FileFactsShown dest = shown_as_dos(size / 2, 1500000000000000000LL);
            EXPECT_EQ(asked.source.size, source.size);
            EXPECT_EQ(asked.source.date, source.date);
            EXPECT_EQ(asked.source.time, source.time);
            EXPECT_EQ(asked.destination.size, dest.size);
            EXPECT_EQ(asked.destination.date, dest.date);
            EXPECT_EQ(asked.destination.time, dest.time);
        }
    }
}

// A destination directory the other computer does not have is told from
// one it refuses (a read-only drive).
TEST_F(TwinNames, AMissingDirectoryOfTheOtherComputerIsToldFromARefusal) {
    put_file(left("small.txt"), random_bytes(100, 12), 1700000000000000000LL, 0644);
    put_file(left("large.bin"), random_bytes(20000, 13), 1700000000000000000LL, 0644);
    for (const char* name : {"small.txt", "large.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(twin.run(LEFT,
                           [&] {
                               copy_one(1, "C:/", name, ATTR_ARCHIVE, "C:/missing dir");
                               return i16(files_state().item_failure.step);
                           }),
                  COPY_STEP_CREATE_NO_DIRECTORY);
        twin.run(RIGHT, [] {
            dos_set_read_only(2, true);
            return i16(0);
        });
        EXPECT_EQ(twin.run(LEFT,
                           [&] {
                               copy_one(1, "C:/", name, ATTR_ARCHIVE, "C:/");
                               return i16(files_state().item_failure.step);
                           }),
                  COPY_STEP_CREATE_REFUSED);
        twin.run(RIGHT, [] {
            dos_set_read_only(2, false);
            return i16(0);
        });
    }
}

// One side offers no extension: the connection is classic, the copy goes
// by DOS paths and its long name arrives as its alias, and no frame of the
// extended range crosses.
TEST(TwinClassic, ASideWithoutTheExtensionGetsShortNamesAndTheClassicFrames) {
    for (int classic_side : {LEFT, RIGHT}) {
        SCOPED_TRACE(classic_side == LEFT ? "left classic" : "right classic");
        TwinOptions options;
        options.classic[classic_side] = true;
        Twin twin(options);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        EXPECT_FALSE(twin.link(LEFT).extension.in_force);
        EXPECT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS))
            << "the connection stays, classic";
        EXPECT_FALSE(twin.run(LEFT, [] { return i16(names_in_force()); }));
        put_file(twin.drive(LEFT) + "/Holiday photo 2024.jpg", random_bytes(1000, 9),
                 1700000000123456789LL, 0640);
        char alias[260] = "";
        twin.run(LEFT, [&] {
            return i16(
                dos_path_from_host((twin.drive(LEFT) + "/Holiday photo 2024.jpg").c_str(), alias));
        });
        ASSERT_STRNE(alias, "");
        const std::string name = std::string(alias).substr(std::string(alias).rfind('\\') + 1);
        EXPECT_NE(name, "Holiday photo 2024.jpg");
        EXPECT_EQ(
            twin.run(LEFT, [&] { return copy_one(1, "C:\\", name, ATTR_ARCHIVE, "C:\\").outcome; }),
            0);
        EXPECT_EQ(file_size(twin.drive(RIGHT) + "/" + name), 1000);
        EXPECT_EQ(file_size(twin.drive(RIGHT) + "/Holiday photo 2024.jpg"), -1);
        for (const WireFrame& f : twin.wire()) {
            const u8 type = f.type & 0x7F;
            EXPECT_FALSE(type >= REQ_EXT_HELLO && type < MSG_REPLY) << int(type);
        }
    }
}

} // namespace
