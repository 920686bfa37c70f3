#include "objects/StringUtilities.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace kestro;

TEST(ExtractToken, CsvFieldsTable) {
    struct Case {
        std::string input, field, rest;
    };
    const Case cases[] = {
        {"a,b", "a", "b"},
        {"b", "b", ""},
        {",x", " ", "x"},
        {"\"x\"\"y\",z", "x\"y", "z"},
        {"\"\",z", " ", "z"},
        {"\"open", "open", ""},
        {"\"last\"", "last", ""},
        {"a,", "a", ""},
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
