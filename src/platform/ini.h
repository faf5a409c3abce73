#pragma once
// Private profile files: "[Section]" headers and "key=value" lines.
// Sections and keys match without regard to case; values are read without
// surrounding white space and stored byte for byte. A write changes or adds
// one line and keeps every other byte of the file.

#include <string>

// Reads the value of key into out (size bytes, always terminated), or
// fallback when the key is absent or the file cannot be read. Returns the
// length copied.
int ini_read(const char* path, const char* section, const char* key, const char* fallback,
             char* out, int size);
// The value as a decimal integer (leading digits, optional sign; 0 when it
// has none), or fallback when the key is absent.
int ini_read_int(const char* path, const char* section, const char* key, int fallback);
// The keys of a section in file order, once each, each followed by a zero
// byte. Returns how many there are, or -1 when the file exists but cannot
// be read whole (out is then empty).
int ini_keys(const char* path, const char* section, std::string* out);
// Sets key to value, adding the key, the section and missing folders as
// needed. The file is replaced whole by a rename, never left half written,
// and never when it exists but cannot be read whole: its other keys would
// be lost. A path that is a symbolic link is written through: the file it
// names is replaced, and the link stays. Returns 0, or -1 when the file is
// not written.
int ini_write(const char* path, const char* section, const char* key, const char* value);
// Removes the temporary files that writes killed before their rename left
// beside the file (.NAME.zltmp-XXXXXX), and nothing else.
void ini_remove_leftovers(const char* path);

// The user's home directory: $HOME, or the password database's entry when
// it is unset; empty when neither is known.
std::string home_directory();

// The settings file ZOLTLINK.INI in $XDG_CONFIG_HOME/zoltlink/ (default
// ~/.config/zoltlink/). Returns the length of the path written to out.
int settings_path(char* out, int size);
int settings_read(const char* section, const char* key, const char* fallback, char* out, int size);
int settings_read_int(const char* section, const char* key, int fallback);
int settings_keys(const char* section, std::string* out);
int settings_write(const char* section, const char* key, const char* value);
void settings_remove_leftovers();

// The program's own keys, in section "ZOLT Link". The buffer holds 260 bytes.
int get_setting(const char* key, char* buffer);
// A settings file that cannot be read whole is not written: the program
// goes on with what it holds. True the first time a value cannot be
// saved, for the front to say so once.
bool put_setting(const char* key, const char* value);
