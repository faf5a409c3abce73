#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>

namespace {

std::string to_utf8(const std::string& oem, int size = 64) {
    char out[64];
    int n = cp437_to_utf8(oem.c_str(), out, size);
    EXPECT_EQ(n, int(std::strlen(out)));
    return out;
}

TEST(Cp437, EveryByteComesBackFromUtf8) {
    for (int b = 1; b < 256; ++b) {
        const char oem[2] = {char(b), 0};
        std::string utf8 = to_utf8(oem);
        char back[8];
        ASSERT_TRUE(utf8_to_cp437(utf8.c_str(), back, sizeof back)) << b;
        EXPECT_EQ(static_cast<unsigned char>(back[0]), b);
        EXPECT_EQ(back[1], 0);
    }
}

// The system's converter is an independent reading of the same page.
TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    if (cd == iconv_t(-1)) {
        GTEST_SKIP() << "no IBM437 converter here";
    }
    for (int b = 0x80; b < 256; ++b) {
        char in[1] = {char(b)};
        char out[8] = {};
        char* in_p = in;
        char* out_p = out;
        std::size_t in_left = 1, out_left = sizeof out - 1;
        ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), std::size_t(-1)) << b;
        const char oem[2] = {char(b), 0};
        EXPECT_EQ(to_utf8(oem), out) << std::hex << b;
    }
    iconv_close(cd);
}

TEST(Cp437, TextOutsideThePageIsRefused) {
    const char* cases[] = {
        "\xE6\x97\xA5",     // a character CP437 lacks
        "\xF0\x9F\x98\x80", // outside the basic plane
        "\xC0\xAF",         // overlong '/'
        "\xED\xA0\x80",     // a surrogate
        "\x82",             // a lone continuation byte
        "\xC3",             // cut short
    };
    for (const char* utf8 : cases) {
        std::string text = std::string("ab") + utf8 + "cd";
        char out[16];
        EXPECT_FALSE(utf8_to_cp437(text.c_str(), out, sizeof out)) << text;
        EXPECT_STREQ(out, "ab") << "what came before stays";
    }
}

TEST(Cp437, ConversionStopsAtTheBuffersEnd) {
    char out[4];
    EXPECT_FALSE(utf8_to_cp437("abcd", out, sizeof out));
    EXPECT_STREQ(out, "abc");
    EXPECT_TRUE(utf8_to_cp437("abc", out, sizeof out));
    // "a" and "é" take three bytes; a second é would be cut in half.
    EXPECT_EQ(to_utf8("a\x82\x82", 5), "a\xC3\xA9");
    EXPECT_EQ(to_utf8("a\x82\x82", 6), "a\xC3\xA9\xC3\xA9");
}

} // namespace
