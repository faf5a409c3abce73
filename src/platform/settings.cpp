#include "platform/ini.h"
#include "platform/platform_state.h"

namespace {
constexpr const char* SETTINGS_SECTION = "ZOLT Link";
} // namespace

int get_setting(const char* key, char* buffer) {
    return settings_read(SETTINGS_SECTION, key, "", buffer, 260);
}

// A settings file that cannot be read whole is never written: the program
// goes on with what it holds, and says so once.
bool put_setting(const char* key, const char* value) {
    if (settings_write(SETTINGS_SECTION, key, value) != 0 && !platform_state().unsaved_told) {
        platform_state().unsaved_told = true;
        return true;
    }
    return false;
}
