/*
 * Converts Variant values between numbers, booleans and text, and carries out their arithmetic and
 * comparison. Two Doubles take a short path; integral kinds stay integral, widening to Double past
 * the int32 range; Currency keeps scaled int64 units; and a Date stays a Date when a number is
 * added to it or taken from it. Copying a string and making an array private charge bytes to
 * hostrefs::TEvaluationScope, and concatenation checks for room before it builds the result. Text
 * parsing and printing use the C locale. A date encoder and the floating-point setup that the
 * rounding here relies on complete the file.
 */
#include "expr/Variant.h"

#include "expr/ParserErrors.h"
#include "expr/ValueText.h"
#include "platform/TextCompare.h"

#include <locale.h>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestro {

namespace {

// Currency is held as units of 1/10000: 1.5 is stored as 15000.
constexpr long double CurrencyScale = 10000.0L;

// Made on the first call and kept, so parsing does not depend on the process locale, such as one
// with a decimal comma.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Being noreturn lets switch branches such as the one in ClassOf end with it and no return value.
[[noreturn]] void CastError(TVarKind from, const char* to) {
    throw EVariantError(std::string("Could not convert variant of type (") + VarKindName(from) + ") into type (" + to +
                        ")");
}

bool IsIntegral(TVarKind k) {
    return k == TVarKind::Empty || k == TVarKind::Boolean || k == TVarKind::Byte || k == TVarKind::Integer;
}

int64_t IntegralOf(const Variant& v) {
    switch (v.Kind()) {
        case TVarKind::Boolean:
            // True counts as -1, here as in TryToReal and ToInt32.
            return v.BoolValue() ? -1 : 0;
        case TVarKind::Byte:
            return v.ByteValue();
        case TVarKind::Integer:
            return v.IntValue();
        default:
            return 0;
    }
}

void StoreIntegral(Variant& r, int64_t value) {
    // Results outside int32 become Double and do not wrap: 2147483647 + 1 gives 2147483648.0.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        r.SetInt(static_cast<int32_t>(value));
    else
        r.SetDouble(static_cast<double>(value));
}

void StoreCurrency(Variant& r, long double units) {
    // Rounds in the current mode, which is to nearest with ties to even: 2.5 units becomes 2.
    long double rounded = std::nearbyint(units);
    // The bound stays below the int64 maximum (about 9.22e18), so the cast is defined; NaN also
    // fails the test and raises.
    if (!(std::fabs(rounded) < 9.2e18L)) throw EVariantError("Variant overflow");
    r.SetCurrencyUnits(static_cast<int64_t>(rounded));
}

enum class NumClass { Int, Currency, Date, Real };

// Empty, Boolean and Byte count as integers, while String counts as real, so a string with a
// currency operand gives Double.
NumClass ClassOf(const Variant& v) {
    switch (v.Kind()) {
        case TVarKind::Empty:
        case TVarKind::Boolean:
        case TVarKind::Byte:
        case TVarKind::Integer:
            return NumClass::Int;
        case TVarKind::Currency:
            return NumClass::Currency;
        case TVarKind::Date:
            return NumClass::Date;
        case TVarKind::Double:
        case TVarKind::String:
            return NumClass::Real;
        default:
            CastError(v.Kind(), "Double");
    }
}

enum class Op { Add, Sub, Mul };

void Arith(Variant& r, const Variant& a, const Variant& b, Op op) {
    long double x, y;
    if (RealPair(a, b, x, y)) {
        r.SetDouble(static_cast<double>(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y));
        return;
    }
    // Null in either operand gives Null.
    if (a.IsNull() || b.IsNull()) {
        r.SetNull();
        return;
    }
    NumClass ca = ClassOf(a), cb = ClassOf(b);
    if (ca == NumClass::Int && cb == NumClass::Int) {
        int64_t i = IntegralOf(a), j = IntegralOf(b);
        // The operands are within the int32 range, so the int64 arithmetic cannot overflow: the
        // largest product is 2^62.
        StoreIntegral(r, op == Op::Add ? i + j : op == Op::Sub ? i - j : i * j);
        return;
    }
    x = a.ToReal();
    y = b.ToReal();
    long double z = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    // Real outranks both Date and Currency.
    if (ca == NumClass::Real || cb == NumClass::Real) {
        r.SetDouble(static_cast<double>(z));
    } else if (ca == NumClass::Date || cb == NumClass::Date) {
        // Date minus date and any product give Double: date 45000 minus date 44990 gives Double
        // 10, while date plus 1 stays a Date.
        if (op == Op::Mul || (op == Op::Sub && ca == NumClass::Date && cb == NumClass::Date))
            r.SetDouble(static_cast<double>(z));
        else
            r.SetDate(static_cast<double>(z));
    } else {
        // Currency with currency or an integer is scaled back to units: 1.5 + 2 gives 3.5, stored
        // as 35000.
        StoreCurrency(r, z * CurrencyScale);
    }
}

}  // namespace

const char* VarKindName(TVarKind kind) {
    switch (kind) {
        case TVarKind::Empty:
            return "Empty";
        case TVarKind::Null:
            return "Null";
        case TVarKind::Boolean:
            return "Boolean";
        case TVarKind::Byte:
            return "Byte";
        case TVarKind::Integer:
            return "Integer";
        case TVarKind::Double:
            return "Double";
        case TVarKind::Currency:
            return "Currency";
        case TVarKind::Date:
            return "Date";
        case TVarKind::String:
            return "String";
        case TVarKind::Array:
            return "Array";
    }
    return "Unknown";
}

Variant::Variant(Variant&& other) noexcept
    : FKind(other.FKind), FData(other.FData), FStr(std::move(other.FStr)), FArray(std::move(other.FArray)) {
    // The source is left Empty; the union FData is copied as it stands.
    other.FKind = TVarKind::Empty;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        FKind = other.FKind;
        FData = other.FData;
        FStr = std::move(other.FStr);
        FArray = std::move(other.FArray);
        other.FKind = TVarKind::Empty;
    }
    return *this;
}

void Variant::DropText() {
    FStr.clear();
    FArray.reset();
}

void Variant::CopyFrom(const Variant& other) {
    // Kinds ordered before String carry no heap data, so copying the union is enough; this depends
    // on the enum's order.
    if (other.FKind < TVarKind::String) {
        Drop();
        FKind = other.FKind;
        FData = other.FData;
        return;
    }
    if (other.FKind == TVarKind::String) {
        // A string is charged for its length when copied, while an array shares its storage and is
        // charged only when MutableArrayValue makes it private.
        hostrefs::TEvaluationScope::CountBytes(other.FStr.size());
        FArray.reset();
        FStr = other.FStr;
    } else {
        FStr.clear();
        FArray = other.FArray;
    }
    FKind = other.FKind;
}

TVarArray* Variant::MutableArrayValue() {
    // Copy on write: a shared array is copied before it changes, so the other holders keep their
    // elements.
    if (FArray && FArray.use_count() > 1) {
        CountArrayElements(FArray->Items.size());  // the elements' strings count as they are copied
        FArray = std::make_shared<TVarArray>(*FArray);
    }
    return FArray.get();
}

void CountArrayElements(size_t count) {
    // The clamp stops count * sizeof(Variant) from overflowing, while still going one element past
    // the budget.
    if (count > MaxBytesPerEvaluation / sizeof(Variant)) count = MaxBytesPerEvaluation / sizeof(Variant) + 1;
    hostrefs::TEvaluationScope::CountBytes(count * sizeof(Variant));
}

bool Variant::TryToReal(long double& out) const {
    switch (FKind) {
        case TVarKind::Empty:
            out = 0;
            return true;
        case TVarKind::Boolean:
            out = FData.Boolean ? -1 : 0;
            return true;
        case TVarKind::Byte:
            out = FData.Byte;
            return true;
        case TVarKind::Integer:
            out = FData.Integer;
            return true;
        case TVarKind::Double:
        case TVarKind::Date:
            out = FData.Double;
            return true;
        case TVarKind::Currency:
            out = static_cast<long double>(FData.Currency) / CurrencyScale;
            return true;
        case TVarKind::String:
            // Text converts only when ParseRealText accepts the whole of it.
            return ParseRealText(FStr, out);
        default:
            return false;
    }
}

long double Variant::ConvertToReal() const {
    long double out;
    if (!TryToReal(out)) CastError(FKind, "Double");
    return out;
}

int32_t Variant::ToInt32() const {
    switch (FKind) {
        case TVarKind::Empty:
            return 0;
        case TVarKind::Boolean:
            return FData.Boolean ? -1 : 0;
        case TVarKind::Byte:
            return FData.Byte;
        case TVarKind::Integer:
            return FData.Integer;
        default:
            break;
    }
    long double x = ToReal();
    // Under round to nearest, 2.5 gives 2 and 3.5 gives 4; a value out of range or NaN raises.
    long double r = std::nearbyint(x);
    if (!(r >= -2147483648.0L && r <= 2147483647.0L)) throw EVariantError("Range check error");
    return static_cast<int32_t>(r);
}

bool Variant::ToBool() const {
    switch (FKind) {
        case TVarKind::Boolean:
            return FData.Boolean;
        case TVarKind::String: {
            // "true" and "false" match in any case; other text must be a number, so "0" is false
            // and "abc" raises.
            if (SameText(FStr, "TRUE")) return true;
            if (SameText(FStr, "FALSE")) return false;
            long double x;
            if (!ParseRealText(FStr, x)) CastError(FKind, "Boolean");
            return x != 0;
        }
        case TVarKind::Null:
        case TVarKind::Array:
            CastError(FKind, "Boolean");
        default:
            // Empty, Byte, Integer, Double, Currency and Date are true when not zero.
            return ToReal() != 0;
    }
}

std::string Variant::ToString() const {
    switch (FKind) {
        case TVarKind::Empty:
        case TVarKind::Null:
            return "";
        case TVarKind::Boolean:
            return FData.Boolean ? "True" : "False";
        case TVarKind::Byte:
            return std::to_string(FData.Byte);
        case TVarKind::Integer:
            return std::to_string(FData.Integer);
        case TVarKind::Double:
            return RealToText(FData.Double);
        case TVarKind::Currency:
            return RealToText(static_cast<long double>(FData.Currency) / CurrencyScale);
        case TVarKind::Date:
            return DateTimeText(FData.Double);
        case TVarKind::String:
            return FStr;
        case TVarKind::Array:
            CastError(FKind, "String");
    }
    return "";
}

void VarNeg(Variant& r, const Variant& a) {
    switch (a.Kind()) {
        case TVarKind::Null:
            r.SetNull();
            return;
        case TVarKind::Double:
            r.SetDouble(-a.DoubleValue());
            return;
        case TVarKind::Currency:
            r.SetCurrencyUnits(-a.CurrencyUnits());
            return;
        case TVarKind::Date:
            r.SetDate(-a.DoubleValue());
            return;
        case TVarKind::String:
            r.SetDouble(static_cast<double>(-a.ToReal()));
            return;
        default:
            if (IsIntegral(a.Kind())) {
                // Negating in int64 lets -(-2147483648) become Double 2147483648 instead of
                // overflowing.
                StoreIntegral(r, -IntegralOf(a));
                return;
            }
            CastError(a.Kind(), "Double");
    }
}

void VarAdd(Variant& r, const Variant& a, const Variant& b) {
    if (a.Kind() == TVarKind::Double && b.Kind() == TVarKind::Double) {
        r.SetDouble(static_cast<double>(static_cast<long double>(a.DoubleValue()) + b.DoubleValue()));
        return;
    }
    if (a.IsString() && b.IsString()) {
        // Raising here stops an oversized result from ever being allocated.
        hostrefs::TEvaluationScope::RequireRoom(a.StringValue().size() + b.StringValue().size());  // before it is made
        r.SetString(a.StringValue() + b.StringValue());
        return;
    }
    Arith(r, a, b, Op::Add);
}

void VarSub(Variant& r, const Variant& a, const Variant& b) {
    if (a.Kind() == TVarKind::Double && b.Kind() == TVarKind::Double) {
        r.SetDouble(static_cast<double>(static_cast<long double>(a.DoubleValue()) - b.DoubleValue()));
        return;
    }
    Arith(r, a, b, Op::Sub);
}

void VarMul(Variant& r, const Variant& a, const Variant& b) {
    if (a.Kind() == TVarKind::Double && b.Kind() == TVarKind::Double) {
        r.SetDouble(static_cast<double>(static_cast<long double>(a.DoubleValue()) * b.DoubleValue()));
        return;
    }
    Arith(r, a, b, Op::Mul);
}

void VarDiv(Variant& r, const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull()) {
        r.SetNull();
        return;
    }
    // Division always gives Double, so 7 / 2 gives 3.5.
    r.SetDouble(static_cast<double>(a.ToReal() / b.ToReal()));
}

int VarCompare(const Variant& a, const Variant& b) {
    TVarKind ka = a.Kind(), kb = b.Kind();
    // Null equals only Null; against anything else the result is 2, meaning unordered.
    if (ka == TVarKind::Null || kb == TVarKind::Null) return ka == kb ? 0 : 2;
    if (ka == TVarKind::Array || kb == TVarKind::Array) CastError(TVarKind::Array, "Double");
    if (ka == TVarKind::String && kb == TVarKind::String) {
        // Strings compare byte by byte and with regard to case.
        int c = a.StringValue().compare(b.StringValue());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (IsIntegral(ka) && IsIntegral(kb)) {
        int64_t x = IntegralOf(a), y = IntegralOf(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (ka == TVarKind::Currency && kb == TVarKind::Currency) {
        int64_t x = a.CurrencyUnits(), y = b.CurrencyUnits();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    long double x, y;
    bool okA = a.TryToReal(x), okB = b.TryToReal(y);
    if (!okA || !okB) {
        // A string that holds no number compares as text.
        std::string sa = ka == TVarKind::Empty ? std::string() : a.ToString();
        std::string sb = kb == TVarKind::Empty ? std::string() : b.ToString();
        int c = sa.compare(sb);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    // Reached only when x or y is NaN.
    return 2;
}

bool ParseRealText(const std::string& text, long double& out) {
    // Strict form: [+-] digits [. digits] [(e|E) [+-] digits], at least one digit in the mantissa.
    const char* p = text.c_str();
    size_t i = 0, n = text.size();
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    }
    // ".5" and "5." pass because a digit before or after the point counts; "." and "" fail.
    if (digits == 0) return false;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++expDigits;
        // "1e" and "1e+" fail, since the exponent needs a digit.
        if (expDigits == 0) return false;
    }
    // Any leftover text, such as a space or "inf", rejects the whole string.
    if (i != n) return false;
    errno = 0;
    // The checks above mean strtold_l reads the whole text, with '.' as the decimal point.
    out = strtold_l(p, nullptr, CLocale());
    return true;
}

std::string RealToText(long double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[64];
    // At most 15 significant digits: 0.1 prints as "0.1" and 1e20 as "1e+20".
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    // The C library honours LC_NUMERIC; the program keeps the C locale, but be safe.
    for (char* c = buf; *c; ++c)
        if (*c == ',') *c = '.';
    return buf;
}

bool EncodeDateValue(int year, int month, int day, double& out) {
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int len = monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > len) return false;
    long y = year - 1;
    // Days in the full years before year, leap days included: year 2 gives 365.
    long days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += monthDays[m - 1] + (m == 2 && leap ? 1 : 0);
    // Counted this way, 1 January of year 1 is day 1, before the fixed shift.
    days += day;
    out = static_cast<double>(days - 693594);
    return true;
}

void SetEngineFloatingPointEnvironment() {
    // Clears pending flags and sets round to nearest, which the nearbyint calls above rely on.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
    // x87: all exceptions masked, 64-bit mantissa, round to nearest.
    unsigned short cw = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    // SSE: all exceptions masked, round to nearest, no flush to zero.
    unsigned int mxcsr = 0x1F80;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

}  // namespace kestro
