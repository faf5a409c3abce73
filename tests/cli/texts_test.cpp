// What zoltlink-cli writes for people and programs: the reasons for failed
// items, the remote paths it refuses, JSON strings and the time left.
#include "cli/copy_commands.h"
#include "cli/front.h"
#include "cli/list_command.h"
#include "cli/paths.h"
#include "cli/reasons.h"
#include "files/copy.h"
#include "files/service.h"
#include "files/words.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/hooks.h"
#include "support/as_user.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// For the other computer the step alone picks the words, with no system reason added, and some
// steps share a text: opening and reading both say "could not read it". The rows spell out the
// whole line, path included, so any change of wording has to be made here as well.
TEST(FailureLine, TheOtherComputersStepsSayWhatFailedThere) {
    const struct {
        u8 step;
        const char* line;
    } cases[] = {
        {COPY_STEP_OPEN, "C:\\DOCS\\A.TXT: the other computer could not read it"},
        {COPY_STEP_READ, "C:\\DOCS\\A.TXT: the other computer could not read it"},
        {COPY_STEP_COMPARE, "C:\\DOCS\\A.TXT: the other computer could not read it to compare it"},
        {COPY_STEP_CREATE, "C:\\DOCS\\A.TXT: the other computer could not write it"},
        {COPY_STEP_WRITE, "C:\\DOCS\\A.TXT: the other computer could not write it"},
        {COPY_STEP_CREATE_NO_DIRECTORY, "C:\\DOCS\\A.TXT: the other computer could not write "
                                        "it: its directory is not there"},
        {COPY_STEP_CREATE_REFUSED, "C:\\DOCS\\A.TXT: the other computer could not write it: it "
                                   "refused to write in this directory (a read-only drive, or a "
                                   "directory it may not change)"},
        {COPY_STEP_MAKE_DIRECTORY, "C:\\DOCS\\A.TXT: the other computer could not make this "
                                   "directory"},
        {COPY_STEP_LIST, "C:\\DOCS\\A.TXT: the other computer cannot open this directory"},
        {COPY_STEP_REPLY, "C:\\DOCS\\A.TXT: the other computer gave a reply that does not answer "
                          "the request"},
        {COPY_STEP_NAME, "C:\\DOCS\\A.TXT: this name would lead out of its directory"},
        {COPY_STEP_PATH_LENGTH, "C:\\DOCS\\A.TXT: the path would be longer than 259 characters"},
        {COPY_STEP_DIRECTORY_SIZE,
         "C:\\DOCS\\A.TXT: the directory holds more entries than a listing can reach"},
        {COPY_STEP_CHANGED, "C:\\DOCS\\A.TXT: it changed while it was copied"},
        {COPY_STEP_MISMATCH,
         "C:\\DOCS\\A.TXT: it did not match its source after it was copied, twice"},
        {COPY_STEP_COMPLETE, "C:\\DOCS\\A.TXT: the other computer could not give it the time "
                             "and attributes of its source"},
    };
    for (const auto& c : cases) {
        // The second argument tells whose path it is: 1 for the other computer, and 0 in the tests
        // below for this one.
        EXPECT_EQ(failure_line(c.step, 1, "C:\\DOCS\\A.TXT"), c.line);
    }
    // The other computer's names are CP437: 0x84 is a-umlaut.
    EXPECT_EQ(failure_line(COPY_STEP_OPEN, 1, "C:\\\x84RGER.TXT"),
              "C:\\\xC3\xA4RGER.TXT: the other computer could not read it");
}

// Gives the tests a temporary directory as drive C:, with host() for the path of a file in this
// system's form. The permission test names this class in a string, so a rename has to change both.
class LocalFailure : public TempDrive {};

// failure_line gets the step, the side and the path but no error code, so the reason has to be
// found by looking at the path again at the time of the call. The files made here must therefore
// still be in the state that causes each failure when the loop runs.
TEST_F(LocalFailure, ThisComputersStepsSayWhyInTheSystemsWords) {
    make_dir("IN");
    make_file("F.TXT", "x");
    // A sparse file past what a DOS size can hold.
    make_file("BIG.BIN");
    // 1 << 32 is 4294967296, one more than the largest size 32 bits can hold. The shift is done in
    // off_t because an int is too narrow for it. truncate lengthens the file without writing the
    // bytes, so the test needs no 4 GiB of disk.
    ASSERT_EQ(truncate(host("BIG.BIN").c_str(), off_t(1) << 32), 0);
    // The lines are strings built at run time because host() depends on the temporary directory.
    // GONE.TXT is missing but is still named by its host path, while WHERE.TXT, whose directory NO
    // is missing too, keeps its DOS path.
    const struct {
        u8 step;
        const char* path;
        std::string line;
    } cases[] = {
        {COPY_STEP_OPEN, "C:\\GONE.TXT",
         host("GONE.TXT") + ": this computer could not read it: No such file or directory"},
        {COPY_STEP_OPEN, "C:\\BIG.BIN",
         host("BIG.BIN") +
             ": this computer could not read it: it is 4 GiB or larger, more than a DOS file "
             "can hold"},
        {COPY_STEP_OPEN, "C:\\IN",
         host("IN") + ": this computer could not read it: Is a directory"},
        {COPY_STEP_CREATE, "C:\\IN",
         host("IN") + ": this computer could not write it: a directory of this name is in the way"},
        {COPY_STEP_MAKE_DIRECTORY, "C:\\F.TXT",
         host("F.TXT") +
             ": this computer could not make this directory: a file of this name is in the way"},
        {COPY_STEP_LIST, "C:\\F.TXT",
         host("F.TXT") + ": this computer cannot open this directory: Not a directory"},
        {COPY_STEP_CREATE, "C:\\NO\\WHERE.TXT",
         "C:\\NO\\WHERE.TXT: this computer could not write it: No such file or directory"},
        // Trying again finds nothing wrong: only what failed is said.
        {COPY_STEP_READ, "C:\\F.TXT", host("F.TXT") + ": this computer could not read it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_line(c.step, 0, c.path), c.line);
    }
}

// Root may read and write anything, so the refusals an ordinary user meets
// are checked by running this test again as nobody.
TEST_F(LocalFailure, APermissionDeniedIsSaidAsTheSystemSaysIt) {
    // Root takes this branch and runs the test once more in a process without root's rights. There
    // geteuid() is not 0, so the copy goes on to the checks below and does not start another.
    if (geteuid() == 0) {
        // The text must be this test's own fixture and name, and has to follow when either is
        // renamed.
        int status = rerun_as_nobody("LocalFailure.APermissionDeniedIsSaidAsTheSystemSaysIt");
        // Without setpriv nothing has been checked, so the test is reported as skipped and not as
        // passed.
        if (status == AS_USER_NO_SETPRIV) {
            GTEST_SKIP() << "setpriv is missing: cannot run as an ordinary user";
        }
        EXPECT_EQ(status, 0) << "the test failed as user nobody";
        // Root must not go on: the modes set below would not stop it, and the expected refusals
        // would not come.
        return;
    }
    make_file("SECRET.TXT", "s");
    make_dir("LOCKED");
    make_dir("SHUT");
    ASSERT_EQ(chmod(host("SECRET.TXT").c_str(), 0), 0);
    // Mode 0500 lets the owner list and enter the directory but create nothing in it. That makes
    // NEW.TXT and SUB fail for the directory's sake, though neither exists.
    ASSERT_EQ(chmod(host("LOCKED").c_str(), 0500), 0);
    // With mode 0 even the owner cannot list the directory, which is what the COPY_STEP_LIST row
    // needs.
    ASSERT_EQ(chmod(host("SHUT").c_str(), 0), 0);
    const struct {
        u8 step;
        const char* path;
        std::string line;
    } cases[] = {
        {COPY_STEP_OPEN, "C:\\SECRET.TXT",
         host("SECRET.TXT") + ": this computer could not read it: Permission denied"},
        {COPY_STEP_CREATE, "C:\\SECRET.TXT",
         host("SECRET.TXT") + ": this computer could not write it: Permission denied"},
        {COPY_STEP_CREATE, "C:\\LOCKED\\NEW.TXT",
         host("LOCKED/NEW.TXT") + ": this computer could not write it: Permission denied"},
        {COPY_STEP_MAKE_DIRECTORY, "C:\\LOCKED\\SUB",
         host("LOCKED/SUB") + ": this computer could not make this directory: Permission denied"},
        {COPY_STEP_LIST, "C:\\SHUT",
         host("SHUT") + ": this computer cannot open this directory: Permission denied"},
    };
    // The loop uses EXPECT and not ASSERT, so a wrong row does not keep the test from reaching the
    // lines that give the modes back.
    for (const auto& c : cases) {
        EXPECT_EQ(failure_line(c.step, 0, c.path), c.line);
    }
    // What the fixture removes again.
    chmod(host("LOCKED").c_str(), 0700);
    // Needed before the fixture clears up: an ordinary user cannot look into a directory of mode
    // 0, nor remove entries from one without write permission.
    chmod(host("SHUT").c_str(), 0700);
}

// What the user types is UTF-8 and what goes into out.dos is CP437, so C3 A4 becomes 0x84. The
// suggested form swaps the slashes: "/tmp/x" gets a drive in front and becomes C:\tmp\x, while
// "GAMES/DOOM" stays relative.
TEST(RemotePath, APathInThisComputersFormIsRefusedWithTheDosForm) {
    const struct {
        const char* typed;
        bool taken;
        const char* oem_or_error;
    } cases[] = {
        {"C:\\GAMES", true, "C:\\GAMES"},
        {"", true, ""},
        {"C:\\\xC3\xA4RGER", true, "C:\\\x84RGER"},
        {"/tmp/x", false,
         "'/tmp/x' is written as a path of this computer; the other computer's paths are DOS "
         "paths, such as C:\\tmp\\x"},
        {"GAMES/DOOM", false,
         "'GAMES/DOOM' is written as a path of this computer; the other computer's paths are "
         "DOS paths, such as GAMES\\DOOM"},
        {"C:\\\xE2\x82\xAC", false, "'C:\\\xE2\x82\xAC' cannot be written as a DOS path"},
    };
    for (const auto& c : cases) {
        // Starts from zeros in each pass, so nothing of the row before can be taken for this one's
        // result.
        RemotePath out{};
        std::string error;
        EXPECT_EQ(remote_path(c.typed, out, error), c.taken) << c.typed;
        // One column serves both cases: the DOS path of a row that is taken, or else the whole
        // message. The std::string around out.dos makes the comparison one of text.
        EXPECT_EQ(c.taken ? std::string(out.dos) : error, c.oem_or_error);
    }
}

// After a drive, slashes write an extended path, whose names may hold
// anything but "/", NUL and control bytes; it is a DOS path too where
// CP437 writes it.
TEST(RemotePath, ADrivesPathTakesBothFormsWhereItHasThem) {
    // 200 bytes with spaces and a character CP437 lacks.
    const std::string long_name = "Holiday photo 2024 \xE2\x82\xAC " + std::string(177, 'x');
    // The drive letter is made a capital and a slash at the end is dropped, except in "C:/", where
    // it is the root. A name of 200 bytes is taken and one of 256 is not; a lone C3 is refused as
    // unfinished UTF-8. The literal with \x01 is split because the "b" after it would otherwise be
    // read as a hex digit.
    const struct {
        std::string typed;
        bool taken;
        std::string named; // or the error
        std::string dos;   // empty: none
    } cases[] = {
        {"C:/GAMES/DOOM", true, "C:/GAMES/DOOM", "C:\\GAMES\\DOOM"},
        {"c:/Docs/", true, "C:/Docs", "C:\\Docs"},
        {"C:/", true, "C:/", "C:\\"},
        {"C:\\dir/a b", true, "C:/dir/a b", "C:\\dir\\a b"},
        // A backslash after the drive's is a name's own.
        {"C:/a\\b", true, "C:/a\\b", ""},
        {"C:/" + long_name, true, "C:/" + long_name, ""},
        {"C:/\xC3\xA9t\xC3\xA9", true, "C:/\xC3\xA9t\xC3\xA9", "C:\\\x82t\x82"},
        {"C:/a/../b", false, "", ""},
        {"C:/a\x01"
         "b",
         false, "", ""},
        {"C:/" + std::string(256, 'n'), false, "", ""},
        {"C:/\xC3", false, "", ""},
    };
    for (const auto& c : cases) {
        RemotePath out{};
        std::string error;
        // An ASSERT, because the checks below read out or error according to whether the path was
        // taken.
        ASSERT_EQ(remote_path(c.typed.c_str(), out, error), c.taken) << c.typed;
        if (!c.taken) {
            // The refused rows leave their text columns empty, so just the part common to these
            // messages is looked for.
            EXPECT_NE(error.find("is no path of the other computer"), std::string::npos) << error;
            continue;
        }
        EXPECT_TRUE(out.has_named) << c.typed;
        EXPECT_EQ(out.named, c.named);
        // An empty dos column means that the path has no DOS form. The euro sign is such a case:
        // with slashes the path is still taken by its real name, while "C:\" with the same sign is
        // refused in the test above.
        EXPECT_EQ(out.has_dos, !c.dos.empty()) << c.typed;
        if (out.has_dos) {
            EXPECT_EQ(out.dos, c.dos);
        }
    }
}

TEST_F(LocalFailure, ALocalPathIsMissingNotADirectoryOrOnNoDrive) {
    make_dir("IN");
    make_file("F.TXT");
    // The order of the rows matters. "/proc" is the first path on no drive and gets Z:, the next
    // two lie in /proc and share it, and /etc then gets Y:. Moving or adding such a row changes
    // the letters of those after it.
    const struct {
        std::string typed;
        bool directory;
        std::string dos_or_error;
    } cases[] = {
        {host("IN"), true, "C:\\IN"},
        {host("F.TXT"), false, "C:\\F.TXT"},
        {host("MISSING"), true, host("MISSING") + ": No such file or directory"},
        {host("F.TXT"), true, host("F.TXT") + ": Not a directory"},
        // On no drive: the directory it is in, or the one to receive into,
        // becomes a drive of this computer's own, the last free letter.
        {"/proc", true, "Z:\\"},
        {"/proc/version", false, "Z:\\version"},
        {"/proc/sys", false, "Z:\\sys"},
        {"/etc/hostname", false, "Y:\\hostname"},
    };
    for (const auto& c : cases) {
        char out[PATH_SIZE] = "";
        std::string error;
        const bool taken = local_path(c.typed.c_str(), c.directory, out, error);
        EXPECT_EQ(taken ? std::string(out) : error, c.dos_or_error) << c.typed;
    }
    // The other computer is neither shown those drives nor served from them.
    u8 payload[PAYLOAD_BUFFER_SIZE] = {};
    // Asks for the list of drives as the other computer would, which the last argument says. The
    // check has a meaning because the loop above has already made Z: and Y:, and yet C: alone is
    // listed.
    const i16 drives = serve_request(REQ_LIST, payload, 3, true);
    u16 next = 0;
    std::vector<std::string> listed;
    for (const ListedEntry& e : parse_listing(payload, drives, &next)) {
        listed.push_back(e.name);
    }
    EXPECT_EQ(listed, std::vector<std::string>{"C:\\"});
    const struct {
        bool from_peer;
        bool served;
    } askers[] = {{true, false}, {false, true}};
    for (const auto& a : askers) {
        // The same buffer takes the request and its reply, so it is cleared and filled again
        // before each asker.
        std::memset(payload, 0, sizeof payload);
        std::strcpy(reinterpret_cast<char*>(payload), "Z:\\VERSION");
        // 11 is the length of "Z:\VERSION", ten characters, with its closing zero. The file is
        // called "version" in /proc, so this computer's own request also shows that the case of
        // the letters does not matter.
        EXPECT_EQ(serve_request(REQ_OPEN, payload, 11, a.from_peer) >= 0, a.served) << a.from_peer;
        // Each side has a slot of its own, and the one just used is finished here so that no open
        // file is left for a later test.
        finish_service_file(a.from_peer ? SLOT_PEER : SLOT_OWN, 0);
    }
}

// Exactly 1 takes the singular; 0 is said with the plural, like 30.
TEST(NoConnection, TheWaitIsSaidInSecondsOrOneSecond) {
    EXPECT_EQ(no_connection_text(1), "no connection within 1 second");
    EXPECT_EQ(no_connection_text(0), "no connection within 0 seconds");
    EXPECT_EQ(no_connection_text(30), "no connection within 30 seconds");
}

TEST(JsonString, QuotesBackslashesAndControlsAreEscaped) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"README.TXT", "\"README.TXT\""},
        {"A\"B", "\"A\\\"B\""},
        {"C:\\", "\"C:\\\\\""},
        {"\x01\x1F\x7F", "\"\\u0001\\u001f\\u007f\""},
        {"\xC3\xA4RGER", "\"\xC3\xA4RGER\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json);
    }
}

// The time is bytes over speed, rounded up: 18501 at 100 is 185.01 seconds, so 186, or 3:06.
// Minutes appear from 60 seconds and hours from 3600. At speed 0 there is nothing to divide by and
// the text is empty. The last row is the largest u32: 1193046 hours are 4294965600 seconds, and
// the 1695 left are 28:15.
TEST(TimeLeft, SecondsMinutesAndHoursRoundedUp) {
    const struct {
        u32 bytes_left;
        u32 speed;
        const char* text;
    } cases[] = {
        {1000, 0, ""},
        {0, 100, "0 s left"},
        {1, 1000, "1 s left"},
        {5900, 100, "59 s left"},
        {6000, 100, "1:00 left"},
        {18501, 100, "3:06 left"},
        {360000, 100, "1:00:00 left"},
        {4294967295u, 1, "1193046:28:15 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_left_text(c.bytes_left, c.speed), c.text)
            << c.bytes_left << " at " << c.speed;
    }
}

} // namespace

// While the link has real names, the progress line and the Replace question
// show them as they are (UTF-8), a name too long for the line cut at a
// character before its sizes; without them a name is OEM.
TEST(RealNameTexts, ProgressAndQuestionShowTheRealName) {
    // 164 bytes in all, more than the 100 of the progress line, so that one has to cut it; the 400
    // of the question have room for the whole name.
    const std::string name = "\xC3\xA9t\xC3\xA9 " + std::string(150, 'x') + " \xE2\x82\xAC.jpg";
    // The texts look at the link's shared state to learn what kind of name they are given. The
    // test sets it by hand to connected, with the extension in force and its names feature on.
    link_state().connected = 1;
    link_state().extension.in_force = 1;
    link_state().extension.features = EXT_NAMES;
    CopyProgress progress{name.c_str(), 1024, 2048, false};
    char line[100];
    copy_progress_text(progress, line, sizeof line);
    const std::string shown = line;
    // rfind from position 0 can match at the start of the text and nowhere else, so this checks
    // how the line begins.
    EXPECT_EQ(shown.rfind("The other computer is copying \xC3\xA9t\xC3\xA9 xxx", 0), 0u) << shown;
    // The cut is shown by "..." and the sizes after it are whole: 1024 of 2048 bytes is 1.0 KB of
    // 2.0 KB.
    EXPECT_NE(shown.find("...:  1.0 KB of 2.0 KB"), std::string::npos) << shown;
    ReplaceQuestion question{name.c_str(), true, {}, {}};
    char text[400];
    replace_question_text(question, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("\"" + name + "\" is on this computer already", 0), 0u)
        << text;
    // Must come before the OEM check below: with names still in force, 0x84 would be taken as
    // UTF-8 and not as CP437. It also keeps the state from reaching later tests in the same
    // program.
    link_state().extension = Extension{};
    link_state().connected = 0;
    CopyProgress oem{"\x84RGER.TXT", 1024, 2048, true};
    copy_progress_text(oem, line, sizeof line);
    EXPECT_STREQ(line, "\xC3\xA4RGER.TXT:  1.0 KB of 2.0 KB");
}
