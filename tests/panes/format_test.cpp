/*
 * Checks the texts that the lists show for sizes, numbers, dates and names, as tables of input and
 * exact expected text. The first tests call one formatter each on packed 16-bit dates or plain
 * numbers; the later ones go through row_texts and the nanosecond times, which depend on the time
 * zone and so run under UtcZone. The output buffers belong to the caller, and the formatters
 * return the text that is compared.
 */
#include "panes/row_texts.h"
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

TEST(FormatSize, SizesAsTheListsShowThem) {
    const struct {
        std::uint64_t bytes;
        // The tenth is cut off, not rounded: 1048575 bytes are 1023.999 KB and show as 1023.9 KB,
        // so a size never reads as 1024.0 of its unit. The largest value, one byte short of 16384
        // PB, gives the longest text here.
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1023.9 KB"},
        {1048576, "1.0 MB"},
        {4294967295u, "3.9 GB"},
        // A real name's file past 4 GiB.
        {5ull << 30, "5.0 GB"},
        {1536ull << 30, "1.5 TB"},
        {~0ull, "16383.9 PB"},
    };
    for (const auto& c : cases) {
        char out[16];
        EXPECT_STREQ(format_size(out, c.bytes), c.text) << c.bytes;
    }
}

TEST(FormatThousands, OneCommaAtMost) {
    const struct {
        u32 value;
        // Only the last three digits are split off: 57600 is 57 and 600, but 1000000 is 1000 and
        // 000, with no second comma.
        const char* text;
    } cases[] = {{0, "0"},          {999, "999"},        {9600, "9,600"},
                 {57600, "57,600"}, {921600, "921,600"}, {1000000, "1000,000"}};
    for (const auto& c : cases) {
        char out[16];
        EXPECT_STREQ(format_thousands(out, c.value), c.text) << c.value;
    }
}

TEST(FormatDate, TwelveHourClockAndTwoDigitYear) {
    auto date = [](unsigned y, unsigned m, unsigned d) {
        // Packs a date as FAT does, years from 1980 in the top seven bits: 31 December 1999 is 19
        // * 512 + 12 * 32 + 31 = 10143.
        return u16(((y - 1980) << 9) | (m << 5) | d);
    };
    auto time = [](unsigned h, unsigned m) { return u16((h << 11) | (m << 5)); };
    const struct {
        u16 date, time;
        // Hour 0 is 12 AM and hour 12 is 12 PM. A one-digit hour gets a blank before it, so the
        // text keeps its 16 characters.
        const char* text;
    } cases[] = {
        {date(1999, 12, 31), time(23, 59), "12/31/99 11:59PM"},
        {date(2000, 1, 1), time(0, 30), "01/01/00 12:30AM"},
        {date(2024, 6, 5), time(12, 0), "06/05/24 12:00PM"},
        {date(2024, 6, 5), time(9, 5), "06/05/24  9:05AM"},
    };
    for (const auto& c : cases) {
        char out[20];
        EXPECT_STREQ(format_date(out, c.date, c.time), c.text);
    }
}

TEST(FormatIsoTime, FourDigitYearTwentyFourHoursAndEvenSeconds) {
    const struct {
        u16 date, time;
        char separator;
        // The low five bits of a time count two-second steps: 29 gives 58, and 31, which no valid
        // time has, gives 62.
        const char* text;
    } cases[] = {
        {u16((19 << 9) | (12 << 5) | 31), u16((23 << 11) | (59 << 5) | 29), 'T',
         "1999-12-31T23:59:58"},
        {u16((44 << 9) | (6 << 5) | 5), u16((9 << 11) | (5 << 5)), ' ', "2024-06-05 09:05:00"},
        {u16((127 << 9) | (1 << 5) | 1), 0, 'T', "2107-01-01T00:00:00"},
        // Fields no valid date has still fit the text.
        {0xFFFF, 0xFFFF, 'T', "2107-15-31T31:63:62"},
    };
    for (const auto& c : cases) {
        // The 19 characters and the terminating zero fill this exactly.
        char out[20];
        EXPECT_STREQ(format_iso_time(out, c.date, c.time, c.separator), c.text);
    }
}

namespace {

// Local times in UTC, whatever the machine's zone, while it lives.
struct UtcZone {
    UtcZone() {
        const char* zone = std::getenv("TZ");
        // Copied before setenv, which may invalidate the pointer getenv gave. had_zone tells an
        // unset TZ from an empty one, so that the destructor can restore either.
        saved = zone ? zone : "";
        had_zone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (had_zone) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved;
    bool had_zone = false;
};

} // namespace

// Real names' times are local times.
TEST(RowTexts, NameSizeAndDateOfEachKindOfEntry) {
    // Needs a name: an unnamed temporary would restore the old zone at the end of this line.
    const UtcZone utc;
    const u16 date = u16((19 << 9) | (12 << 5) | 31); // 31 December 1999
    const u16 time = u16((9 << 11) | (5 << 5));
    const struct {
        // The fields run attribute, time, date, size, name; entries with real names go on with
        // nanoseconds since 1970 and permission bits. A zero date leaves the date text empty even
        // when a time is set.
        FileEntry entry;
        const char* name;
        const char* size;
        const char* date;
    } cases[] = {
        {{0x10, 0, 0, 0, "C:\\"}, "[-c-]", "", ""},
        {{0x10, 0, 0, 0, "A:\\"}, "[-a-]", "", ""},
        {{0x10, 0, 0, 0, ".."}, "..", "<DIR>", ""},
        {{0x10, time, date, 0, "DOCS"}, "DOCS", "<DIR>", "12/31/99  9:05AM"},
        {{0x20, time, date, 1, "ONE.TXT"}, "ONE.TXT", "1 byte", "12/31/99  9:05AM"},
        {{0x21, time, 0, 1536, "NODATE.BIN"}, "NODATE.BIN", "1.5 KB", ""},
        // OEM names are shown in the screen's characters: CP437 0x84 is ä.
        {{0x20, time, date, 0, "\x84RGER.TXT"}, "\xC3\xA4RGER.TXT", "0 bytes", "12/31/99  9:05AM"},
        // UTF-8 stays as it is, never read as code page 437.
        {{0x20, 0, 0, 5ull << 30, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", 1'600'000'000'000'000'000, 0644,
          true},
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
         "5.0 GB",
         "09/13/20 12:26PM"},
        // A real name may start with two dots; only ".." is the parent.
        {{0x20, 0, 0, 1, "..hidden", 1'600'000'000'000'000'000, 0600, true},
         "..hidden",
         "1 byte",
         "09/13/20 12:26PM"},
        {{0x10, 0, 0, 0, "..", 0, 0, true}, "..", "<DIR>", ""},
        {{0x10, 0, 0, 0, "x", 0, 0755, true}, "x", "<DIR>", ""},
        // Of the drive list: a drive, though the name could be a file's.
        {{0x10, 0, 0, 0, "D:", 0, 0, true, true}, "[-d-]", "", ""},
    };
    for (const auto& c : cases) {
        RowTexts texts;
        row_texts(c.entry, texts);
        EXPECT_STREQ(texts.name, c.name) << c.entry.name;
        EXPECT_STREQ(texts.size, c.size) << c.entry.name;
        EXPECT_STREQ(texts.date, c.date) << c.entry.name;
    }
}

TEST(LocalTime, NanosecondsSince1970AsTheListsAndIsoShowThem) {
    const UtcZone utc;
    const struct {
        std::int64_t ns;
        // -1 ns must become second -1 with 999999999 ns left over; dividing towards zero would
        // land in 1970.
        const char* listed;
        const char* iso;
    } cases[] = {
        {1'600'000'000'123'456'789, "09/13/20 12:26PM", "2020-09-13T12:26:40.123456789"},
        // Before 1970 a time counts towards the past, and before 1980 too.
        {-1, "12/31/69 11:59PM", "1969-12-31T23:59:59.999999999"},
        {0, "01/01/70 12:00AM", "1970-01-01T00:00:00.000000000"},
    };
    for (const auto& c : cases) {
        char listed[20];
        char iso[32];
        EXPECT_STREQ(format_local_time(listed, c.ns), c.listed) << c.ns;
        EXPECT_STREQ(format_local_iso_time(iso, c.ns, 'T', true), c.iso) << c.ns;
        // The expected short form is made from the long one: 19 characters drop the fraction, and
        // the T at position 10 becomes a blank. The fraction is thus cut, as rounding would carry
        // -1 ns into 1970.
        EXPECT_EQ(std::string(format_local_iso_time(iso, c.ns, ' ', false)),
                  std::string(c.iso).substr(0, 19).replace(10, 1, " "));
    }
}
