#pragma once
// Why an item of a copy failed, in words: from the step that failed and the
// computer that took it, and for this computer the system's own reason,
// found by trying that step's access again.
#include "platform/types.h"

#include <string>

// "PATH: REASON", the path as the user knows it: this computer's as its
// host path, the other computer's as its DOS path.
std::string failure_line(u8 step, u8 remote, const char* dos_path);
// The system's reason why this computer cannot do the step on a host
// path, or "" when trying again finds none.
std::string local_reason(u8 step, const std::string& host);
