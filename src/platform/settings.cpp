#include "platform/ini.h"

namespace {
constexpr const char* SETTINGS_SECTION = "ZOLT Link";
}

int get_setting(const char* key, char* buffer) {
    return settings_read(SETTINGS_SECTION, key, "", buffer, 260);
}

void put_setting(const char* key, const char* value) {
    settings_write(SETTINGS_SECTION, key, value);
}
