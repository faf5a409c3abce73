// zoltlink-cli between two computers that both have real names: list shows
// them exactly, plain and as JSON; send and receive keep the name, the time
// to the nanosecond and the permission bits, both ways; a side that speaks
// only the classic protocol still sees the DOS view's aliases.
#include "support/copy_rig.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int RUN_MS = 120000;

// 200 bytes with spaces and characters of two and three bytes in UTF-8.
std::string long_name(char last) {
    std::string name = "Holiday photo 2024 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ";
    name += std::string(195 - name.size(), 'x') + last + ".jpg";
    return name;
}

void set_time_and_mode(const std::string& path, std::int64_t ns, mode_t mode) {
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000},
                               {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

struct Facts {
    std::int64_t mtime_ns = -1;
    unsigned mode = 0;
};

Facts facts_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            unsigned(st.st_mode & 07777)};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

class RealNames : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rig_start(rig)); }
    void TearDown() override { rig_stop(rig); }
    // The output of zoltlink-cli on the left with these arguments; its
    // exit code must be 0.
    std::vector<std::string> run(const std::vector<std::string>& args) {
        Process p;
        EXPECT_EQ(run_to_end(p, cli_command(rig.left, args), RUN_MS), 0) << p.err_text;
        last_err = p.err_text;
        return p.lines;
    }
    CopyRig rig;
    std::string last_err;
};

TEST_F(RealNames, ListShowsALongNameExactlyPlainAndAsJson) {
    const std::string name = long_name('a');
    const std::string quoted = "say \"hi\" \\ now.txt";
    make_directory(rig.right.drive + "/Photos");
    write_file(rig.right.drive + "/Photos/" + name, random_bytes(3000, 1));
    write_file(rig.right.drive + "/Photos/" + quoted, {'q'});
    set_time_and_mode(rig.right.drive + "/Photos/" + name, 1'600'000'000'123'456'789, 0640);

    const std::vector<std::string> plain = run({"list", "C:/Photos"});
    ASSERT_EQ(plain.size(), 2u) << joined(plain) << last_err;
    EXPECT_EQ(plain[0].rfind(name + "      2.9 KB  ", 0), 0u) << plain[0];
    EXPECT_EQ(plain[1].rfind(quoted + "      1 byte  ", 0), 0u) << plain[1];

    // A DOS path of the same directory lists the same real names.
    EXPECT_EQ(run({"list", "C:\\PHOTOS"}), plain) << last_err;

    const std::string json = joined(run({"list", "--format=json", "C:/Photos"}));
    // The time in local time, as for a DOS name.
    const std::time_t when = 1'600'000'000;
    char iso[32];
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", std::localtime(&when));
    EXPECT_NE(json.find("{\"name\": \"" + name + "\", \"size\": 3000, \"time\": \"" + iso +
                        "\", \"attributes\": \"A\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"name\": \"say \\\"hi\\\" \\\\ now.txt\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"extended\": true, \"real_name\": true}"), std::string::npos) << json;
}

TEST_F(RealNames, AClassicSideStillSeesTheAliases) {
    const std::string name = long_name('b');
    make_directory(rig.right.drive + "/Photos");
    write_file(rig.right.drive + "/Photos/" + name, random_bytes(100, 2));
    const std::vector<std::string> plain = run({"--classic", "list", "C:\\PHOTOS"});
    ASSERT_EQ(plain.size(), 1u) << joined(plain) << last_err;
    // An alias of the DOS view: eight characters at most, a tilde, the extension.
    EXPECT_EQ(plain[0].rfind("HOL~", 0), 0u) << plain[0];
    EXPECT_EQ(plain[0].find(".JPG"), 8u) << plain[0];
    EXPECT_EQ(plain[0].find("Holiday"), std::string::npos) << plain[0];
    const std::string json = joined(run({"--classic", "list", "--format=json", "C:\\PHOTOS"}));
    EXPECT_NE(json.find("\"extended\": false, \"real_name\": false}"), std::string::npos) << json;
    EXPECT_EQ(json.find("Holiday"), std::string::npos) << json;
}

TEST_F(RealNames, SendAndReceiveKeepTheNameTheNanosecondsAndTheModeBothWays) {
    const std::string sent = long_name('s');
    const std::string received = long_name('r');
    make_directory(rig.left.drive + "/out");
    make_directory(rig.left.drive + "/in box");
    make_directory(rig.right.drive + "/In box");
    make_directory(rig.right.drive + "/Photos");
    const std::vector<u8> sent_bytes = random_bytes(20000, 3);
    const std::vector<u8> received_bytes = random_bytes(1000, 4);
    write_file(rig.left.drive + "/out/" + sent, sent_bytes);
    write_file(rig.right.drive + "/Photos/" + received, received_bytes);
    set_time_and_mode(rig.left.drive + "/out/" + sent, 1'500'000'000'000'000'001, 0751);
    set_time_and_mode(rig.right.drive + "/Photos/" + received, 1'234'567'890'987'654'321, 0604);

    run({"send", rig.left.drive + "/out/" + sent, "C:/In box"});
    const std::string there = rig.right.drive + "/In box/" + sent;
    EXPECT_TRUE(read_file(there) == sent_bytes) << last_err;
    EXPECT_EQ(facts_of(there).mtime_ns, 1'500'000'000'000'000'001) << last_err;
    EXPECT_EQ(facts_of(there).mode, 0751u);

    // A directory takes the time its listing showed: no request carries it.
    const std::string album = "Album \xC3\xA9t\xC3\xA9";
    make_directory(rig.right.drive + "/Photos/" + album);
    write_file(rig.right.drive + "/Photos/" + album + "/inside.txt", {'i'});
    set_time_and_mode(rig.right.drive + "/Photos/" + album, 1'300'000'000'555'000'000, 0750);
    run({"receive", "C:/Photos/" + received, "C:/Photos/" + album, rig.left.drive + "/in box"});
    EXPECT_EQ(facts_of(rig.left.drive + "/in box/" + album).mtime_ns, 1'300'000'000'555'000'000)
        << last_err;
    const std::string here = rig.left.drive + "/in box/" + received;
    EXPECT_TRUE(read_file(here) == received_bytes) << last_err;
    EXPECT_EQ(facts_of(here).mtime_ns, 1'234'567'890'987'654'321) << last_err;
    EXPECT_EQ(facts_of(here).mode, 0604u);
}

} // namespace
