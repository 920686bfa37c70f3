#include "platform/IniFile.h"

#include <ini.h>

namespace kestro {

namespace {

int OnKey(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<const TIniKeyHandler*>(user))(section, name, value);
    return 1;
}

}  // namespace

int ReadIniFile(const std::string& path, const TIniKeyHandler& onKey) {
    return ini_parse(path.c_str(), OnKey, const_cast<TIniKeyHandler*>(&onKey));
}

int ReadIniText(const std::string& text, const TIniKeyHandler& onKey) {
    return ini_parse_string(text.c_str(), OnKey, const_cast<TIniKeyHandler*>(&onKey));
}

}  // namespace kestro
