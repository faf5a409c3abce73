#include "platform/command_line.h"

#include <cstring>

namespace {

// getopt_long's code of an option without a short name.
constexpr int LONG_ONLY = 256;
// getopt_long's code of an operand, with "-" leading the short options.
constexpr int OPERAND = 1;

int code_of(const OptionReader& r, int i) {
    return r.names[i].short_name ? r.names[i].short_name : LONG_ONLY + i;
}

int option_of_code(const OptionReader& r, int code) {
    for (int i = 0; i < r.count; ++i) {
        if (code_of(r, i) == code) {
            return i;
        }
    }
    return -1;
}

// How an option was typed, for a message: "--wait" or "-w".
std::string typed_name(const OptionReader& r, const char* element, int i) {
    if (std::strncmp(element, "--", 2) == 0 || !r.names[i].short_name) {
        return std::string("--") + r.names[i].name;
    }
    return std::string("-") + r.names[i].short_name;
}

// A long option typed as an abbreviation that several names begin with.
std::string ambiguity(const OptionReader& r, const char* element) {
    std::string typed = element + 2;
    typed = typed.substr(0, typed.find('='));
    std::string names;
    int matches = 0;
    for (int i = 0; i < r.count; ++i) {
        if (std::strncmp(r.names[i].name, typed.c_str(), typed.size()) == 0) {
            names += std::string(matches++ ? ", --" : "--") + r.names[i].name;
        }
    }
    return matches > 1 ? "option '--" + typed + "' is ambiguous: " + names : "";
}

// Says what getopt_long found wrong with the element it reported.
std::string what_is_wrong(const OptionReader& r, int code, const char* element) {
    const int known = option_of_code(r, optopt);
    if (code == ':') {
        return "option '" + typed_name(r, element, known) + "' needs a value";
    }
    const bool long_form = std::strncmp(element, "--", 2) == 0;
    if (known >= 0 && long_form) {
        return std::string("option '--") + r.names[known].name + "' takes no value";
    }
    if (!long_form) {
        return std::string("unknown option '-") + char(optopt) + "'";
    }
    const std::string ambiguous = ambiguity(r, element);
    return ambiguous.empty() ? std::string("unknown option '") + element + "'" : ambiguous;
}

} // namespace

void option_reader_start(OptionReader& r, int argc, char** argv, const OptionName* names,
                         int count) {
    // "-": operands come back in their place, whatever POSIXLY_CORRECT says;
    // ":": a missing value is told apart from an unknown option.
    r = OptionReader{argc, argv, names, count, {}, "-:", false};
    for (int i = 0; i < count; ++i) {
        const OptionName& o = names[i];
        r.longs.push_back(
            {o.name, o.takes_value ? required_argument : no_argument, nullptr, code_of(r, i)});
        if (o.short_name) {
            r.shorts += o.short_name;
            r.shorts += o.takes_value ? ":" : "";
        }
    }
    r.longs.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0; // GNU getopt starts afresh
}

int option_reader_next(OptionReader& r, const char** value, std::string& error) {
    *value = nullptr;
    if (!r.options_ended) {
        // The word getopt_long reads now: inside a bundle such as "-xq" optind
        // stays on it until its last letter, so optind - 1 may be the word before.
        const int reading = optind ? optind : 1;
        const int code = getopt_long(r.argc, r.argv, r.shorts.c_str(), r.longs.data(), nullptr);
        if (code == OPERAND) {
            *value = optarg;
            return OPTION_OPERAND;
        }
        if (code == '?' || code == ':') {
            error = what_is_wrong(r, code, r.argv[reading]);
            return OPTION_BAD;
        }
        if (code != -1) {
            *value = optarg;
            return option_of_code(r, code);
        }
        r.options_ended = true;
    }
    if (optind < r.argc) {
        *value = r.argv[optind++];
        return OPTION_OPERAND;
    }
    return OPTION_END;
}
