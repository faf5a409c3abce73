#pragma once
// Fixed-width integers under the short names the protocol tables use.
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// Time in units of 55 ms, kept in 16 bits; intervals are unsigned 16-bit
// differences, so the count wraps harmlessly.
using Ticks = u16;
