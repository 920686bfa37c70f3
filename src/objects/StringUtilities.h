#pragma once
// Token splitting of comma-separated text, and zipping a string in memory.
#include <string>

namespace kestro {

// True for the blank and the tab character only.
bool IsBlankChar(char c);

// Cuts the first field off s. A field that begins with quote runs to the
// closing quote (a doubled quote stands for one); an empty field comes back as
// a single blank. quote == '\0' means fields are never quoted. Raises
// Exception("No ,") when a closing quote is followed by anything but delimiter.
std::string ExtractToken(std::string& s, char delimiter, char quote);

// ExtractToken(s, ',', '"').
std::string ExtractCSVToken(std::string& s);

// A zip archive built in memory with the one entry "DummyFileName" holding s.
std::string CompressString(const std::string& s);
// The content of the entry "DummyFileName" of the archive s.
std::string UncompressString(const std::string& s);

}  // namespace kestro
