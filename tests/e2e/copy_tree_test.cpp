// A tree sent and received between two computers over the cable arrives
// whole: the same bytes, times and read-only bits, under the DOS names the
// source computer shows.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/dosfs.h"

namespace {

// Builds a varied tree on one computer, copies it with a send or a receive started on the left
// one, and compares both ends through the DOS view rather than by host names. expect_same_tree
// maps the two host directories to drives, walk flattens each into a map from DOS path to Seen,
// and the maps are then compared entry by entry. The drive mapping has to stand while walk runs,
// so it is set up and cleared within one call. The last test looks instead at how many requests it
// costs to receive a directory of 60 files.
constexpr int COPY_MS = 240000;

struct Seen {
    u8 attrib;
    u16 time, date;
    u32 size;
    // The host path behind the entry, which lets the contents be read after the drive mapping is
    // gone.
    std::string host;
};

// Every entry below a DOS directory of the view, by its DOS path below it.
void walk(const std::string& dos, const std::string& below, std::map<std::string, Seen>& out) {
    // Entries are gathered first and resolved once dos_list has returned, so the recursion never
    // runs inside a listing. walk skips nothing itself: a "." entry in a listing would make it
    // recurse without end.
    struct Context {
        std::vector<DosEntry> entries;
    } context;
    dos_list(
        dos.c_str(), 0,
        [](void* c, u16, const DosEntry& e) {
            static_cast<Context*>(c)->entries.push_back(e);
            return true;
        },
        &context);
    for (const DosEntry& e : context.entries) {
        std::string path = dos + "\\" + e.name;
        DosTarget target;
        ASSERT_EQ(dos_resolve(path.c_str(), &target), DOS_FOUND) << path;
        // below is empty or ends in a backslash: with below "A\" and the name B the key is "A\B",
        // and the recursion gets "A\B\". The drive letter stays out of the key, so that entries of
        // S: and D: can match.
        out[below + e.name] = Seen{e.attrib, e.time, e.date, e.size, target.host};
        if (e.attrib & ATTR_DIRECTORY) {
            walk(path, below + e.name + "\\", out);
        }
    }
}

// The tree under the host directory from, as it arrived under to.
void expect_same_tree(const std::string& from, const std::string& to) {
    // A failed ASSERT further down can return with drives still mapped; clearing at the start
    // keeps those out of the next comparison.
    dos_clear_drives();
    ASSERT_TRUE(dos_set_drive('S', from.c_str()));
    ASSERT_TRUE(dos_set_drive('D', to.c_str()));
    std::map<std::string, Seen> source, arrived;
    walk("S:", "", source);
    walk("D:", "", arrived);
    dos_clear_drives();
    // Equal counts, together with each source name being found below, mean that nothing extra
    // arrived.
    ASSERT_EQ(source.size(), arrived.size());
    for (const auto& [name, s] : source) {
        auto it = arrived.find(name);
        ASSERT_NE(it, arrived.end()) << name;
        const Seen& a = it->second;
        // Other attribute bits are masked out, so a difference in them does not fail the test.
        EXPECT_EQ(a.attrib & (ATTR_DIRECTORY | ATTR_READONLY),
                  s.attrib & (ATTR_DIRECTORY | ATTR_READONLY))
            << name;
        // For a directory the name and the two bits above are enough; its times are not compared.
        if (s.attrib & ATTR_DIRECTORY) {
            continue;
        }
        EXPECT_EQ(a.size, s.size) << name;
        EXPECT_EQ(a.time, s.time) << name;
        EXPECT_EQ(a.date, s.date) << name;
        EXPECT_TRUE(read_file(a.host) == read_file(s.host)) << name;
    }
}

// A tree with what a copy must carry: nesting, an empty directory, hidden,
// empty and read-only files, names the DOS view shows as aliases, and
// 1 MiB of random bytes.
void make_tree(const std::string& top) {
    // Relies on make_directory creating missing parents, as the callers do not make top
    // beforehand.
    make_directory(top + "/tree/sub/deeper");
    make_directory(top + "/tree/Empty Folder");
    write_file(top + "/tree/readme.txt", std::vector<u8>(100, 'r'));
    write_file(top + "/tree/empty.dat", {});
    write_file(top + "/tree/.hidden", std::vector<u8>(10, 'h'));
    write_file(top + "/tree/Long Report Name.docx", random_bytes(5000, 1));
    write_file(top + "/tree/big.bin", random_bytes(1 << 20, 2));
    write_file(top + "/tree/sub/deeper/leaf.txt", std::vector<u8>(33000, 'l'));
    write_file(top + "/tree/sub/locked.txt", std::vector<u8>(7, 'k'));
    // Has to follow the write: an ordinary user cannot open a read-only file for writing.
    chmod((top + "/tree/sub/locked.txt").c_str(), 0444);
    write_file(top + "/single.txt", std::vector<u8>(64, 's'));
    // Each file is dated a day and 7 seconds after the one before, beginning with 1,500,086,407.
    // DOS times count in steps of two seconds, so 7 seconds are enough to tell neighbours apart by
    // time as well as by date.
    std::int64_t when = 1'500'000'000;
    for (const char* f :
         {"/tree/readme.txt", "/tree/empty.dat", "/tree/.hidden", "/tree/Long Report Name.docx",
          "/tree/big.bin", "/tree/sub/deeper/leaf.txt", "/tree/sub/locked.txt", "/single.txt"}) {
        set_mtime(top + f, when += 86400 + 7);
    }
}

class CopyTree : public ::testing::Test {
  protected:
    CopyRig rig;
    void SetUp() override { ASSERT_TRUE(rig_start(rig)); }
    void TearDown() override { rig_stop(rig); }
};

TEST_F(CopyTree, SentTreeArrivesWhole) {
    make_tree(rig.left.drive + "/out");
    make_directory(rig.right.drive + "/INBOX");
    Process send;
    int code = run_to_end(send,
                          cli_command(rig.left, {"send", rig.left.drive + "/out/tree",
                                                 rig.left.drive + "/out/single.txt", "C:\\INBOX"}),
                          COPY_MS);
    EXPECT_EQ(code, 0) << send.err_text;
    // The two items are the arguments, tree and single.txt; the files inside tree are not counted.
    // Together they hold 1,086,757 bytes, which is 1.04 times 1,048,576 and shows as 1.0 MB;
    // counted in millions it would be 1.1. The check stops before the duration, which varies.
    EXPECT_EQ(last_line(send).rfind("Ready: 2 items, 1.0 MB in ", 0), 0u) << last_line(send);
    expect_same_tree(rig.left.drive + "/out", rig.right.drive + "/INBOX");
}

TEST_F(CopyTree, ReceivedTreeArrivesWhole) {
    make_tree(rig.right.drive + "/OUT");
    make_directory(rig.left.drive + "/in");
    Process receive;
    int code = run_to_end(receive,
                          cli_command(rig.left, {"receive", "C:\\OUT\\tree", "C:\\OUT\\single.txt",
                                                 rig.left.drive + "/in"}),
                          COPY_MS);
    EXPECT_EQ(code, 0) << receive.err_text;
    EXPECT_EQ(last_line(receive).rfind("Ready: 2 items, 1.0 MB in ", 0), 0u) << last_line(receive);
    // The source is now the right computer, so its directory comes first.
    expect_same_tree(rig.right.drive + "/OUT", rig.left.drive + "/in");
}

TEST(CopyTreePages, AReceivedDirectoryIsListedAPageAtATime) {
    CopyRig rig;
    RigOptions options;
    options.serve = {"--verbose", "serve"};
    ASSERT_TRUE(rig_start(rig, options));
    // 60 records of 17 bytes: one page of the listing.
    make_directory(rig.right.drive + "/OUT/MANY");
    for (int i = 0; i < 60; ++i) {
        write_file(rig.right.drive + "/OUT/MANY/F" + std::to_string(10 + i) + ".TXT",
                   random_bytes(100, u32(i)));
    }
    make_directory(rig.left.drive + "/in");
    Process receive;
    EXPECT_EQ(
        run_to_end(receive,
                   cli_command(rig.left, {"receive", "C:\\OUT\\MANY", rig.left.drive + "/in"}),
                   COPY_MS),
        0)
        << receive.err_text;
    for (int i = 0; i < 60; ++i) {
        std::string name = "/MANY/F" + std::to_string(10 + i) + ".TXT";
        EXPECT_EQ(read_file(rig.left.drive + "/in" + name), random_bytes(100, u32(i))) << name;
    }
    ASSERT_TRUE(rig_stop(rig));
    std::vector<std::string> served = served_requests(rig.server);
    // By names each file of 100 bytes comes whole with its REQ_XGET.
    EXPECT_EQ(std::count(served.begin(), served.end(), "XGET"), 60);
    EXPECT_EQ(std::count(served.begin(), served.end(), "READ"), 0);
    // The real names of C:\OUT\MANY are looked up by the other computer in
    // one request, no listing asked for them. Then the item looked up in
    // its directory and the one page of its entries: two extended pages.
    EXPECT_EQ(std::count(served.begin(), served.end(), "XPATH"), 1) << rig.server.err_text;
    EXPECT_EQ(std::count(served.begin(), served.end(), "LIST"), 0) << rig.server.err_text;
    EXPECT_LE(std::count(served.begin(), served.end(), "XLIST"), 2) << rig.server.err_text;
}

// A tree of small files, most of them under names the DOS view shows as
// aliases; the number of files.
int make_small_tree(const std::string& top) {
    make_directory(top + "/Small Tree/Sub Folder/deeper");
    make_directory(top + "/Small Tree/Empty Folder");
    const char* const files[] = {"/Small Tree/Holiday photo 2024.jpg", "/Small Tree/readme.txt",
                                 "/Small Tree/empty.dat", "/Small Tree/Sub Folder/Long Report.docx",
                                 "/Small Tree/Sub Folder/deeper/leaf.txt"};
    std::int64_t when = 1'500'000'000;
    u32 seed = 0;
    for (const char* f : files) {
        write_file(top + f, random_bytes(seed * 700, seed));
        set_mtime(top + f, when += 86400 + 2);
        ++seed;
    }
    return int(std::size(files));
}

int count_of(const std::vector<std::string>& names, const char* name) {
    return int(std::count(names.begin(), names.end(), name));
}

// Which side keeps names off: this side by its option, or the other by its
// settings.
struct DosNamesCase {
    const char* name;
    std::vector<std::string> option; // before the left computer's command
    bool setting_there;              // "DosNames=1" in the right computer's [Ports]
};

class DosNamesTree : public ::testing::TestWithParam<DosNamesCase> {};

// Names off on either side, the rest of the extended link kept: each new
// small file goes by its DOS path in one REQ_XPUT and arrives under the
// name the source computer's DOS view shows; sent again, each is found
// identical by the same request; received, the tree comes the classic way.
TEST_P(DosNamesTree, SmallFilesGoByDosNamesOneRequestEach) {
    const DosNamesCase& c = GetParam();
    CopyRig rig;
    RigOptions options;
    options.serve = {"--verbose", "serve"};
    options.right_serves = false;
    ASSERT_TRUE(rig_start(rig, options));
    if (c.setting_there) {
        // The rig's settings end with their [Ports] section.
        std::ofstream(rig.right.config + "/zoltlink/ZOLTLINK.INI", std::ios::app) << "DosNames=1\n";
    }
    ASSERT_TRUE(rig_serve(rig, options));
    const int files = make_small_tree(rig.left.drive + "/out");
    make_directory(rig.right.drive + "/IN");
    auto run = [&](Process& p, std::vector<std::string> args) {
        args.insert(args.begin(), c.option.begin(), c.option.end());
        return run_to_end(p, cli_command(rig.left, args), COPY_MS);
    };

    Process send;
    ASSERT_EQ(run(send, {"send", rig.left.drive + "/out/Small Tree", "C:\\IN"}), 0)
        << send.err_text;
    EXPECT_NE(send.err_text.find(", extended link with DOS names.\n"), std::string::npos)
        << send.err_text;
    expect_same_tree(rig.left.drive + "/out", rig.right.drive + "/IN");
    EXPECT_FALSE(std::filesystem::exists(rig.right.drive + "/IN/Small Tree"))
        << "the real name crossed";
    // The server's journal so far: one request for each new file.
    EXPECT_EQ(process_wait(rig.server, 2000), -1) << "the server still serves";
    EXPECT_EQ(count_of(served_requests(rig.server), "XPUT"), files) << rig.server.err_text;

    Process again;
    ASSERT_EQ(run(again, {"send", rig.left.drive + "/out/Small Tree", "C:\\IN"}), 0)
        << again.err_text;
    // The tree is the one item; not a byte of its files crosses again.
    EXPECT_EQ(last_line(again).rfind(
                  "Ready: 1 item copied, " + std::to_string(files) + " identical, 0 bytes in ", 0),
              0u)
        << last_line(again);

    // The listing is the DOS view's, over the extended link.
    Process list;
    ASSERT_EQ(run(list, {"list", "--format=json", "C:\\IN"}), 0) << list.err_text;
    ASSERT_EQ(list.lines.size(), 3u) << list.err_text;
    EXPECT_EQ(list.lines[1].rfind("  {\"name\": \"SMA~", 0), 0u) << list.lines[1];
    EXPECT_NE(list.lines[1].find("\"extended\": true, \"real_name\": false}"), std::string::npos)
        << list.lines[1];

    make_small_tree(rig.right.drive + "/OUT");
    make_directory(rig.left.drive + "/in");
    Process receive;
    ASSERT_EQ(run(receive, {"receive", "C:\\OUT", rig.left.drive + "/in"}), 0) << receive.err_text;
    expect_same_tree(rig.right.drive + "/OUT", rig.left.drive + "/in/OUT");
    ASSERT_TRUE(rig_stop(rig));
    const std::vector<std::string> served = served_requests(rig.server);
    // Each file of both sends, the second's each answered identical;
    // nothing of names.
    EXPECT_EQ(count_of(served, "XPUT"), 2 * files) << rig.server.err_text;
    EXPECT_EQ(count_of(served, "CREATE") + count_of(served, "WRITE"), 0);
    EXPECT_EQ(count_of(served, "XLIST") + count_of(served, "XNEW") + count_of(served, "XGET"), 0);
    EXPECT_EQ(count_of(served, "unknown"), 0);
}

INSTANTIATE_TEST_SUITE_P(EitherSide, DosNamesTree,
                         ::testing::Values(DosNamesCase{"OptionHere", {"--dos-names"}, false},
                                           DosNamesCase{"SettingThere", {}, true}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace

TEST_F(CopyTree, AReceivedDirectoryTakesTheTimeItsListingShowed) {
    // The protocol carries no directory time: the listing's is what there is,
    // for the directory named on the command line as for those inside it.
    make_directory(rig.right.drive + "/OUT/top/inner");
    write_file(rig.right.drive + "/OUT/top/inner/leaf.txt", std::vector<u8>(10, 'l'));
    const std::int64_t top_time = 1'400'000'000;
    const std::int64_t inner_time = 1'450'000'000;
    set_mtime(rig.right.drive + "/OUT/top/inner", inner_time);
    set_mtime(rig.right.drive + "/OUT/top", top_time);
    make_directory(rig.left.drive + "/in");
    Process receive;
    int code = run_to_end(
        receive, cli_command(rig.left, {"receive", "C:\\OUT\\top", rig.left.drive + "/in"}),
        COPY_MS);
    ASSERT_EQ(code, 0) << receive.err_text;
    EXPECT_EQ(mtime_of(rig.left.drive + "/in/top"), top_time);
    EXPECT_EQ(mtime_of(rig.left.drive + "/in/top/inner"), inner_time);
}
