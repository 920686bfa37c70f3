/*
 * Splits delimited text field by field, cutting each field off the front of the string. Also zips
 * a string as the single entry of an in-memory archive, and unzips it again.
 */
#include "objects/StringUtilities.h"

#include "platform/Exception.h"
#include "platform/Zip.h"

namespace kestro {

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

std::string ExtractToken(std::string& s, char delimiter, char quote) {
    if (s.empty()) return {};
    if (quote == '\0' || s[0] != quote) {
        auto pos = s.find(delimiter);
        std::string field;
        if (pos == std::string::npos) {
            field = s;
            s.clear();
        } else {
            field = s.substr(0, pos);
            s = s.substr(pos + 1);
        }
        // Example: "a,,b" yields "a", then " " for the empty field, then "b".
        if (field.empty()) field.push_back(' ');
        return field;
    }
    // Quoted field: a doubled quote inside stands for one quote character.
    std::string field;
    size_t i = 1;
    bool closed = false;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                field += quote;
                i += 2;
                continue;
            }
            closed = true;
            break;
        }
        field += s[i++];
    }
    if (field.empty()) field.push_back(' ');
    // An unclosed quote, or a closing quote as the last character, ends the input, and s is
    // emptied.
    if (!closed || i + 1 >= s.size()) {
        s.clear();
        return field;
    }
    // Example: "\"a\"\"b\",c" gives a"b and leaves "c" in s.
    if (s[i + 1] != delimiter) throw Exception("No ,");
    s = s.substr(i + 2);
    return field;
}

std::string ExtractCSVToken(std::string& s) { return ExtractToken(s, ',', '"'); }

std::string CompressString(const std::string& s) { return ZipSingleEntry("DummyFileName", s); }

std::string UncompressString(const std::string& s) { return UnzipEntry(s, "DummyFileName"); }

}  // namespace kestro
