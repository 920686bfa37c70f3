// Names compared without regard to case: ASCII letters fold, other bytes stay.
#include "platform/TextCompare.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(TextCompare, FoldsAsciiLettersOnlyAndOrdersInUpperOrLowerCase) {
    EXPECT_TRUE(SameText("Data Source", "DATA source"));
    EXPECT_FALSE(SameText("\xE4", "\xC4"));
    EXPECT_FALSE(SameText("TRUE", "TRUE "));
    // '_' lies between 'Z' and 'a': after the letters in upper case, before them in lower case.
    EXPECT_LT(CompareText("Urban", "_Other"), 0);
    EXPECT_TRUE(LessInLowerCase("_Other", "Urban"));
    EXPECT_FALSE(LessInLowerCase("urban", "URBAN"));
    EXPECT_TRUE(LessInLowerCase("Urban", "urban scale"));
}

}  // namespace
}  // namespace kestro
