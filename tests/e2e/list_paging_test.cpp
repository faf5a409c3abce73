// zoltlink-cli list against zoltlink-cli serve over the cable: a directory
// too large for one listing page arrives whole, every entry once.
#include "platform/format.h"
#include "support/cable.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string CLI = ZL_BINARY_DIR "/src/cli/zoltlink-cli";

// A settings file with drive C: at drive and the fast rates allowed;
// returns the directory to give as XDG_CONFIG_HOME.
std::string make_settings(const std::string& dir, const std::string& drive) {
    fs::create_directories(dir + "/zoltlink");
    std::ofstream(dir + "/zoltlink/ZOLTLINK.INI")
        << "[Ports]\nMaxBaud=921600\n\n[Drives]\nC=" << drive << "\n";
    return dir;
}

bool start_cli(Process& p, const std::string& config, const std::vector<std::string>& args) {
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<std::string> argv = {CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return process_start(p, argv);
}

class ListPaging : public ::testing::Test {
  protected:
    std::string base;
    Cable cable;

    void SetUp() override {
        char pattern[] = "/tmp/zl-list-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        fs::create_directories(base + "/served/BIG");
        fs::create_directories(base + "/lister");
        ASSERT_TRUE(cable_start(cable, {.timeout_s = 300}));
    }

    void TearDown() override {
        cable_stop(cable);
        fs::remove_all(base);
    }

    // Lists a directory of the served drive with the lister; its exit code.
    int list_served(const std::string& dos_path, Process& lister) {
        Process server;
        EXPECT_TRUE(start_cli(server, make_settings(base + "/a", base + "/served"),
                              {"--port", cable.a, "serve"}));
        EXPECT_TRUE(start_cli(lister, make_settings(base + "/b", base + "/lister"),
                              {"--port", cable.b, "--wait", "120", "list", dos_path}));
        int code = process_wait(lister, 240000);
        process_stop(server, 5000);
        return code;
    }
};

TEST_F(ListPaging, EveryEntryOfALargeDirectoryArrivesOnce) {
    for (int i = 0; i < 500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
        std::ofstream(base + "/served/BIG/" + name) << std::string(size_t(i), 'x');
    }
    Process lister;
    ASSERT_EQ(list_served("C:\\BIG", lister), 0) << lister.err_text;

    // Name, then the size right-aligned in ten columns, as the lists show it.
    std::map<std::string, int> seen;
    for (const std::string& line : lister.lines) {
        if (line.rfind("FILE", 0) != 0) {
            continue;
        }
        std::string name = line.substr(0, 12);
        ++seen[name];
        char size[12];
        format_size(size, u32(std::atoi(name.c_str() + 4)));
        EXPECT_EQ(line.substr(14, 10), std::string(10 - std::strlen(size), ' ') + size) << line;
    }
    ASSERT_EQ(seen.size(), 500u);
    for (const auto& [name, times] : seen) {
        EXPECT_EQ(times, 1) << name;
    }
}

TEST_F(ListPaging, AMissingDirectoryIsAnError) {
    Process lister;
    EXPECT_EQ(list_served("C:\\NOWHERE", lister), 1);
    EXPECT_NE(lister.err_text.find("C:\\NOWHERE"), std::string::npos) << lister.err_text;
}

TEST_F(ListPaging, NoOtherComputerEndsAfterTheWait) {
    Process alone;
    ASSERT_TRUE(start_cli(alone, make_settings(base + "/b", base + "/lister"),
                          {"--port", cable.b, "--wait", "2", "list", "C:\\"}));
    // As for every command: 3, no connection.
    EXPECT_EQ(process_wait(alone, 60000), 3);
    EXPECT_TRUE(alone.lines.empty());
    EXPECT_NE(alone.err_text.find("no connection"), std::string::npos) << alone.err_text;
}

} // namespace
