/*
 * Tests the dUtils helpers: enumeration codes to display text and back, sorting of array copies
 * and ranges, binary search, renaming of legacy grid names, file pattern search and the per-user
 * data folder. Each enumeration table lists the expected text of every code, so one loop checks
 * them all and the out-of-range cases can look a table up by name.
 */
#include "objects/db/dUtils.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace kestro;
namespace fs = std::filesystem;

namespace {

// One enumeration: the name used to look it up and in messages, its code-to-text function, and the
// expected text of each code in order.
struct EnumTable {
    const char* name;
    std::function<std::string(uint8_t)> toText;
    std::vector<std::string> texts;  // index = code
};

// The tables are built once on the first call and returned by reference, so a pointer taken into
// them stays valid.
const std::vector<EnumTable>& EnumTables() {
    static const std::vector<EnumTable> tables = {
        {"Statistic", StatisticToText, {"None", "Mean", "Median", "Max", "Min", "Sum"}},
        {"GridType", GridTypeToText, {"Regular", "Shapefile"}},
        {"Distribution",
         DistributionToText,
         {"None", "Normal", "Triangular", "Poisson", "Binomial", "LogNormal", "Uniform", "Exponential", "Geometric",
          "Weibull", "Gamma", "Logistic", "Beta", "Pareto", "Cauchy", "Custom"}},
        {"InterpolationMethod",
         InterpolationMethodToText,
         {"Closest Monitor", "Voronoi Neighborhood Averaging (Original algorithm)", "Voronoi Neighborhood Averaging",
          "Fixed Radius"}},
        {"RollbackMethod", RollbackMethodToText, {"Percentage", "Incremental", "Quadratic", "Peak Shaving"}},
        {"ObservationType", ObservationTypeToText, {"Hourly", "Daily"}},
        {"PoolingMethod",
         PoolingMethodToText,
         {"None", "Sum (Dependent)", "Sum (Independent)", "Subtraction (Dependent)", "Subtraction (Independent)",
          "Subjective Weights", "Fixed Effects", "Random / Fixed Effects"}},
        {"AdvancedPoolingMethod",
         AdvancedPoolingMethodToText,
         {"Round Weights to Two Digits", "Round Weights to Three Digits", "Use Exact Weights for Monte Carlo"}},
        {"VNAInterpolationType",
         VNAInterpolationTypeToText,
         {"Inverse Distance", "Inverse Distance Squared", "Area Reduction", "Voronoi Edge Length",
          "Mean Value Coordinate"}},
    };
    return tables;
}

using test::MessageOf;

// Files in a fresh folder of their own.
class FilesTest : public ::testing::Test {
protected:
    void Touch(const std::string& name) { Temp.Write(name, "x"); }
    test::TempFolder Temp{"kestro-utils"};
    std::string Folder = Temp.Path() + "/";
};

}  // namespace

TEST(EnumerationTexts, EveryCodeGivesItsText) {
    for (const auto& table : EnumTables())
        for (size_t code = 0; code < table.texts.size(); ++code)
            EXPECT_EQ(table.toText(static_cast<uint8_t>(code)), table.texts[code]) << table.name << " " << code;
}

// Codes past the last one behave differently by enumeration. Statistic, GridType and
// VNAInterpolationType throw a message naming the enumeration and the code, even for 255.
// Distribution gives "None", and the rest give empty text.
TEST(EnumerationTexts, CodesOutsideTheTable) {
    struct Case {
        const char* name;
        uint8_t code;
        const char* textOrMessage;
        bool raises;
    };
    const Case cases[] = {
        {"Statistic", 6, "Invalid Statistic value: 6", true},
        {"Statistic", 255, "Invalid Statistic value: 255", true},
        {"GridType", 2, "Invalid GridType value: 2", true},
        {"VNAInterpolationType", 5, "Invalid VNAInterpolationType value: 5", true},
        {"Distribution", 16, "None", false},
        {"InterpolationMethod", 4, "", false},
        {"RollbackMethod", 4, "", false},
        {"ObservationType", 2, "", false},
        {"PoolingMethod", 8, "", false},
        {"AdvancedPoolingMethod", 3, "", false},
    };
    for (const auto& c : cases) {
        const EnumTable* table = nullptr;
        for (const auto& t : EnumTables())
            if (std::string(t.name) == c.name) table = &t;
        // A case name with no matching table stops the test here instead of dereferencing null.
        ASSERT_NE(table, nullptr) << c.name;
        if (c.raises)
            EXPECT_EQ(MessageOf([&] { table->toText(c.code); }), c.textOrMessage) << c.name;
        else
            EXPECT_EQ(table->toText(c.code), c.textOrMessage) << c.name << " " << int(c.code);
    }
}

// parse(text) gives code for every pair.
static void ExpectParses(uint8_t (*parse)(const std::string&),
                         const std::vector<std::pair<std::string, uint8_t>>& cases) {
    for (const auto& [text, code] : cases) EXPECT_EQ(parse(text), code) << '"' << text << '"';
}

TEST(TextToStatistic, BothDirectionsAndUnknownTexts) {
    // Every code's text parses back to that code.
    for (uint8_t code = 0; code <= 5; ++code) EXPECT_EQ(TextToStatistic(StatisticToText(code)), code);
    // Matching ignores letter case but nothing else, so blanks around the word, a plural, another
    // word or a changed letter all give 0, the code of "None". The last text is split into two
    // literals because a hex escape would otherwise take the following A as one more hex digit.
    ExpectParses(TextToStatistic, {{"median", 2},
                                   {"MEDIAN", 2},
                                   {"MeDiAn", 2},
                                   {"sum", 5},
                                   {"max", 3},
                                   {"NONE", 0},
                                   {" Mean", 0},
                                   {"Mean ", 0},
                                   {"", 0},
                                   {"Average", 0},
                                   {"Means", 0},
                                   {"M\xC9"
                                    "AN",
                                    0}});
}

TEST(TextToDistribution, BothDirectionsAndUnknownTexts) {
    // All 16 codes round-trip, but a spelling with a blank, such as Log Normal, is not recognised.
    for (uint8_t code = 0; code <= 15; ++code) EXPECT_EQ(TextToDistribution(DistributionToText(code)), code);
    ExpectParses(TextToDistribution, {{"lognormal", 5},
                                      {"LOGNORMAL", 5},
                                      {"weibull", 9},
                                      {"custom", 15},
                                      {"Log Normal", 0},
                                      {" Normal", 0},
                                      {"", 0},
                                      {"Gauss", 0}});
}

// The result replaces whatever the output held, and the input keeps its order.
TEST(SortSingles, CopiesSortsAndLeavesTheInputAlone) {
    struct Case {
        TSingleArray values;
        bool ascending;
        TSingleArray sorted;
    };
    const Case cases[] = {
        {{3, 1, 2}, false, {3, 2, 1}},
        {{3, 1, 2}, true, {1, 2, 3}},
        {{5}, false, {5}},
        {{}, true, {}},
        {{2, 2, -1, 7, 2, -345}, true, {-345, -1, 2, 2, 2, 7}},
        {{4, 3, 2, 1, 0}, false, {4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        // The output starts as {99}, so a result appended rather than replaced would show.
        TSingleArray values = c.values, sorted = {99};
        SortSingles(values, c.ascending, sorted);
        EXPECT_EQ(sorted, c.sorted);
        EXPECT_EQ(values, c.values);
    }
}

TEST(SortIntegers, LargeInputsSortLikeTheStandardLibrary) {
    // Sorted, reversed, all-equal and saw-tooth inputs of some size: the
    // partition must neither lose elements nor run past the ends.
    std::vector<TIntegerArray> inputs(4);
    // (i * 7919) % 101 - 50 cycles through -50 to 50, giving many duplicates. The largest product,
    // under 1.6e8, fits an int32.
    for (int32_t i = 0; i < 20000; ++i) {
        inputs[0].push_back(i);
        inputs[1].push_back(20000 - i);
        inputs[2].push_back(7);
        inputs[3].push_back((i * 7919) % 101 - 50);
    }
    for (const auto& input : inputs) {
        TIntegerArray expected = input, sorted;
        std::sort(expected.begin(), expected.end());
        SortIntegers(input, true, sorted);
        EXPECT_EQ(sorted, expected);
        // Descending is checked against the ascending result reversed; equal integers are
        // indistinguishable, so the two must match exactly.
        SortIntegers(input, false, sorted);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}

// Bounds are inclusive: 1 to 4 sorts 5, 3, 4, 1 into 1, 3, 4, 5 and leaves 9 and 0 in place. A
// one-element or reversed range changes nothing. A bound outside the array throws ERangeError.
TEST(QuickSortArray, SortsOnlyTheGivenRange) {
    TIntegerArray values = {9, 5, 3, 4, 1, 0};
    QuickSortIntegerArray(values, 1, 4);
    EXPECT_EQ(values, (TIntegerArray{9, 1, 3, 4, 5, 0}));
    QuickSortIntegerArray(values, 3, 3);
    QuickSortIntegerArray(values, 4, 2);
    EXPECT_EQ(values, (TIntegerArray{9, 1, 3, 4, 5, 0}));
    TSingleArray singles = {2, 1};
    EXPECT_THROW(QuickSortSingleArray(singles, 0, 2), ERangeError);
    EXPECT_THROW(QuickSortSingleArray(singles, -1, 1), ERangeError);
}

TEST(BinarySearchInteger, Table) {
    struct Case {
        TIntegerArray values;
        int32_t value;
        int32_t index;
    };
    // The index of the value is returned, or -1 when it is absent, an empty array included.
    const Case cases[] = {
        {{2, 4, 6}, 4, 1},  {{2, 4, 6}, 5, -1},
        {{2, 4, 6}, 2, 0},  {{2, 4, 6}, 6, 2},
        {{2, 4, 6}, 1, -1}, {{2, 4, 6}, 7, -1},
        {{}, 4, -1},        {{3}, 3, 0},
        {{3}, 4, -1},       {{1, 3, 5, 7, 9, 11, 13, 15}, 13, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(BinarySearchInteger(c.values, c.value), c.index) << c.value;
    // The range form searches indices 1 to 3 inclusive. 2 sits at index 0, outside the range, so
    // the result is -1, while 8 at the upper bound 3 is found. A bound past the array throws.
    EXPECT_EQ(BinarySearchIntegerRange({2, 4, 6, 8}, 2, 1, 3), -1);
    EXPECT_EQ(BinarySearchIntegerRange({2, 4, 6, 8}, 8, 1, 3), 3);
    EXPECT_THROW(BinarySearchIntegerRange({2, 4}, 4, 0, 5), ERangeError);
}

// Only whole names are translated. A different letter case or a trailing blank leaves the name
// alone, so this is not a substring replacement.
TEST(TranslateLegacyGridName, OldNamesExactlyOthersUnchanged) {
    struct Case {
        const char* name;
        const char* translated;
    };
    const Case cases[] = {
        {"CMAQ LC", "CMAQ 36km"},
        {"CMAQ LC Nation Overlap", "CMAQ 36km Nation Overlap"},
        {"CMAQ Union", "CMAQ W 36km E 12km Partial Overlap"},
        {"United States Census - CMAQ LC", "United States Census - CMAQ 36km"},
        {"cmaq lc", "cmaq lc"},
        {"CMAQ LC ", "CMAQ LC "},
        {"County", "County"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateLegacyGridName(c.name), c.translated);
}

TEST_F(FilesTest, FindFilesMatchesEveryKindOfEntry) {
    Touch("Counties.shp");
    Touch("Counties.shx");
    Touch("Counties.dbf");
    Touch(".Counties.hidden");
    Touch("Counties2.shp");
    Touch("States.shp");
    fs::create_directory(Folder + "Counties.d");

    // Results are full paths. A folder that matches is returned like a file, while Counties2.shp
    // does not match Counties.*.
    auto found = FindFiles(Folder + "Counties.*");
    std::set<std::string> names(found.begin(), found.end());
    EXPECT_EQ(names, (std::set<std::string>{Folder + "Counties.shp", Folder + "Counties.shx", Folder + "Counties.dbf",
                                            Folder + "Counties.d"}));

    // A pattern starting with a dot finds the hidden file but not the . and .. entries.
    found = FindFiles(Folder + ".*");
    EXPECT_EQ(found, (TStringArray{Folder + ".Counties.hidden"}));
    found = FindFiles(Folder + "Counties?.shp");
    EXPECT_EQ(found, (TStringArray{Folder + "Counties2.shp"}));
    EXPECT_TRUE(FindFiles(Folder + "Nothing.*").empty());
    // A missing folder gives an empty result rather than an error.
    EXPECT_TRUE(FindFiles(Folder + "missing/Counties.*").empty());
}

TEST_F(FilesTest, FindFilesTakesBracketsLiterally) {
    Touch("a[1].shp");
    Touch("a1.shp");
    // [1] matches those three characters literally, not a character class, so a1.shp is not found.
    EXPECT_EQ(FindFiles(Folder + "a[1].*"), (TStringArray{Folder + "a[1].shp"}));
}

TEST_F(FilesTest, LocalAppDataFolderIsCreatedUnderTheXdgDataHome) {
    // The old value is saved and put back right after the call, before any check, so the rest of
    // the run sees the environment as it was.
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", (Folder + "data").c_str(), 1);
    std::string folder = GetLocalAppDataFolder();
    if (oldXdg)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The folder is the data home plus Kestro with a trailing slash, and it exists after the call.
    EXPECT_EQ(folder, Folder + "data/Kestro/");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(GetApplicationVersion, IsTheBuildVersion) { EXPECT_EQ(GetApplicationVersion(), "4.0.65"); }
