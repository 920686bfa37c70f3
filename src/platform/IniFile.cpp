/*
 * Reads INI settings from a file or from a string through inih, handing each key to the caller's
 * handler.
 */
#include "platform/IniFile.h"

#include <ini.h>

#include "platform/Exception.h"
#include "platform/InputFile.h"

namespace kestro {

namespace {

int OnKey(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<const TIniKeyHandler*>(user))(section, name, value);
    // A nonzero answer lets inih go on; zero would count as an error on that line.
    return 1;
}

}  // namespace

int ReadIniFile(const std::string& path, const TIniKeyHandler& onKey) {
    std::string reason;
    std::FILE* file = OpenRegularFile(path, reason);
    if (!file) {
        // Only a non-regular file raises; any other failure to open gives -1.
        if (reason == NotRegularFileReason)
            throw Exception("Unable to read settings file " + path + ": " + reason + ".");
        return -1;
    }
    const int result = ini_parse_file(file, OnKey, const_cast<TIniKeyHandler*>(&onKey));
    std::fclose(file);
    return result;
}

int ReadIniText(const std::string& text, const TIniKeyHandler& onKey) {
    return ini_parse_string(text.c_str(), OnKey, const_cast<TIniKeyHandler*>(&onKey));
}

}  // namespace kestro
