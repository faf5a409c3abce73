#pragma once
// The buffer that service and requester tests build requests and read
// replies in, as a caller of the requester does.
#include "link/frames.h"

inline u8 test_payload[PAYLOAD_BUFFER_SIZE];
