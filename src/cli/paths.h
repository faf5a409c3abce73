#pragma once
// Paths as the user types and reads them: the other computer's are DOS
// paths in code page 437 or, while real names are in force, extended paths
// ("C:/dir/name", UTF-8); this computer's are its own file names.
#include "files/fs.h"
#include "files/names.h"

#include <string>

// A path of the other computer in both its forms, as far as it has them:
// which one a command takes is known only once connected.
struct RemotePath {
    char dos[PATH_SIZE];         // CP437; valid when has_dos
    char named[NAMED_PATH_SIZE]; // valid when has_named
    bool has_dos;
    bool has_named;
};

// A path of the other computer as typed (UTF-8); an empty one is the drive
// list. "C:\\DIR\\NAME" is a DOS path; "C:/dir/name" (or "C:\\dir/name": a
// backslash is a separator only after the drive) is an extended path, and
// a DOS path too where CP437 can write it. False, with the reason in
// error, for one in the form of this computer's paths or that has neither
// form.
bool remote_path(const char* typed, RemotePath& out, std::string& error);
// The form the link takes now: the extended one while real names are in
// force, else the DOS one; null, with the reason in error, when the path
// has no such form. A DOS path finds its extended one from the other
// computer, which walks it (REQ_XPATH), asked for here; one it does not
// have goes as written. Null too, with *trouble the result (-ERR_BUSY,
// -ERR_NO_LINK), when the other computer does not answer.
const char* remote_path_in_force(RemotePath& path, const char* typed, std::string& error,
                                 i16* trouble);
// This computer's DOS path in the form the link takes now: as it is, or
// as its extended path while real names are in force; false when it has
// no extended path.
bool local_path_in_force(const char* dos, char out[NAMED_PATH_SIZE]);
// This computer's file or directory (a directory only, when asked) as its
// DOS path; false, with the reason in error, when it does not exist. One
// that no drive holds is put on a drive of this computer's own
// (dos_add_own_drive), which the other computer never reaches.
bool local_path(const char* typed, bool directory, char out[PATH_SIZE], std::string& error);

// A path of the other computer, DOS (OEM) or extended, as the terminal shows it.
std::string shown_remote(const char* oem);
// A path of this computer (DOS or extended) as its host path, or as it is
// when no drive holds it.
std::string shown_local(const char* dos);
