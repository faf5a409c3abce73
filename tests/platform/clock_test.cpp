/*
 * Runs the platform clock on a fake millisecond counter to check how time is cut into 55 ms ticks,
 * as a 16-bit count that wraps and a 32-bit one that goes on. A test sets fake_ms first and reads
 * the clock after.
 */
#include "platform/clock.h"
#include "platform/platform_state.h"

#include <gtest/gtest.h>

namespace {

std::uint64_t fake_ms = 0;
std::uint64_t fake_clock() {
    return fake_ms;
}

class ClockTest : public testing::Test {
  protected:
    void SetUp() override { platform_state().clock_source = fake_clock; }
    void TearDown() override { platform_state().clock_source = real_source; }
    // Filled in while the fixture is constructed, before SetUp installs the fake, so it holds the
    // source to put back.
    std::uint64_t (*real_source)() = platform_state().clock_source;
};

// The 16-bit count is back at 0 after 3,604,480 ms, a little over an hour.
constexpr std::uint64_t WRAP_MS = 65536ull * 55;

TEST_F(ClockTest, TicksCountWholeSpansOf55Milliseconds) {
    const struct {
        std::uint64_t ms;
        Ticks ticks;
        u32 ticks_32;
    } cases[] = {
        {0, 0, 0},
        {54, 0, 0},
        {55, 1, 1},
        {WRAP_MS - 1, 65535, 65535},
        {WRAP_MS, 0, 65536},
        {WRAP_MS + 110, 2, 65538},
        {10 * WRAP_MS + 55, 1, 655361},
    };
    for (const auto& c : cases) {
        fake_ms = c.ms;
        EXPECT_EQ(ticks_now(), c.ticks) << c.ms;
        EXPECT_EQ(ticks_now_32(), c.ticks_32) << c.ms;
        EXPECT_EQ(clock_ms(), c.ms);
    }
}

TEST_F(ClockTest, IntervalsSurviveTheWrap) {
    const struct {
        u32 start_tick;
        u32 later_tick;
        Ticks since;
    } cases[] = {
        {0, 9, 9},         {65530, 65539, 9},         {65530, 65540, 10},
        {65535, 65536, 1}, {100, 100 + 65535, 65535},
    };
    for (const auto& c : cases) {
        fake_ms = std::uint64_t(c.start_tick) * 55;
        Ticks start = ticks_now();
        fake_ms = std::uint64_t(c.later_tick) * 55;
        // From 65530 to 65539 the 16-bit count ends at 3, and 3 - 65530 modulo 65536 is 9.
        EXPECT_EQ(ticks_since(start), c.since) << c.start_tick << " to " << c.later_tick;
    }
}

} // namespace
