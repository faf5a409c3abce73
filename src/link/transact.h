#pragma once
// Request transactions: send, wait for the matching reply, retry, settle
// collisions.
#include "platform/types.h"

extern u8 request_seq;
extern u8 error_score;

i16 transact(u8 type, u16 length);
