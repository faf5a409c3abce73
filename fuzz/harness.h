#pragma once
// Drives the frame receiver and the block decoder with arbitrary input, for
// the libFuzzer targets and for the bounded runs in the unit tests.
#include "platform/types.h"

#include <cstddef>
#include <vector>

using Bytes = std::vector<u8>;

// A frame as it travels, with a correct CRC.
Bytes wire_frame(u8 type, u8 seq, const Bytes& payload);

// Puts bytes where the next poll_frame finds them, as one driver read
// would; the receiver must have used up what it had.
void deliver(const u8* bytes, u16 count);

// Slot 0 current, nothing received, nothing saved for the other slots.
void reset_receiver();

// The milliseconds that ticks_now counts while fake_clock is installed.
extern std::uint64_t fake_ms;
std::uint64_t fake_clock();
void advance_ticks(u16 ticks);

// The codec on heap buffers of exactly the sizes given, so that the
// sanitizer sees any access past them. The encoder's destination holds two
// bytes less than the input, all that its budget allows.
u16 decode_exact(const Bytes& block, u16 capacity, Bytes* plain = nullptr);
Bytes encode_exact(const Bytes& plain);

// Each returns false when an invariant broke; none may read or write out
// of bounds or loop without end.
bool fuzz_receiver(const u8* data, size_t size);
bool fuzz_codec(const u8* data, size_t size);
