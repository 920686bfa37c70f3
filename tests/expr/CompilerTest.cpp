// Splitting, precedence and grouping of the expression compiler, the operator routines and
// the syntax errors with their messages and positions.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "ExprTestSupport.h"

namespace kestro::test {

// Combines the gtest fixture with TParserFixture, so each test calls Set, Eval, Real and the
// parser directly on a fresh parser and variable list.
class Compiler : public ::testing::Test, public TParserFixture {
protected:
    void SetUp() override {
        // Defining a, b and c as user variables with value 1 makes them print by name in trees and
        // evaluate to numbers, e.g. "a * (b + c)" gives 2.
        for (const char* name : {"a", "b", "c"}) Set(name, 1.0);
    }
    // Compiles without executing and returns the fully bracketed tree from TreeText.
    std::string Tree(const std::string& text) {
        parser.SetExpressionText(text);
        parser.Compile(true);
        return TreeText(parser, vars);
    }
};

TEST_F(Compiler, PrecedenceAndGrouping) {
    // The trees show that - and / group from the left while + and * group to the right, and that ^
    // binds tighter than unary minus. A constant exponent of 2, 3 or 4 becomes sqr, cube or
    // fourth, 2^-1 uses the integer power ^i, and any other exponent keeps ^. Uppercase A prints
    // as a, because names resolve to the declared variable regardless of case.
    const std::pair<const char*, const char*> cases[] = {
        {"a - b - c", "((a - b) - c)"},
        {"a / b / c", "((a / b) / c)"},
        {"a + b + c", "(a + (b + c))"},
        {"a * b * c", "(a * (b * c))"},
        {"a * b / c", "(a * (b / c))"},
        {"a * b MOD c", "(a * (b MOD c))"},
        {"a / b * c", "((a / b) * c)"},
        {"a AND b = c", "(a AND (b = c))"},
        {"A = B AND C", "((a = b) AND c)"},
        {"NOT a = b", "((NOT a) = b)"},
        {"-a + b", "((-a) + b)"},
        {"a - b + c", "((a - b) + c)"},
        {"a + b - c", "(a + (b - c))"},
        {"a * (b + c)", "(a * (b + c))"},
        {"((a))", "a"},
        {"-a^2", "(-sqr(a))"},
        {"(a^b)^c", "((a ^ b) ^ c)"},
        {"a * -2", "(a * -2)"},
        {"a * (-b)", "(a * (-b))"},
        {"a < b OR c", "((a < b) OR c)"},
        {"a <= b", "(a <= b)"},
        {"a >= b XOR a <> c", "((a >= b) XOR (a <> c))"},
        {"a SHL b + c", "(a SHL (b + c))"},
        {"a DIV b MOD c", "((a DIV b) MOD c)"},
        {"2^3", "cube(2)"},
        {"2^2.0", "sqr(2)"},
        {"a^4", "fourth(a)"},
        {"2^0.5", "(2 ^ 0.5)"},
        {"2^-1", "(2 ^i -1)"},
        {"2^a", "(2 ^ a)"},
        {"SQR(a + b) * c", "(SQR((a + b)) * c)"},
        {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", "((1 - (1 / EXP((Beta * DELTAQ)))) * (Incidence * POP))"},
        {"\"a+b\" + c", "(\"a+b\" + c)"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(Tree(text), tree) << text;
}

// Checks both the kind and the value of each result, since operators choose the result kind from
// their operands.
TEST_F(Compiler, OperatorValues) {
    struct TCase {
        const char* Text;
        TVarKind Kind;
        double Value;
    };
    // Comparisons and NOT give Currency 1 or 0. MOD truncates its right operand (7 MOD 2.9 is 7
    // MOD 2 = 1) and keeps the sign of the left one. SHL 33 acts like SHL 1. An Integer sum that
    // overflows, 2147483646 + 5, becomes Double.
    const TCase cases[] = {
        {"7 MOD 2.9", TVarKind::Integer, 1},
        {"-7 MOD 2", TVarKind::Integer, -1},
        {"7 / 2", TVarKind::Double, 3.5},
        {"7 DIV 2", TVarKind::Integer, 3},
        {"2 > 1", TVarKind::Currency, 1},
        {"2 < 1", TVarKind::Currency, 0},
        {"NOT 0", TVarKind::Currency, 1},
        {"NOT 2", TVarKind::Currency, 0},
        {"6 AND 3", TVarKind::Integer, 2},
        {"5 OR 2", TVarKind::Integer, 7},
        {"5 XOR 3", TVarKind::Integer, 6},
        {"1 SHL 33", TVarKind::Integer, 2},
        {"$80000000 SHR 31", TVarKind::Integer, 1},
        {"~0", TVarKind::Integer, -1},
        {"2^3", TVarKind::Integer, 8},
        {"2^2", TVarKind::Double, 4},
        {"2^-1", TVarKind::Double, 0.5},
        {"2^0.5", TVarKind::Double, std::sqrt(2.0)},
        {"1 + 2", TVarKind::Integer, 3},
        {"1 + 2.5", TVarKind::Double, 3.5},
        {"2147483646 + 5", TVarKind::Double, 2147483651.0},
        {"\"2\" * 3", TVarKind::Double, 6},
        {"-(2)", TVarKind::Integer, -2},
        {"2.5 = 2.5", TVarKind::Currency, 1},
        {"\"abc\" < \"abd\"", TVarKind::Currency, 1},
    };
    for (const auto& c : cases) {
        // Labels every failure inside the loop with the formula text.
        SCOPED_TRACE(c.Text);
        Variant v = Eval(c.Text);
        EXPECT_EQ(v.Kind(), c.Kind);
        // Comparing through ToReal keeps the value check apart from the kind check above.
        EXPECT_DOUBLE_EQ(static_cast<double>(v.ToReal()), c.Value);
    }
    EXPECT_EQ(Eval("\"ab\" + \"cd\"").StringValue(), "abcd");
    // Real division by zero gives infinity or NaN instead of throwing, while DIV and MOD by zero
    // throw EDivByZero; 1 MOD 0.5 throws because 0.5 truncates to 0.
    EXPECT_TRUE(std::isinf(Real("1 / 0")));
    EXPECT_TRUE(std::isnan(Real("0 / 0")));
    EXPECT_TRUE(std::isnan(Real("SQRT(-1) + 1")));
    EXPECT_THROW(Eval("1 DIV 0"), EDivByZero);
    EXPECT_THROW(Eval("1 MOD 0.5"), EDivByZero);
}

TEST_F(Compiler, ExtendedPrecisionIntermediates) {
    // Each operation is computed in extended precision and stored as a double: the sum
    // 1e16 + 1 rounds to 1e16, while 1e16 + (1 + 1) does not.
    Set("big", 1e16);
    Set("one", 1.0);
    // Because + groups to the right, this runs big + (one + one): 1 + 1 = 2 first, and 1e16 + 2 is
    // exact as a double.
    EXPECT_EQ(Real("big + one + one"), 1e16 + 2);
    // The brackets force big + one first, which stores as 1e16; adding one again rounds back to
    // 1e16.
    EXPECT_EQ(Real("(big + one) + one"), 1e16);
}

// Expected message, line and column of a compile error; the column can lie one past the text, e.g.
// 7 for the six characters "(A + B".
struct TErrorCase {
    const char* Text;
    const char* Message;
    int Line;
    int Column;
};

template <class E>
void ExpectCompileError(TParserFixture& f, const TErrorCase& c) {
    SCOPED_TRACE(c.Text);
    f.parser.SetExpressionText(c.Text);
    try {
        f.parser.Compile(true);
        FAIL() << "compiled";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), c.Message);
        EXPECT_EQ(e.Line, c.Line);
        EXPECT_EQ(e.Column, c.Column);
        EXPECT_TRUE(f.parser.Evaluator().ErrorMark());
        EXPECT_EQ(f.parser.Evaluator().ErrorMessage(), c.Message);
        EXPECT_EQ(f.parser.Evaluator().ErrorLine(), c.Line);
    }
}

TEST_F(Compiler, SyntaxErrorsAndTheirMessages) {
    const TErrorCase brackets[] = {
        {"(A + B", "Missing brackets in expression. Expression: (A + B", 1, 7},
        {"A + B)", "Missing brackets in expression. Expression: A + B)", 1, 7},
    };
    for (const auto& c : brackets) ExpectCompileError<EMissMatchingBracket>(*this, c);
    const TErrorCase syntax[] = {
        {"A +", "Syntax error in expression:\nA +", 1, 4},
        {"a * -b", "Syntax error in expression:\na *", 1, 7},
        {"a - -b", "Syntax error in expression:\n-b", 1, 7},
        {"a^b^c", "Syntax error in expression:\na^b^c", 1, 6},
        {"A NOT B", "Syntax error in expression:\nA NOT B", 1, 8},
        {"A ~B", "Syntax error in expression:\nA ~B", 1, 5},
        {"X := 1;\nRESULT := X +;", "Syntax error in expression:\nX +", 2, 14},
    };
    for (const auto& c : syntax) ExpectCompileError<ESyntaxError>(*this, c);
    // POWER takes two arguments, so three is an argument error; a bracketed component name is
    // refused with EMathParserError.
    ExpectCompileError<EFuncParamsError>(*this, {"1 + POWER(1, 2, 3)", "Arguments mismatching POWER(1, 2, 3)", 1, 19});
    ExpectCompileError<EMathParserError>(*this, {"[Form1] + 1", "Wrong component: Form1", 1, 12});
}

// The README's examples of the power operator, read from README.md: each
// gives the value it states, to the digits it prints, or does not compile.
TEST_F(Compiler, TheReadmePowerExamplesGiveWhatTheyState) {
    // Each line of the README's power section ends either in " gives <value>" or " does not
    // compile".
    std::istringstream lines(ReadmeExample("power"));
    int examples = 0;
    for (std::string line; std::getline(lines, line); ++examples) {
        SCOPED_TRACE(line);
        const size_t gives = line.find(" gives "), fails = line.find(" does not compile");
        // A line with neither marker stops the test, because the minimum of two npos values is
        // npos.
        ASSERT_NE(std::min(gives, fails), std::string::npos);
        const std::string formula = TrimBlanks(line.substr(0, std::min(gives, fails)));
        if (gives == std::string::npos) {
            parser.SetExpressionText(formula);
            EXPECT_THROW(parser.Compile(true), ESyntaxError);
            continue;
        }
        // The offset 7 skips the seven characters of " gives ".
        const std::string stated = TrimBlanks(line.substr(gives + 7));
        const size_t point = stated.find('.');
        // The scale follows the digits printed after the point, e.g. "1.414" has point 1 and size
        // 5, so scale 1000 and the result is rounded to three places; "8" gives scale 1.
        const double scale = std::pow(10, point == std::string::npos ? 0 : stated.size() - point - 1);
        EXPECT_EQ(std::round(Real(formula) * scale) / scale, std::stod(stated));
    }
    // At least ten lines are required, so an emptied or renamed README section fails rather than
    // passing with nothing checked.
    EXPECT_GE(examples, 10);
}

// The column again lies past the text, e.g. 20 for the 19-character first formula.
TEST_F(Compiler, UnknownCallsAndParameterSlots) {
    // A call of a name that is no function is refused when the formula compiles, naming
    // the name, wherever it stands (an unknown plain name is an event variable instead).
    const TErrorCase unknown[] = {
        {"(1-(1/EXPP(a*b)))*c", "The formula calls the unknown function \"EXPP\"", 1, 20},
        {"Bogus()*a", "The formula calls the unknown function \"Bogus\"", 1, 10},
        {"X := a;\nIF X > 0 THEN RESULT := foo(1, 2 + a) ELSE RESULT := 0;",
         "The formula calls the unknown function \"foo\"", 2, 39},
        {"-Foo(1) * a", "The formula calls the unknown function \"Foo\"", 1, 12},
    };
    for (const auto& c : unknown) ExpectCompileError<EUnknownFunction>(*this, c);
    // The refusal can also be caught as ECallRefused, whose Name holds the bare name without
    // quotes.
    try {
        parser.SetExpressionText("SQRT(a) + Foo(1)");
        parser.Compile(true);
        ADD_FAILURE() << "compiled";
    } catch (const ECallRefused& e) {
        EXPECT_EQ(e.Name, "Foo");
    }
    // A variable's own expression refuses it alike.
    TVariable* v = vars.GetVariable("V");
    // A variable's expression is compiled when assigned, so the unknown call throws at
    // SetExpression.
    EXPECT_THROW(v->SetExpression("Foo(1)"), EUnknownFunction);

    parser.SetExpressionText("%2 + 1");
    // Parameter slots are counted up to the highest index used, so %2 alone gives three slots.
    EXPECT_EQ(parser.Evaluator().ParamCount(), 3);
    // The evaluator reference stays valid across later text assignments, because the parser keeps
    // the same evaluator object.
    TEvalObj& e = parser.Evaluator();
    parser.SetExpressionText("%0 * 2");
    const Variant five = Variant::FromInt(5);
    // Passing one value binds %0 to 5, so the result is 10; with no values passed the result is 0.
    EXPECT_EQ(e.Execute(&five, 1).ToReal(), 10);
    parser.SetExpressionText("%0 * 2");
    EXPECT_EQ(e.Execute().ToReal(), 0);
}

TEST_F(Compiler, ArrayElementsAndTheirErrors) {
    auto array = std::make_unique<TVarArray>();
    // One dimension indexed 0 to 1, so Arr[1] is 2.5 and Arr[1] * 2 is 5.
    array->Bounds = {{0, 1}};
    array->ElementKind = TVarKind::Double;
    array->Items = {Variant::FromDouble(1.5), Variant::FromDouble(2.5)};
    Variant value;
    value.SetArray(std::move(array));
    Set("Arr", value);
    EXPECT_EQ(Real("Arr[1] * 2"), 5);
    // The index is checked only at run time, so Arr[2] compiles and fails in Execute.
    parser.SetExpressionText("Arr[2]");
    try {
        parser.Execute();
        FAIL() << "no error";
    } catch (const ESyntaxError& e) {
        EXPECT_STREQ(e.what(), "Index in variant array is out of bounds: Arr");
    }
    // After a run-time error the parser yields Null until the text is assigned again.
    EXPECT_TRUE(parser.Execute().IsNull());
    parser.SetExpressionText("Arr[2]");
    EXPECT_THROW(parser.Execute(), ESyntaxError);
    // Indexing a plain number, or giving two indices to a one-dimensional array, is refused as
    // well.
    EXPECT_THROW(Eval("a[0]"), ESyntaxError);
    EXPECT_THROW(Eval("Arr[0, 1]"), ESyntaxError);

    parser.SetExpressionText("Arr[0] := 7; RESULT := Arr[0] + Arr[1];");
    // Element assignment works inside a statement list: 7 + 2.5 gives 9.5.
    EXPECT_EQ(parser.ExecuteReal(), 9.5);
}

// Operators and argument lists split only where the text before them is balanced and
// outside strings, so commas, brackets and operators inside strings or inner brackets
// never split a text; a list of 80,000 arguments, each with an operator in brackets,
// compiles to its value.
TEST_F(Compiler, SplitsOnlyOutsideStringsAndInnerBrackets) {
    // For example, Length("a,(b") is 4 and MAX(1, 3, 2) is 3, giving 7; (a + 1) * (a + 2) is 2 *
    // 3.
    const std::pair<std::string, double> cases[] = {
        {"MAX(ABS(-5), MIN(2, 3), 4)", 5},
        {"(a + 1) * (a + 2)", 6},
        {"MAX(a, b + 1) + MIN(a, (b - 1) * 3)", 2},
        {"2 ^ (a + 1) - 1", 3},
        {"Length(\"a,(b\") + MAX(1, Length(\"),^\"), 2)", 7},
        {"(\"a)\" + \"(b\") = \"a)(b\"", 1},
        {"SUM(MAX(1, 2), MAX((3), (4)), 6)", 12},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(Real(text), value) << text;
    std::string list = "MAX(";
    // Each argument is (i mod 997) * 2, so the largest is 996 * 2 = 1992.
    for (int i = 0; i < 80000; ++i) list += (i ? "," : "") + std::to_string(i % 997) + "*(a+1)";
    EXPECT_EQ(Real(list + ")"), 996 * 2);
}

// Formulas come from files that others write: nesting beyond the compiler's bounds is
// refused at once, before a recursion could exhaust the stack; a formula nested deeply
// within the bounds compiles to its value.
TEST_F(Compiler, NestingBeyondTheBoundsIsRefused) {
    // Repeats s n times.
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The first case sits exactly at MaxBracketNesting. Left grouping makes a minus 99 further a's
    // equal 1 - 99 = -98.
    const std::pair<std::string, double> within[] = {
        {times("(", MaxBracketNesting) + "a" + times(")", MaxBracketNesting), 1.0},
        {times("ABS(", 200) + "-a" + times(")", 200), 1.0},
        {"a" + times(" + a", 499), 500.0},
        {"a" + times(" - a", 99), -98.0},
    };
    for (const auto& [text, value] : within) EXPECT_EQ(Real(text), value) << text.substr(0, 40);
    // Each text is one step or far beyond a bound; "one bracket beyond" shows the bracket bound is
    // exact, and 300 calls fail where 200 compile.
    const std::pair<const char*, std::string> deep[] = {
        {"brackets", times("(", 12000) + "a" + times(")", 12000)},
        {"one bracket beyond", times("(", MaxBracketNesting + 1) + "a" + times(")", MaxBracketNesting + 1)},
        {"calls", times("ABS(", 300) + "a" + times(")", 300)},
        {"sum", "a" + times("+a", 20000)},
        {"difference", "a" + times("-a", 20000)},
        {"product", "a" + times("*a", 5000)},
        {"prefix operators", times("NOT ", 5000) + "a"},
        {"statements", times("IF a THEN ", 300) + "b := 1"},
        {"loops", times("WHILE a < 0 DO ", 300) + "b := 1"},
    };
    for (const auto& [name, text] : deep) EXPECT_THROW(Tree(text), ETooDeeplyNested) << name;
}

}  // namespace kestro::test
