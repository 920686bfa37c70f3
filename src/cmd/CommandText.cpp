/*
 * Case-insensitive ASCII text helpers for the control-file front end: ordering, prefix test,
 * trimming, whole-text replacement, the list of choices and console output. Only the letters a to
 * z are folded to upper case, so every other byte, including any above 127, compares by its raw
 * value. The prefix test and the replacement match through SameText.
 */
#include "cmd/CommandText.h"

#include <cstdio>

namespace kestro {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Every byte from 0 to 32 counts, including NUL, tab, CR and LF; the unsigned cast keeps bytes
// above 127 out.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// For example, "a_" against "AB": the first letters match, then '_' (95) against 'B' (66) decides,
// so "AB" sorts first.
bool LessText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(UpperAscii(a[i]));
        auto y = static_cast<unsigned char>(UpperAscii(b[i]));
        if (x != y) return x < y;
    }
    // On a common prefix the shorter text sorts first: "abc" comes before "ABCd".
    return a.size() < b.size();
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string ReplaceAllText(const std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return text;
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        // The length test comes first so that the substring never runs past the end. Matches do
        // not overlap: in "aaa" the pattern "aa" is replaced once and the last 'a' is copied.
        if (text.size() - i >= pattern.size() && SameText(std::string_view(text).substr(i, pattern.size()), pattern)) {
            result += replacement;
            i += pattern.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

std::string ChoicesLine(const std::string& kind, const std::vector<std::string>& choices) {
    std::string line = "The " + kind + ": ";
    for (size_t i = 0; i < choices.size(); ++i) line += (i ? ", " : "") + choices[i];
    return line + " (any letter case).";
}

void WriteLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // The flush shows each line at once, before any later output or error.
    std::fflush(stdout);
}

}  // namespace kestro
