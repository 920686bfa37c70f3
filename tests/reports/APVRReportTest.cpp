// The CSV report of one result kind of an APV results file: the union of the
// windows' keys (a lone comma where a window lacks one), a key listed twice,
// the windows of one cell in order, grouping by result, field selection, and
// kinds without rows or cells.
#include "reports/APVRReport.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/GridTestSupport.h"
#include "impact/ResultTestSupport.h"
#include "platform/AtomicFile.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::AddCell;
using test::Result;
using test::Results;

class APVRReportTest : public ::testing::Test {
protected:
    std::unique_ptr<TbGridDefinition> Definition = test::RegularDefinition("State", 10, 10);
    // Window 0 pools by author, window 1 by race and lists "Pooling Window"
    // twice, as valuation grids do.
    TResultGrid Window0{Definition.get()};
    TResultGrid Window1{Definition.get()};

    void SetUp() override {
        Window0.Infos().GetKeys() = {"Endpoint Group", "Author", "Pooling Window"};
        for (const char* author : {"Smith", "Jones \"Jr\""}) {
            TResultInfo& info = Window0.Infos().AddNew();
            info.SetValue("Endpoint Group", "Mortality");
            info.SetValue("Author", author);
            info.SetValue("Pooling Window", "W0");
        }
        Window1.Infos().GetKeys() = {"Endpoint Group", "Race", "pooling window", "Pooling Window"};
        TResultInfo& info = Window1.Infos().AddNew();
        info.SetValue("Endpoint Group", "Asthma");
        info.SetValue("Race", "White");
        info.SetValue("Pooling Window", "W1");
        Window0.SetPercentileCount(2);
        Window1.SetPercentileCount(2);
        // Every result: mean = point estimate, variance and deviation 1.
        AddCell(Window0, 2, 1, Results(Result(2, {1, 3}), Result(4, {3, 5})));
        AddCell(Window0, 1, 2, Results(Result(6, {5, 7}), Result(8, {7, 9})));
        AddCell(Window1, 2, 1, Results(Result(10, {9, 11})));
    }

    std::vector<std::string> Lines(TAPVRReport& report, int32_t maxLines = std::numeric_limits<int32_t>::max()) {
        return report.GenerateLines(false, maxLines);
    }
};

const std::string Numbers = ",Point Estimate,Mean,Standard Deviation,Variance,Percentile 25,Percentile 75";

TEST_F(APVRReportTest, WindowsShareOneHeaderWithTheUnionOfTheirKeys) {
    TAPVRReport report({&Window0, &Window1});
    std::vector<std::string> names;
    for (const TReportField& f : report.CustomFields) names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Endpoint Group", "Author", "Pooling Window", "Race"}));
    // Column by column over the first grid's extent; in one cell window 0's
    // lines before window 1's; the key a window lacks is a lone comma.
    EXPECT_EQ(Lines(report),
              (std::vector<std::string>{
                  "Column,Row,Endpoint Group,Author,Pooling Window,Race" + Numbers,
                  "1,2,\"Mortality\",\"Smith\",\"W0\",,6.0000,6.0000,1.0000,1.0000,5.0000,7.0000",
                  "1,2,\"Mortality\",\"Jones \"\"Jr\"\"\",\"W0\",,8.0000,8.0000,1.0000,1.0000,7.0000,9.0000",
                  "2,1,\"Mortality\",\"Smith\",\"W0\",,2.0000,2.0000,1.0000,1.0000,1.0000,3.0000",
                  "2,1,\"Mortality\",\"Jones \"\"Jr\"\"\",\"W0\",,4.0000,4.0000,1.0000,1.0000,3.0000,5.0000",
                  "2,1,\"Asthma\",,\"W1\",\"White\",10.0000,10.0000,1.0000,1.0000,9.0000,11.0000",
              }));
    // Lines by result: custom fields first, then each grid's results in turn.
    report.Grouping = 1;
    EXPECT_EQ(Lines(report),
              (std::vector<std::string>{
                  "Endpoint Group,Author,Pooling Window,Race,Column,Row" + Numbers,
                  "\"Mortality\",\"Smith\",\"W0\",,1,2,6.0000,6.0000,1.0000,1.0000,5.0000,7.0000",
                  "\"Mortality\",\"Smith\",\"W0\",,2,1,2.0000,2.0000,1.0000,1.0000,1.0000,3.0000",
                  "\"Mortality\",\"Jones \"\"Jr\"\"\",\"W0\",,1,2,8.0000,8.0000,1.0000,1.0000,7.0000,9.0000",
                  "\"Mortality\",\"Jones \"\"Jr\"\"\",\"W0\",,2,1,4.0000,4.0000,1.0000,1.0000,3.0000,5.0000",
                  "\"Asthma\",,\"W1\",\"White\",2,1,10.0000,10.0000,1.0000,1.0000,9.0000,11.0000",
              }));
    EXPECT_EQ(Lines(report, 2).size(), 3u);
}

TEST_F(APVRReportTest, SelectedFieldsKeepEveryLineAsWideAsTheHeader) {
    TAPVRReport report({&Window0, &Window1});
    report.DisableGridFields();
    report.SetGridFieldEnabled("row", true);
    report.DisableCustomFields();
    report.SetCustomFieldEnabled("RACE", true);
    report.DisableResultFields();
    report.SetResultFieldEnabled("Latin Hypercube Points", true);
    EXPECT_THROW(report.SetResultFieldEnabled("Population", true), EReportFieldError);
    EXPECT_EQ(Lines(report), (std::vector<std::string>{
                                 "Row,Race,Percentile 25,Percentile 75",
                                 "2,,5.0000,7.0000",
                                 "2,,7.0000,9.0000",
                                 "1,,1.0000,3.0000",
                                 "1,,3.0000,5.0000",
                                 "1,\"White\",9.0000,11.0000",
                             }));
    report.DisableGridFields();
    report.DisableCustomFields();
    report.DisableResultFields();
    EXPECT_EQ(Lines(report), std::vector<std::string>(6, ""));
}

TEST_F(APVRReportTest, KindsWithoutRowsOrCellsGiveTheHeaderOnly) {
    // QALY grids: keys, no rows, no cells; pooled QALY grids: rows, no cells.
    TResultGrid qaly(Definition.get()), pooledQaly(Definition.get());
    qaly.Infos().GetKeys() = {"Endpoint Group", "Pooling Window", "Pooling Window", "QALY Weights"};
    qaly.SetPercentileCount(100);
    pooledQaly.Infos().GetKeys() = {"Endpoint Group", "Pooling Window"};
    pooledQaly.SetPercentileCount(100);
    pooledQaly.Infos().AddNew().SetValue("Endpoint Group", "Mortality");
    for (std::vector<TResultGrid*> grids : {std::vector<TResultGrid*>{&qaly, &qaly}, {&pooledQaly}}) {
        TAPVRReport report(grids);
        const std::vector<std::string> lines = Lines(report);
        ASSERT_EQ(lines.size(), 1u);
        const std::string start = grids[0] == &qaly
                                      ? "Column,Row,Endpoint Group,Pooling Window,QALY Weights,Point Estimate,"
                                      : "Column,Row,Endpoint Group,Pooling Window,Point Estimate,";
        EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("Percentile 0.5,Percentile 1.5,"), std::string::npos);
    }
    EXPECT_THROW(TAPVRReport({}), Exception);
}

TEST_F(APVRReportTest, FileEndsEveryLineWithCarriageReturnAndLineFeed) {
    test::TempFolder temp("apvr-report");
    TAPVRReport report({&Window1});
    {
        TAtomicTextFile file(temp.File("r.csv"));
        report.WriteToFile(file);
        file.Commit();
    }
    EXPECT_EQ(test::ReadWholeFile(temp.File("r.csv")),
              "Column,Row,Endpoint Group,Race,pooling window" + Numbers +
                  "\r\n2,1,\"Asthma\",\"White\",\"W1\",10.0000,10.0000,1.0000,1.0000,9.0000,11.0000\r\n");
}

}  // namespace
}  // namespace kestro
