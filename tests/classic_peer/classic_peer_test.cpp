// This program against a classic edition of the other computer: with the
// extension offered, as by default, every frame it sends is the one it sends
// with the extension turned off, the bit in its hello apart; the classic
// peer meets no frame type it does not know, connects at the top speed
// either way round (or steps down with it), stays connected on keep-alives,
// connects again after its goodbye and copies both ways as before, on a
// clean line and on a noisy one. A classic peer whose
// hello happens to carry the bit gets the one probe, answers it error 1,
// and the link goes on classic; as leader it never probes, and our
// follower gives up waiting for it in its time.
#include "classic_peer/rig.h"

#include "files/operation.h"
#include "link/extension.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/dosfs.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

constexpr u32 CONNECT_TICKS = 2000;
constexpr u32 SETTLE_TICKS = 200;
constexpr u16 LOWER_ID = 0x4000;
constexpr u16 HIGHER_ID = 0x6000;
constexpr u8 TOP_SPEED_INDEX = 7;
constexpr u8 OUR_KIND = 1; // "Windows 3.1", what other editions know this one by
constexpr u8 PEER_KIND_WITH_BIT = 0x80 | 2;
// A follower waits this long after the speed test for the leader's probe.
constexpr u32 PROBE_WAIT_TICKS = 36;

const std::string SMALL_NAME = "Holiday photo 2024.jpg";

ClassicRigOptions options_for(bool we_lead, bool classic_forced, u8 peer_kind = 2) {
    ClassicRigOptions o;
    o.our_id = 0x5000;
    o.classic_forced = classic_forced;
    o.peer.id = we_lead ? LOWER_ID : HIGHER_ID;
    o.peer.kind = peer_kind;
    return o;
}

bool carries_hello(const classic::PeerFrame& f) {
    return (f.payload.size() == 8 || f.payload.size() == 9) && f.payload[0] == 'V' &&
           f.payload[1] == 'R' && f.payload[2] == 'K' && f.payload[3] == 0x01;
}

// Our frames, each as its type, sequence, length and CRC of its payload,
// with the extension's bit taken out of the hellos it carries.
std::vector<std::string> our_frames(const ClassicRig& rig) {
    std::vector<std::string> frames;
    for (const ClassicRigFrame& f : rig.wire()) {
        if (!f.ours) {
            continue;
        }
        std::vector<u8> payload = f.frame.payload;
        if (carries_hello(f.frame)) {
            payload[4] &= u8(~KIND_EXTENDED);
        }
        char text[64];
        std::snprintf(text, sizeof text, "type 0x%02x seq %u length %zu crc %08x", f.frame.type,
                      f.frame.seq, payload.size(),
                      classic::crc32_update(0, payload.data(), payload.size()));
        frames.push_back(text);
    }
    return frames;
}

// The kind bytes of the hellos our side sent (hello, proposal, its reply).
std::vector<u8> our_hello_kinds(const ClassicRig& rig) {
    std::vector<u8> kinds;
    for (const ClassicRigFrame& f : rig.wire()) {
        if (f.ours && carries_hello(f.frame)) {
            kinds.push_back(f.frame.payload[4]);
        }
    }
    return kinds;
}

// The frames the classic peer received whose type it does not know.
std::vector<u8> unknown_types_received(const ClassicRig& rig) {
    std::vector<u8> types;
    for (const classic::PeerFrame& f : rig.peer().received) {
        if (!classic::known_type(f.type)) {
            types.push_back(f.type);
        }
    }
    return types;
}

void expect_connected_at(const ClassicRig& rig, bool we_lead, u8 speed_index) {
    EXPECT_EQ(link_state().is_leader, we_lead ? 1 : 0);
    EXPECT_EQ(rig.peer().is_leader, we_lead ? 0 : 1);
    EXPECT_EQ(link_state().current_speed_index, speed_index);
    EXPECT_EQ(rig.peer().current_speed_index, speed_index);
    EXPECT_EQ(rig.peer().connections, 1);
    EXPECT_EQ(rig.peer().peer_hello[4] & 3, OUR_KIND) << "the peer reads our kind as ever";
    EXPECT_FALSE(link_state().extension.in_force);
}

void expect_connected_at_top(const ClassicRig& rig, bool we_lead) {
    expect_connected_at(rig, we_lead, TOP_SPEED_INDEX);
}

struct LineCase {
    const char* name;
    bool we_lead;
    u8 peer_top;  // the fastest speed index the peer offers
    u8 line_top;  // the fastest the line carries
    u8 connected; // the speed index both end at
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassicPeerConnects : public ::testing::TestWithParam<LineCase> {};

// Connected and past the first keep-alives and the peer's listing of our
// directory: the same frames as with the extension off, the hello's bit
// apart, and nothing the peer does not know. Where the line cannot carry
// the top speed, both step down to the fastest it carries.
TEST_P(ClassicPeerConnects, WithTheClassicFrames) {
    const LineCase& c = GetParam();
    std::vector<std::string> frames[2];
    for (bool forced : {false, true}) {
        ClassicRigOptions options = options_for(c.we_lead, forced);
        options.peer.max_speed_index = c.peer_top;
        options.line_top_speed = c.line_top;
        ClassicRig rig(options);
        ASSERT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
        rig.run_until([] { return false; }, SETTLE_TICKS);
        ASSERT_TRUE(rig.connected());
        expect_connected_at(rig, c.we_lead, c.connected);
        EXPECT_EQ(rig.peer().remote_list_state, 1) << "the peer listed our directory";
        EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{});
        const std::vector<u8> kinds = our_hello_kinds(rig);
        ASSERT_FALSE(kinds.empty());
        for (u8 kind : kinds) {
            EXPECT_EQ(kind, forced ? OUR_KIND : (OUR_KIND | KIND_EXTENDED));
        }
        frames[forced] = our_frames(rig);
    }
    EXPECT_EQ(frames[0], frames[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClassicPeerConnects,
    ::testing::Values(LineCase{"WeLeadAtTheTop", true, 7, 7, 7},
                      LineCase{"WeFollowAtTheTop", false, 7, 7, 7},
                      LineCase{"WeLeadAPeerOf57600", true, 3, 7, 3},
                      LineCase{"WeFollowAPeerOf57600", false, 3, 7, 3},
                      LineCase{"WeLeadDownToWhatTheLineCarries", true, 7, 4, 4},
                      LineCase{"WeFollowDownToWhatTheLineCarries", false, 7, 4, 4}),
    [](const ::testing::TestParamInfo<LineCase>& c) { return c.param.name; });

struct Role {
    const char* name;
    bool we_lead;
};

void PrintTo(const Role& r, std::ostream* os) {
    *os << r.name;
}

const Role ROLES[] = {{"WeLead", true}, {"WeFollow", false}};

std::string role_name(const ::testing::TestParamInfo<Role>& r) {
    return r.param.name;
}

class ClassicPeerIdles : public ::testing::TestWithParam<Role> {};

// The leader's keep-alives hold the connection through a long quiet spell,
// whichever side leads: each side hears from the other well within its
// bound.
TEST_P(ClassicPeerIdles, StaysConnectedOnKeepAlivesAlone) {
    constexpr u32 QUIET_TICKS = 3000;
    ClassicRig rig(options_for(GetParam().we_lead, false));
    ASSERT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
    const size_t from = rig.wire().size();
    rig.run_until([] { return false; }, QUIET_TICKS);
    EXPECT_TRUE(rig.connected());
    EXPECT_EQ(rig.events().lost, 0);
    EXPECT_EQ(rig.peer().losses, 0);
    long pings = 0;
    for (size_t i = from; i < rig.wire().size(); ++i) {
        const ClassicRigFrame& f = rig.wire()[i];
        pings += f.frame.type == MSG_PING && f.ours == GetParam().we_lead;
    }
    EXPECT_GE(pings, long(QUIET_TICKS / 40)) << "a keep-alive after each quiet spell";
    EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{});
}

// The peer says goodbye and looks again: our side ends the connection and
// makes a new one with it, classic as the first.
TEST_P(ClassicPeerIdles, ConnectsAgainAfterItsGoodbye) {
    ClassicRig rig(options_for(GetParam().we_lead, false));
    ASSERT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
    rig.run_until([] { return false; }, SETTLE_TICKS);
    EXPECT_EQ(rig.peer_run([](classic::Peer& p) {
        classic::peer_goodbye(p);
        return i16(0);
    }),
              0);
    // At once, long before the silence would end it.
    EXPECT_TRUE(rig.run_until([&] { return rig.events().lost == 1; }, 3));
    ASSERT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
    EXPECT_EQ(rig.events().connected, 2);
    EXPECT_EQ(rig.peer().connections, 2);
    EXPECT_EQ(link_state().current_speed_index, TOP_SPEED_INDEX);
    EXPECT_FALSE(link_state().extension.in_force);
    EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{});
}

INSTANTIATE_TEST_SUITE_P(Roles, ClassicPeerIdles, ::testing::ValuesIn(ROLES), role_name);

struct SourceFile {
    std::string path; // below the drive
    std::vector<u8> bytes;
    std::int64_t mtime; // even seconds, as a DOS time holds them
};

std::vector<SourceFile> our_sources() {
    return {{SMALL_NAME, random_text(700, 1), 1720949412},
            {"big.bin", random_bytes(40 * 1024, 2), 1672628646},
            {"Docs/a.txt", random_text(3000, 3), 1672531198},
            {"Docs/b.txt", {}, 1620284890},
            {"Docs/notes.txt", random_text(30000, 6), 1620284892},
            {"Docs/sub/c.txt", random_bytes(9000, 4), 1582977600}};
}

const SourceFile PEER_FILE = {"PEER.TXT", random_text(5000, 5), 1570795994};

// The files with their times, and their directories with a time of their
// own, so that listings do not depend on when they were made.
void write_sources(const std::string& drive, const std::vector<SourceFile>& files) {
    constexpr std::int64_t DIRECTORY_TIME = 1500000000;
    for (const SourceFile& f : files) {
        const std::string path = drive + "/" + f.path;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, f.bytes);
        set_mtime(path, f.mtime);
    }
    for (const SourceFile& f : files) {
        for (std::filesystem::path dir = std::filesystem::path(f.path).parent_path(); !dir.empty();
             dir = dir.parent_path()) {
            set_mtime(drive + "/" + dir.string(), DIRECTORY_TIME);
        }
    }
}

// The file bytes our side's writes carried since a frame.
size_t file_bytes_written(const ClassicRig& rig, size_t since) {
    size_t bytes = 0;
    for (size_t i = since; i < rig.wire().size(); ++i) {
        const ClassicRigFrame& f = rig.wire()[i];
        if (f.ours && (f.frame.type & 0x7F) == REQ_WRITE) {
            bytes += f.frame.payload.size() - 4;
        }
    }
    return bytes;
}

std::string dos_path_of(const std::string& host) {
    char path[260];
    EXPECT_GT(dos_path_from_host(host.c_str(), path), 0) << host;
    return path;
}

// Where a file of ours went on the peer: its name there in capitals, the
// long name as the 8.3 alias our side shows it by.
std::string peer_path_of(const ClassicRig& rig, const std::string& path) {
    std::string dos = dos_path_of(rig.our_drive() + "/" + path).substr(3);
    std::replace(dos.begin(), dos.end(), '\\', '/');
    std::transform(dos.begin(), dos.end(), dos.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return rig.peer_drive() + "/" + dos;
}

// Our side sends a long-named small file, a 40 KiB file and a directory
// tree and receives the peer's file; the peer reads our big file and lists
// our directory. Every file arrives whole with its time. Our frames.
std::vector<std::string> copy_both_ways(const ClassicRigOptions& options) {
    ClassicRig rig(options);
    const std::vector<SourceFile> sources = our_sources();
    write_sources(rig.our_drive(), sources);
    write_sources(rig.peer_drive(), {PEER_FILE});
    EXPECT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
    rig.run_until([] { return false; }, SETTLE_TICKS);

    const std::string small = dos_path_of(rig.our_drive() + "/" + SMALL_NAME);
    const std::string big = dos_path_of(rig.our_drive() + "/big.bin");
    const std::string docs = dos_path_of(rig.our_drive() + "/Docs");
    const char* paths[] = {small.c_str(), big.c_str(), docs.c_str()};
    const CopyReport sent = drop_files(paths, 3, "C:\\", REPLACE_POLICY_ALL);
    EXPECT_EQ(sent.outcome, 0);
    EXPECT_EQ(sent.copied, 3);
    for (const SourceFile& f : sources) {
        const std::string there = peer_path_of(rig, f.path);
        EXPECT_EQ(read_file(there), f.bytes) << f.path << " as " << there;
        EXPECT_EQ(mtime_of(there), f.mtime) << f.path;
    }
    EXPECT_NE(peer_path_of(rig, SMALL_NAME).find('~'), std::string::npos)
        << "the long name goes as its alias";

    // Sent again, every file is found the same by its CRC there and left;
    // after a change near its end, the big file is written again from the
    // chunk that differs.
    size_t from = rig.wire().size();
    const CopyReport again = drop_files(paths, 3, "C:\\", REPLACE_POLICY_ALL);
    EXPECT_EQ(again.outcome, 0);
    EXPECT_EQ(again.identical, sources.size());
    EXPECT_EQ(file_bytes_written(rig, from), 0u);
    std::vector<u8> changed = sources[1].bytes;
    changed[changed.size() - 100] ^= 0xFF;
    write_file(rig.our_drive() + "/big.bin", changed);
    set_mtime(rig.our_drive() + "/big.bin", sources[1].mtime);
    from = rig.wire().size();
    const char* big_alone[] = {big.c_str()};
    EXPECT_EQ(drop_files(big_alone, 1, "C:\\", REPLACE_POLICY_ALL).outcome, 0);
    EXPECT_EQ(read_file(peer_path_of(rig, "big.bin")), changed);
    EXPECT_EQ(file_bytes_written(rig, from), changed.size() - COMPARE_CHUNK);

    const char* names[] = {PEER_FILE.path.c_str()};
    const u8 attribs[] = {ATTR_ARCHIVE};
    const CopyReport received =
        copy_names(0, "C:\\", names, attribs, nullptr, 1, "C:\\", REPLACE_POLICY_ALL);
    EXPECT_EQ(received.outcome, 0);
    EXPECT_EQ(read_file(rig.our_drive() + "/" + PEER_FILE.path), PEER_FILE.bytes);
    EXPECT_EQ(mtime_of(rig.our_drive() + "/" + PEER_FILE.path), PEER_FILE.mtime);

    std::vector<u8> fetched;
    EXPECT_EQ(rig.peer_run(
                  [&](classic::Peer& p) { return classic::peer_fetch(p, big.c_str(), fetched); }),
              0);
    EXPECT_EQ(fetched, changed);
    std::vector<classic::PeerEntry> listed;
    EXPECT_GE(rig.peer_run([&](classic::Peer& p) { return classic::peer_list(p, "C:\\", listed); }),
              0);
    std::vector<std::string> listed_names;
    for (const classic::PeerEntry& e : listed) {
        listed_names.push_back(e.name);
    }
    EXPECT_NE(std::find(listed_names.begin(), listed_names.end(), PEER_FILE.path),
              listed_names.end())
        << "the file it sent us is in our listing";

    rig.run_until([] { return false; }, SETTLE_TICKS);
    EXPECT_TRUE(rig.connected());
    EXPECT_EQ(rig.peer().losses, 0);
    EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{});
    const long garbled =
        std::count_if(rig.wire().begin(), rig.wire().end(),
                      [](const ClassicRigFrame& f) { return f.frame.type == MSG_GARBLED; });
    EXPECT_GT(std::count_if(rig.wire().begin(), rig.wire().end(),
                            [](const ClassicRigFrame& f) {
                                return f.ours && (f.frame.type & classic::FRAME_COMPRESSED);
                            }),
              0)
        << "the peer decoded our compressed frames";
    if (options.noise > 0) {
        EXPECT_GT(garbled, 0) << "the line spoilt frames";
    } else {
        EXPECT_EQ(garbled, 0);
    }
    return our_frames(rig);
}

struct CopyCase {
    const char* name;
    bool we_lead;
    double noise; // the chance that a byte is spoilt on the line
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassicPeerCopies : public ::testing::TestWithParam<CopyCase> {};

// On a clean line and on one that spoils about a byte in 33,000: the
// garble notices, the requests sent again and the blocks that follow the
// line's failures are the same with the extension offered as without it.
TEST_P(ClassicPeerCopies, BothWaysWithTheClassicFrames) {
    std::vector<std::string> frames[2];
    for (bool forced : {false, true}) {
        ClassicRigOptions options = options_for(GetParam().we_lead, forced);
        options.noise = GetParam().noise;
        frames[forced] = copy_both_ways(options);
    }
    EXPECT_GT(std::count_if(frames[0].begin(), frames[0].end(),
                            [](const std::string& f) { return f.find("type 0x0d") == 0; }),
              10)
        << "the files went in blocks";
    EXPECT_EQ(frames[0], frames[1]);
}

INSTANTIATE_TEST_SUITE_P(Lines, ClassicPeerCopies,
                         ::testing::Values(CopyCase{"WeLead", true, 0},
                                           CopyCase{"WeFollow", false, 0},
                                           CopyCase{"WeLeadOnANoisyLine", true, 3e-5},
                                           CopyCase{"WeFollowOnANoisyLine", false, 3e-5}),
                         [](const ::testing::TestParamInfo<CopyCase>& c) { return c.param.name; });

// The tick at which the peer's speed test ended: its first ping after its
// last speed proposal.
u32 test_end_tick(const ClassicRig& rig) {
    u32 at = 0;
    bool proposed = false;
    for (const ClassicRigFrame& f : rig.wire()) {
        if (!f.ours && f.frame.type == MSG_SPEED) {
            proposed = true;
        } else if (!f.ours && f.frame.type == MSG_PING && proposed) {
            at = f.tick;
            proposed = false;
        }
    }
    return at;
}

struct ProbeLess {
    const char* name;
    u8 peer_kind;
    bool peer_lists; // the peer's first request comes in place of the probe
    u32 most_ticks;  // from the test's end to our side's connection
};

void PrintTo(const ProbeLess& c, std::ostream* os) {
    *os << c.name;
}

class ClassicPeerLeads : public ::testing::TestWithParam<ProbeLess> {};

// A classic leader never probes: our follower waits for the probe only when
// the leader's hello carries the bit, then no longer than its bound or
// until the leader's first request; the connection serves both ways.
TEST_P(ClassicPeerLeads, OurFollowerGoesOnWithoutTheProbe) {
    ClassicRigOptions options = options_for(false, false, GetParam().peer_kind);
    options.peer.lists_on_connect = GetParam().peer_lists;
    ClassicRig rig(options);
    write_sources(rig.peer_drive(), {PEER_FILE});
    ASSERT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
    const u32 waited = rig.events().connected_tick - test_end_tick(rig);
    EXPECT_LE(waited, GetParam().most_ticks);
    EXPECT_FALSE(link_state().extension.in_force);
    expect_connected_at_top(rig, false);

    const char* names[] = {PEER_FILE.path.c_str()};
    const u8 attribs[] = {ATTR_ARCHIVE};
    EXPECT_EQ(copy_names(0, "C:\\", names, attribs, nullptr, 1, "C:\\", REPLACE_POLICY_ALL).outcome,
              0);
    EXPECT_EQ(read_file(rig.our_drive() + "/" + PEER_FILE.path), PEER_FILE.bytes);
    rig.run_until([] { return false; }, SETTLE_TICKS);
    EXPECT_TRUE(rig.connected());
    EXPECT_EQ(rig.events().connected, 1);
    EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{});
}

INSTANTIATE_TEST_SUITE_P(Leaders, ClassicPeerLeads,
                         ::testing::Values(ProbeLess{"WithoutTheBitAtOnce", 2, false, 1},
                                           ProbeLess{"WithTheBitTheWaitEnds", PEER_KIND_WITH_BIT,
                                                     false, PROBE_WAIT_TICKS + 1},
                                           ProbeLess{"WithTheBitItsRequestEndsTheWait",
                                                     PEER_KIND_WITH_BIT, true, 2}),
                         [](const ::testing::TestParamInfo<ProbeLess>& p) { return p.param.name; });

// A classic follower whose hello carries the bit: our leader probes once,
// the peer answers error 1 as to any request it does not know, and the link
// stays up and classic: a small file goes in the classic requests.
TEST(ClassicPeerFollows, AnswersTheProbeWithError1AndTheLinkStaysClassic) {
    ClassicRig rig(options_for(true, false, PEER_KIND_WITH_BIT));
    const std::vector<SourceFile> sources = our_sources();
    write_sources(rig.our_drive(), sources);
    ASSERT_TRUE(rig.run_until([&] { return rig.connected(); }, CONNECT_TICKS));
    rig.run_until([] { return false; }, SETTLE_TICKS);
    expect_connected_at_top(rig, true);
    EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{REQ_EXT_HELLO});
    int error_1_answers = 0;
    for (const ClassicRigFrame& f : rig.wire()) {
        error_1_answers += !f.ours && f.frame.type == MSG_ERROR && f.frame.payload.size() == 1 &&
                           f.frame.payload[0] == ERR_FAILED;
    }
    EXPECT_EQ(error_1_answers, 1);

    const std::string small = dos_path_of(rig.our_drive() + "/" + SMALL_NAME);
    const char* paths[] = {small.c_str()};
    EXPECT_EQ(drop_files(paths, 1, "C:\\", REPLACE_POLICY_ALL).outcome, 0);
    EXPECT_EQ(read_file(peer_path_of(rig, SMALL_NAME)), sources[0].bytes);
    EXPECT_EQ(mtime_of(peer_path_of(rig, SMALL_NAME)), sources[0].mtime);
    EXPECT_EQ(unknown_types_received(rig), std::vector<u8>{REQ_EXT_HELLO})
        << "nothing extended after the probe";
    EXPECT_TRUE(rig.connected());
    EXPECT_EQ(rig.peer().losses, 0);
}

// The peer's own codec holds to the protocol's examples.
TEST(ClassicPeerCodec, KeepsTheProtocolsExamples) {
    const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(classic::crc32_update(0, digits, sizeof digits), 0xCBF43926u);
    EXPECT_EQ(classic::crc32_update(classic::crc32_update(0, digits, 4), digits + 4, 5),
              0xCBF43926u);
    u8 out[classic::MAX_PAYLOAD];
    const u8 run[] = {0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00};
    ASSERT_EQ(classic::decompress_block(run, sizeof run, out, sizeof out), 64);
    EXPECT_EQ(std::count(out, out + 64, 0x41), 64);
    const u8 letters[] = {0x8F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x08, 0x00, 0x45, 0x00};
    ASSERT_EQ(classic::decompress_block(letters, sizeof letters, out, sizeof out), 96);
    for (int i = 0; i < 96; ++i) {
        EXPECT_EQ(out[i], 'a' + i % 8);
    }
    const u8 reaches_back[] = {0x10, 'a', 0x02, 0x00};
    EXPECT_EQ(classic::decompress_block(reaches_back, sizeof reaches_back, out, sizeof out), 0);
    EXPECT_EQ(classic::decompress_block(run, sizeof run, out, 63), 0);
}

} // namespace
