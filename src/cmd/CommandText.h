#pragma once
// Small text helpers of the control-file front end.
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCompare.h"

namespace kestro {

// True when a sorts before b, ASCII letters compared without regard to case.
bool LessText(std::string_view a, std::string_view b);

// True when s begins with prefix, ASCII letters compared without regard to case.
bool StartsWithText(std::string_view s, std::string_view prefix);

// The text without leading (TrimLeft), trailing (TrimRight) or both (Trim)
// blanks and control characters (every character code up to the blank).
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
std::string_view Trim(std::string_view s);

// Text with every occurrence of pattern, in any letter case, replaced by
// replacement; the scan runs left to right and never rescans inserted text.
std::string ReplaceAllText(const std::string& text, const std::string& pattern, const std::string& replacement);

// The line that follows an error about a word that is none of the choices:
// "The <kind>: <choice>, <choice>, ... (any letter case)."
std::string ChoicesLine(const std::string& kind, const std::vector<std::string>& choices);

// Writes text and a line break to standard output.
void WriteLine(const std::string& text);

}  // namespace kestro
