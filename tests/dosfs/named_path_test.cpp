// Extended paths in the DOS view: which components are valid, the
// extended path of what a DOS path names, and the joining and cutting of
// extended paths.
#include "files/names.h"
#include "platform/dosfs.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each row goes through named_component_valid as a pointer and a length, and a failed row prints
// its name. The rows sit on both sides of each limit: 255 bytes pass and 256 do not, three dots
// pass while one or two do not.
TEST(NamedComponent, IsValidUtf8OfOneTo255BytesWithoutSlashNulControlsOrDots) {
    const struct {
        // A std::string carries its own length, so the row with an embedded NUL reaches the check
        // as all 8 bytes (3 + 1 + 4) instead of ending at "nul".
        std::string name;
        bool valid;
    } cases[] = {
        {"Holiday photo 2024.jpg", true},
        {"Ünïcødé ☃", true},
        {"emoji \xF0\x9F\x98\x80", true},
        {"CON", true},
        {"back\\slash:colon?*", true},
        {".hidden", true}, // the drive's rule for hidden names decides
        {"...", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {std::string("nul\0byte", 8), false},
        {"tab\t", false},
        {"del\x7F", false},
        {"stray \x80", false},
        {"cut \xE2\x98", false},
        {"overlong \xC0\xAF", false},
        {"overlong \xE0\x80\xAF", false},
        {"surrogate \xED\xA0\x80", false},
        {"past U+10FFFF \xF4\x90\x80\x80", false},
        {"latin-1 \xE9t\xE9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named_component_valid(c.name.data(), c.name.size()), c.valid) << c.name;
    }
}

class NamedPath : public TempDrive {};

TEST_F(NamedPath, OfADosPathIsTheRealPathOnTheSameDrive) {
    make_dir("My Documents");
    make_file("My Documents/Holiday photo 2024.jpg", "jpeg");
    // The link target is relative, so it resolves from the directory that holds the link and stays
    // inside the drive.
    ASSERT_EQ(symlink("My Documents", host("docs").c_str()), 0);
    char dos[260];
    ASSERT_GT(dos_path_from_host(host("My Documents/Holiday photo 2024.jpg").c_str(), dos), 3);
    // The DOS path must differ from the long one, or the conversion below would have no alias to
    // turn back into the real name.
    ASSERT_STRNE(dos, "C:\\My Documents\\Holiday photo 2024.jpg") << "an alias";
    char named[NAMED_PATH_SIZE];
    ASSERT_TRUE(named_path_from_dos(dos, named, sizeof named));
    EXPECT_STREQ(named, "C:/My Documents/Holiday photo 2024.jpg");
    ASSERT_TRUE(named_path_from_dos("C:\\", named, sizeof named));
    EXPECT_STREQ(named, "C:/");
    ASSERT_TRUE(named_path_from_dos("C:\\DOCS", named, sizeof named));
    EXPECT_STREQ(named, "C:/My Documents") << "a link inside the drive, by what it reaches";
    // Either form in, the same out.
    ASSERT_TRUE(named_path_from_dos("C:/My Documents", named, sizeof named));
    EXPECT_STREQ(named, "C:/My Documents");
    EXPECT_FALSE(named_path_from_dos("C:\\NOSUCH", named, sizeof named));
    // The buffer still held the path from the call before, so an empty string shows that a failed
    // conversion clears it.
    EXPECT_STREQ(named, "");
    // The result takes 38 bytes and a terminating NUL, far more than 10.
    EXPECT_FALSE(named_path_from_dos(dos, named, 10)) << "too small a buffer";
    EXPECT_FALSE(named_path_from_dos("D:\\", named, sizeof named));
}

TEST(NamedPathText, JoinsAndCutsByComponents) {
    char path[NAMED_PATH_SIZE] = "C:";
    ASSERT_TRUE(join_named_path(path, "My Documents"));
    EXPECT_STREQ(path, "C:/My Documents");
    // Only the slash separates components here; backslash and colon are ordinary bytes of a name,
    // so the name part below comes back whole.
    ASSERT_TRUE(join_named_path(path, "a\\b:c"));
    EXPECT_STREQ(path, "C:/My Documents/a\\b:c");
    EXPECT_STREQ(named_name_part(path), "a\\b:c");
    parent_named_path(path);
    EXPECT_STREQ(path, "C:/My Documents");
    parent_named_path(path);
    EXPECT_STREQ(path, "C:/");
    parent_named_path(path);
    EXPECT_STREQ(path, "") << "the drive list";
    // 3 + 1015 makes 1,018 bytes. A slash and five more would reach 1,024, one past the longest
    // path accepted; a slash and four end exactly at 1,023.
    std::string long_path = "C:/" + std::string(1015, 'x');
    std::snprintf(path, sizeof path, "%s", long_path.c_str());
    EXPECT_FALSE(join_named_path(path, "abcde")) << "1,024 bytes";
    // A refused join leaves the path as it was, with no slash or partial name added.
    EXPECT_EQ(std::strlen(path), 1018u);
    EXPECT_TRUE(join_named_path(path, "abcd")) << "1,023 bytes";
    EXPECT_EQ(std::strlen(path), 1023u);
    EXPECT_FALSE(join_named_path(path, "e"));
    EXPECT_EQ(std::strlen(path), 1023u);
}

} // namespace
