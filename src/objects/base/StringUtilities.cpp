#include "objects/base/StringUtilities.h"

#include "platform/Exception.h"
#include "platform/Zip.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestro {

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

namespace {

// The text without blanks around it and without one leading '+'.
std::string NumberText(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    std::string t = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    if (t.size() > 1 && t[0] == '+') t.erase(0, 1);
    return t;
}

}  // namespace

int32_t TextToInt32(const std::string& text) {
    const std::string t = NumberText(text);
    int32_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

double TextToDouble(const std::string& text) {
    const std::string t = NumberText(text);
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

std::string ExtractTokenAt(const std::string& s, size_t& pos, char delimiter, char quote) {
    if (pos >= s.size()) {
        pos = s.size();
        return {};
    }
    if (quote == '\0' || s[pos] != quote) {
        auto end = s.find(delimiter, pos);
        std::string field;
        if (end == std::string::npos) {
            field = s.substr(pos);
            pos = s.size();
        } else {
            field = s.substr(pos, end - pos);
            pos = end + 1;
        }
        if (field.empty()) field.push_back(' ');
        return field;
    }
    // Quoted field: a doubled quote inside stands for one quote character.
    std::string field;
    size_t i = pos + 1;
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
    if (!closed || i + 1 >= s.size()) {
        pos = s.size();
        return field;
    }
    if (s[i + 1] != delimiter) throw Exception("No ,");
    pos = i + 2;
    return field;
}

std::string ExtractToken(std::string& s, char delimiter, char quote) {
    size_t pos = 0;
    std::string field = ExtractTokenAt(s, pos, delimiter, quote);
    s.erase(0, pos);
    return field;
}

std::string ExtractCSVToken(std::string& s) { return ExtractToken(s, ',', '"'); }

std::string YearsText(const std::vector<int32_t>& years) {
    std::string text;
    for (size_t i = 0; i < years.size();) {
        size_t last = i;
        while (last + 1 < years.size() && years[last + 1] == years[last] + 1) ++last;
        if (last < i + 2) last = i;  // two in a row are listed
        text += (text.empty() ? "" : ", ") + std::to_string(years[i]);
        if (last > i) text += " to " + std::to_string(years[last]);
        i = last + 1;
    }
    return text.empty() ? "none" : text;
}

std::string CompressString(const std::string& s) { return ZipSingleEntry("DummyFileName", s); }

std::string UncompressString(const std::string& s) { return UnzipEntry(s, "DummyFileName"); }

std::string SingleText(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FloatToStr(long double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    // The 15 significant digits and the decimal exponent, rounded once.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14Le", value);
    std::string text = buf;
    const bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    const size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string result;
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            result = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else {
            const size_t whole = static_cast<size_t>(exponent) + 1;
            if (digits.size() < whole) digits.append(whole - digits.size(), '0');
            result = digits.substr(0, whole);
            if (digits.size() > whole) result += "." + digits.substr(whole);
        }
    } else {
        result = digits.substr(0, 1);
        if (digits.size() > 1) result += "." + digits.substr(1);
        result += "E" + std::to_string(exponent);
    }
    return negative ? "-" + result : result;
}

namespace {

// Value as printf's "%.*Le" (Scientific) or "%.*Lf" writes it with Decimals
// digits after the point, into Buffer. A value that is a double, as a
// grid cell's weights and distances are, goes through to_chars, which rounds
// the same exact value the same way (to nearest, a tie to even) at a fraction
// of the cost; others through printf.
void PrintDecimals(char (&buffer)[128], long double value, int decimals, bool scientific) {
    if (std::abs(value) <= std::numeric_limits<double>::max()) {
        const double d = static_cast<double>(value);
        if (static_cast<long double>(d) == value) {
            const auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
            const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, d, format, decimals);
            if (error == std::errc()) {
                *end = '\0';
                return;
            }
        }
    }
    std::snprintf(buffer, sizeof buffer, scientific ? "%.*Le" : "%.*Lf", decimals, value);
}

}  // namespace

namespace {

// Appends a number in fixed form ("-1234.500000", from First to End) with the
// digits before its point grouped by threes. A value that rounds to zero
// carries no sign.
void AppendGrouped(std::string& text, const char* first, const char* end) {
    const bool negative = first < end && *first == '-';
    if (negative) ++first;
    const char* point = std::find(first, end, '.');
    if (negative && std::any_of(first, end, [](char c) { return c >= '1' && c <= '9'; })) text += '-';
    for (const char* c = first; c < point; ++c) {
        if (c > first && (point - c) % 3 == 0) text += ',';
        text += *c;
    }
    text.append(point, end);
}

}  // namespace

void AppendFormattedNumber(std::string& text, long double value, int precision, int digits) {
    if (!std::isfinite(value) || precision < 1 || digits < 0) {
        text += FloatToStr(value);
        return;
    }
    // Below 10^(Precision - 1 - Digits) a value keeps all its Digits decimals,
    // however it rounds to Precision significant digits: a double there
    // (a grid cell's weights and distances) is printed once, fixed.
    const int whole = precision - 1 - digits;
    if (whole >= 0 && whole <= 18) {
        long double bound = 1;
        for (int i = 0; i < whole; ++i) bound *= 10;
        const double d = static_cast<double>(value);
        if (std::abs(value) < bound && static_cast<long double>(d) == value) {
            char buffer[64];
            const auto [last, error] =
                std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, digits);
            if (error == std::errc()) {
                AppendGrouped(text, buffer, last);
                return;
            }
        }
    }
    char buf[128];
    // The decimal exponent after rounding to Precision significant digits.
    PrintDecimals(buf, value, precision - 1, true);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    if (value != 0 && exponent >= precision) {
        text += FloatToStr(value);
        return;
    }
    // Precision caps the decimals; the missing ones are zeros.
    const int kept = value == 0 ? digits : std::min(digits, precision - 1 - exponent);
    PrintDecimals(buf, value, kept, false);
    std::string fixed = buf;
    if (kept < digits) fixed += (kept == 0 ? "." : "") + std::string(static_cast<size_t>(digits - kept), '0');
    AppendGrouped(text, fixed.data(), fixed.data() + fixed.size());
}

std::string GroupedCount(int64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    AppendGrouped(text, digits.data(), digits.data() + digits.size());
    return text;
}

std::string CountText(int64_t count, const char* one, const char* many) {
    return GroupedCount(count) + ' ' + (count == 1 ? one : many);
}

std::string FormatNumber(long double value, int precision, int digits) {
    std::string text;
    AppendFormattedNumber(text, value, precision, digits);
    return text;
}

}  // namespace kestro
