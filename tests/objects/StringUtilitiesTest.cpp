/*
 * Checks the text helpers against tables of inputs and expected text. ExtractCSVToken and
 * ExtractToken cut the first field off the front of the string they are given, so each case checks
 * both the field returned and what is left. FormatNumber is also compared with printf on 20000
 * random doubles, with its thousands separators removed first. GroupedCount, CountText and
 * YearsText turn counts and lists of years into display text.
 */
#include "objects/base/StringUtilities.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace kestro;

// An empty field comes back as a single blank. A doubled quote inside quotes is one quote, and an
// unclosed quote takes the rest of the text. For example, the quoted x""y followed by ,z gives x"y
// and leaves z.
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

// After a closing quote only the separator may follow. Here y follows, so the call throws with the
// text "No ,".
TEST(ExtractToken, QuotedFieldFollowedByLetterRaises) {
    std::string s = "\"x\"y,z";
    try {
        ExtractCSVToken(s);
        FAIL() << "expected an exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No ,");
    }
}

// With '\0' as the quote character, a leading quote is an ordinary character. The text is split at
// the first blank, and that blank is consumed with the field.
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

// Output has at most 15 significant digits and switches to exponent form from 1E15 upward and
// below 0.00001. A float widens to long double exactly, so 35.7f shows its binary value rather
// than 35.7.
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

// Rounding to precision significant digits comes first, then padding to digits decimals. For
// example, 1/3 with precision 4 becomes 0.3333 and then 0.333300, and 12345.678 with precision 5
// becomes 12346 before its two zero decimals.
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

// Whole counts keep every digit (beyond what a double holds) and their sign.
TEST(GroupedCount, CountsAndTheirNouns) {
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(3120455), "3,120,455");
    EXPECT_EQ(GroupedCount(-1000), "-1,000");
    EXPECT_EQ(GroupedCount(std::numeric_limits<int64_t>::max()), "9,223,372,036,854,775,807");
    // The singular noun is used only for a count of 1, and the count is grouped as GroupedCount
    // groups it.
    EXPECT_EQ(CountText(1, "cell", "cells"), "1 cell");
    EXPECT_EQ(CountText(2041, "cell", "cells"), "2,041 cells");
}

// Years listed, runs of three or more as ranges.
TEST(YearsText, ListsAndRanges) {
    EXPECT_EQ(YearsText({}), "none");
    EXPECT_EQ(YearsText({2020}), "2020");
    EXPECT_EQ(YearsText({2010, 2020}), "2010, 2020");
    EXPECT_EQ(YearsText({2019, 2020}), "2019, 2020");
    EXPECT_EQ(YearsText({2000, 2001, 2002}), "2000 to 2002");
    // 1990 stands alone and 2000 to 2003 is a run of four. 2010, 2011 is only two, so those years
    // are listed one by one.
    EXPECT_EQ(YearsText({1990, 2000, 2001, 2002, 2003, 2010, 2011}), "1990, 2000 to 2003, 2010, 2011");
}

// A double is written by to_chars, any other long double by printf: both
// round the exact value alike, at ties too (halves go to the even digit),
// on the forms a grid cell's weights and distances take and on random
// doubles of many magnitudes, against printf of the same value.
TEST(FormatNumber, DoublesAsPrintfWritesThem) {
    struct Case {
        double value;
        int precision, digits;
        const char* text;
    };
    // Exact binary ties go to the even digit: 0.0625 gives 0.062 but 0.1875 gives 0.188. 1024.5
    // with precision 4 becomes 1024 before six zeros are padded on. A negative value that rounds
    // to zero loses its sign.
    const Case ties[] = {
        {0.0625, 15, 3, "0.062"},
        {0.1875, 15, 3, "0.188"},
        {2.5, 15, 0, "2"},
        {3.5, 15, 0, "4"},
        {1024.5, 4, 6, "1,024.000000"},
        {-0.0, 15, 6, "0.000000"},
        {0.0005, 15, 3, "0.001"},
        {1234.5625, 7, 6, "1,234.562000"},
        {0.25, 1, 1, "0.2"},
        {-1234567.0625, 12, 3, "-1,234,567.062"},
        {-0.0004, 15, 3, "0.000"},
        {-999.9995, 12, 3, "-1,000.000"},
    };
    for (const Case& c : ties) EXPECT_EQ(FormatNumber(c.value, c.precision, c.digits), c.text) << c.value;

    // The text printf gives, without the separators.
    const auto printed = [](double value, int precision, int digits) {
        char buffer[128];
        // Printing with precision - 1 decimals in exponent form rounds to precision significant
        // digits, so the exponent read after the 'e' belongs to the rounded value.
        std::snprintf(buffer, sizeof buffer, "%.*Le", precision - 1, static_cast<long double>(value));
        const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
        // Decimals kept are digits, capped by the significant digits left after the whole part;
        // zero has no exponent to cap by. For 1234.5625 with precision 7 and digits 6, exponent 3
        // gives kept 3, printf writes 1234.562, and three zeros follow.
        const int kept = value == 0 ? digits : std::min(digits, precision - 1 - exponent);
        std::snprintf(buffer, sizeof buffer, "%.*Lf", kept, static_cast<long double>(value));
        std::string text = buffer;
        // When no decimals were printed, a point is added first so the zeros land after it.
        if (kept < digits) text += (kept == 0 ? "." : "") + std::string(static_cast<size_t>(digits - kept), '0');
        return text;
    };
    // A fixed seed gives the same values on every run.
    std::mt19937_64 random(11);
    for (int32_t i = 0; i < 20000; ++i) {
        // A 53-bit integer, which a double holds exactly, is scaled by a power of two from 0 down
        // to -99. Every value is therefore an exact double, over a wide span of magnitudes.
        const double value = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 100));
        for (const auto& [precision, digits] : {std::pair{15, 6}, {12, 3}}) {
            if (value >= 1e11) continue;  // the general form
            std::string text = FormatNumber(value, precision, digits);
            // printf writes no thousands separators.
            std::erase(text, ',');
            ASSERT_EQ(text, printed(value, precision, digits)) << value;
        }
    }
}
