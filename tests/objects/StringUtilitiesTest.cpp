#include "objects/base/StringUtilities.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestro;

TEST(ExtractToken, CsvFieldsTable) {
    struct Case {
        std::string input, field, rest;
    };
    const Case cases[] = {
        {"a,b", "a", "b"},    {"b", "b", ""},         {",x", " ", "x"},         {"\"x\"\"y\",z", "x\"y", "z"},
        {"\"\",z", " ", "z"}, {"\"open", "open", ""}, {"\"last\"", "last", ""}, {"a,", "a", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.input;
        EXPECT_EQ(ExtractCSVToken(s), c.field) << c.input;
        EXPECT_EQ(s, c.rest) << c.input;
    }
}

TEST(ExtractToken, QuotedFieldFollowedByLetterRaises) {
    std::string s = "\"x\"y,z";
    try {
        ExtractCSVToken(s);
        FAIL() << "expected an exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No ,");
    }
}

TEST(ExtractToken, NoQuoteCharacterMeansNoQuotedCase) {
    std::string s = "\"a b\" c";
    EXPECT_EQ(ExtractToken(s, ' ', '\0'), "\"a");
    EXPECT_EQ(s, "b\" c");
}

TEST(IsBlankChar, OnlyBlankAndTab) {
    EXPECT_TRUE(IsBlankChar(' '));
    EXPECT_TRUE(IsBlankChar('\t'));
    EXPECT_FALSE(IsBlankChar('\n'));
    EXPECT_FALSE(IsBlankChar('x'));
}

TEST(FloatToStr, GeneralFormTable) {
    struct Case {
        long double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {35.5L, "35.5"},
        {-84.5f, "-84.5"},
        {35.7f, "35.7000007629395"},  // a Single's exact value, 15 digits
        {0.1f, "0.100000001490116"},
        {100, "100"},
        {123456789012345.0L, "123456789012345"},
        {1234567890123456.0L, "1.23456789012346E15"},
        {0.00001L, "0.00001"},
        {0.000001L, "1E-6"},
        {-2.5e20L, "-2.5E20"},
        {999999999999999.9L, "1E15"},  // rounding carries into the exponent
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<long double>::infinity(), "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(FormatNumber, GroupedFixedFormTable) {
    struct Case {
        long double value;
        int precision, digits;
        const char* text;
    };
    const Case cases[] = {
        {0, 15, 6, "0.000000"},
        {1, 15, 6, "1.000000"},
        {1234.5L, 15, 6, "1,234.500000"},
        {1234567.0626L, 12, 3, "1,234,567.063"},
        {-1234567.0L, 15, 0, "-1,234,567"},
        {1.0L / 3, 15, 6, "0.333333"},
        {1.0L / 3, 4, 6, "0.333300"},      // precision caps the decimals
        {12345.678L, 5, 2, "12,346.00"},   // down to whole units
        {0.9999996L, 15, 6, "1.000000"},   // rounding carries into the whole part
        {-0.0000001L, 15, 6, "0.000000"},  // no sign on a zero
        {12345678901234567.0L, 15, 6, "1.23456789012346E16"},
        {std::numeric_limits<long double>::quiet_NaN(), 15, 6, "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.precision, c.digits), c.text) << c.text;
}
