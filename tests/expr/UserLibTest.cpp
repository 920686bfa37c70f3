// User functions and aliases of a user library.
#include "ExprTestSupport.h"

namespace kestro::test {

// The library shares the fixture's function registry and is handed to the parser, so formulas
// compile against its user functions and aliases.
class UserLib : public ::testing::Test, public TParserFixture {
protected:
    TEPUserLib lib;
    void SetUp() override {
        lib.SetRegFuncs(&reg);
        parser.SetUserLib(&lib);
    }
};

TEST_F(UserLib, UserFunctionsTakeParameters) {
    // The text uses the markers %0 and %1, and the library counts two parameters for it.
    lib.UserFuncs().Add("AddTwo", {"%0 + %1"});
    EXPECT_EQ(lib.UserFuncs().ParamCount(0), 2);
    EXPECT_EQ(Real("AddTwo(2, 3) * 2"), 10);
    // Names match in any case, and arguments may be expressions: SQR(2) + 1 = 5.
    EXPECT_EQ(Real("addtwo(SQR(2), 1)"), 5);
    EXPECT_THROW(Eval("AddTwo(1)"), EFuncParamsError);
    // A name that differs only in case counts as a duplicate.
    EXPECT_THROW(lib.UserFuncs().Add("ADDTWO", {"1"}), EMathParserError);
}

TEST_F(UserLib, AliasesExpandAsLines) {
    lib.Aliases().Add("Half", {"0.5"});
    EXPECT_EQ(Real("Half * 4"), 2);
    EXPECT_EQ(Real("4 * Half + 1"), 3);
    // Not inside strings or comments.
    EXPECT_EQ(Eval("\"Half\"").StringValue(), "Half");
    // A changed alias text applies from the next evaluation: 0.25 * 4 = 1.
    lib.Aliases().Items(0)->SetText("0.25");
    EXPECT_EQ(Real("Half * 4"), 1);
}

TEST_F(UserLib, NamesAndCycles) {
    try {
        // A function that calls itself is refused, and the failed add leaves the list empty.
        lib.UserFuncs().Add("F", {"F(%0) + 1"});
        FAIL() << "added";
    } catch (const EMathParserError& e) {
        EXPECT_STREQ(e.what(), "Circular reference: F");
    }
    EXPECT_EQ(lib.UserFuncs().Count(), 0);
    lib.UserFuncs().Add("G", {"%0 * 2"});
    lib.UserFuncs().Add("H", {"G(%0) + 1"});
    EXPECT_EQ(Real("H(3)"), 7);
    // Items(0) is G, which H calls, so G cannot be renamed; H, which nothing references, can be.
    TEvalObj* g = lib.UserFuncs().Items(0);
    try {
        g->SetName("G2");
        FAIL() << "renamed";
    } catch (const EMathParserError& e) {
        EXPECT_STREQ(e.what(), "This item is referenced by another!");
    }
    EXPECT_THROW(lib.UserFuncs().Items(1)->SetName("G"), EMathParserError);
    EXPECT_THROW(lib.UserFuncs().Items(1)->SetName("1H"), EBadName);
    lib.UserFuncs().Items(1)->SetName("H2");
    // The parser compiled against H: now H is an unknown function.
    EXPECT_THROW(Real("H(3)"), EUnknownFunction);
    EXPECT_EQ(Real("H2(3)"), 7);
}

}  // namespace kestro::test
