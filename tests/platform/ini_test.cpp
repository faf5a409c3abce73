/*
 * Exercises the INI reader and writer on real files in a fresh temporary folder and compares whole
 * files byte for byte after a write. IniTest makes the folder and gives the tests read and write
 * helpers that check the return values as well. SettingsFileTest builds on it and points
 * XDG_CONFIG_HOME at the same folder, so that the settings calls, which take no path, land there
 * too. The folder has to exist before the variable is set, and the variable goes back before the
 * folder is removed.
 */
#include "platform/ini.h"
#include "support/unreadable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_all(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

class IniTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zl-ini-XXXXXX";
        dir = mkdtemp(pattern);
        file = dir / "TEST.INI";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The fallback "(none)" tells a key that is absent from one whose value is empty, which reads
    // as "".
    std::string read(const char* section, const char* key, const char* fallback = "(none)") {
        char out[64];
        int n = ini_read(file.c_str(), section, key, fallback, out, sizeof out);
        // ini_read returns the length of the text it put in the buffer, without the terminator.
        EXPECT_EQ(n, int(std::strlen(out)));
        return out;
    }
    // Writes one key and returns the whole file afterwards.
    std::string write(const char* section, const char* key, const char* value) {
        EXPECT_EQ(ini_write(file.c_str(), section, key, value), 0);
        return read_all(file);
    }

    fs::path dir;
    fs::path file;
};

TEST_F(IniTest, ReadsMatchNamesWithoutCaseAndTrimValues) {
    write_all(file, "; settings\n"
                    "[ZOLT Link]\n"
                    "Directory =  C:\\GAMES\t \n"
                    "port=3\r\n"
                    "\n"
                    "  [ Ports ]  \n"
                    " MaxBaud = 115200\n"
                    "; COM2=/dev/commented\n"
                    "Name=\x82t\xe9 \x90\n"
                    "Empty=\n"
                    "[Other]\n"
                    "COM1=/dev/other\n");
    // COM2 stands in a comment and COM1 in another section, so neither is found under Ports. The
    // spaces inside the brackets of "[ Ports ]" do not count, and the bytes above 0x7F in Name
    // come back unchanged.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"zolt link", "DIRECTORY", "C:\\GAMES"},
        {"ZOLT Link", "Port", "3"},
        {"PORTS", "maxbaud", "115200"},
        {"Ports", "Name", "\x82t\xe9 \x90"},
        {"Ports", "Empty", ""},
        {"Ports", "COM2", "(none)"},
        {"Ports", "COM1", "(none)"},
        {"Other", "COM1", "/dev/other"},
        {"Missing", "Port", "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
}

// Five bytes hold four characters and the terminator. The result is the 4 that were copied, not
// the 10 of the whole value.
TEST_F(IniTest, ReadsTruncateToTheBuffer) {
    write_all(file, "[S]\nKey=0123456789\n");
    char out[5];
    EXPECT_EQ(ini_read(file.c_str(), "S", "Key", "", out, sizeof out), 4);
    EXPECT_STREQ(out, "0123");
}

TEST_F(IniTest, IntegersTakeTheLeadingDigits) {
    write_all(file, "[S]\nA=3\nB= 3\nC=2x\nD=x\nE=-1\nF=\n");
    const struct {
        const char* key;
        // The fallback 77 stands in for an absent key alone: G gives 77, while D=x and the empty F
        // are present without digits and give 0.
        int value;
    } cases[] = {{"A", 3}, {"B", 3}, {"C", 2}, {"D", 0}, {"E", -1}, {"F", 0}, {"G", 77}};
    for (const auto& c : cases) {
        EXPECT_EQ(ini_read_int(file.c_str(), "S", c.key, 77), c.value) << c.key;
    }
}

TEST_F(IniTest, AMissingFileReadsAsEmpty) {
    // SetUp names the file but does not create it, so both reads find nothing at the path.
    EXPECT_EQ(read("S", "Key"), "(none)");
    EXPECT_EQ(ini_read_int(file.c_str(), "S", "Key", 5), 5);
}

TEST_F(IniTest, WritesChangeOneLineAndKeepEveryOtherByte) {
    const std::string before = "; top comment\r\n"
                               "[ZOLT Link]\r\n"
                               "  Directory = C:\\OLD  \r\n"
                               "Port=1\r\n"
                               "\r\n"
                               "[Ports] ; trailing\r\n"
                               "COM1 = /dev/ttyS0\r\n"
                               "\r\n"
                               "\r\n";
    // A replaced line is written anew as key=value in the caller's spelling: the indented
    // "Directory = C:\OLD" becomes "directory=..." under the header's old spelling. A new key goes
    // below the last line with text in its section, before the blank lines. A new section goes to
    // the end of the file after one more blank line. An empty value keeps the key as "Port=". New
    // lines end in CR LF as the others do.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"zolt LINK", "directory", "D:\\\x82T\x90",
         "; top comment\r\n[ZOLT Link]\r\ndirectory=D:\\\x82T\x90\r\nPort=1\r\n\r\n"
         "[Ports] ; trailing\r\nCOM1 = /dev/ttyS0\r\n\r\n\r\n"},
        {"ZOLT Link", "Speed", "2",
         "; top comment\r\n[ZOLT Link]\r\n  Directory = C:\\OLD  \r\nPort=1\r\nSpeed=2\r\n\r\n"
         "[Ports] ; trailing\r\nCOM1 = /dev/ttyS0\r\n\r\n\r\n"},
        {"Ports", "MaxBaud", "921600",
         "; top comment\r\n[ZOLT Link]\r\n  Directory = C:\\OLD  \r\nPort=1\r\n\r\n"
         "[Ports] ; trailing\r\nCOM1 = /dev/ttyS0\r\nMaxBaud=921600\r\n\r\n\r\n"},
        {"Drives", "E", "/media/e",
         "; top comment\r\n[ZOLT Link]\r\n  Directory = C:\\OLD  \r\nPort=1\r\n\r\n"
         "[Ports] ; trailing\r\nCOM1 = /dev/ttyS0\r\n\r\n\r\n\r\n[Drives]\r\nE=/media/e\r\n"},
        {"ZOLT Link", "Port", "",
         "; top comment\r\n[ZOLT Link]\r\n  Directory = C:\\OLD  \r\nPort=\r\n\r\n"
         "[Ports] ; trailing\r\nCOM1 = /dev/ttyS0\r\n\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // Each case starts from the same text, so the result of one write does not reach the next.
        write_all(file, before);
        EXPECT_EQ(write(c.section, c.key, c.value), c.after) << c.section << "/" << c.key;
    }
}

// A last line without a newline gets one before anything is added, or "A=1" and "B=2" would run
// together. The blank line before a new section is left out when the file is empty.
TEST_F(IniTest, WritesCompleteAnUnfinishedLastLine) {
    const struct {
        const char* before;
        const char* section;
        const char* after;
    } cases[] = {
        {"[S]\nA=1", "S", "[S]\nA=1\nB=2\n"},
        {"[T]\nA=1", "S", "[T]\nA=1\n\n[S]\nB=2\n"},
        {"", "S", "[S]\nB=2\n"},
    };
    for (const auto& c : cases) {
        write_all(file, c.before);
        EXPECT_EQ(write(c.section, "B", "2"), c.after) << c.before;
    }
}

TEST_F(IniTest, WriteCreatesTheFileAndItsFolders) {
    // Neither a nor b exists yet, so the write has to make two levels of folders before it can
    // make the file.
    file = dir / "a" / "b" / "NEW.INI";
    EXPECT_EQ(write("ZOLT Link", "Port", "3"), "[ZOLT Link]\nPort=3\n");
    EXPECT_EQ(read("ZOLT Link", "Port"), "3");
}

TEST_F(IniTest, WriteReplacesTheFileWholeThroughATemporaryOne) {
    write_all(file, "[S]\nA=1\n");
    fs::path old_link = dir / "OLD.INI";
    // A second name for the same file data. Writing in place would show A=2 under both names,
    // while a rename moves just the name TEST.INI to new data.
    fs::create_hard_link(file, old_link);
    write("S", "A", "2");
    // The old file was not rewritten in place: a rename put a new one there.
    EXPECT_EQ(read_all(old_link), "[S]\nA=1\n");
    EXPECT_EQ(read_all(file), "[S]\nA=2\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
        ++entries;
    }
    // The two entries are TEST.INI and OLD.INI.
    EXPECT_EQ(entries, 2) << "a temporary file was left behind";
}

// A settings file kept elsewhere (in a dotfiles repository, say) and
// linked in place stays linked: the write goes to the link's target.
TEST_F(IniTest, WritesGoThroughASymbolicLink) {
    fs::create_directories(dir / "kept");
    const fs::path target = dir / "kept" / "REAL.INI";
    write_all(target, "[S]\nA=1\n");
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // the target made above.
    fs::create_symlink("kept/REAL.INI", file);
    const fs::path dangling = dir / "NEW.INI";
    // Nothing exists at the end of this link. The write has to create the file there and not put a
    // plain file in the link's place.
    fs::create_symlink("kept/NEW-REAL.INI", dangling);
    ASSERT_EQ(ini_write(file.c_str(), "S", "A", "2"), 0);
    ASSERT_EQ(ini_write(dangling.c_str(), "S", "B", "3"), 0);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(read_all(target), "[S]\nA=2\n");
    EXPECT_EQ(read_all(dir / "kept" / "NEW-REAL.INI"), "[S]\nB=3\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "kept")) {
        ++entries;
    }
    // REAL.INI and NEW-REAL.INI are the two. The temporary file is looked for here because a
    // rename works within one file system, which a link's target need not share with the link.
    EXPECT_EQ(entries, 2) << "a temporary file was left behind";
}

TEST_F(IniTest, WriteFailsWhereNoFolderCanBe) {
    // A plain file stands where the folder would have to be, so the path cannot be made, whatever
    // rights the user has.
    write_all(dir / "plain", "");
    EXPECT_EQ(ini_write((dir / "plain" / "X.INI").c_str(), "S", "A", "1"), -1);
}

TEST_F(IniTest, KeysOfASectionInFileOrderOnceEach) {
    write_all(file, "[S]\nCOM1=a\n; C=x\nlong_name=b\ncom1=c\nE=\n[T]\nF=1\n");
    // The old content shows that the call replaces the string and does not append to it.
    std::string keys = "stale";
    EXPECT_EQ(ini_keys(file.c_str(), "s", &keys), 3);
    // The names are joined with a zero byte after each: 5 + 10 + 2 = 17 bytes. The length is given
    // because the string would otherwise end at the first zero byte. The later "com1" is the same
    // key as COM1, so it is dropped and the first spelling stays.
    EXPECT_EQ(keys, std::string("COM1\0long_name\0E\0", 17));
    EXPECT_EQ(ini_keys(file.c_str(), "Missing", &keys), 0);
    EXPECT_EQ(keys, "");
    EXPECT_EQ(ini_keys((dir / "NONE.INI").c_str(), "S", &keys), 0) << "no file, no keys";
}

TEST_F(IniTest, EveryKeyOfALongSectionIsListed) {
    std::string text = "[S]\n";
    std::string expected;
    // The 200 names take 27 to 29 bytes each with their zero byte, 5,690 in all, so a list cut at
    // a 4 KB buffer would fail here. The short key D comes last, where a cut would lose it.
    for (int i = 0; i < 200; ++i) {
        std::string key = "a_rather_long_key_number_" + std::to_string(i);
        text += key + "=" + std::to_string(i) + "\n";
        expected += key + '\0';
    }
    write_all(file, text + "D=/last\n");
    std::string keys;
    EXPECT_EQ(ini_keys(file.c_str(), "S", &keys), 201);
    EXPECT_EQ(keys, expected + "D" + '\0');
}

// A file that exists but cannot be read is neither taken for an empty one
// nor replaced by one that holds the written key alone.
TEST_F(IniTest, AFileThatCannotBeReadIsNeverRewritten) {
    const std::string before =
        "[Ports]\nCOM1=/dev/ttyUSB0\n[Drives]\nC=/srv\n[ZOLT Link]\nPort=1\n";
    write_all(file, before);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    {
        ModesBindRoot guard;
        // Root can read a file whatever its mode, so the calls below mean something only if the
        // mode bits bind this process.
        ASSERT_TRUE(guard.holds());
        std::string keys = "stale";
        // -1 says that the file could not be read. A missing file gives 0 keys, and the caller can
        // tell the two apart.
        EXPECT_EQ(ini_keys(file.c_str(), "Drives", &keys), -1);
        EXPECT_EQ(keys, "");
        EXPECT_EQ(read("Ports", "COM1"), "(none)");
        EXPECT_EQ(ini_write(file.c_str(), "ZOLT Link", "Port", "2"), -1);
    }
    // The mode goes back so that the test itself can read the file and compare it.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(read_all(file), before);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left";
}

TEST_F(IniTest, LeftoversOfKilledWritesAreRemoved) {
    write_all(file, "[S]\nA=1\n");
    // The temporary name is a dot, the file's own name, ".zltmp-" and exactly six letters or
    // digits. Seven characters, a dash among them, another file's name or a missing dot each keep
    // a file from removal.
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        // Only what a write makes, named as no user would name a file.
        {".TEST.INI.zltmp-a1B2c3", true},
        {".TEST.INI.zltmp-XXXXXX", true},
        {"TEST.INI.bak", false},
        {"TEST.INI.backup", false},
        {"TEST.INI.2024v1", false},
        {"TEST.INI.a1B2c3", false},
        {".TEST.INI.zltmp-a1B2c3d", false},
        {".TEST.INI.zltmp-a1-2c3", false},
        {".OTHER.INI.zltmp-a1B2c3", false},
        {"TEST.INI.zltmp-a1B2c3", false},
    };
    for (const auto& c : cases) {
        write_all(dir / c.name, "[S]\n");
    }
    ini_remove_leftovers(file.c_str());
    for (const auto& c : cases) {
        EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
    }
    // The settings file itself survives the sweep.
    EXPECT_EQ(read_all(file), "[S]\nA=1\n");
}

// Adds the environment to IniTest's folder: settings_path is worked out from XDG_CONFIG_HOME, so
// the user's own settings stay out of the tests.
class SettingsFileTest : public IniTest {
  protected:
    void SetUp() override {
        IniTest::SetUp();
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        // The value is copied before setenv, which may make the pointer from getenv invalid.
        // had_xdg keeps an unset variable apart from an empty one.
        saved_xdg = xdg ? xdg : "";
        had_xdg = xdg != nullptr;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        if (had_xdg) {
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        IniTest::TearDown();
    }
    std::string path() {
        char out[4096];
        settings_path(out, sizeof out);
        return out;
    }
    std::string saved_xdg;
    bool had_xdg = false;
};

// A settings file that exists but cannot be read keeps every key it has;
// the window goes on with what it holds and says so once.
TEST_F(SettingsFileTest, SettingsThatCannotBeSavedAreToldOnceAndNothingIsLost) {
    const std::string before = "[Ports]\nCOM1=/dev/ttyUSB0\n[Drives]\nC=/srv\n";
    // write_all opens the file but makes no folders, so the program's folder has to be there
    // first.
    fs::create_directories(dir / "zoltlink");
    write_all(path(), before);
    ASSERT_EQ(chmod(path().c_str(), 0), 0);
    {
        ModesBindRoot guard;
        ASSERT_TRUE(guard.holds());
        // put_setting returns true when this call told the user of the failure. The second write
        // fails as well but returns false.
        EXPECT_TRUE(put_setting("Port", "2")) << "told";
        EXPECT_FALSE(put_setting("Directory", "C:\\")) << "told once";
    }
    ASSERT_EQ(chmod(path().c_str(), 0644), 0);
    EXPECT_EQ(read_all(path()), before);
}

TEST_F(SettingsFileTest, LivesUnderTheConfigFolder) {
    EXPECT_EQ(path(), dir.string() + "/zoltlink/ZOLTLINK.INI");
    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // Copied for the same reason as in SetUp, since HOME is set to another value in the next step.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(path(), "/home/someone/.config/zoltlink/ZOLTLINK.INI");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path(), "/home/someone/.config/zoltlink/ZOLTLINK.INI");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(SettingsFileTest, SettingsGoToTheirOwnSection) {
    char value[260] = "stale";
    // For a missing key the result is 0 and the buffer is emptied, so the old "stale" does not
    // show through.
    EXPECT_EQ(get_setting("Directory", value), 0);
    EXPECT_STREQ(value, "");
    put_setting("Directory", "C:\\\x82T\x90");
    put_setting("Port", "2");
    EXPECT_EQ(read_all(path()), "[ZOLT Link]\nDirectory=C:\\\x82T\x90\nPort=2\n");
    EXPECT_EQ(get_setting("port", value), 1);
    EXPECT_STREQ(value, "2");
    settings_write("Ports", "MaxBaud", "115200");
    EXPECT_EQ(settings_read_int("ports", "maxbaud", 0), 115200);
    // The fallback is copied like a stored value and its length, 10, is returned. It is not
    // written to the file: the key list below still has MaxBaud alone.
    EXPECT_EQ(settings_read("Ports", "COM1", "/dev/ttyS0", value, sizeof value), 10);
    EXPECT_STREQ(value, "/dev/ttyS0");
    std::string keys;
    EXPECT_EQ(settings_keys("Ports", &keys), 1);
    // Seven letters and the zero byte that ends the name.
    EXPECT_EQ(keys, std::string("MaxBaud", 8));
}

} // namespace
