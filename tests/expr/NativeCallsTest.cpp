// Native routines called from formulas: argument conversion by each type code, result
// storing by each result code, data objects, open arrays, and failures.
#include "ExprTestSupport.h"

namespace kestro::test {

namespace {

// Echoes its single argument as the routine received it: kind and value.
void Echo(TNativeCall& c) {
    const Variant& a = *c.Args[0];
    c.Result.SetString(std::string(VarKindName(a.Kind())) + ":" + a.ToString());
}

int gCalls = 0;
void Count3(TNativeCall& c) {
    ++gCalls;
    c.Result.SetInt(c.Count);
}

}  // namespace

TEST(NativeCalls, EachParameterCode) {
    TParserFixture f;
    const struct {
        uint8_t Code;
        const char* Formula;
        const char* Received;
    } cases[] = {
        {ntByte, "P1(258)", "Integer:2"},
        {ntBool, "P2(-1)", "Integer:255"},
        {ntWord, "P3(-1)", "Integer:65535"},
        {ntSmallInt, "P4(65535)", "Integer:-1"},
        {ntInteger, "P5(2.5)", "Integer:2"},
        {ntInteger, "P5(3.5)", "Integer:4"},
        {ntCardinal, "P6(-7)", "Integer:-7"},
        {ntDouble, "P7(3)", "Double:3"},
        {ntExtended, "P8(\"1.25\")", "Double:1.25"},
        {ntVariantDate, "P9(\"text\")", "String:text"},
        {ntString, "P11(2.5)", "String:2.5"},
        {ntVariantRef, "P12(7)", "Integer:7"},
    };
    for (const auto& c : cases) {
        std::string name = "P" + std::to_string(c.Code);
        if (!f.reg.FuncList().FindFunction(name))
            f.reg.FuncList().AddNativeFunction(name, Echo, nullptr, {c.Code}, ntString, "", fct_Custom);
        EXPECT_EQ(f.Eval(c.Formula).ToString(), c.Received) << c.Formula;
    }
    // Currency is scaled before rounding: 2.5 becomes 2 (halves to even).
    f.Set("C", Variant::FromCurrencyUnits(25000));
    EXPECT_EQ(f.Eval("P5(C)").ToString(), "Integer:2");
    // A by-reference argument is the caller's own variable.
    f.reg.FuncList().AddNativeFunction(
        "Bump", [](TNativeCall& c) { c.Args[0]->SetInt(c.Args[0]->ToInt32() + 1); }, nullptr, {ntVariantRef}, ntNone,
        "", fct_Custom);
    EXPECT_EQ(f.Eval("X := 1; Z := Bump(X); RESULT := X").ToInt32(), 2);
}

TEST(NativeCalls, EachResultCode) {
    TParserFixture f;
    const struct {
        uint8_t Code;
        Variant Returned;
        const char* Stored;
        TVarKind Kind;
    } cases[] = {
        {ntByte, Variant::FromInt(511), "255", TVarKind::Integer},
        {ntBool, Variant::FromBool(true), "1", TVarKind::Integer},
        {ntWord, Variant::FromInt(65535), "65535", TVarKind::Integer},
        {ntSmallInt, Variant::FromInt(-1), "65535", TVarKind::Integer},
        {ntInteger, Variant::FromInt(-5), "-5", TVarKind::Integer},
        {ntCardinal, Variant::FromInt(9), "9", TVarKind::Integer},
        {ntDouble, Variant::FromInt(2), "2", TVarKind::Double},
        {ntExtended, Variant::FromCurrencyUnits(15000), "1.5", TVarKind::Double},
        {ntVariantDate, Variant::FromString("v"), "v", TVarKind::String},
        {ntString, Variant::FromInt(12), "12", TVarKind::String},
        {ntVariantRef, Variant::FromDate(1), "12/31/1899", TVarKind::Date},
    };
    static Variant returned;
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "R" + std::to_string(n++);
        f.reg.FuncList().AddNativeFunction(
            name, [](TNativeCall& call) { call.Result = returned; }, nullptr, {ntNone}, c.Code, "", fct_Custom);
        returned = c.Returned;
        Variant v = f.Eval(name + "()");
        EXPECT_EQ(v.ToString(), c.Stored) << name;
        EXPECT_EQ(v.Kind(), c.Kind) << name;
    }
    // Result code 0 leaves the call's previous value in place.
    f.reg.FuncList().AddNativeFunction(
        "Nothing", [](TNativeCall& call) { call.Result.SetInt(99); }, nullptr, {ntNone}, ntNone, "", fct_Custom);
    EXPECT_EQ(f.Eval("Nothing()").Kind(), TVarKind::Byte);
}

TEST(NativeCalls, DataOpenArraysAndFailures) {
    TParserFixture f;
    int data = 40;
    f.reg.FuncList().AddNativeFunction(
        "WithData", [](TNativeCall& c) { c.Result.SetInt(*static_cast<int*>(c.Data) + c.Args[0]->IntValue()); }, &data,
        {ntInteger}, ntInteger, "", fct_Custom);
    EXPECT_EQ(f.Eval("WithData(2)").ToInt32(), 42);
    EXPECT_EQ(f.reg.FuncList().FindFunction("WithData")->CallKind, 2);
    // Any number of arguments: copies in one array, so the routine cannot change the caller's variables.
    f.reg.FuncList().AddNativeFunction(
        "Open",
        [](TNativeCall& c) {
            for (int i = 0; i < c.Count; ++i) c.Args[i]->SetInt(0);
            c.Result.SetInt(c.Count - 1);  // the highest index
        },
        nullptr, {ntOpenArray}, ntInteger, "", fct_Custom);
    EXPECT_EQ(f.Eval("Open()").ToInt32(), -1);
    EXPECT_EQ(f.Eval("X := 5; Y := Open(X, 2, 3); RESULT := X * 10 + Y").ToInt32(), 52);
    // A conversion error in the second of three arguments stops the call before the routine runs.
    f.reg.FuncList().AddNativeFunction("Three", Count3, nullptr, {ntInteger, ntInteger, ntString}, ntInteger, "",
                                       fct_Custom);
    gCalls = 0;
    EXPECT_EQ(f.Eval("Three(1, 2, 3)").ToInt32(), 3);
    EXPECT_THROW(f.Eval("Three(1, \"x\", 3)"), EVariantError);
    EXPECT_EQ(gCalls, 1);
    // An exception of the routine passes through unchanged.
    f.reg.FuncList().AddNativeFunction(
        "Raise", [](TNativeCall&) { throw EConvertError("from the routine"); }, nullptr, {ntNone}, ntString, "",
        fct_Custom);
    EXPECT_THROW(f.Eval("Raise()"), EConvertError);
}

}  // namespace kestro::test
