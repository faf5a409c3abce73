/*
 * Reads and pauses through replaceable functions; ticks derive from clock_ms, so a replaced clock
 * moves them too.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include "platform/platform_state.h"

std::uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
}

void sleep_ms(int ms) {
    poll(nullptr, 0, ms);
}

void pause_ms(int ms) {
    platform_state().clock_pause(ms);
}

std::uint64_t clock_ms() {
    return platform_state().clock_source();
}

Ticks ticks_now() {
    return Ticks(clock_ms() / TICK_MS);
}

u32 ticks_now_32() {
    return u32(clock_ms() / TICK_MS);
}

Ticks ticks_since(Ticks t) {
    // The cast drops the borrow after a wrap: from 65530 to 4 gives 10.
    return Ticks(ticks_now() - t);
}
