#pragma once
// Texts built in fixed buffers.
#include <cstdio>
#include <cstring>

// Appends to the terminated text in a buffer of size bytes, cutting what
// does not fit.
template <typename... Args>
void append_text(char* text, std::size_t size, const char* format, Args... args) {
    std::size_t used = std::strlen(text);
    if (used + 1 < size && std::snprintf(text + used, size - used, format, args...) < 0) {
        text[used] = 0;
    }
}
