#pragma once
// Paths as the user types and reads them: the other computer's are DOS
// paths in code page 437, this computer's are its own file names.
#include "files/fs.h"

#include <string>

// A path of the other computer as typed (UTF-8) into out (CP437); an empty
// one is the drive list. False, with the reason in error, for one in the
// form of this computer's paths or with characters that CP437 lacks.
bool remote_path(const char* typed, char out[PATH_SIZE], std::string& error);
// This computer's file or directory (a directory only, when asked) as its
// DOS path; false, with the reason in error, when it does not exist. One
// that no drive holds is put on a drive of this computer's own
// (dos_add_own_drive), which the other computer never reaches.
bool local_path(const char* typed, bool directory, char out[PATH_SIZE], std::string& error);

// A DOS path of the other computer as the terminal shows it.
std::string shown_remote(const char* oem);
// A DOS path of this computer as its host path, or as it is when no drive
// holds it.
std::string shown_local(const char* dos);
