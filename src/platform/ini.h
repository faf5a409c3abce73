#pragma once
// Private profile files: "[Section]" headers and "key=value" lines.
// Sections and keys match without regard to case; values are read without
// surrounding white space and stored byte for byte. A write changes or adds
// one line and keeps every other byte of the file.

// Reads the value of key into out (size bytes, always terminated), or
// fallback when the key is absent. Returns the length copied.
int ini_read(const char* path, const char* section, const char* key, const char* fallback,
             char* out, int size);
// The value as a decimal integer (leading digits, optional sign; 0 when it
// has none), or fallback when the key is absent.
int ini_read_int(const char* path, const char* section, const char* key, int fallback);
// The keys of a section, each terminated, the list ended by one more zero
// byte; keys that do not fit are left off. Returns the bytes used before
// the final zero.
int ini_keys(const char* path, const char* section, char* out, int size);
// Sets key to value, adding the key, the section and missing folders as
// needed. The file is replaced whole by a rename, never left half written.
// Returns 0, or -1 when the file cannot be written.
int ini_write(const char* path, const char* section, const char* key, const char* value);

// The settings file ZOLTLINK.INI in $XDG_CONFIG_HOME/zoltlink/ (default
// ~/.config/zoltlink/). Returns the length of the path written to out.
int settings_path(char* out, int size);
int settings_read(const char* section, const char* key, const char* fallback, char* out, int size);
int settings_read_int(const char* section, const char* key, int fallback);
int settings_keys(const char* section, char* out, int size);
int settings_write(const char* section, const char* key, const char* value);

// The program's own keys, in section "ZOLT Link". The buffer holds 260 bytes.
int get_setting(const char* key, char* buffer);
void put_setting(const char* key, const char* value);
