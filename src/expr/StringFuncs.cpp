// Variant and string group (5): 29 string functions, then 20 variant functions.
// Texts compare and change case byte by byte in the C locale.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"
#include "expr/ParserScanner.h"

namespace kestro {

namespace {

using namespace types;

// Argument i of a native call read as text. Native routines read their arguments through this,
// while node routines go through Arg(i).ToString().
const std::string& Str(const TNativeCall& c, int i) { return c.Args[i]->StringValue(); }
// Reduces a comparison difference to -1, 0 or 1. The Ansi comparisons return only these three
// values, while CompareStr and CompareText return the raw difference.
int Sign(int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

// Ordinal comparison: the difference of the first unequal characters, else of the lengths.
int Ordinal(const std::string& a, const std::string& b, bool ignoreCase) {
    // Only the shared prefix is compared byte by byte. For example, "abc" against "abd" gives 'c'
    // - 'd' = -1.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char ca = a[i], cb = b[i];
        // With ignoreCase both bytes are upper-cased first, so 'a' against 'B' compares 65 with 66
        // and gives -1.
        if (ignoreCase) ca = UpperAsciiChar(ca), cb = UpperAsciiChar(cb);
        // Going through unsigned char makes bytes above 127 count as 128 to 255, not as negative
        // values, so they sort after ASCII.
        const int x = static_cast<unsigned char>(ca), y = static_cast<unsigned char>(cb);
        if (x != y) return x - y;
    }
    // All shared bytes are equal, so the shorter text sorts first. For example, "ab" against "abc"
    // gives 2 - 3 = -1.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int Position(const std::string& sub, const std::string& s) {
    // An empty substring is reported as not found (0), not as found at position 1.
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    // Positions are 1-based and 0 means absent. For example, Pos("lo", "hello") finds offset 3 and
    // returns 4.
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

// Every byte at or below the space counts as blank, so Trim also strips tabs, line breaks, other
// control bytes and NUL.
bool IsBlank(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

void BuiltinAdjustLineBreaks(TNativeCall& c) {
    const std::string& s = Str(c, 0);
    std::string out;
    // Each lone CR, lone LF, CR LF pair and LF CR pair becomes one CR LF. For example, "a\rb\n\nc"
    // becomes "a\r\nb\r\n\r\nc", because the two LFs are not a pair.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (s[i] == '\n') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\r') ++i;
        } else {
            out += s[i];
        }
    }
    c.Result.SetString(out);
}
// The Ansi comparisons differ from CompareStr and CompareText only in passing the difference
// through Sign.
void BuiltinAnsiCompareStr(TNativeCall& c) { c.Result.SetInt(Sign(Ordinal(Str(c, 0), Str(c, 1), false))); }
void BuiltinAnsiCompareText(TNativeCall& c) { c.Result.SetInt(Sign(Ordinal(Str(c, 0), Str(c, 1), true))); }
void BuiltinLowerCase(TNativeCall& c) { c.Result.SetString(LowerAscii(Str(c, 0))); }
void BuiltinUpperCase(TNativeCall& c) { c.Result.SetString(UpperAscii(Str(c, 0))); }
void BuiltinPos(TNativeCall& c) { c.Result.SetInt(Position(Str(c, 0), Str(c, 1))); }
// AnsiSameStr is exact byte equality. AnsiSameText instead folds case through Ordinal and tests
// for a zero difference.
void BuiltinAnsiSameStr(TNativeCall& c) { c.Result.SetBool(Str(c, 0) == Str(c, 1)); }
void BuiltinAnsiSameText(TNativeCall& c) { c.Result.SetBool(Ordinal(Str(c, 0), Str(c, 1), true) == 0); }
void BuiltinCompareStr(TNativeCall& c) { c.Result.SetInt(Ordinal(Str(c, 0), Str(c, 1), false)); }
void BuiltinCompareText(TNativeCall& c) { c.Result.SetInt(Ordinal(Str(c, 0), Str(c, 1), true)); }

// Only the first character of the argument's text is used and the rest is ignored. An empty text
// throws EConvertError.
char QuoteChar(const Variant& quote) {
    std::string q = quote.ToString();
    if (q.empty()) throw EConvertError("Quote character expected");
    return q[0];
}

// Each quote inside the text is doubled and the whole is wrapped in the quote. For example, "it's"
// with ' becomes "'it''s'".
std::string Quoted(const std::string& s, char quote) {
    std::string out(1, quote);
    for (char ch : s) {
        out += ch;
        if (ch == quote) out += quote;
    }
    return out + quote;
}

// The text of the quoted part at the start of S; S receives what follows that part.
void BuiltinAnsiExtractQuotedStr(TParserOperation& n) {
    // Arg(0) is written back, so S acts as a variable parameter. When S does not start with the
    // quote, the result is empty and S keeps its value.
    char quote = QuoteChar(n.Arg(1));
    std::string s = n.Arg(0).ToString();
    if (s.empty() || s[0] != quote) {
        n.Result->SetString("");
        return;
    }
    std::string text;
    size_t i = 1;
    for (; i < s.size(); ++i) {
        if (s[i] == quote) {
            // A doubled quote stands for one quote in the text and does not close it. For example,
            // "'a''b'rest" yields "a'b" and leaves "rest" in S.
            if (i + 1 < s.size() && s[i + 1] == quote) {
                text += quote;
                ++i;
            } else {
                // Steps past the closing quote, so that the text after it is what S keeps.
                ++i;
                break;
            }
        } else {
            text += s[i];
        }
    }
    // An unclosed quote consumes everything. For example, "'abc" yields "abc" and S becomes empty.
    n.Arg(0).SetString(s.substr(std::min(i, s.size())));
    n.Result->SetString(text);
}

void BuiltinAnsiQuotedStr(TParserOperation& n) {
    // Same doubling as QuotedStr, but the quote character comes from the second argument.
    n.Result->SetString(Quoted(n.Arg(0).ToString(), QuoteChar(n.Arg(1))));
}
void BuiltinQuotedStr(TNativeCall& c) { c.Result.SetString(Quoted(Str(c, 0), '\'')); }

void BuiltinConcat(TParserOperation& n) {
    std::string out;
    // Takes any number of arguments. Each part goes through hostrefs::AppendWithinBudget, the same
    // route StringReplace uses for every piece it builds.
    for (int i = 0; i < n.ArgCount(); ++i) hostrefs::AppendWithinBudget(out, n.Arg(i).ToString());
    n.Result->SetString(std::move(out));
}

// Start and length of the part [index, index + count) of a text of size len, clamped.
std::pair<size_t, size_t> Range(int32_t index, int32_t count, size_t len) {
    // Indices below 1 count as 1, so Copy(s, 0, 3) equals Copy(s, 1, 3).
    if (index < 1) index = 1;
    // A negative count, or a start past the end, gives an empty part at the end of the text.
    if (count < 0 || static_cast<size_t>(index) > len) return {len, 0};
    size_t start = static_cast<size_t>(index) - 1;
    // The count is cut to what remains. For example, with length 5, index 4 and count 10 give
    // start 3 and length 2.
    return {start, std::min<size_t>(static_cast<size_t>(count), len - start)};
}

void BuiltinCopy(TParserOperation& n) {
    std::string s = n.Arg(0).ToString();
    // Both numbers pass through Range, so out-of-range indices and counts never throw here.
    auto [start, len] = Range(n.Arg(1).ToInt32(), n.Arg(2).ToInt32(), s.size());
    n.Result->SetString(s.substr(start, len));
}

void BuiltinDelete(TParserOperation& n) {
    std::string s = n.Arg(0).ToString();
    int32_t index = n.Arg(1).ToInt32();
    // Unlike Copy, an index below 1 leaves S untouched instead of being raised to 1.
    if (index < 1) return;
    auto [start, len] = Range(index, n.Arg(2).ToInt32(), s.size());
    // For example, Delete("hello", 3, 2) erases offsets 2 and 3 and stores "heo" back into the
    // first argument.
    s.erase(start, len);
    n.Arg(0).SetString(s);
}

void BuiltinInsert(TParserOperation& n) {
    std::string sub = n.Arg(0).ToString();
    std::string s = n.Arg(1).ToString();
    int32_t index = n.Arg(2).ToInt32();
    // A position below 1 inserts at the front and one past the end appends. For example,
    // Insert("X", "abc", 2) gives "aXbc".
    size_t at = index < 1 ? 0 : std::min<size_t>(static_cast<size_t>(index) - 1, s.size());
    s.insert(at, sub);
    n.Arg(1).SetString(s);
}

// The largest length SetLength accepts: 67108864 characters or elements.
constexpr int32_t MaxLength = 64 * 1024 * 1024;

void BuiltinSetLength(TParserOperation& n) {
    // Negative lengths are treated as 0, and lengths above MaxLength raise ERangeError before
    // anything is allocated.
    int32_t len = std::max(0, n.Arg(1).ToInt32());
    if (len > MaxLength) throw ERangeError("Range check error");
    Variant& target = n.Arg(0);
    if (target.IsArray()) {
        TVarArray& a = *target.MutableArrayValue();
        // Only one-dimensional variant arrays can be resized this way. Multi-dimensional arrays
        // need VarArrayRedim.
        if (a.Bounds.size() != 1) throw EVariantError("Invalid variant operation");
        // Only growth is reported to CountArrayElements, with the new total. New elements are
        // default-constructed Variants, not the zero of ElementKind that VarArrayCreate fills in.
        if (static_cast<size_t>(len) > a.Items.size()) CountArrayElements(static_cast<size_t>(len));
        a.Items.resize(static_cast<size_t>(len));
        // The high bound follows the length. For example, low 0 and length 5 give high 4, and
        // length 0 gives low - 1.
        a.Bounds[0].second = a.Bounds[0].first + len - 1;
        return;
    }
    // Room for the new length is requested before the copy grows. Text is then padded with spaces,
    // so SetLength("ab", 4) gives "ab  ".
    hostrefs::TEvaluationScope::RequireRoom(static_cast<size_t>(len));
    std::string s = target.ToString();
    s.resize(static_cast<size_t>(len), ' ');
    target.SetString(std::move(s));
}

// Str (X [, Width [, Decimals]]).
void BuiltinStr(TParserOperation& n) {
    // One to three arguments: the value, an optional width and optional decimals.
    if (n.ArgCount() < 1 || n.ArgCount() > 3) throw EFuncParamsError("Arguments mismatching Str");
    long double x = n.Arg(0).ToReal();
    int width = n.ArgCount() > 1 ? n.Arg(1).ToInt32() : 0;
    std::string text;
    if (!std::isfinite(x)) {
        // Infinities and NaN get fixed spellings and never reach the formatting below.
        text = std::isnan(x) ? "Nan" : (x < 0 ? "-Inf" : "+Inf");
    } else if (n.ArgCount() == 3) {
        // With decimals the value goes to FixedText, with the decimals held to 0..64.
        int decimals = std::clamp(n.Arg(2).ToInt32(), 0, 64);
        text = FixedText(x, decimals);
    } else {
        char buf[64];
        // Without decimals, scientific form is used with 17 digits after the point. The exponent
        // is rewritten as a sign and four digits, so 1.5 becomes " 1.50000000000000000E+0000".
        std::snprintf(buf, sizeof buf, "%.17LE", x);
        text = buf;
        size_t e = text.find('E');
        int exponent = std::stoi(text.substr(e + 1));
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text = text.substr(0, e) + exp;
        // Non-negative values get a leading space, so signed and unsigned results have the same
        // length.
        if (text[0] != '-') text.insert(0, " ");
    }
    // The width is held to 0..1024 and right-justifies by padding on the left. A text longer than
    // the width is never shortened.
    width = std::clamp(width, 0, 1024);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    n.Result->SetString(text);
}

void BuiltinIsDelimiter(TNativeCall& c) {
    const std::string& delims = Str(c, 0);
    const std::string& s = Str(c, 1);
    // The index is 1-based. An index outside the text yields false rather than an error.
    int32_t index = c.Args[2]->IntValue();
    bool hit = index >= 1 && static_cast<size_t>(index) <= s.size() &&
               delims.find(s[static_cast<size_t>(index) - 1]) != std::string::npos;
    c.Result.SetBool(hit);
}

void BuiltinLastDelimiter(TNativeCall& c) {
    // Gives the 1-based position of the last byte of the second argument that appears in the
    // first, or 0 when none does. For example, "." in "a.b.c" gives 4.
    size_t p = Str(c, 1).find_last_of(Str(c, 0));
    c.Result.SetInt(p == std::string::npos ? 0 : static_cast<int>(p) + 1);
}

// Counts bytes of the argument's text.
void BuiltinLength(TNativeCall& c) { c.Result.SetInt(static_cast<int32_t>(Str(c, 0).size())); }

// Flags: 1 every occurrence, 2 without regard to case.
void BuiltinStringReplace(TNativeCall& c) {
    const std::string& s = Str(c, 0);
    const std::string& from = Str(c, 1);
    const std::string& to = Str(c, 2);
    int flags = c.Args[3]->IntValue();
    // An empty search text returns S unchanged. Otherwise find would match the empty needle at the
    // same place on every pass.
    if (from.empty()) {
        c.Result.SetString(s);
        return;
    }
    // With flag 2 the matching runs on upper-cased copies, but pieces are cut from the original S,
    // so unmatched parts keep their case. Byte-by-byte case change keeps offsets aligned.
    std::string hay = flags & 2 ? UpperAscii(s) : s, needle = flags & 2 ? UpperAscii(from) : from;
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = hay.find(needle, pos);
        if (hit == std::string::npos) break;
        hostrefs::AppendWithinBudget(out, std::string_view(s).substr(pos, hit - pos));
        hostrefs::AppendWithinBudget(out, to);
        // Scanning resumes after the match, so replaced text is never searched again. For example,
        // with flag 1, "a" to "aa" in "aa" gives "aaaa".
        pos = hit + from.size();
        // Without flag 1 only the first occurrence is replaced.
        if (!(flags & 1)) break;
    }
    // Whatever follows the last match is appended unchanged.
    hostrefs::AppendWithinBudget(out, std::string_view(s).substr(pos));
    c.Result.SetString(std::move(out));
}

void BuiltinTrim(TNativeCall& c) {
    const std::string& s = Str(c, 0);
    // Both ends move inward over blanks until they meet. An all-blank text gives an empty result.
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    c.Result.SetString(s.substr(a, b - a));
}
void BuiltinTrimLeft(TNativeCall& c) {
    const std::string& s = Str(c, 0);
    size_t a = 0;
    while (a < s.size() && IsBlank(s[a])) ++a;
    c.Result.SetString(s.substr(a));
}
void BuiltinTrimRight(TNativeCall& c) {
    const std::string& s = Str(c, 0);
    size_t b = s.size();
    while (b > 0 && IsBlank(s[b - 1])) --b;
    c.Result.SetString(s.substr(0, b));
}

// ---- Variants -------------------------------------------------------------------

// Variant type codes.
enum : int {
    // Codes returned by VarType and taken by VarAsType, VarCast and VarArrayCreate. varArray is a
    // bit combined with an element code.
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varVariant = 12,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varString = 256,
    varArray = 8192
};

// Maps host kinds to codes. Integer becomes varInteger and Byte becomes varByte. A kind no case
// names falls through to varEmpty.
int KindCode(TVarKind kind) {
    switch (kind) {
        case TVarKind::Empty:
            return varEmpty;
        case TVarKind::Null:
            return varNull;
        case TVarKind::Boolean:
            return varBoolean;
        case TVarKind::Byte:
            return varByte;
        case TVarKind::Integer:
            return varInteger;
        case TVarKind::Double:
            return varDouble;
        case TVarKind::Currency:
            return varCurrency;
        case TVarKind::Date:
            return varDate;
        case TVarKind::String:
            return varString;
        case TVarKind::Array:
            return varArray;
    }
    return varEmpty;
}

int TypeCode(const Variant& v) {
    // Arrays of variants, whose ElementKind is Empty, report varArray | varVariant = 8204. An
    // Integer array reports 8195.
    if (!v.IsArray()) return KindCode(v.Kind());
    TVarKind element = v.ArrayValue()->ElementKind;
    return varArray | (element == TVarKind::Empty ? varVariant : KindCode(element));
}

[[noreturn]] void BadVarType() { throw EVariantError("Invalid variant type conversion"); }

// The element kind that arrays of a type code hold.
TVarKind ElementKindOf(int code) {
    // Several codes share one storage kind: Smallint, ShortInt, Word and LongWord become Integer,
    // Single and Int64 become Double, and OleStr becomes String. Empty, Null, Array and unknown
    // codes throw.
    switch (code) {
        case varVariant:
            return TVarKind::Empty;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varWord:
        case varLongWord:
            return TVarKind::Integer;
        case varByte:
            return TVarKind::Byte;
        case varSingle:
        case varDouble:
        case varInt64:
            return TVarKind::Double;
        case varCurrency:
            return TVarKind::Currency;
        case varDate:
            return TVarKind::Date;
        case varOleStr:
        case varString:
            return TVarKind::String;
        case varBoolean:
            return TVarKind::Boolean;
        default:
            BadVarType();
    }
}

Variant ConvertVariant(const Variant& v, int code) {
    Variant out;
    switch (code) {
        case varEmpty:
            break;
        case varNull:
            out.SetNull();
            break;
        case varVariant:
            out = v;
            break;
        // Smallint and Byte are range-checked here. The other integer codes take ToInt32 as it
        // comes, with no range test of their own.
        case varSmallint: {
            int32_t i = v.ToInt32();
            if (i < -32768 || i > 32767) throw EVariantError("Range check error");
            out.SetInt(i);
            break;
        }
        case varByte: {
            int32_t i = v.ToInt32();
            if (i < 0 || i > 255) throw EVariantError("Range check error");
            out.SetByte(static_cast<uint8_t>(i));
            break;
        }
        case varInteger:
        case varShortInt:
        case varWord:
        case varLongWord:
            out.SetInt(v.ToInt32());
            break;
        case varSingle:
        case varDouble:
        case varInt64:
            out.SetDouble(static_cast<double>(v.ToReal()));
            break;
        case varCurrency: {
            // Currency is held as whole units of 1/10000, rounded in the current rounding mode.
            // For example, 1.23456 becomes 12345.6 and then 12346 under round-to-nearest.
            long double units = std::nearbyint(v.ToReal() * 10000.0L);
            // The negated less-than also rejects NaN, and the 9.2e18 limit keeps the units inside
            // int64.
            if (!(std::fabs(units) < 9.2e18L)) throw EVariantError("Range check error");
            out.SetCurrencyUnits(static_cast<int64_t>(units));
            break;
        }
        case varDate:
            // Text is parsed as a date and time, while any other value is taken as its number.
            out.SetDate(v.IsString() ? ParseDateTimeText(v.StringValue()) : static_cast<double>(v.ToReal()));
            break;
        case varOleStr:
        case varString:
            out.SetString(v.ToString());
            break;
        case varBoolean:
            out.SetBool(v.ToBool());
            break;
        default:
            BadVarType();
    }
    // A Null source converts only to Null, Variant or Empty. Every other target ends in the
    // invalid-conversion error, unless the conversion above already threw.
    if (v.IsNull() && code != varNull && code != varVariant && code != varEmpty) BadVarType();
    return out;
}

// Fill value for new elements of typed arrays. Variant arrays, whose kind is Empty, get a default
// Variant.
Variant ZeroOf(TVarKind kind) {
    switch (kind) {
        case TVarKind::Integer:
            return Variant::FromInt(0);
        case TVarKind::Byte:
            return Variant::FromByte(0);
        case TVarKind::Double:
            return Variant::FromDouble(0);
        case TVarKind::Currency:
            return Variant::FromCurrencyUnits(0);
        case TVarKind::Date:
            return Variant::FromDate(0);
        case TVarKind::String:
            return Variant::FromString("");
        case TVarKind::Boolean:
            return Variant::FromBool(false);
        default:
            return Variant();
    }
}

// Limit on elements across all dimensions together: 16777216.
constexpr size_t MaxElements = size_t{16} * 1024 * 1024;

// VarArrayCreate (lo1, hi1 [, lo2, hi2 ...], Type).
void BuiltinVarArrayCreate(TParserOperation& n) {
    const int count = n.ArgCount();
    // An even count, or fewer than three arguments, clears the result without raising an error. A
    // valid call has pairs of bounds followed by one type code.
    if (count < 3 || count % 2 == 0) {
        n.Result->Clear();
        return;
    }
    auto array = std::make_unique<TVarArray>();
    // The type code is the last argument and is checked first, so an invalid code throws before
    // any bound is read.
    array->ElementKind = ElementKindOf(n.Arg(count - 1).ToInt32());
    size_t total = 1;
    for (int i = 0; i + 1 < count; i += 2) {
        int32_t lo = n.Arg(i).ToInt32(), hi = n.Arg(i + 1).ToInt32();
        // The length is computed in 64 bits so that hi - lo + 1 cannot overflow. hi = lo - 1 gives
        // length 0, which is allowed and makes the array empty.
        int64_t len = static_cast<int64_t>(hi) - lo + 1;
        if (len < 0) throw EVariantError("Error creating variant or safe array");
        total *= static_cast<size_t>(len);
        // The total is checked after each dimension. For example, (0,2),(1,3) gives 3 * 3 = 9
        // elements.
        if (total > MaxElements) throw EVariantError("Error creating variant or safe array");
        array->Bounds.emplace_back(lo, hi);
    }
    // The element count is reported before the items are allocated.
    CountArrayElements(total);
    array->Items.assign(total, ZeroOf(array->ElementKind));
    n.Result->SetArray(std::move(array));
}

const TVarArray& ArrayOf(const Variant& v) {
    if (!v.IsArray()) throw EVariantError("Variant is not an array");
    return *v.ArrayValue();
}

// Dimensions are numbered from 1, so dimension 2 of a two-dimensional array reads Bounds[1]. Any
// other number throws a bounds error.
const std::pair<int32_t, int32_t>& Dimension(const Variant& v, int32_t dim) {
    const TVarArray& a = ArrayOf(v);
    if (dim < 1 || dim > static_cast<int32_t>(a.Bounds.size())) throw EVariantError("Variant array bounds error");
    return a.Bounds[static_cast<size_t>(dim) - 1];
}

void BuiltinVarArrayDimCount(TNativeCall& c) {
    // A value that is not an array reports 0 dimensions rather than throwing.
    c.Result.SetInt(c.Args[0]->IsArray() ? static_cast<int32_t>(c.Args[0]->ArrayValue()->Bounds.size()) : 0);
}
void BuiltinVarArrayHighBound(TNativeCall& c) { c.Result.SetInt(Dimension(*c.Args[0], c.Args[1]->IntValue()).second); }
void BuiltinVarArrayLowBound(TNativeCall& c) { c.Result.SetInt(Dimension(*c.Args[0], c.Args[1]->IntValue()).first); }

void BuiltinVarArrayOf(TNativeCall& c) {
    auto array = std::make_unique<TVarArray>();
    // Zero-based with high bound Count - 1. A call without arguments gives bounds (0, -1) and no
    // items.
    array->Bounds.emplace_back(0, c.Count - 1);
    CountArrayElements(static_cast<size_t>(c.Count));
    for (int i = 0; i < c.Count; ++i) array->Items.push_back(*c.Args[i]);
    c.Result.SetArray(std::move(array));
}

// Locking an array hands out the address of its elements for writing through it.
void BuiltinVarArrayLock(TParserOperation&) { RefuseFunction("VarArrayLock"); }
// Refused for the same reason as VarArrayLock.
void BuiltinVarArrayUnlock(TParserOperation&) { RefuseFunction("VarArrayUnlock"); }

// VarArrayRedim (A, High): the last dimension takes the new high bound.
void BuiltinVarArrayRedim(TParserOperation& n) {
    // Called only for its check, so that a value that is not an array throws before
    // MutableArrayValue.
    ArrayOf(n.Arg(0));
    TVarArray& a = *n.Arg(0).MutableArrayValue();
    int32_t high = n.Arg(1).ToInt32();
    auto& last = a.Bounds.back();
    int64_t newLen = static_cast<int64_t>(high) - last.first + 1;
    if (newLen < 0) throw EVariantError("Variant array bounds error");
    size_t oldLen = static_cast<size_t>(int64_t{last.second} - last.first + 1);
    // Items are stored with the last dimension varying fastest, and rows is the product of the
    // other dimensions. When oldLen is 0 there are no items to divide, so rows comes from the
    // bounds.
    size_t rows = oldLen == 0 ? 1 : a.Items.size() / oldLen;
    if (oldLen == 0)
        for (size_t i = 0; i + 1 < a.Bounds.size(); ++i)
            rows *= static_cast<size_t>(a.Bounds[i].second - a.Bounds[i].first + 1);
    if (rows * static_cast<size_t>(newLen) > MaxElements) throw EVariantError("Variant array bounds error");
    CountArrayElements(rows * static_cast<size_t>(newLen));
    // For example, bounds (0,1),(0,2) and Redim(A, 4) give 2 rows of 5. Each row keeps its first 3
    // items and fills the rest with the zero of the element kind.
    std::vector<Variant> items(rows * static_cast<size_t>(newLen), ZeroOf(a.ElementKind));
    for (size_t r = 0; r < rows; ++r)
        for (size_t k = 0; k < std::min(oldLen, static_cast<size_t>(newLen)); ++k)
            items[r * static_cast<size_t>(newLen) + k] = std::move(a.Items[r * oldLen + k]);
    a.Items = std::move(items);
    // The high bound changes only after the new items are in place, so a throw above leaves the
    // array unchanged.
    last.second = high;
}

void BuiltinVarArrayRef(TNativeCall& c) {
    ArrayOf(*c.Args[0]);
    // Checks that the argument is an array and returns it as is.
    c.Result = *c.Args[0];
}

void BuiltinVarAsType(TNativeCall& c) { c.Result = ConvertVariant(*c.Args[0], c.Args[1]->IntValue()); }
// VarCast writes the conversion of the second argument into the first, using the code in the
// third.
void BuiltinVarCast(TParserOperation& n) { n.Arg(0) = ConvertVariant(n.Arg(1), n.Arg(2).ToInt32()); }
void BuiltinVarClear(TParserOperation& n) { n.Arg(0).Clear(); }
// VarCopy assigns the second argument to the first. VarClear empties its only argument.
void BuiltinVarCopy(TParserOperation& n) { n.Arg(0) = n.Arg(1); }
// Takes the argument's number as a date without parsing text, unlike VarToDateTime.
void BuiltinVarFromDateTime(TNativeCall& c) { c.Result.SetDate(static_cast<double>(c.Args[0]->ToReal())); }
void BuiltinVarIsArray(TNativeCall& c) { c.Result.SetBool(c.Args[0]->IsArray()); }
void BuiltinVarIsEmpty(TNativeCall& c) { c.Result.SetBool(c.Args[0]->IsEmpty()); }
void BuiltinVarIsNull(TNativeCall& c) { c.Result.SetBool(c.Args[0]->IsNull()); }
// Goes through ConvertVariant, so text is parsed and Null throws.
void BuiltinVarToDateTime(TNativeCall& c) { c.Result = ConvertVariant(*c.Args[0], varDate); }
void BuiltinVarToStr(TNativeCall& c) { c.Result.SetString(c.Args[0]->ToString()); }
void BuiltinVarType(TNativeCall& c) { c.Result.SetInt(TypeCode(*c.Args[0])); }

// bfNative rows give the native routine, the argument types and the result type. bfNode rows give
// the node routine and an argument count, where -1 means a varying number. LowerCase, UpperCase
// and Pos each serve two names.
const TBuiltinRow VariantStringTable[] = {
    {"AdjustLineBreaks", bfNative, nullptr, 0, fct_String, "Standardizes line break characters to CR/LF",
     BuiltinAdjustLineBreaks, S, ntString},
    {"AnsiCompareStr", bfNative, nullptr, 0, fct_String,
     "Compares strings based on the current Windows locale with case sensitivity", BuiltinAnsiCompareStr, SS,
     ntInteger},
    {"AnsiCompareText", bfNative, nullptr, 0, fct_String,
     "Compares strings based on the current Windows locale without case sensitivity", BuiltinAnsiCompareText, SS,
     ntInteger},
    {"AnsiLowerCase", bfNative, nullptr, 0, fct_String,
     "Returns a string that is a copy of the given string converted to lower case", BuiltinLowerCase, S, ntString},
    {"AnsiPos", bfNative, nullptr, 0, fct_String, "Locates the position of a sub-string within a string", BuiltinPos,
     SS, ntInteger},
    {"AnsiSameStr", bfNative, nullptr, 0, fct_String,
     "Compares strings based on the current Windows locale with case sensitivity", BuiltinAnsiSameStr, SS, ntBool},
    {"AnsiSameText", bfNative, nullptr, 0, fct_String,
     "Compares strings based on the current Windows locale without case sensitivity", BuiltinAnsiSameText, SS, ntBool},
    {"AnsiUpperCase", bfNative, nullptr, 0, fct_String, "Converts a string to upper case", BuiltinUpperCase, S,
     ntString},
    {"CompareStr", bfNative, nullptr, 0, fct_String, "Compares two strings case sensitively", BuiltinCompareStr, SS,
     ntInteger},
    {"CompareText", bfNative, nullptr, 0, fct_String, "Compares two strings by ordinal value without case sensitivity",
     BuiltinCompareText, SS, ntInteger},
    {"AnsiExtractQuotedStr", bfNode, BuiltinAnsiExtractQuotedStr, 2, fct_String,
     "Converts a quoted string into an unquoted string"},
    {"AnsiQuotedStr", bfNode, BuiltinAnsiQuotedStr, 2, fct_String, "Returns the quoted version of a string"},
    {"Concat", bfNode, BuiltinConcat, -1, fct_String, "Concatenates two or more strings into one"},
    {"Copy", bfNode, BuiltinCopy, 3, fct_String, "Returns a substring of a string"},
    {"Delete", bfNode, BuiltinDelete, 3, fct_String, "Removes a substring from a s string"},
    {"Insert", bfNode, BuiltinInsert, 3, fct_String,
     "Inserts a substring into a string beginning at a specified point"},
    {"SetLength", bfNode, BuiltinSetLength, 2, fct_String, "Sets the length of a string"},
    {"Str", bfNode, BuiltinStr, -1, fct_String, "Formats a string and returns it to a variable"},
    {"IsDelimiter", bfNative, nullptr, 0, fct_String,
     "Indicates whether a specified character in a string matches one of a set of delimiters", BuiltinIsDelimiter, SSI,
     ntBool},
    {"LastDelimiter", bfNative, nullptr, 0, fct_String,
     "Returns the byte index of the last character that matches any character in the Delimiters AnsiString",
     BuiltinLastDelimiter, SS, ntInteger},
    {"Length", bfNative, nullptr, 0, fct_String, "Returns the number of characters in a string or elements in an array",
     BuiltinLength, S, ntInteger},
    {"LowerCase", bfNative, nullptr, 0, fct_String, "Converts an ASCII string to lowercase", BuiltinLowerCase, S,
     ntString},
    {"Pos", bfNative, nullptr, 0, fct_String,
     "Returns the index value of the first character in a specified substring that occurs in a given string",
     BuiltinPos, SS, ntInteger},
    {"QuotedStr", bfNative, nullptr, 0, fct_String, "Returns the quoted version of a string", BuiltinQuotedStr, S,
     ntString},
    {"StringReplace", bfNative, nullptr, 0, fct_String,
     "Returns a string with occurrences of one substring replaced by another substring", BuiltinStringReplace, SSSI,
     ntString},
    {"Trim", bfNative, nullptr, 0, fct_String, "Trims leading and trailing spaces and control characters from a string",
     BuiltinTrim, S, ntString},
    {"TrimLeft", bfNative, nullptr, 0, fct_String, "Trims leading spaces and control characters from a string",
     BuiltinTrimLeft, S, ntString},
    {"TrimRight", bfNative, nullptr, 0, fct_String, "Trims trailing spaces and control characters from a string",
     BuiltinTrimRight, S, ntString},
    {"UpperCase", bfNative, nullptr, 0, fct_String, "Returns a copy of a string in uppercase", BuiltinUpperCase, S,
     ntString},
    {"VarArrayCreate", bfNode, BuiltinVarArrayCreate, -1, fct_Variant, "Creates a Variant array"},
    {"VarArrayDimCount", bfNative, nullptr, 0, fct_Variant, "Returns number of dimensions of a Variant array",
     BuiltinVarArrayDimCount, V, ntInteger},
    {"VarArrayHighBound", bfNative, nullptr, 0, fct_Variant, "Returns high bound for a dimension in a Variant array",
     BuiltinVarArrayHighBound, VI, ntInteger},
    {"VarArrayLock", bfNode, BuiltinVarArrayLock, 1, fct_Variant,
     "Locks a Variant array and returns a pointer to the data"},
    {"VarArrayLowBound", bfNative, nullptr, 0, fct_Variant, "Returns the low bound of a dimension in a Variant array",
     BuiltinVarArrayLowBound, VI, ntInteger},
    {"VarArrayOf", bfNative, nullptr, 0, fct_Variant, "Creates and fills a one-dimensional Variant array",
     BuiltinVarArrayOf, Any, ntVariantRef},
    {"VarArrayRedim", bfNode, BuiltinVarArrayRedim, 2, fct_Variant, "Resizes a Variant array"},
    {"VarArrayRef", bfNative, nullptr, 0, fct_Variant, "Returns a reference to the specified Variant array",
     BuiltinVarArrayRef, V, ntVariantRef},
    {"VarArrayUnlock", bfNode, BuiltinVarArrayUnlock, 1, fct_Variant, "Unlocks a Variant array"},
    {"VarAsType", bfNative, nullptr, 0, fct_Variant, "Converts a Variant to specified type", BuiltinVarAsType, VI,
     ntVariantRef},
    {"VarCast", bfNode, BuiltinVarCast, 3, fct_Variant,
     "Converts a Variant to a specified type, storing the result in a variable"},
    {"VarClear", bfNode, BuiltinVarClear, 1, fct_Variant, "Empties a Variant, so that it is unassigned"},
    {"VarCopy", bfNode, BuiltinVarCopy, 2, fct_Variant, "Copies a Variant"},
    {"VarFromDateTime", bfNative, nullptr, 0, fct_Variant, "Returns a Variant containing a specified data and time",
     BuiltinVarFromDateTime, V, ntVariantRef},
    {"VarIsArray", bfNative, nullptr, 0, fct_Variant, "Indicates whether the specified Variant is an array",
     BuiltinVarIsArray, V, ntBool},
    {"VarIsEmpty", bfNative, nullptr, 0, fct_Variant, "Indicates whether the specified Variant is unassigned",
     BuiltinVarIsEmpty, V, ntBool},
    {"VarIsNull", bfNative, nullptr, 0, fct_Variant, "Indicates whether the specified Variant is Null",
     BuiltinVarIsNull, V, ntBool},
    {"VarToDateTime", bfNative, nullptr, 0, fct_Variant, "Converts a specified Variant to a TDateTime value",
     BuiltinVarToDateTime, V, ntVariantRef},
    {"VarToStr", bfNative, nullptr, 0, fct_Variant, "Converts a Variant to a string", BuiltinVarToStr, V, ntString},
    {"VarType", bfNative, nullptr, 0, fct_Variant, "Returns the type code of a specified Variant", BuiltinVarType, V,
     ntInteger},
};

}  // namespace

// All rows of the group, string functions first and then variant functions.
std::span<const TBuiltinRow> VariantStringRows() { return VariantStringTable; }

}  // namespace kestro
