/*
 * Derives both tick counts from one replaceable millisecond source.
 */
#include "platform/clock.h"

#include <time.h>

namespace {

std::uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
}

} // namespace

std::uint64_t (*clock_source)() = monotonic_ms;

std::uint64_t clock_ms() {
    return clock_source();
}

Ticks ticks_now() {
    return Ticks(clock_ms() / 55u);
}

u32 ticks_now_32() {
    return u32(clock_ms() / 55u);
}

Ticks ticks_since(Ticks t) {
    // The cast back to Ticks undoes the wrap: from 65530 to 4 gives 10.
    return Ticks(ticks_now() - t);
}
