#pragma once
// The program's clocks: milliseconds of a monotonic clock, and ticks of
// 55 ms derived from it.
#include "platform/types.h"

#include <cstdint>

// The length of a tick.
constexpr std::uint64_t TICK_MS = 55;
// 18.2 ticks a second, as ten seconds' worth.
constexpr u32 TICKS_PER_TEN_SECONDS = 182;

// Whole seconds in a count of ticks.
constexpr u32 ticks_to_seconds(u32 ticks) {
    return u32(std::uint64_t(ticks) * 10 / TICKS_PER_TEN_SECONDS);
}

// The monotonic clock in milliseconds: the default of the replaceable
// PlatformState::clock_source.
std::uint64_t monotonic_ms();

// Sleeps ms milliseconds: the default of the replaceable
// PlatformState::clock_pause.
void sleep_ms(int ms);
// Sleeps ms milliseconds of the clock, reading no port: the pause of a loop
// that waits for a bound of its own. A test with a fake clock moves it here.
void pause_ms(int ms);

// Milliseconds since an arbitrary fixed moment.
std::uint64_t clock_ms();
// Milliseconds / 55 in 16 bits: wraps after an hour, so only differences count.
Ticks ticks_now();
// The same count in 32 bits, for elapsed times longer than an hour.
u32 ticks_now_32();
// Ticks passed since t, across the wrap.
Ticks ticks_since(Ticks t);
