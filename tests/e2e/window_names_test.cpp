// The window against a second computer with real names: pane 1 starts at
// the other computer's drive list, pane 0 stays in its directory by its
// extended path, and a copy from either pane keeps the real name, the time
// to the nanosecond and the permission bits.
#include "window_rig.h"

#include "files/names.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "platform/ini.h"
#include "shell/shell.h"
#include "shell/startup_qt.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// 200 bytes with spaces and characters of two and three bytes in UTF-8.
std::string long_name(char last) {
    std::string name = "Holiday photo 2024 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ";
    return name + std::string(195 - name.size(), 'x') + last + ".jpg";
}

void set_time_and_mode(const std::string& path, std::int64_t ns, mode_t mode) {
    const timespec t{ns / 1000000000, ns % 1000000000};
    const timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::int64_t mtime_ns_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0
               ? std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
               : -1;
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// The index of name in the pane's list, or -1.
int index_of(int pane, const std::string& name) {
    const Pane& p = panes_state().panes[pane];
    for (int i = 0; i < p.count; ++i) {
        if (name == p.entries[i].name) {
            return i;
        }
    }
    return -1;
}

TEST_F(Window, WithRealNamesCopiesFromEitherPaneKeepTheNameTheNanosecondsAndTheMode) {
    const std::string received = long_name('r');
    const std::string sent = long_name('s');
    write_file(there + "/" + received, 5000, 'r');
    // A directory takes the time its listing showed: no request carries it.
    const std::string album = "Album \xC3\xA9t\xC3\xA9 2024";
    std::filesystem::create_directories(there + "/" + album);
    write_file(there + "/" + album + "/inside.txt", 100, 'i');
    write_file(here + "/" + sent, 7000, 's');
    set_time_and_mode(there + "/" + received, 1'234'567'890'987'654'321, 0604);
    set_time_and_mode(here + "/" + sent, 1'500'000'000'000'000'001, 0751);
    set_time_and_mode(there + "/" + album, 1'300'000'000'555'000'000, 0750);
    ASSERT_TRUE(start_other("serve"));
    ASSERT_TRUE(start_program());
    std::string drive_list, pane0_path, pane1_listing;
    i16 received_outcome = -1, sent_outcome = -1;
    const bool finished = run_until(
        [&] {
            if (!link_state().connected || shell_state().remote_list_state != 1) {
                return false;
            }
            drive_list = names(1);
            pane0_path = panes_state().panes[0].path;
            // The other computer's drive C: is its directory "there".
            open_entry_name(1, "C:");
            pane1_listing = names(1);
            const int from_there = index_of(1, received);
            const int album_there = index_of(1, album);
            if (from_there >= 0 && album_there >= 0) {
                const u16 indexes[2] = {u16(album_there), u16(from_there)};
                received_outcome = copy_indexes(1, indexes, 2);
            }
            const int from_here = index_of(0, sent);
            if (from_here >= 0) {
                const u16 index = u16(from_here);
                sent_outcome = copy_indexes(0, &index, 1);
            }
            return true;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_line().text;
    EXPECT_TRUE(names_in_force());
    EXPECT_EQ(drive_list, "C: ");
    char named_here[NAMED_PATH_SIZE];
    ASSERT_TRUE(named_path_from_dos(dos_path(here).c_str(), named_here, sizeof named_here));
    EXPECT_EQ(pane0_path, named_here);
    EXPECT_EQ(std::string(panes_state().panes[1].path), "C:/");
    EXPECT_NE(pane1_listing.find(received + " "), std::string::npos) << pane1_listing;

    EXPECT_EQ(received_outcome, 0) << status_line().text;
    EXPECT_EQ(contents(here + "/" + received), contents(there + "/" + received));
    EXPECT_EQ(mtime_ns_of(here + "/" + received), 1'234'567'890'987'654'321);
    EXPECT_EQ(mode_of(here + "/" + received), 0604u);
    EXPECT_EQ(contents(here + "/" + album + "/inside.txt"),
              contents(there + "/" + album + "/inside.txt"));
    EXPECT_EQ(mtime_ns_of(here + "/" + album), 1'300'000'000'555'000'000);

    EXPECT_EQ(sent_outcome, 0) << status_line().text;
    EXPECT_EQ(contents(there + "/" + sent), contents(here + "/" + sent));
    EXPECT_EQ(mtime_ns_of(there + "/" + sent), 1'500'000'000'000'000'001);
    EXPECT_EQ(mode_of(there + "/" + sent), 0751u);
}

// "DosNames=1" in the window's own settings: the extended link stays, its
// names do not, so the panes show the DOS view (an alias for a long name)
// on both computers and a small file goes by its DOS path in one REQ_XPUT.
TEST_F(Window, TheDosNamesSettingKeepsTheLinkAndSendsByTheDosView) {
    const std::string long_one = "Holiday photo 2024.jpg";
    write_file(here + "/" + long_one, 2000, 'h');
    const std::string ini = top + "/config-here/zoltlink/ZOLTLINK.INI";
    ASSERT_EQ(ini_write(ini.c_str(), "Ports", "DosNames", "1"), 0);
    ASSERT_TRUE(start_other("--verbose serve"));
    ASSERT_TRUE(start_program());
    std::string connected_text, opened_listing, alias;
    bool extended = false, named = true;
    i16 outcome = -1;
    const bool finished = run_until(
        [&] {
            if (!connected_and_listed(connected_text)) {
                return false;
            }
            extended = link_state().extension.in_force;
            named = names_in_force();
            // Pane 1 opens where the other computer runs, as over the classic link.
            opened_listing = std::string(panes_state().panes[1].path) + " " + names(1);
            const Pane& pane = panes_state().panes[0];
            for (int i = 0; i < pane.count; ++i) {
                const std::string name = pane.entries[i].name;
                if (name.rfind("HOL~", 0) == 0) {
                    alias = name;
                    const u16 index = u16(i);
                    outcome = copy_indexes(0, &index, 1);
                }
            }
            return true;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_line().text;
    EXPECT_TRUE(extended);
    EXPECT_FALSE(named);
    EXPECT_EQ(connected_text.rfind("Connected to Linux at ", 0), 0u) << connected_text;
    EXPECT_NE(connected_text.find(", extended link with DOS names."), std::string::npos)
        << connected_text;
    EXPECT_EQ(opened_listing, "C:\\ .. sub back.bin other.txt ");
    ASSERT_EQ(alias.size(), 12u) << alias;
    EXPECT_EQ(alias.substr(8), ".JPG");
    EXPECT_EQ(outcome, 0) << status_line().text;
    EXPECT_EQ(contents(there + "/" + alias), contents(here + "/" + long_one));
    EXPECT_FALSE(std::filesystem::exists(there + "/" + long_one));
    process_stop(other, 10000);
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = other.err_text.find(text); at != std::string::npos;
             at = other.err_text.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    // The one extended request of the copy; nothing of names.
    EXPECT_EQ(count("served XPUT"), 1u) << other.err_text;
    EXPECT_EQ(count("served X"), 1u) << other.err_text;
    EXPECT_EQ(count("served CREATE"), 0u) << other.err_text;
}

} // namespace
