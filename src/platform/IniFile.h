#pragma once
// Settings files in the INI form ("[Section]" lines, "key = value" lines, ';'
// and '#' comments), read with inih. The program reaches inih only here.
#include <functional>
#include <string>

namespace kestro {

// Called for every key in file order with its section, name and value (blanks
// around name and value removed).
using TIniKeyHandler = std::function<void(const char* section, const char* key, const char* value)>;

// Reads the file at path. 0 when read; -1 when it cannot be opened; otherwise the
// number of the first line that is neither a section, a key nor a comment (the
// keys of the other lines are still handed over). Raises Exception when path is
// no regular file (platform/InputFile.h).
int ReadIniFile(const std::string& path, const TIniKeyHandler& onKey);

// The same for a text in memory.
int ReadIniText(const std::string& text, const TIniKeyHandler& onKey);

}  // namespace kestro
