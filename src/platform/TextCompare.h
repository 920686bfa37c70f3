#pragma once
// Names of options, commands, variables, fields and log lines are compared
// without regard to letter case; only ASCII letters fold, whatever the locale.
#include <string>
#include <string_view>

namespace kestro {

inline char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
    return true;
}

// Order of names without regard to case: -1, 0 or 1; the shorter of two equal prefixes
// comes first.
inline int CompareText(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(UpperAsciiChar(a[i]));
        const unsigned char y = static_cast<unsigned char>(UpperAsciiChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The same order with letters taken as lower case, so that the signs between
// 'Z' and 'a' ('_' among them) come before the letters: true when a comes first.
inline bool LessInLowerCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(LowerAsciiChar(a[i]));
        const unsigned char y = static_cast<unsigned char>(LowerAsciiChar(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

inline std::string UpperAscii(std::string s) {
    for (char& c : s) c = UpperAsciiChar(c);
    return s;
}
inline std::string LowerAscii(std::string s) {
    for (char& c : s) c = LowerAsciiChar(c);
    return s;
}

}  // namespace kestro
