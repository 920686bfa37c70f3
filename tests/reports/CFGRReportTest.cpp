// The CSV report of a result grid: headings, quoted column texts, the number
// form, field selection, line order by cell and by column, and the file
// written whole with CR LF line ends.
#include "reports/CFGRReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

#include "core/GridTestSupport.h"
#include "impact/ResultTestSupport.h"
#include "platform/AtomicFile.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::AddCell;
using test::Result;
using test::Results;

// One case of ReportNumberText: the value, the number of decimals and the exact text expected.
struct TNumberCase : test::NamedCase {
    double Value;
    int32_t Decimals;
    std::string Text;
};

class ReportNumberTest : public ::testing::TestWithParam<TNumberCase> {};

// Taken together, the cases round to the given decimals but keep at most fifteen significant
// digits. A value with more than fifteen whole digits is written in scientific form. Negative zero
// and tiny negatives are written without a sign, and infinities and NaN come out as -345 with the
// decimals.
TEST_P(ReportNumberTest, WrittenAtFifteenDigitsWithTheDecimals) {
    EXPECT_EQ(ReportNumberText(GetParam().Value, GetParam().Decimals), GetParam().Text);
}

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Numbers, ReportNumberTest,
    ::testing::Values(TNumberCase{{"Plain"}, 1.5, 4, "1.5000"}, TNumberCase{{"RoundedHalfAway"}, 2.71828, 4, "2.7183"},
                      TNumberCase{{"Negative"}, -12.34567, 4, "-12.3457"}, TNumberCase{{"Zero"}, 0.0, 4, "0.0000"},
                      TNumberCase{{"NegativeZero"}, -0.0, 4, "0.0000"},
                      TNumberCase{{"TinyNegativeRoundsToZero"}, -0.00001, 4, "0.0000"},
                      TNumberCase{{"TwoDecimals"}, 3.14159, 2, "3.14"}, TNumberCase{{"NoDecimals"}, 7.6, 0, "8"},
                      // Twelve digits before the point leave room for three decimals only.
                      TNumberCase{{"FifteenDigitsOnly"}, 123456789012.34567, 4, "123456789012.3460"},
                      TNumberCase{{"FifteenWholeDigits"}, 123456789012345.0, 4, "123456789012345.0000"},
                      TNumberCase{{"SixteenWholeDigitsScientific"}, 1234567890123456.0, 4, "1.23456789012346E+15"},
                      // A figure that is not a number is missing, as every figure without one.
                      TNumberCase{{"Infinite"}, Inf, 4, "-345.0000"},
                      TNumberCase{{"MinusInfinite"}, -Inf, 2, "-345.00"},
                      TNumberCase{{"Undefined"}, NaN, 4, "-345.0000"},
                      TNumberCase{{"UndefinedWithSign"}, -NaN, 0, "-345"}),
    test::CaseName());

class CFGRReportTest : public ::testing::Test {
protected:
    // Grid is built from Definition.get(), so Definition must stay declared first, because members
    // are initialised in declaration order.
    std::unique_ptr<TbGridDefinition> Definition = test::RegularDefinition("Grid", 10, 10);
    TResultGrid Grid{Definition.get()};

    // One column with the keys Endpoint and Author; P = 2.
    void OneColumn(const std::string& endpoint = "Mortality", const std::string& author = "Smith") {
        // The keys become the custom columns, written quoted after Column and Row in key order.
        Grid.Infos().GetKeys() = {"Endpoint", "Author"};
        TResultInfo& info = Grid.Infos().AddNew();
        info.SetValue("Endpoint", endpoint);
        info.SetValue("Author", author);
        // With n points the headings are the percentiles (i + 0.5) / n * 100. For n = 2 that gives
        // 25 and 75; for 10, 5 and 95; for 3, 16.67 and 83.33.
        Grid.SetPercentileCount(2);
    }
};

TEST_F(CFGRReportTest, ExampleLineWithTheChosenResultFields) {
    OneColumn();
    // The arguments are the point estimate 1.5, the points 1 and 1.5, population 100, delta 2 and
    // baseline 10. Mean = (1 + 1.5) / 2 = 1.25, and Percent of Baseline = 1.25 / 10 * 100 = 12.5.
    AddCell(Grid, 3, 7, Results(Result(1.5, {1, 1.5}, 100, 2, 10)));
    TCFGRReport report(Grid);
    // Field names match in any letter case ("mean" enables Mean). "Latin Hypercube Points" expands
    // to one heading per percentile.
    report.DisableResultFields();
    for (const char* name : {"Point Estimate", "mean", "Percent of Baseline", "Latin Hypercube Points"})
        report.SetResultFieldEnabled(name, true);
    // The second argument caps the data lines; the header line is not counted against it.
    EXPECT_EQ(report.GenerateLines(false, 100),
              (std::vector<std::string>{
                  "Column,Row,Endpoint,Author,Point Estimate,Mean,Percent of Baseline,Percentile 25,Percentile 75",
                  "3,7,\"Mortality\",\"Smith\",1.5000,1.2500,12.5000,1.0000,1.5000"}));
}

TEST_F(CFGRReportTest, EveryResultFieldByDefaultWithQuotesDoubledAndTheShareOfNoBaselineMissing) {
    // Custom texts are always quoted with inner quotes doubled, and an empty value gives "". A
    // baseline of 0 makes Percent of Baseline the missing figure -345.
    OneColumn("Say \"hi\"", "");
    AddCell(Grid, 1, 1, Results(Result(4, {1, 3}, 1000, 0.25, 0)));
    TCFGRReport report(Grid);
    // Variance: ((1-2)^2 + (3-2)^2 + (4-2)^2) / 2 = 3, the standard deviation its root.
    EXPECT_EQ(report.GenerateLines(false, 10),
              (std::vector<std::string>{"Column,Row,Endpoint,Author,Point Estimate,Population,Delta,Mean,Baseline,"
                                        "Percent of Baseline,Standard Deviation,Variance,Percentile 25,Percentile 75",
                                        "1,1,\"Say \"\"hi\"\"\",\"\",4.0000,1000.0000,0.2500,2.0000,0.0000,-345.0000,"
                                        "1.7321,3.0000,1.0000,3.0000"}));
}

TEST_F(CFGRReportTest, PercentileHeadingsInTheShortestForm) {
    // The third case shows headings written at fifteen significant digits with trailing zeros
    // dropped.
    for (const auto& [points, first, last] :
         {std::tuple{10, "Percentile 5", "Percentile 95"}, std::tuple{100, "Percentile 0.5", "Percentile 99.5"},
          std::tuple{3, "Percentile 16.6666666666667", "Percentile 83.3333333333333"}}) {
        TResultGrid grid(Definition.get());
        grid.SetPercentileCount(points);
        TCFGRReport report(grid);
        report.DisableGridFields();
        report.DisableResultFields();
        report.SetResultFieldEnabled("Latin Hypercube Points", true);
        const std::vector<std::string> lines = report.GenerateLines(false, 10);
        ASSERT_EQ(lines.size(), 1u) << "a grid without columns gives the header only";
        EXPECT_EQ(lines[0].substr(0, lines[0].find(',')), first);
        EXPECT_EQ(lines[0].substr(lines[0].rfind(',') + 1), last);
    }
}

TEST_F(CFGRReportTest, LinesByCellColumnFirstOrByResultColumnAndCutAtMaxLines) {
    Grid.Infos().GetKeys() = {"Name"};
    for (const char* name : {"a", "b"}) Grid.Infos().AddNew().SetValue("Name", name);
    // Column 2, row 1 holds two results, one per result column ("a" then "b").
    AddCell(Grid, 2, 1, Results(Result(21), Result(-21)));
    AddCell(Grid, 1, 2, Results(Result(12), Result(-12)));
    TCFGRReport report(Grid);
    report.DisableResultFields();
    report.SetResultFieldEnabled("Point Estimate", true);
    // By default lines go by cell, column first, so (1,2) comes before (2,1) even though it was
    // added later. Within a cell the results follow the result-column order.
    EXPECT_EQ(report.GenerateLines(false, 100),
              (std::vector<std::string>{"Column,Row,Name,Point Estimate", "1,2,\"a\",12.0000", "1,2,\"b\",-12.0000",
                                        "2,1,\"a\",21.0000", "2,1,\"b\",-21.0000"}));
    // Grouping 1 orders lines by result column first and moves Name to the front. The cap of 3
    // then drops b's line at (2,1).
    report.Grouping = 1;
    report.SetGridFieldEnabled("column", false);
    EXPECT_EQ(report.GenerateLines(false, 3), (std::vector<std::string>{"Name,Row,Point Estimate", "\"a\",2,12.0000",
                                                                        "\"a\",1,21.0000", "\"b\",2,-12.0000"}));
    report.DisableGridFields();
    report.DisableCustomFields();
    report.DisableResultFields();
    // With every field off each line is empty, but there is still one line for the header plus one
    // per data line up to the cap.
    EXPECT_EQ(report.GenerateLines(false, 2), (std::vector<std::string>{"", "", ""}));
}

TEST_F(CFGRReportTest, UnknownFieldNamesAndShortCellsAreErrors) {
    OneColumn();
    TCFGRReport report(Grid);
    // The three setters and GetGridField all throw the same message for an unknown name.
    for (const auto& set : std::vector<std::function<void()>>{
             [&] { report.SetGridFieldEnabled("Col", true); }, [&] { report.SetCustomFieldEnabled("Col", true); },
             [&] { report.SetResultFieldEnabled("Col", true); }, [&] { report.GetGridField("Col"); }})
        EXPECT_EQ(test::MessageOf(set), "Could not find field by name \"Col\".");
    // The lookup ignores letter case and returns the field's own spelling.
    EXPECT_EQ(report.GetGridField("ROW").Name, "Row");
    // A cell with no results while the grid has a result column is accepted here; it throws only
    // when lines are generated.
    AddCell(Grid, 1, 1, {});
    EXPECT_THROW(report.GenerateLines(false, 10), ERangeError);
}

TEST_F(CFGRReportTest, FileHoldsEveryLineWithCarriageReturnAndLineFeed) {
    test::TempFolder folder("report");
    OneColumn();
    AddCell(Grid, 3, 7, Results(Result(1.5, {1, 1.5}, 100, 2, 10)));
    TCFGRReport report(Grid);
    report.DisableCustomFields();
    report.DisableResultFields();
    report.SetResultFieldEnabled("Population", true);
    // The text is read back only after Commit. The custom fields are off, so only Column, Row and
    // Population remain, each line ending in CR LF.
    TAtomicTextFile file(folder.File("r.csv"));
    report.WriteToFile(file);
    file.Commit();
    EXPECT_EQ(test::ReadWholeFile(folder.File("r.csv")), "Column,Row,Population\r\n3,7,100.0000\r\n");
}

}  // namespace
}  // namespace kestro
