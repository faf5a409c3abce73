#pragma once
// The manuals and shell completions as the tests read them beside the
// programs' options.
#include <fstream>
#include <sstream>
#include <string>

inline std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How a manual's paragraph names an option: "\-\-read\-only", or with a
// short name "\-q ", " \-\-quiet" (in roff a dash is "\-").
inline std::string roff_option(const std::string& name, char short_name) {
    std::string roff = "\\-\\-";
    for (char c : name) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return short_name ? std::string("\\-") + short_name + " \", \" " + roff : roff;
}
