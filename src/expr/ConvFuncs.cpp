// Conversion group (6): numbers, currency and dates to and from text in the C locale,
// the Format routine with typed arguments, and the casts Extended and Integer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "expr/EngineText.h"
#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Currency values are held as whole counts of ten-thousandths, so 1.5 is stored as 15000 units and
// 1.23456 rounds to 12346 units.
constexpr long double UnitsPerCurrency = 10000.0L;

// The format must take a "*" precision followed by one long double. snprintf cuts longer output to
// 511 characters, so the returned text is never longer than that.
std::string Printf(const char* format, int precision, long double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, precision, value);
    return buf;
}

// Callers pass only NaN or an infinity. NaN gives "NAN" whatever its sign bit, and an infinity
// gives "INF" or "-INF" by its sign.
std::string SpecialText(long double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// "1.5e+20" with at least minDigits exponent digits: "1.5E20", "1.5E+0020".
std::string FixExponent(std::string text, int minDigits, bool plusSign) {
    // The character after the 'e' is read as the sign, which printf always writes. Leading zeros
    // are dropped before padding, so "2.5e+05" with minDigits 3 becomes "2.5E005".
    size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    while (static_cast<int>(digits.size()) < minDigits) digits.insert(0, "0");
    std::string s = sign == '-' ? "-" : (plusSign ? "+" : "");
    return mantissa + "E" + s + digits;
}

// Expects non-empty text. A comma goes before each whole digit whose count of following whole
// digits is a multiple of three, so "-1234567.89" becomes "-1,234,567.89". Text without a point is
// grouped whole, which ApplyPicture relies on.
std::string GroupThousands(const std::string& fixed) {
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t point = fixed.find('.');
    if (point == std::string::npos) point = fixed.size();
    std::string out = fixed.substr(0, start);
    std::string whole = fixed.substr(start, point - start);
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out + fixed.substr(point);
}

// Removes trailing zeros of the fraction down to keep decimals.
std::string TrimFraction(std::string text, int keep) {
    // Text without a point is returned unchanged. When every fraction digit goes, the point goes
    // too: "2.000" with keep 0 gives "2", and "2.500" with keep 1 gives "2.5".
    size_t point = text.find('.');
    if (point == std::string::npos) return text;
    size_t minEnd = point + 1 + static_cast<size_t>(keep);
    size_t end = text.size();
    while (end > minEnd && text[end - 1] == '0') --end;
    if (end == point + 1) end = point;
    return text.substr(0, end);
}

// Digits with leading zeros up to width.
std::string ZeroPadded(const std::string& digits, int width) {
    // A width of zero or less returns the digits unchanged. "A" with width 4 gives "000A".
    size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    return digits.size() >= w ? digits : std::string(w - digits.size(), '0') + digits;
}

}  // namespace

// Fixed text with decimals places, rounded half away from zero on the value's first 18
// significant digits (so 1.005 held in extended precision shows as 1.01).
std::string FixedText(long double value, int decimals) {
    if (!std::isfinite(value)) return SpecialText(value);
    // Clamping keeps keep, and so the digit string, bounded even for very large decimal counts.
    decimals = std::clamp(decimals, 0, 60);
    char buf[64];
    // The magnitude is printed with 18 significant digits as d.ddd…e±XX. The sign is added back
    // only at the end, which makes rounding of the magnitude half away from zero.
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    // The exponent is read from after the 'e', so it keeps its own sign.
    int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // digits[i] has weight 10^(exponent - i); keep those down to 10^-decimals.
    int keep = exponent + 1 + decimals;
    // Here even the first digit lies below half of the last kept place. For example 0.0004 with 2
    // decimals gives exponent -4 and keep -1, so the result is "0.00". A negative value loses its
    // sign on this path.
    if (keep < 0) return decimals > 0 ? "0." + std::string(static_cast<size_t>(decimals), '0') : "0";
    // Only the first dropped digit decides the rounding. When keep reaches past all 18 digits
    // there is nothing to drop and no rounding happens.
    bool roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<size_t>(keep)] >= '5';
    // Shrinks to the kept digits, or pads with zeros when keep exceeds 18. For example 1e20 with 0
    // decimals gives keep 21: the 18 digits plus three zeros.
    digits.resize(static_cast<size_t>(keep), '0');
    if (roundUp) {
        int i = keep - 1;
        // The carry turns trailing 9s into 0s. For 9.996 with 2 decimals the digits "999" become
        // "000", and the leading "1" makes "1000", which shows as "10.00".
        for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
        if (i >= 0)
            ++digits[static_cast<size_t>(i)];
        else
            digits.insert(0, "1"), ++exponent;
    }
    // Place the point: the whole part has exponent + 1 digits (padded with zeros in front).
    int whole = static_cast<int>(digits.size()) - decimals;
    // This happens when the kept digits are fewer than the decimals. For 0.006 with 2 decimals,
    // rounding makes the digits "1", whole is -1, and two zeros in front give "001", which shows
    // as "0.01".
    if (whole <= 0) {
        digits.insert(0, static_cast<size_t>(1 - whole), '0');
        whole = 1;
    }
    std::string text = digits.substr(0, static_cast<size_t>(whole));
    // Leading zeros of the whole part are stripped, but a lone "0" is kept.
    size_t first = text.find_first_not_of('0');
    text = first == std::string::npos ? "0" : text.substr(first);
    if (decimals > 0) text += "." + digits.substr(static_cast<size_t>(whole));
    // The sign is dropped when every shown digit is zero, so -0.001 with 2 decimals gives "0.00",
    // not "-0.00".
    bool zero = digits.find_first_not_of('0') == std::string::npos;
    return value < 0 && !zero ? "-" + text : text;
}

std::string FloatToText(long double value, int format, int precision, int digits) {
    // Precision is clamped to 1..18 and digits to 0..18. Any format value other than those listed
    // takes the general path.
    if (!std::isfinite(value)) return SpecialText(value);
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    if (digits < 0) digits = 0;
    if (digits > 18) digits = 18;
    switch (format) {
        case ffExponent:
            // The mantissa has precision - 1 fraction digits, and the exponent always has a sign
            // and at least digits digits. For example 1234.5 with precision 3 and digits 2 gives
            // "1.23E+03".
            return FixExponent(Printf("%.*LE", precision - 1, value), digits, true);
        case ffFixed:
        case ffNumber:
        case ffCurrency: {
            // Magnitudes of 10^precision or more fall back to general form. For example 123456 in
            // ffFixed with precision 4 gives "1.235E5".
            if (std::fabs(value) >= std::pow(10.0L, precision)) return FloatToText(value, ffGeneral, precision, 0);
            std::string fixed = FixedText(value, digits);
            if (format == ffFixed) return fixed;
            std::string grouped = GroupThousands(fixed);
            if (format == ffNumber) return grouped;
            // Currency puts "$" in front and shows negatives in parentheses, so -1234.5 with 2
            // digits gives "($1,234.50)".
            return grouped[0] == '-' ? "($" + grouped.substr(1) + ")" : "$" + grouped;
        }
        default: {
            // %LG picks plain or exponent form itself. Trailing fraction zeros are then trimmed
            // from the mantissa only, so 1e20 with precision 15 gives "1E20" and 0.5 gives "0.5".
            std::string g = Printf("%.*LG", precision, value);
            if (g.find('E') != std::string::npos) {
                size_t e = g.find('E');
                return FixExponent(TrimFraction(g.substr(0, e), 0) + g.substr(e), digits, false);
            }
            return TrimFraction(g, 0);
        }
    }
}

bool TextToReal(const std::string& text, long double& value) {
    // Only spaces are trimmed. Empty or all-space text fails.
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return false;
    std::string s = text.substr(a, b - a + 1);
    if (s[0] == '+') s.erase(0, 1);
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    // After the sign the text must start with a digit or a point, so words such as "INF" or text
    // like "e5" are rejected before ParseRealText sees them.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return false;
    if (!ParseRealText(s, value)) return false;
    // The sign is applied after parsing the unsigned rest.
    if (negative) value = -value;
    return true;
}

// A sign is accepted, then an optional "$" or "0x"/"0X" hex prefix. A bare sign or a bare prefix
// leaves nothing to parse and fails.
bool TextToInteger(const std::string& text, int32_t& value) {
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return false;
    std::string s = text.substr(a, b - a + 1);
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    int base = 10;
    if (!s.empty() && s[0] == '$') {
        base = 16;
        s.erase(0, 1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.erase(0, 2);
    }
    if (s.empty()) return false;
    uint64_t acc = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        acc = acc * base + digit;
        // The bound is checked after each digit, so acc never grows past 64 bits. Decimal allows
        // 2147483648 so that "-2147483648" fits, and hex allows the full 32 bits.
        if (acc > (base == 16 ? 0xFFFFFFFFull : 2147483648ull)) return false;
    }
    if (base == 10) {
        // Positive decimal text is limited to 2147483647.
        if (!negative && acc > 2147483647ull) return false;
        value = negative ? static_cast<int32_t>(-static_cast<int64_t>(acc)) : static_cast<int32_t>(acc);
    } else {
        // Hex text is read as a 32-bit two's-complement pattern, so "$FFFFFFFF" gives -1, and the
        // sign then negates that pattern.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(acc));
        value = negative ? -v : v;
    }
    return true;
}

// ---- Picture formats ------------------------------------------------------------

namespace {

// Splits on ';' outside quotes. Quote characters stay in the section so ParsePicture can still see
// them. "#;(#);'a;b'" gives three sections, the third being "'a;b'". A trailing ';' adds an empty
// section.
std::vector<std::string> SplitSections(const std::string& picture) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : picture) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// IntZeros counts '0' before the point ('#' there is not counted). DecZeros and DecHashes count
// the places after the point, and ExpDigits counts '0' after "E+" or "E-". Digits records whether
// any placeholder was seen at all.
struct TPicture {
    std::string Prefix, Suffix;
    int IntZeros = 0, DecZeros = 0, DecHashes = 0, ExpDigits = 0;
    bool Thousands = false, Point = false, Exponent = false, ExpPlus = false, Digits = false;
};

TPicture ParsePicture(const std::string& section) {
    TPicture p;
    // The scan moves from the prefix into the number and then into the suffix, and never goes
    // back. Literals before the number go to Prefix and literals after it go to Suffix.
    bool inNumber = false, afterNumber = false;
    for (size_t i = 0; i < section.size(); ++i) {
        char c = section[i];
        if (c == '"' || c == '\'') {
            // Quoted text is copied without its quotes. An unclosed quote runs to the end of the
            // section.
            size_t close = section.find(c, i + 1);
            if (close == std::string::npos) close = section.size();
            (inNumber || afterNumber ? p.Suffix : p.Prefix) += section.substr(i + 1, close - i - 1);
            if (inNumber) afterNumber = true, inNumber = false;
            i = close;
            continue;
        }
        // Once the number has ended, '0' and '#' are plain suffix text. A '#' after the exponent
        // adds no digit.
        if (!afterNumber && (c == '0' || c == '#')) {
            inNumber = p.Digits = true;
            if (p.Exponent) {
                if (c == '0') ++p.ExpDigits;
            } else if (p.Point) {
                (c == '0' ? p.DecZeros : p.DecHashes) += 1;
            } else if (c == '0') {
                ++p.IntZeros;
            }
            continue;
        }
        // Only the first point counts, and it also starts the number, so ".00" is a valid picture.
        if (!afterNumber && c == '.' && !p.Point && !p.Exponent) {
            p.Point = inNumber = true;
            continue;
        }
        // A comma anywhere in the integer part turns on grouping. Its position is ignored.
        if (inNumber && c == ',' && !p.Point) {
            p.Thousands = true;
            continue;
        }
        // 'E' starts an exponent only when '+' or '-' follows. Otherwise it is a literal that ends
        // the number.
        if (inNumber && (c == 'E' || c == 'e') && i + 1 < section.size() &&
            (section[i + 1] == '+' || section[i + 1] == '-')) {
            p.Exponent = true;
            p.ExpPlus = section[i + 1] == '+';
            ++i;
            continue;
        }
        if (inNumber) {
            inNumber = false;
            afterNumber = true;
        }
        (afterNumber ? p.Suffix : p.Prefix) += c;
    }
    // For "$#,##0.00 USD" the result has Prefix "$", Thousands set, IntZeros 1, DecZeros 2 and
    // Suffix " USD".
    return p;
}

// Expects a finite, non-negative value, because FormatFloatPicture passes the magnitude.
std::string ApplyPicture(const TPicture& p, long double value) {
    // A section with no placeholder shows only its literals, for example a zero section of
    // "'none'".
    if (!p.Digits) return p.Prefix + p.Suffix;
    const int maxDec = p.DecZeros + p.DecHashes;
    std::string body;
    if (p.Exponent) {
        // The exponent form always has one whole digit and ignores IntZeros. For "0.0#E+00" with
        // 1234.5, this gives "1.23E+03".
        std::string e = Printf("%.*LE", maxDec, value);
        size_t at = e.find('E');
        std::string mantissa = TrimFraction(e.substr(0, at), p.DecZeros);
        int exponent = std::stoi(e.substr(at + 1));
        std::string digits = std::to_string(std::abs(exponent));
        while (static_cast<int>(digits.size()) < p.ExpDigits) digits.insert(0, "0");
        body = mantissa + "E" + (exponent < 0 ? "-" : (p.ExpPlus ? "+" : "")) + digits;
    } else {
        // For "#,##0.00" with 1234.5, FixedText gives "1234.50", and grouping gives "1,234.50".
        body = TrimFraction(FixedText(value, maxDec), p.DecZeros);
        size_t point = body.find('.');
        std::string whole = body.substr(0, point), fraction = point == std::string::npos ? "" : body.substr(point);
        // A zero whole part is dropped when the picture has no '0' before the point, so "#.##"
        // with 0.5 gives ".5".
        if (whole == "0" && p.IntZeros == 0) whole.clear();
        while (static_cast<int>(whole.size()) < p.IntZeros) whole.insert(0, "0");
        if (p.Thousands && !whole.empty()) whole = GroupThousands(whole);
        body = whole + fraction;
    }
    return p.Prefix + body + p.Suffix;
}

}  // namespace

std::string FormatFloatPicture(const std::string& picture, long double value) {
    if (!std::isfinite(value)) return SpecialText(value);
    // An empty picture uses general form with 15 digits.
    if (picture.empty()) return FloatToText(value, ffGeneral, 15, 0);
    std::vector<std::string> sections = SplitSections(picture);
    size_t index = 0;
    // A negative value uses the second section and an exact zero uses the third, but only when
    // that section exists and is not empty. Otherwise the first section is used.
    if (value < 0 && sections.size() > 1 && !sections[1].empty()) index = 1;
    if (value == 0 && sections.size() > 2 && !sections[2].empty()) index = 2;
    TPicture p = ParsePicture(sections[index]);
    // Only the first section gets a minus sign added. The other sections show their sign through
    // their own literals, so "#,##0;(#,##0)" with -1500 gives "(1,500)".
    long double magnitude = index == 0 ? value : std::fabs(value);
    std::string text = ApplyPicture(p, std::fabs(magnitude));
    // The minus sign is added only if a nonzero digit appears anywhere in the text, so -0.001
    // under "0.00" gives "0.00".
    bool showsDigit = text.find_first_of("123456789") != std::string::npos;
    return magnitude < 0 && showsDigit ? "-" + text : text;
}

// ---- Format ---------------------------------------------------------------------

namespace {

// One directive "%[index:][-][width][.precision]type" of a format.
struct TFormatDirective {
    bool Left = false;  // padded on the right
    // Zero means no padding.
    int Width = 0;
    int Precision = -1;  // none given
    char Type = 0;       // lower case
};

// Reads the directives of a format in order and hands out the arguments they take: a
// "*" width or precision takes an integer, a directive its value; "index:" moves to an
// argument.
class TFormatReader {
public:
    // Keeps references to the format and the arguments, which must outlive the reader. count
    // bounds every argument read.
    TFormatReader(const std::string& format, const std::vector<TFormatArg>& args, int count)
        : FFormat(format), FArgs(args), FCount(count) {}

    // Builds the error but does not throw it. Callers throw the returned value.
    EConvertError Invalid() const {
        return EConvertError("Format '" + FFormat + "' invalid or incompatible with argument");
    }

    // From the character after '%' up to and including the type letter, which i is left on.
    TFormatDirective ReadDirective(size_t& i) {
        TFormatDirective d;
        int index;
        // If the digits are not followed by ':', the scan rewinds and reads them again as the
        // width. So "%3:d" selects argument 3, and "%3d" has width 3.
        const size_t save = i;
        // An index is written in digits: a "*" here is the width, which takes its argument once.
        if (i < FFormat.size() && FFormat[i] != '*' && TakeNumber(i, index) && i < FFormat.size() &&
            FFormat[i] == ':') {
            // Later directives continue from the chosen index, so "%1:s %s" takes arguments 1 and
            // 2.
            FNext = index;
            ++i;
        } else {
            i = save;
        }
        if (i < FFormat.size() && FFormat[i] == '-') {
            d.Left = true;
            ++i;
        }
        // A "*" here takes the width from the next argument. A negative "*" value gives no
        // padding.
        TakeNumber(i, d.Width);
        if (i < FFormat.size() && FFormat[i] == '.') {
            ++i;
            // A point with no number means precision 0, as in "%.f".
            if (!TakeNumber(i, d.Precision)) d.Precision = 0;
        }
        // A format that ends before the type letter, such as a trailing lone '%', is invalid.
        if (i >= FFormat.size()) throw Invalid();
        d.Type = LowerAsciiChar(FFormat[i]);
        return d;
    }

    // The value of the directive that began at start and ends at end.
    const TFormatArg& TakeValue(size_t start, size_t end) {
        // Arguments past count raise an error that quotes the directive from its '%' to its type
        // letter.
        if (FNext >= FCount)
            throw EConvertError("No argument for format '" + FFormat.substr(start, end - start + 1) + "'");
        return FArgs[FNext++];
    }

private:
    // The largest width or precision a directive takes.
    static constexpr int MaxNumber = 100000;

    // A number written in the format, or "*" for the next argument (an integer).
    bool TakeNumber(size_t& i, int& v) {
        if (i < FFormat.size() && FFormat[i] == '*') {
            if (FNext >= FCount) throw EConvertError("No argument for format '" + FFormat + "'");
            // A "*" needs an Integer argument. Only the upper bound is checked, so a negative
            // value passes and later acts as no width or no precision.
            if (FArgs[FNext].Kind != TFormatArg::Integer) throw Invalid();
            v = FArgs[FNext++].IntValue;
            if (v > MaxNumber) throw Invalid();  // as a number written in the format
            ++i;
            return true;
        }
        bool any = false;
        v = 0;
        while (i < FFormat.size() && std::isdigit(static_cast<unsigned char>(FFormat[i]))) {
            v = v * 10 + (FFormat[i++] - '0');
            any = true;
            // The bound is checked after each digit, so v never passes 1000009 and cannot
            // overflow.
            if (v > MaxNumber) throw Invalid();
        }
        return any;
    }

    const std::string& FFormat;
    const std::vector<TFormatArg>& FArgs;
    const int FCount;
    // The next argument to hand out. "*" widths and precisions, directive values and "index:" all
    // share this counter.
    int FNext = 0;
};

// The text of one argument by its directive's type and precision, before padding.
std::string FormatValue(const TFormatDirective& d, const TFormatArg& a, const TFormatReader& reader) {
    const bool isInt = a.Kind == TFormatArg::Integer;
    const bool isReal = a.Kind == TFormatArg::Extended || a.Kind == TFormatArg::Currency;
    // Currency arguments are converted from units, so 15000 units become 1.5.
    const long double real =
        a.Kind == TFormatArg::Currency ? static_cast<long double>(a.CurrencyUnits) / UnitsPerCurrency : a.RealValue;
    const int precision = d.Precision;
    switch (d.Type) {
        case 'd':
        case 'u': {
            if (!isInt) throw reader.Invalid();
            int64_t v = a.IntValue;
            // 'u' reads the value as unsigned 32 bits, so -1 shows as 4294967295. int64_t keeps
            // the negation of INT32_MIN in range.
            if (d.Type == 'u') v = static_cast<uint32_t>(v);
            // Precision is the minimum digit count, with the sign kept outside the zeros: -42 with
            // "%.4d" gives "-0042".
            return (v < 0 ? "-" : "") + ZeroPadded(std::to_string(v < 0 ? -v : v), precision);
        }
        case 'x': {
            if (!isInt) throw reader.Invalid();
            char buf[16];
            // Prints the upper-case hex of the 32-bit pattern, so -1 gives "FFFFFFFF".
            std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(a.IntValue));
            return ZeroPadded(buf, precision);
        }
        case 'e':
            if (!isReal) throw reader.Invalid();
            // Precision counts significant digits (15 by default), and the exponent has a sign and
            // at least 3 digits: 1234.5 with "%.3e" gives "1.23E+003".
            return FloatToText(real, ffExponent, precision < 0 ? 15 : precision, 3);
        case 'f':
            if (!isReal) throw reader.Invalid();
            // Precision counts decimals (2 by default). Passing precision 18 means only magnitudes
            // of 1e18 or more fall back to general form.
            return FloatToText(real, ffFixed, 18, precision < 0 ? 2 : precision);
        case 'g':
            if (!isReal) throw reader.Invalid();
            // Here the 3 is the minimum number of exponent digits, and no '+' is written.
            return FloatToText(real, ffGeneral, precision < 0 ? 15 : precision, 3);
        case 'n':
            if (!isReal) throw reader.Invalid();
            return FloatToText(real, ffNumber, 18, precision < 0 ? 2 : precision);
        case 'm':
            if (!isReal) throw reader.Invalid();
            return FloatToText(real, ffCurrency, 18, precision < 0 ? 2 : precision);
        case 's': {
            if (a.Kind != TFormatArg::String) throw reader.Invalid();
            std::string piece = a.StringValue;
            // Precision truncates the string: "abcdef" with "%.3s" gives "abc".
            if (precision >= 0 && static_cast<int>(piece.size()) > precision) piece.resize(precision);
            return piece;
        }
        default:
            // Unknown type letters, such as 'p', are invalid.
            throw reader.Invalid();
    }
}

// Spaces before the piece (after it when left) up to the width.
std::string PaddedToWidth(std::string piece, int width, bool left) {
    // A piece wider than the width is never cut.
    if (static_cast<int>(piece.size()) >= width) return piece;
    const std::string spaces(width - piece.size(), ' ');
    return left ? piece + spaces : spaces + piece;
}

}  // namespace

std::string FormatArguments(const std::string& format, const Variant* values, int count) {
    // Arguments beyond what the directives use are ignored.
    const std::vector<TFormatArg> args = VariantsToFormatArgs(values, count);
    TFormatReader reader(format, args, count);
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const size_t start = i++;
        // "%%" writes one '%' and takes no argument.
        if (i < format.size() && format[i] == '%') {
            out += '%';
            continue;
        }
        // Leaves i on the type letter, and the loop's ++i steps past it.
        const TFormatDirective directive = reader.ReadDirective(i);
        // The value is taken after any "*" arguments, so "%*d" with (5, 42) uses 5 as the width
        // and prints "   42".
        const TFormatArg& value = reader.TakeValue(start, i);
        // A format may hold many directives, each up to MaxNumber wide.
        hostrefs::AppendWithinBudget(
            out, PaddedToWidth(FormatValue(directive, value, reader), directive.Width, directive.Left));
    }
    return out;
}

// ---- Conversion group -----------------------------------------------------------

namespace {

int64_t ToCurrencyUnits(long double value) {
    // Rounds to the nearest unit under the current rounding mode.
    long double units = std::nearbyint(value * UnitsPerCurrency);
    // The negated test also rejects NaN. The limit sits just under the int64 range, so the cast
    // cannot overflow.
    if (!(std::fabs(units) < 9.2e18L)) throw EVariantError("Invalid variant operation");
    return static_cast<int64_t>(units);
}

long double CurrencyValue(const Variant& v) {
    // Rounds to four decimals, for example 1.23456 becomes 1.2346.
    return static_cast<long double>(ToCurrencyUnits(v.ToReal())) / UnitsPerCurrency;
}

double DateValue(const Variant& v) { return static_cast<double>(v.ToReal()); }

void BuiltinDateTimeToFileDate(TNativeCall& c) { c.Result.SetInt(DateTimeToFileStamp(DateValue(*c.Args[0]))); }
void BuiltinFileDateToDateTime(TNativeCall& c) {
    double value;
    // A file stamp that FileStampToDateTime rejects raises "Invalid file date".
    if (!FileStampToDateTime(c.Args[0]->IntValue(), value)) throw EConvertError("Invalid file date");
    c.Result.SetDate(value);
}
// Precision 19 is clamped to 18 inside FloatToText.
void BuiltinCurrToStr(TNativeCall& c) { c.Result.SetString(FloatToText(CurrencyValue(*c.Args[0]), ffGeneral, 19, 0)); }
void BuiltinDateToStr(TNativeCall& c) { c.Result.SetString(DateText(DateValue(*c.Args[0]))); }
void BuiltinDateTimeToStr(TNativeCall& c) { c.Result.SetString(DateTimeText(DateValue(*c.Args[0]))); }
void BuiltinTimeToStr(TNativeCall& c) { c.Result.SetString(TimeText(DateValue(*c.Args[0]))); }
void BuiltinFloatToStr(TNativeCall& c) { c.Result.SetString(FloatToText(c.Args[0]->DoubleValue(), ffGeneral, 15, 0)); }
// Format, precision and digits are passed as given, and FloatToText clamps precision and digits.
void BuiltinFloatToStrF(TNativeCall& c) {
    c.Result.SetString(
        FloatToText(c.Args[0]->DoubleValue(), c.Args[1]->IntValue(), c.Args[2]->IntValue(), c.Args[3]->IntValue()));
}
void BuiltinFmtLoadStr(TNativeCall& c) {
    // No arguments at all raises the same error that Format gives for a missing argument, quoting
    // an empty format.
    if (c.Count < 1) throw EConvertError("No argument for format ''");
    // The identifier is still converted, so a value that cannot become an integer raises an error.
    // The format passed on is empty, so the result is always empty text.
    c.Args[0]->ToInt32();  // the resource identifier; this program carries no string resources
    std::vector<Variant> rest;
    for (int i = 1; i < c.Count; ++i) rest.push_back(*c.Args[i]);
    c.Result.SetString(FormatArguments("", rest.data(), static_cast<int>(rest.size())));
}
void BuiltinFormat(TNativeCall& c) {
    // With no arguments at all the result is empty text rather than an error.
    if (c.Count < 1) {
        c.Result.SetString("");
        return;
    }
    std::vector<Variant> rest;
    // Copies the arguments after the format into contiguous storage for FormatArguments.
    for (int i = 1; i < c.Count; ++i) rest.push_back(*c.Args[i]);
    c.Result.SetString(FormatArguments(c.Args[0]->ToString(), rest.data(), static_cast<int>(rest.size())));
}
void BuiltinFormatCurr(TNativeCall& c) {
    // The value is rounded to four decimals before the picture is applied.
    c.Result.SetString(FormatFloatPicture(c.Args[0]->StringValue(), CurrencyValue(*c.Args[1])));
}
void BuiltinFormatDateTime(TNativeCall& c) {
    c.Result.SetString(FormatDateTimeText(c.Args[0]->StringValue(), DateValue(*c.Args[1])));
}
void BuiltinFormatFloat(TNativeCall& c) {
    c.Result.SetString(FormatFloatPicture(c.Args[0]->StringValue(), c.Args[1]->DoubleValue()));
}

// Edit masks: "mask;save literals;blank". Mask characters take the next character of
// the value; literals are written and, when the value carries them, skipped there.
void BuiltinFormatMaskText(TNativeCall& c) {
    std::string mask = c.Args[0]->StringValue();
    const std::string& value = c.Args[1]->StringValue();
    char blank = ' ';
    bool saveLiterals = true;
    size_t sep = mask.find(';');
    if (sep != std::string::npos) {
        std::string rest = mask.substr(sep + 1);
        mask.resize(sep);
        // Saving literals is off only when the second part starts with '0'. An empty second part
        // keeps it on.
        saveLiterals = rest.empty() || rest[0] != '0';
        size_t sep2 = rest.find(';');
        // The blank character is the first character of the third part, or a space when that part
        // is missing or empty.
        if (sep2 != std::string::npos && sep2 + 1 < rest.size()) blank = rest[sep2 + 1];
    }
    std::string out;
    size_t v = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        char m = mask[i];
        // Case markers and '!' are skipped and change nothing in the output.
        if (m == '!' || m == '>' || m == '<') continue;
        if (m == '\\' && i + 1 < mask.size()) {
            char lit = mask[++i];
            out += lit;
            // When the value already holds the literal at this point, it is consumed there too, so
            // "12/31" and "1231" under "99/99" both give "12/31".
            if (saveLiterals && v < value.size() && value[v] == lit) ++v;
            continue;
        }
        // Placeholders do not check the class of the character: any character of the value is
        // taken, and the blank is used once the value runs out.
        if (std::string_view("09#LlAaCc").find(m) != std::string_view::npos) {
            out += v < value.size() ? value[v++] : blank;
            continue;
        }
        char lit = m == '/' ? '/' : m == ':' ? ':' : m;
        out += lit;
        if (saveLiterals && v < value.size() && value[v] == lit) ++v;
    }
    c.Result.SetString(out);
}

void BuiltinIntToHex(TNativeCall& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(c.Args[0]->IntValue()));
    // Widths above 32 are capped at 32, and a width of zero or less means no padding.
    c.Result.SetString(ZeroPadded(buf, std::min(c.Args[1]->IntValue(), 32)));
}
void BuiltinIntToStr(TNativeCall& c) { c.Result.SetString(std::to_string(c.Args[0]->IntValue())); }

long double ParseFloatArg(const std::string& text) {
    long double value;
    // The error message quotes the text exactly as given, untrimmed.
    if (!TextToReal(text, value)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}
void BuiltinStrToCurr(TNativeCall& c) {
    // Values outside the currency range raise EVariantError from ToCurrencyUnits.
    c.Result.SetCurrencyUnits(ToCurrencyUnits(ParseFloatArg(c.Args[0]->StringValue())));
}
void BuiltinStrToDate(TNativeCall& c) { c.Result.SetDate(ParseDateText(c.Args[0]->StringValue())); }
void BuiltinStrToDateTime(TNativeCall& c) { c.Result.SetDate(ParseDateTimeText(c.Args[0]->StringValue())); }
void BuiltinStrToTime(TNativeCall& c) { c.Result.SetDate(ParseTimeText(c.Args[0]->StringValue())); }
void BuiltinStrToFloat(TNativeCall& c) {
    // The extended value is narrowed to double.
    c.Result.SetDouble(static_cast<double>(ParseFloatArg(c.Args[0]->StringValue())));
}
void BuiltinStrToInt(TNativeCall& c) {
    int32_t v;
    const std::string& text = c.Args[0]->StringValue();
    if (!TextToInteger(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    c.Result.SetInt(v);
}
void BuiltinStrToIntDef(TNativeCall& c) {
    int32_t v;
    // Any failure, including overflow, returns the second argument, which is read only in that
    // case.
    c.Result.SetInt(TextToInteger(c.Args[0]->StringValue(), v) ? v : c.Args[1]->IntValue());
}

void BuiltinExtended(TNativeCall& c) {
    long double v;
    // Any std::exception thrown by the conversion yields 0 instead of an error.
    try {
        v = c.Args[0]->ToReal();
    } catch (const std::exception&) {
        v = 0;
    }
    c.Result.SetDouble(static_cast<double>(v));
}
void BuiltinInteger(TNativeCall& c) {
    int32_t v;
    // Same as Extended: a failed conversion yields 0.
    try {
        v = c.Args[0]->ToInt32();
    } catch (const std::exception&) {
        v = 0;
    }
    c.Result.SetInt(v);
}

// TextToFloat (S, V, Kind): Kind 0 a floating value, 1 a currency value.
void BuiltinTextToFloat(TParserOperation& n) {
    std::string text = n.Arg(0).ToString();
    int kind = n.Arg(2).ToInt32();
    long double value;
    bool ok = TextToReal(text, value);
    // Arg(1) is written only on success. A currency value out of range reports 0 and leaves it
    // untouched. Any kind other than 1 stores a double.
    if (ok && kind == 1) {
        long double units = std::nearbyint(value * UnitsPerCurrency);
        ok = std::fabs(units) < 9.2e18L;
        if (ok) n.Arg(1).SetCurrencyUnits(static_cast<int64_t>(units));
    } else if (ok) {
        n.Arg(1).SetDouble(static_cast<double>(value));
    }
    n.Result->SetInt(ok ? 1 : 0);
}

using namespace types;

// bfNative rows give a TNativeCall function with parameter and result types. bfNode rows give a
// TParserOperation function and a fixed argument count, 3 for TextToFloat.
const TBuiltinRow ConvertTable[] = {
    {"DateTimeToFileDate", bfNative, nullptr, 0, fct_Convert,
     "Converts a TDateTime object to a DOS date-and-time value", BuiltinDateTimeToFileDate, V, ntInteger},
    {"FileDateToDateTime", bfNative, nullptr, 0, fct_Convert, "Converts a DOS date-time value to TDateTime value",
     BuiltinFileDateToDateTime, I, ntVariantRef},
    {"CurrToStr", bfNative, nullptr, 0, fct_Convert, "Formats a Currency value as a string", BuiltinCurrToStr, V,
     ntString},
    {"DateToStr", bfNative, nullptr, 0, fct_Convert, "Converts a TDateTime value to a string", BuiltinDateToStr, V,
     ntString},
    {"DateTimeToStr", bfNative, nullptr, 0, fct_Convert, "Converts a TDateTime value to a string", BuiltinDateTimeToStr,
     V, ntString},
    {"FloatToStr", bfNative, nullptr, 0, fct_Convert, "Converts a floating point value to a string", BuiltinFloatToStr,
     E, ntString},
    {"FloatToStrF", bfNative, nullptr, 0, fct_Convert,
     "Converts a floating point value to a string, using a specified Format, Precision, and Digits", BuiltinFloatToStrF,
     EIII, ntString},
    {"FmtLoadStr", bfNative, nullptr, 0, fct_Convert, "Returns formatted output using a resourced format string",
     BuiltinFmtLoadStr, Any, ntString},
    {"Format", bfNative, nullptr, 0, fct_Convert,
     "Returns a formatted string assembled from a format string and an array of arguments", BuiltinFormat, Any,
     ntString},
    {"FormatCurr", bfNative, nullptr, 0, fct_Convert, "Formats a Currency object", BuiltinFormatCurr, SV, ntString},
    {"FormatDateTime", bfNative, nullptr, 0, fct_Convert, "Formats a TDateTime value", BuiltinFormatDateTime, SV,
     ntString},
    {"FormatFloat", bfNative, nullptr, 0, fct_Convert, "Formats a floating point value", BuiltinFormatFloat, SE,
     ntString},
    {"FormatMaskText", bfNative, nullptr, 0, fct_Convert, "Returns a string formatted using an edit mask",
     BuiltinFormatMaskText, SS, ntString},
    {"IntToHex", bfNative, nullptr, 0, fct_Convert, "Returns the hex representation of an integer", BuiltinIntToHex, II,
     ntString},
    {"IntToStr", bfNative, nullptr, 0, fct_Convert, "Converts an integer to a string", BuiltinIntToStr, I, ntString},
    {"StrToCurr", bfNative, nullptr, 0, fct_Convert, "Converts a string to a Currency value", BuiltinStrToCurr, S,
     ntVariantRef},
    {"StrToDate", bfNative, nullptr, 0, fct_Convert, "Converts a string to a TDateTime value", BuiltinStrToDate, S,
     ntVariantRef},
    {"StrToDateTime", bfNative, nullptr, 0, fct_Convert, "Converts a string to a TDateTime value", BuiltinStrToDateTime,
     S, ntVariantRef},
    {"StrToFloat", bfNative, nullptr, 0, fct_Convert, "Converts a given string to a floating-point value",
     BuiltinStrToFloat, S, ntDouble},
    {"StrToInt", bfNative, nullptr, 0, fct_Convert,
     "Converts a string that represents an integer (decimal or hex notation) to a number", BuiltinStrToInt, S,
     ntInteger},
    {"StrToIntDef", bfNative, nullptr, 0, fct_Convert,
     "Converts a string that represents an integer (decimal or hex notation) to a number", BuiltinStrToIntDef, SI,
     ntInteger},
    {"StrToTime", bfNative, nullptr, 0, fct_Convert, "Converts a string to a TDateTime value", BuiltinStrToTime, S,
     ntVariantRef},
    {"TextToFloat", bfNode, BuiltinTextToFloat, 3, fct_Convert, "Returns a floating-point value from a string"},
    {"TimeToStr", bfNative, nullptr, 0, fct_Convert, "Returns a string that represents a TDateTime value",
     BuiltinTimeToStr, V, ntString},
    {"Extended", bfNative, nullptr, 0, fct_Convert, "Type casts a value to Extended type", BuiltinExtended, V,
     ntDouble},
    {"Integer", bfNative, nullptr, 0, fct_Convert, "Type casts a value to Integer type", BuiltinInteger, V, ntInteger},
};

}  // namespace

// A view of the static table, valid for the whole program.
std::span<const TBuiltinRow> ConvertRows() { return ConvertTable; }

}  // namespace kestro
