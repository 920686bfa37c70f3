// Tokens, keywords, identifiers and constants of the language.
#include <cmath>

#include "ExprTestSupport.h"
#include "expr/ParserScanner.h"

namespace kestro::test {

// One row per text: whether ParseConstant accepts it and, if so, the expected kind and numeric
// value.
struct TConstantCase {
    const char* Text;
    bool IsConstant;
    TVarKind Kind;
    double Value;
};

TEST(Constants, FormsAndKinds) {
    // A decimal comma is refused. 1E3 is the Integer 1000 while 1e-3 is a Double. 2147483646 fits
    // Integer, but 2147483647, the 32-bit maximum, already becomes Double. $FFFFFFFF wraps to -1,
    // and nine hex digits are refused. True reads as -1. A date with no such day is refused, and
    // so are E5 and 1E.
    const TConstantCase cases[] = {
        {"1.5", true, TVarKind::Double, 1.5},
        {"1,5", false, TVarKind::Empty, 0},
        {"10", true, TVarKind::Integer, 10},
        {"1E3", true, TVarKind::Integer, 1000},
        {"10.0", true, TVarKind::Double, 10},
        {"-42", true, TVarKind::Integer, -42},
        {"2147483646", true, TVarKind::Integer, 2147483646},
        {"2147483647", true, TVarKind::Double, 2147483647},
        {"1e-3", true, TVarKind::Double, 0.001},
        {"$FF", true, TVarKind::Integer, 255},
        {"$FFFFFFFF", true, TVarKind::Integer, -1},
        {"$123456789", false, TVarKind::Empty, 0},
        {"PI", true, TVarKind::Double, M_PI},
        {"-pi", true, TVarKind::Double, -M_PI},
        {"True", true, TVarKind::Boolean, -1},
        {"FALSE", true, TVarKind::Boolean, 0},
        {"null", true, TVarKind::Null, 0},
        {"Unassigned", true, TVarKind::Empty, 0},
        {"'01/02/2003'", true, TVarKind::Date, 37623},  // 2 January 2003
        {"'1/2/3/4/5/6/7'", false, TVarKind::Empty, 0},
        {"'02/30/2003'", false, TVarKind::Empty, 0},
        {"1.", true, TVarKind::Double, 1},
        {"E5", false, TVarKind::Empty, 0},
        {"1E", false, TVarKind::Empty, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Variant v;
        ASSERT_EQ(ParseConstant(c.Text, v), c.IsConstant);
        if (!c.IsConstant) continue;
        EXPECT_EQ(v.Kind(), c.Kind);
        // Null has no numeric value to compare, so only its kind is checked.
        if (c.Kind != TVarKind::Null) {
            EXPECT_DOUBLE_EQ(static_cast<double>(v.ToReal()), c.Value);
        }
    }
}

// A doubled quote inside a string becomes one quote, and a lone inner quote makes the text
// invalid. Operators, semicolons and // inside quotes stay plain text.
TEST(Constants, StringsCollapseDoubledQuotes) {
    Variant v;
    ASSERT_TRUE(ParseStringConstant("\"a\"\"b\"", v));
    EXPECT_EQ(v.StringValue(), "a\"b");
    EXPECT_FALSE(ParseStringConstant("\"a\"b\"", v));
    ASSERT_TRUE(ParseStringConstant("\"a+b;//x\"", v));
    EXPECT_EQ(v.StringValue(), "a+b;//x");
}

TEST(Names, IdentifiersAndReservedWords) {
    // A byte above 127, such as the first byte of the fourth name, may start an identifier, but
    // \xA0 may not. Names with a hyphen or dot are refused.
    for (const char* name : {"A", "_2_", "POPULATION18_2_64", "\xC4rger"}) EXPECT_TRUE(IsValidIdentifier(name)) << name;
    for (const char* name : {"", "1A", "A-B", "A.B", "\xA0x"}) EXPECT_FALSE(IsValidIdentifier(name)) << name;
    for (const char* name : {"Mod", "a+b", "until", "PI", "unassigned", "downto"})
        EXPECT_TRUE(IsReservedWord(name)) << name;
    // Modulo is not reserved even though it starts with Mod, so whole words are matched.
    for (const char* name : {"Beta", "DELTAQ", "TOTAL", "Modulo"}) EXPECT_FALSE(IsReservedWord(name)) << name;
}

// Names fold ASCII letters only, whatever the locale: two names that differ in a letter
// above code 127 are two names.
TEST(Names, OnlyAsciiLettersFold) {
    TEPVars vars;
    TVariable* upper = vars.GetVariable("\xC4rger");
    EXPECT_NE(vars.GetVariable("\xE4rger"), upper);
    EXPECT_EQ(vars.GetVariable("\xC4RGER"), upper);
    // CompareText returns -1 for a against B, which shows the order ignores ASCII case.
    EXPECT_EQ(CompareText("a", "B"), -1);
    EXPECT_EQ(CompareText("Beta", "bETA"), 0);
    EXPECT_NE(CompareText("\xE4", "\xC4"), 0);
    // The match is the upper-case form at byte 12, not the earlier form at byte 4, which differs
    // in a byte above 127.
    EXPECT_EQ(FindWordOutsideStrings("x + \xE4rger + \xC4RGER", "\xC4rger"), 12u);
}

// Starts a scanner on the lines and pairs each token with the text pending before it, up to and
// including the tkEof pair.
std::vector<std::pair<int, std::string>> Tokens(const TStringLines& lines) {
    TParserScanner scanner;
    scanner.Start(lines);
    std::vector<std::pair<int, std::string>> out;
    do {
        scanner.NextToken();
        out.emplace_back(scanner.Token(), scanner.Pending());
    } while (scanner.Token() != tkEof);
    return out;
}

TEST(Scanner, CommentsStringsAndKeywordsInsideNames) {
    using T = std::vector<std::pair<int, std::string>>;
    // A // comment and a braced comment give the same tokens, and a braced comment may span lines.
    EXPECT_EQ(Tokens({"X := 1; // note"}), Tokens({"X := 1; { note }"}));
    EXPECT_EQ(Tokens({"X := 1; { a", "comment } Y := 2;"}),
              (T{{tkAssign, "X"}, {tkSemicolon, "1"}, {tkAssign, "Y"}, {tkSemicolon, "2"}, {tkEof, ""}}));
    EXPECT_EQ(Tokens({"X := \"a;b // THEN\";"}), (T{{tkAssign, "X"}, {tkSemicolon, "\"a;b // THEN\""}, {tkEof, ""}}));
    // A keyword standing as a run of letters inside a name is a keyword.
    EXPECT_EQ(Tokens({"Day_TO_Mean"}), (T{{tkTo, "Day_"}, {tkEof, "_Mean"}}));
    // A line break joins the lines with a single space, so A + and B come out as A + B.
    EXPECT_EQ(Tokens({"A +", "  B"}), (T{{tkEof, "A + B"}}));
    // A lone colon stays in the pending text; only := ends it.
    EXPECT_EQ(Tokens({"x : y := 1"}), (T{{tkAssign, "x : y"}, {tkEof, "1"}}));
}

TEST(Scanner, UnclosedStringReachesTheEnd) {
    TParserScanner scanner;
    TStringLines lines{"X := \"abc", "def"};
    scanner.Start(lines);
    // The first NextToken returns the assignment. The second reaches the open string, which runs
    // past the last line and throws.
    scanner.NextToken();
    try {
        scanner.NextToken();
        FAIL() << "no error";
    } catch (const ESyntaxError& e) {
        EXPECT_STREQ(e.what(), "The string exceeds the end of the script. Expression: ");
    }
}

TEST(TextHelpers, WordSearchOutsideStringsAndComments) {
    // The quoted Foo is skipped and the unquoted foo matches at byte 8. FooBar and Foo_1 are not
    // whole words, so the second search finds byte 17.
    EXPECT_EQ(FindWordOutsideStrings("\"Foo\" + foo", "FOO"), 8u);
    EXPECT_EQ(FindWordOutsideStrings("FooBar + Foo_1 + Foo", "Foo"), 17u);
    EXPECT_EQ(FindWordInCode("x // Foo", "Foo"), std::string_view::npos);
    int line = 0, column = 0;
    ASSERT_TRUE(FindWordInLines({"a := 1; // Foo", "b := Foo;"}, "foo", line, column));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 5);
}

}  // namespace kestro::test

#include "expr/EngineText.h"

namespace kestro::test {

TEST(TextHelpers, SortedListAndSmallHelpers) {
    // Find ignores case, and Alpha and ALPHA are both kept, so there are three entries and beta
    // sits at index 2.
    TSortedObjList list(true);
    int a = 1, b = 2, c = 3;
    list.Add("beta", &b);
    list.Add("Alpha", &a);
    list.Add("ALPHA", &c);
    int index;
    ASSERT_TRUE(list.Find("alpha", index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.Get(2), "beta");
    // Index 3 is past the end and throws. Put is refused on a sorted list.
    EXPECT_THROW(list.Get(3), EVariantError);
    try {
        list.Put(0, "x");
        FAIL() << "replaced";
    } catch (const EVariantError& e) {
        EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
    }
    std::string text = "say \"\"hi\"\"";
    // CollapseQuotes turns each doubled quote into one, and RemoveChar then drops the quotes that
    // remain.
    CollapseQuotes(text);
    EXPECT_EQ(text, "say \"hi\"");
    RemoveChar(text, '"');
    EXPECT_EQ(text, "say hi");
    // The parts are joined in order: Vars, A and 2 give VarsA2.
    EXPECT_EQ(MakeUniqueName("Vars", "A", 2), "VarsA2");
    EXPECT_FALSE(IniFileExists("/nonexistent/kestro.ini"));
    const Variant values[] = {Variant::FromInt(3), Variant::FromDouble(1.5), Variant::FromString("s")};
    // Each variant is mapped by kind: Integer for the int, Extended for the double, and a string
    // value for the text.
    auto args = VariantsToFormatArgs(values, 3);
    EXPECT_EQ(args[0].Kind, TFormatArg::Integer);
    EXPECT_EQ(args[1].Kind, TFormatArg::Extended);
    EXPECT_EQ(args[2].StringValue, "s");
}

}  // namespace kestro::test
