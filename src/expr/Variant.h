#pragma once
// The engine's value: a tag and a payload. Numbers stay in the tag's kind, "+" of two
// strings concatenates, comparisons of numbers are numeric; every result converts to a
// real. Real arithmetic runs in extended precision and is stored as double.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/HostRefs.h"
#include "platform/Exception.h"

namespace kestro {

// Conversion and range errors of the value model.
class EVariantError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EVariantError"; }
};

// Integer division or remainder by zero.
class EDivByZero : public Exception {
public:
    EDivByZero() : Exception("Division by zero") {}
    std::string ClassName() const override { return "EDivByZero"; }
};

enum class TVarKind : uint8_t { Empty, Null, Boolean, Byte, Integer, Double, Currency, Date, String, Array };

const char* VarKindName(TVarKind kind);

class Variant;

// A variant array: bounds per dimension and the elements in row-major order.
// ElementKind Empty means elements are variants of any kind. Variants share
// an array until one of them changes it (MutableArrayValue), so copying an
// array variant costs no element copies. The strings a variant takes and the arrays
// made or copied for changing count against the budget of the evaluation running on
// the thread (hostrefs::TEvaluationScope::CountBytes; CountArrayElements).
struct TVarArray {
    std::vector<std::pair<int32_t, int32_t>> Bounds;
    TVarKind ElementKind = TVarKind::Empty;
    std::vector<Variant> Items;
};

class Variant {
public:
    Variant() = default;
    Variant(const Variant& other) { CopyFrom(other); }
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other) {
        if (FKind < TVarKind::String && other.FKind < TVarKind::String) {
            FKind = other.FKind;
            FData = other.FData;
        } else if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() = default;

    static Variant Null() {
        Variant v;
        v.FKind = TVarKind::Null;
        return v;
    }
    static Variant FromBool(bool b) {
        Variant v;
        v.SetBool(b);
        return v;
    }
    static Variant FromByte(uint8_t b) {
        Variant v;
        v.SetByte(b);
        return v;
    }
    static Variant FromInt(int32_t i) {
        Variant v;
        v.SetInt(i);
        return v;
    }
    static Variant FromDouble(double d) {
        Variant v;
        v.SetDouble(d);
        return v;
    }
    static Variant FromCurrencyUnits(int64_t units) {
        Variant v;
        v.SetCurrencyUnits(units);
        return v;
    }
    static Variant FromDate(double d) {
        Variant v;
        v.SetDate(d);
        return v;
    }
    static Variant FromString(std::string s) {
        Variant v;
        v.SetString(std::move(s));
        return v;
    }

    TVarKind Kind() const { return FKind; }
    bool IsEmpty() const { return FKind == TVarKind::Empty; }
    bool IsNull() const { return FKind == TVarKind::Null; }
    bool IsString() const { return FKind == TVarKind::String; }
    bool IsArray() const { return FKind == TVarKind::Array; }

    // Raw payloads (valid for the matching kind only).
    bool BoolValue() const { return FData.Boolean; }
    uint8_t ByteValue() const { return FData.Byte; }
    int32_t IntValue() const { return FData.Integer; }
    double DoubleValue() const { return FData.Double; }
    int64_t CurrencyUnits() const { return FData.Currency; }
    const std::string& StringValue() const { return FStr; }
    const TVarArray* ArrayValue() const { return FArray.get(); }
    // The array for changing it: made the variant's own first when other
    // variants share it.
    TVarArray* MutableArrayValue();

    void Clear() {
        Drop();
        FKind = TVarKind::Empty;
    }
    void SetNull() {
        Drop();
        FKind = TVarKind::Null;
    }
    void SetBool(bool b) {
        Drop();
        FKind = TVarKind::Boolean;
        FData.Boolean = b;
    }
    void SetByte(uint8_t b) {
        Drop();
        FKind = TVarKind::Byte;
        FData.Integer = 0;
        FData.Byte = b;
    }
    void SetInt(int32_t i) {
        Drop();
        FKind = TVarKind::Integer;
        FData.Integer = i;
    }
    void SetDouble(double d) {
        Drop();
        FKind = TVarKind::Double;
        FData.Double = d;
    }
    void SetCurrencyUnits(int64_t c) {
        Drop();
        FKind = TVarKind::Currency;
        FData.Currency = c;
    }
    // An extended result stored as a double (rounded to nearest, as every real result is).
    void SetReal(long double x) {
        FData.Double = static_cast<double>(x);  // the payload is apart from a string or array
        Drop();
        FKind = TVarKind::Double;
    }
    void SetDate(double d) {
        Drop();
        FKind = TVarKind::Date;
        FData.Double = d;
    }
    void SetString(std::string s) {
        hostrefs::TEvaluationScope::CountBytes(s.size());
        FArray.reset();
        FKind = TVarKind::String;
        FStr = std::move(s);
    }
    void SetArray(std::shared_ptr<TVarArray> a) {
        FStr.clear();
        FKind = TVarKind::Array;
        FArray = std::move(a);
    }

    // Conversions of the value model; each raises EVariantError when it cannot convert.
    // Floating conversion, extended precision.
    long double ToReal() const {
        if (FKind == TVarKind::Double) return FData.Double;
        return ConvertToReal();
    }
    int32_t ToInt32() const;  // rounds halves to even; out of the 32-bit range raises
    bool ToBool() const;
    std::string ToString() const;
    bool TryToReal(long double& out) const;

private:
    void Drop() {
        if (FKind >= TVarKind::String) [[unlikely]]
            DropText();
    }
    void DropText();  // frees a string or an array (kept out of the numeric paths)
    long double ConvertToReal() const;
    void CopyFrom(const Variant& other);

    TVarKind FKind = TVarKind::Empty;
    union {
        bool Boolean;
        uint8_t Byte;
        int32_t Integer;
        double Double;
        int64_t Currency;  // in units of 1/10,000
    } FData{};
    std::string FStr;
    std::shared_ptr<TVarArray> FArray;
};

// Counts the elements of an array about to be made (or copied) against the budget of the
// evaluation running on the thread, at the size of a value each.
void CountArrayElements(size_t count);

// A double or a 32-bit integer read as an extended value: the common case of formulas.
inline bool PlainReal(const Variant& v, long double& x) {
    if (v.Kind() == TVarKind::Double) {
        x = v.DoubleValue();
        return true;
    }
    if (v.Kind() == TVarKind::Integer) {
        x = v.IntValue();
        return true;
    }
    return false;
}
// Two plain numbers of which at least one is a double: their sum, difference or product is
// a double (two integers stay integers).
inline bool RealPair(const Variant& a, const Variant& b, long double& x, long double& y) {
    return (a.Kind() == TVarKind::Double || b.Kind() == TVarKind::Double) && PlainReal(a, x) && PlainReal(b, y);
}

// Variant arithmetic; r may be the same cell as a or b.
void VarNeg(Variant& r, const Variant& a);
void VarAdd(Variant& r, const Variant& a, const Variant& b);
void VarSub(Variant& r, const Variant& a, const Variant& b);
void VarMul(Variant& r, const Variant& a, const Variant& b);
void VarDiv(Variant& r, const Variant& a, const Variant& b);  // real division, double result

// Variant comparison: -1 less, 0 equal, 1 greater, 2 unordered (Null against a value, NaN).
int VarCompare(const Variant& a, const Variant& b);

// Number text of the language: '.' decimal point, optional sign and exponent.
bool ParseRealText(const std::string& text, long double& out);
// Real formatted as text (15 significant digits, general form).
std::string RealToText(long double value);
// Days since 30 December 1899 for a calendar date; false when the date does not exist.
bool EncodeDateValue(int year, int month, int day, double& out);

// Sets the floating-point environment the engine relies on: every exception masked,
// rounding to nearest even, extended x87 precision.
void SetEngineFloatingPointEnvironment();

}  // namespace kestro
