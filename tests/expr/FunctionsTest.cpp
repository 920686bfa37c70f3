// The always-present functions, the exponent and logarithm group and trigonometry.
#include <cmath>
#include <limits>

#include "ExprTestSupport.h"

namespace kestro::test {

namespace {
// A NaN in an expected value means "any NaN", since NaN never compares equal to itself; Check
// tests such rows with isnan instead of comparing numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// One row of a table: the formula text, the kind the result must carry, and the real it must
// convert to.
struct TFuncCase {
    const char* Text;
    TVarKind Kind;
    double Value;
};

class Functions : public ::testing::Test, public TParserFixture {
protected:
    // Evaluates the text, then checks the kind before the value, so a right number of the wrong
    // kind still fails, with the kind's name printed.
    void Check(const TFuncCase& c) {
        SCOPED_TRACE(c.Text);
        Variant v = Eval(c.Text);
        EXPECT_EQ(v.Kind(), c.Kind) << VarKindName(v.Kind());
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so rows such as SINH(1) match
        // std::sinh without needing the same bits.
        double x = static_cast<double>(v.ToReal());
        if (std::isnan(c.Value))
            EXPECT_TRUE(std::isnan(x)) << x;
        else
            EXPECT_DOUBLE_EQ(x, c.Value);
    }
};

TEST_F(Functions, CoreEdgeCases) {
    // ROUND takes halves away from zero: 2.5 gives 3, -2.5 gives -3, 0.5 gives 1. IPOWER drops the
    // fraction of its exponent, so 2.9 acts as 2. ARG's range is not that of a two-argument
    // arctangent: (-1, -1) gives 5π/4 and (0, 0) gives -π/2. AVG, SUM and PROD with no arguments
    // give Byte 0, and a string condition in IIF counts as true.
    const TFuncCase cases[] = {
        {"ROUND(2.5)", TVarKind::Double, 3},
        {"ROUND(3.5)", TVarKind::Double, 4},
        {"ROUND(-2.5)", TVarKind::Double, -3},
        {"ROUND(0.5)", TVarKind::Double, 1},
        {"ROUND(-0.5)", TVarKind::Double, -1},
        {"ROUND(-1.4)", TVarKind::Double, -1},
        {"ROUND(2.4999)", TVarKind::Double, 2},
        {"ROUND(7)", TVarKind::Double, 7},
        {"TRUNC(-2.7)", TVarKind::Double, -2},
        {"INT(-2.7)", TVarKind::Double, -2},
        {"FRAC(-2.75)", TVarKind::Double, -0.75},
        {"CEIL(-2.5)", TVarKind::Integer, -2},
        {"FLOOR(-2.5)", TVarKind::Integer, -3},
        {"CEIL(2.1)", TVarKind::Integer, 3},
        {"FLOOR(2)", TVarKind::Integer, 2},
        {"SIGN(0)", TVarKind::Currency, 0},
        {"SIGN(5)", TVarKind::Currency, 1},
        {"SIGN(-5)", TVarKind::Integer, -1},
        {"ZERO(0)", TVarKind::Currency, 0},
        {"ZERO(0.001)", TVarKind::Currency, 1},
        {"ABS(-3)", TVarKind::Double, 3},
        {"SQR(3)", TVarKind::Double, 9},
        {"SQRT(-1)", TVarKind::Double, kNaN},
        {"RADIUS(3, 4)", TVarKind::Double, 5},
        {"ARG(0, 0)", TVarKind::Double, -M_PI / 2},
        {"ARG(-1, -1)", TVarKind::Double, 5 * M_PI / 4},
        {"ARG(1, 1)", TVarKind::Double, M_PI / 4},
        {"ARG(0, 2)", TVarKind::Double, M_PI / 2},
        {"AVG()", TVarKind::Byte, 0},
        {"AVG(1, 2)", TVarKind::Double, 1.5},
        {"SUM()", TVarKind::Byte, 0},
        {"SUM(1, 2, 3)", TVarKind::Integer, 6},
        {"PROD()", TVarKind::Byte, 0},
        {"PROD(2, 3)", TVarKind::Integer, 6},
        {"PROD(2, 0.5)", TVarKind::Double, 1},
        {"MAX(3, 3.0)", TVarKind::Integer, 3},
        {"MIN(2, 1.5, 1.5)", TVarKind::Double, 1.5},
        {"MAX(1, 7, 2)", TVarKind::Integer, 7},
        {"POWER(2, 0.5)", TVarKind::Double, std::sqrt(2.0)},
        {"POWER(-8, 1/3)", TVarKind::Double, kNaN},
        {"POWER(0, 0)", TVarKind::Double, 1},
        {"POWER(0, -1)", TVarKind::Double, kInf},
        {"POWER(-2, 3)", TVarKind::Double, -8},
        {"IPOWER(2, -2)", TVarKind::Double, 0.25},
        {"IPOWER(2, 2.9)", TVarKind::Double, 4},
        {"IIF(1, 10, 20)", TVarKind::Integer, 10},
        {"IIF(0, 10, 20)", TVarKind::Integer, 20},
        {"IIF(0, LN(0), 1)", TVarKind::Integer, 1},
        {"IIF(\"x\", 10, 20)", TVarKind::Integer, 10},
    };
    for (const auto& c : cases) Check(c);
    // With a string among its arguments MAX gives the string: the result is the text "2", not a
    // number.
    Variant v = Eval("MAX(1, \"2\")");
    EXPECT_EQ(v.Kind(), TVarKind::String);
    EXPECT_EQ(v.StringValue(), "2");
}

TEST_F(Functions, ExpLogAndTrigonometry) {
    // Out-of-range inputs give IEEE values instead of errors: EXP(100000) is infinity, LN(0) minus
    // infinity, LN(-1) NaN. An argument of 2^63 gives 0 for SIN and COS, and TANH(100000) gives
    // NaN, not 1.
    const TFuncCase cases[] = {
        {"EXP(1)", TVarKind::Double, M_E},
        {"EXP(100000)", TVarKind::Double, kInf},
        {"EXP(-100000)", TVarKind::Double, 0},
        {"LN(EXP(2))", TVarKind::Double, 2},
        {"LN(0)", TVarKind::Double, -kInf},
        {"LN(-1)", TVarKind::Double, kNaN},
        {"LG(1000)", TVarKind::Double, 3},
        {"LOG(8)", TVarKind::Double, 3},
        {"LG(0)", TVarKind::Double, -kInf},
        {"LOG(-2)", TVarKind::Double, kNaN},
        {"SIN(0)", TVarKind::Double, 0},
        {"SIN(9223372036854775808)", TVarKind::Double, 0},
        {"COS(0)", TVarKind::Double, 1},
        {"COS(-9223372036854775808)", TVarKind::Double, 0},
        {"TAN(PI/4)", TVarKind::Double, 1},
        {"COTAN(0)", TVarKind::Double, kInf},
        {"ASIN(1)", TVarKind::Double, M_PI / 2},
        {"ASIN(2)", TVarKind::Double, kNaN},
        {"ACOS(1)", TVarKind::Double, 0},
        {"ACOS(-1.5)", TVarKind::Double, kNaN},
        {"ATAN(1)", TVarKind::Double, M_PI / 4},
        {"SINH(1E-17)", TVarKind::Double, 0},
        {"COSH(1E-17)", TVarKind::Double, 1},
        {"TANH(0)", TVarKind::Double, 0},
        {"TANH(100000)", TVarKind::Double, kNaN},
        {"SINH(1)", TVarKind::Double, std::sinh(1.0)},
        {"COSH(1)", TVarKind::Double, std::cosh(1.0)},
        {"TANH(0.5)", TVarKind::Double, std::tanh(0.5)},
    };
    for (const auto& c : cases) Check(c);
    // The health impact form: computed in extended precision, stored as a double.
    Set("Beta", 0.0012);
    Set("DELTAQ", 1.5);
    double product = static_cast<double>(static_cast<long double>(0.0012) * 1.5);
    double exponent = static_cast<double>(std::exp(static_cast<long double>(product)));
    double reciprocal = static_cast<double>(1.0L / exponent);
    double expected = static_cast<double>(1.0L - reciprocal);
    EXPECT_EQ(Real("1-(1/EXP(Beta*DELTAQ))"), expected);
}

TEST_F(Functions, ArgumentsThatAreVariablesChange) {
    // INC and DEC write back into the variable passed. X goes from 4 to 5 and back to 4, and DEC's
    // result of 4 gives 40.
    Set("X", Variant::FromInt(4));
    Variant v = Eval("INC(X)");
    EXPECT_EQ(v.ToReal(), 5);
    EXPECT_EQ(vars.FindVariable("X")->GetValue().ToReal(), 5);
    EXPECT_EQ(Real("DEC(X) * 10"), 40);
    EXPECT_EQ(vars.FindVariable("X")->GetValue().ToReal(), 4);
    // Set members take bits in the order they are declared. Red is bit 0 and Blue bit 2, so 1 + 4
    // = 5. SETOF(0, 31) sets bits 0 and 31, which is $80000001.
    EXPECT_EQ(Real("DECLARESET(Red, Green, Blue); RESULT := SETOF(Red, Blue);"), 5);
    EXPECT_EQ(Real("SETOF(0, 31) = $80000001"), 1);
}

TEST_F(Functions, CurrentException) {
    // Outside an EXCEPT block ExceptObject() gives 0. Inside one it gives a nonzero reference, and
    // RaiseExcept of that reference throws the original EDivByZero again.
    EXPECT_EQ(Real("ExceptObject()"), 0);
    EXPECT_NE(Real("TRY X := 1 DIV 0; EXCEPT RESULT := ExceptObject(); END;"), 0);
    EXPECT_THROW(Eval("TRY X := 1 DIV 0; EXCEPT RaiseExcept(ExceptObject()); END;"), EDivByZero);
    // A number that is no exception reference is rejected with the parser's own error message.
    try {
        Eval("RaiseExcept(12345);");
        FAIL() << "no error";
    } catch (const EMathParserError& e) {
        EXPECT_STREQ(e.what(), "Invalid object reference");
    }
}

TEST_F(Functions, ConversionErrorsReachTheCaller) {
    // A failed conversion of an argument reaches the caller as EVariantError instead of becoming
    // NaN or null; 1E12 does not convert for SETOF.
    EXPECT_THROW(Eval("SQRT(\"abc\")"), EVariantError);
    EXPECT_THROW(Eval("SETOF(1E12)"), EVariantError);
}

}  // namespace kestro::test
