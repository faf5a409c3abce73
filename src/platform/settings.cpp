#include "platform/ini.h"

namespace {
constexpr const char* SETTINGS_SECTION = "ZOLT Link";
bool unsaved_told = false;
} // namespace

int get_setting(const char* key, char* buffer) {
    return settings_read(SETTINGS_SECTION, key, "", buffer, 260);
}

// A settings file that cannot be read whole is never written: the program
// goes on with what it holds, and says so once.
bool put_setting(const char* key, const char* value) {
    if (settings_write(SETTINGS_SECTION, key, value) != 0 && !unsaved_told) {
        unsaved_told = true;
        return true;
    }
    return false;
}
