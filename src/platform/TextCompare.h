#pragma once
// Names of options, commands, variables, fields and log lines are compared
// without regard to letter case; only ASCII letters fold, whatever the locale.
#include <string_view>

namespace kestro {

inline char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
    return true;
}

}  // namespace kestro
