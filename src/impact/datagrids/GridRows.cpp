/*
 * Implements the column lookup and field readers that GridRows.h declares. FindColumn compares
 * names after trimming and without regard to case, and MissingColumns uses it to list the required
 * columns a header lacks. ReadInteger takes a stored integer directly and otherwise goes through
 * ReadNumber, so a float or text field that holds a whole number still gives an Int32.
 */
#include "impact/datagrids/GridRows.h"

#include <cmath>
#include <string_view>

#include "platform/DataAccess.h"
#include "platform/FirebirdDb.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Only spaces and tabs are trimmed. Other whitespace, such as a trailing newline, stays and makes
// two names differ.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

int FindColumn(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(Trimmed(names[i]), Trimmed(name))) return static_cast<int>(i);
    return -1;
}

bool ReadNumber(const TFbField& field, double& value) {
    switch (field.Value.index()) {
        case pkInteger:
            value = static_cast<double>(std::get<int64_t>(field.Value));
            return true;
        case pkFloat:
            value = std::get<double>(field.Value);
            return std::isfinite(value);
        case pkText:
            return ParseNumberText(std::get<std::string>(field.Value), value) && std::isfinite(value);
        default:
            return false;
    }
}

bool ReadInteger(const TFbField& field, int32_t& value) {
    if (field.Value.index() == pkInteger) {
        const int64_t v = std::get<int64_t>(field.Value);
        // A 64-bit value outside the Int32 range is refused rather than narrowed; 3000000000, for
        // example, returns false.
        if (v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<int32_t>(v);
        return true;
    }
    double d = 0;
    // 2.5 fails the trunc test while 2.0 passes; the range test keeps the cast below defined.
    if (!ReadNumber(field, d) || d != std::trunc(d) || d < INT32_MIN || d > INT32_MAX) return false;
    value = static_cast<int32_t>(d);
    return true;
}

std::string MissingColumns(const std::vector<std::string>& names, const std::vector<std::string>& required) {
    std::string missing;
    for (const std::string& name : required)
        if (FindColumn(names, name) < 0) missing += (missing.empty() ? "" : ", ") + name;
    return missing;
}

}  // namespace kestro
