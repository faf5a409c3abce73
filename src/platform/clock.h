#pragma once
// The program's clocks: milliseconds of a monotonic clock, and ticks of
// 55 ms derived from it.
#include "platform/types.h"

#include <cstdint>

// The millisecond source; unit tests replace it to move time at will.
extern std::uint64_t (*clock_source)();

// Milliseconds since an arbitrary fixed moment.
std::uint64_t clock_ms();
// Milliseconds / 55 in 16 bits: wraps after an hour, so only differences count.
Ticks ticks_now();
// The same count in 32 bits, for elapsed times longer than an hour.
u32 ticks_now_32();
// Ticks passed since t, across the wrap.
Ticks ticks_since(Ticks t);
