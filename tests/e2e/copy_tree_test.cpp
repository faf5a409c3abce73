// A tree sent and received between two computers over the cable arrives
// whole: the same bytes, times and read-only bits, under the DOS names the
// source computer shows.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/dosfs.h"

namespace {

constexpr int COPY_MS = 240000;

struct Seen {
    u8 attrib;
    u16 time, date;
    u32 size;
    std::string host;
};

// Every entry below a DOS directory of the view, by its DOS path below it.
void walk(const std::string& dos, const std::string& below, std::map<std::string, Seen>& out) {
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
        out[below + e.name] = Seen{e.attrib, e.time, e.date, e.size, target.host};
        if (e.attrib & ATTR_DIRECTORY) {
            walk(path, below + e.name + "\\", out);
        }
    }
}

// The tree under the host directory from, as it arrived under to.
void expect_same_tree(const std::string& from, const std::string& to) {
    dos_clear_drives();
    ASSERT_TRUE(dos_set_drive('S', from.c_str()));
    ASSERT_TRUE(dos_set_drive('D', to.c_str()));
    std::map<std::string, Seen> source, arrived;
    walk("S:", "", source);
    walk("D:", "", arrived);
    dos_clear_drives();
    ASSERT_EQ(source.size(), arrived.size());
    for (const auto& [name, s] : source) {
        auto it = arrived.find(name);
        ASSERT_NE(it, arrived.end()) << name;
        const Seen& a = it->second;
        EXPECT_EQ(a.attrib & (ATTR_DIRECTORY | ATTR_READONLY),
                  s.attrib & (ATTR_DIRECTORY | ATTR_READONLY))
            << name;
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
    make_directory(top + "/tree/sub/deeper");
    make_directory(top + "/tree/Empty Folder");
    write_file(top + "/tree/readme.txt", std::vector<u8>(100, 'r'));
    write_file(top + "/tree/empty.dat", {});
    write_file(top + "/tree/.hidden", std::vector<u8>(10, 'h'));
    write_file(top + "/tree/Long Report Name.docx", random_bytes(5000, 1));
    write_file(top + "/tree/big.bin", random_bytes(1 << 20, 2));
    write_file(top + "/tree/sub/deeper/leaf.txt", std::vector<u8>(33000, 'l'));
    write_file(top + "/tree/sub/locked.txt", std::vector<u8>(7, 'k'));
    chmod((top + "/tree/sub/locked.txt").c_str(), 0444);
    write_file(top + "/single.txt", std::vector<u8>(64, 's'));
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
