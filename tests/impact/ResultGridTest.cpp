// Result grids: the grid file with its "TResultGrid" stream, masked reads,
// national totals, regridding through crosswalk entries and onto the same
// definition, merging, and the layer export.
#include "impact/results/ResultGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include "ResultTestSupport.h"
#include "core/GridTestSupport.h"
#include "impact/results/MissingResult.h"
#include "platform/System.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::AddCell;
using test::AddColumns;
using test::MessageOf;
using test::RegularDefinition;
using test::Result;
using test::Results;

class ResultGridTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Temp.File(name); }
    test::TempFolder Temp{"results"};

    std::unique_ptr<TbGridDefinition> Definition = RegularDefinition("Source", 4, 3);
    std::unique_ptr<TbGridDefinition> Target = RegularDefinition("Target", 2, 2);
};

const std::vector<std::string> GridStreams = {"Log", "MetaData", "TResultGrid", "TGrid"};

TEST_F(ResultGridTest, SavedGridReadsBackWithItsColumnsCellsAndResults) {
    {
        TResultGrid grid(Definition.get());
        AddColumns(grid, {"first", "second"});
        grid.SetPercentileCount(2);
        AddCell(grid, 3, 1, Results(Result(1.5, {1, 2}, 100, 0.5, 7), Result(-2, {3, 4}, 50, 1, 8)));
        AddCell(grid, 1, 2, Results(Result(0.25, {5, 6})));
        grid.SaveToFile(Path("r.cfgr"));
    }
    auto streams = test::ReadStreams(Path("r.cfgr"), GridStreams);
    EXPECT_EQ(streams["MetaData"].substr(0, 2), std::string("\x07\x04", 2));
    auto loaded = TGrid::LoadWholeGridFromFile(Path("r.cfgr"), {});
    auto* grid = dynamic_cast<TResultGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->PercentileCount(), 2);
    ASSERT_EQ(grid->Infos().Count(), 2);
    EXPECT_EQ(grid->Infos().GetItem(1).GetValue("name"), "second");
    EXPECT_EQ(grid->CellCount(), 2);
    TResultCollection& a = grid->GetResultCell(3, 1)->GetResults();
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.ResultInfoCollection(), &grid->Infos());
    EXPECT_EQ(a.GetItem(1).GetPointEstimate(), -2);
    EXPECT_EQ(a.GetItem(1).GetPercentile(1), 4);
    EXPECT_EQ(a.GetItem(0).GetBaseline(), 7);
    EXPECT_EQ(a.GetItem(0).GetPopulation(), 100);
    EXPECT_EQ(grid->GetResultCell(1, 2)->GetResults().GetItem(0).GetPointEstimate(), 0.25);

    // A mask drops a cell whole: the next cell's results stay its own.
    TGrid mask(Definition.get());
    mask.SetCell(3, 1, std::make_unique<TGridCell>());
    auto masked = TGrid::LoadGridFromFile(Path("r.cfgr"), {}, &mask);
    auto* m = dynamic_cast<TResultGrid*>(masked.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->CellCount(), 1);
    EXPECT_EQ(m->GetResultCell(3, 1)->GetResults().GetItem(1).GetPointEstimate(), -2);
}

TEST_F(ResultGridTest, GridWithoutCellsStoresColumnsAndCountAndTotalsNothing) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"only"});
    grid.SetPercentileCount(5);
    grid.SaveToFile(Path("empty.cfgr"));
    auto streams = test::ReadStreams(Path("empty.cfgr"), GridStreams);
    EXPECT_EQ(streams["TResultGrid"], test::Int32Bytes(1) + test::StringBytes("Name") + test::Int32Bytes(1) +
                                          test::StringBytes("only") + test::Int32Bytes(5));
    EXPECT_EQ(streams["MetaData"][1], '\0');
    EXPECT_EQ(grid.NationalTotals(0)->Count(), 0);
}

TEST_F(ResultGridTest, DamagedResultStreamsNameTheFile) {
    {
        TResultGrid grid(Definition.get());
        AddColumns(grid, {"one"});
        grid.SetPercentileCount(1);
        AddCell(grid, 2, 2, Results(Result(1, {1})));
        grid.SaveToFile(Path("d.cfgr"));
    }
    const std::string good = test::ReadStreams(Path("d.cfgr"), GridStreams)["TResultGrid"];
    // Bytes of the stream: keys (4 + 8), infos (4 + 7), percentile count (4),
    // then the cell: result count at 27, the result from 31.
    struct TCase {
        const char* Name;
        std::function<void(std::string&)> Change;
    } cases[] = {
        {"MoreResultsThanColumns", [](std::string& s) { s.replace(27, 4, test::Int32Bytes(2)); }},
        {"NegativeResultCount", [](std::string& s) { s.replace(27, 4, test::Int32Bytes(-3)); }},
        {"NegativePercentileCount", [](std::string& s) { s.replace(23, 4, test::Int32Bytes(-1)); }},
        {"PercentilesBeyondTheStream", [](std::string& s) { s.replace(43, 4, test::Int32Bytes(1000)); }},
        {"Truncated", [](std::string& s) { s.resize(s.size() - 3); }},
        // Keys, columns, percentile count and the cell's result count zeroed: a cell under a header of no
        // key and no column, with 39 bytes left after it, within what a sector's slack may be.
        {"HeaderZeroed", [](std::string& s) { s.replace(0, 31, std::string(31, '\0')); }},
    };
    for (const TCase& c : cases) {
        test::ChangeStream(Path("d.cfgr"), GridStreams, "TResultGrid", [&](std::string& s) {
            s = good;
            c.Change(s);
        });
        const std::string message = MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("d.cfgr"), {}); });
        EXPECT_EQ(message.rfind("Damaged grid file " + Path("d.cfgr"), 0), 0u) << c.Name << ": " << message;
    }
    // A window valued by no method has keys and cells but no result column: it reads.
    {
        TResultGrid grid(Definition.get());
        grid.Infos().GetKeys() = {"Pooling Window"};
        grid.SetPercentileCount(1);
        grid.CellAt(2, 2);
        grid.SaveToFile(Path("keys.cfgr"));
    }
    std::unique_ptr<TGrid> keyed;
    EXPECT_EQ(MessageOf([&] { keyed = TGrid::LoadWholeGridFromFile(Path("keys.cfgr"), {}); }), "(no exception)");
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->CellCount(), 1);
}

TEST_F(ResultGridTest, CellsStoredAsAnotherClassAreADamagedFile) {
    {
        TResultGrid grid(Definition.get());
        AddColumns(grid, {"one"});
        AddCell(grid, 2, 2, Results(Result(1, {})));
        AddCell(grid, 3, 1, Results(Result(2, {})));
        grid.SaveToFile(Path("c.cfgr"));
    }
    // The cell class code is the second byte of "MetaData": plain grid cells,
    // air quality cells, monitor cells and a code with its high bit set read
    // as no result cell, however their records would read.
    for (const auto& [stored, readAs] : {std::pair<char, int>{0, 0}, {1, 1}, {3, 3}, {'\x81', 1}}) {
        test::ChangeStream(Path("c.cfgr"), GridStreams, "MetaData", [&](std::string& s) { s[1] = stored; });
        EXPECT_EQ(AsErrorLines(MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("c.cfgr"), {}); })),
                  "ERROR: Damaged grid file " + Path("c.cfgr") + ": cell class code " + std::to_string(readAs) +
                      " in a result grid, whose cells are of class code 4.");
    }
    // The code of result cells, with or without the high bit, reads the cells.
    for (const char stored : {'\x04', '\x84'}) {
        test::ChangeStream(Path("c.cfgr"), GridStreams, "MetaData", [&](std::string& s) { s[1] = stored; });
        auto loaded = TGrid::LoadWholeGridFromFile(Path("c.cfgr"), {});
        auto* grid = dynamic_cast<TResultGrid*>(loaded.get());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetResultCell(3, 1)->GetResults().GetItem(0).GetPointEstimate(), 2);
        EXPECT_EQ(grid->NationalTotals(0)->GetItem(0).GetPointEstimate(), 3);
    }
}

TEST_F(ResultGridTest, NationalTotalsSumEveryCellAndWeighDeltaByPopulation) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"a", "b"});
    grid.SetPercentileCount(2);
    AddCell(grid, 1, 1, Results(Result(1, {1, 2}, 10, 1, 5), Result(2, {0, 0}, 0, 4)));
    AddCell(grid, 4, 3, Results(Result(3, {10, 20}, 30, 3, 6), Result(5, {1, 1}, 0, 8)));
    auto totals = grid.NationalTotals(0);
    ASSERT_EQ(totals->Count(), 2);
    TResult& a = totals->GetItem(0);
    EXPECT_EQ(a.GetPointEstimate(), 4);
    EXPECT_EQ(a.GetBaseline(), 11);
    EXPECT_EQ(a.GetPopulation(), 40);
    EXPECT_DOUBLE_EQ(a.GetDelta(), 2.5);
    EXPECT_EQ(a.GetPercentile(0), 11);
    EXPECT_EQ(a.GetPercentile(1), 22);
    EXPECT_EQ(totals->GetItem(1).GetDelta(), MissingValue);  // a delta over no people has no number
    EXPECT_EQ(totals->ResultInfoCollection(), &grid.Infos());
}

TEST_F(ResultGridTest, RegriddingSplitsAndGathersByTheCrosswalkShares) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"a"});
    grid.SetPercentileCount(3);
    AddCell(grid, 1, 1, Results(Result(8, {3, 1, 2}, 100, 2, 40)));
    AddCell(grid, 2, 1, Results(Result(1, {1, 1, 1}, 10, 1)));
    AddCell(grid, 3, 1, Results(Result(3, {3, 3, 3}, 30, 3)));
    AddCell(grid, 4, 3, Results(Result(9, {9, 9, 9}, 9, 9)));  // no crosswalk entry
    const TColRowPctArray entries = {
        {3, 1, 2, 2, 1.0f}, {1, 1, 1, 1, 0.25f}, {1, 1, 1, 2, 0.75f}, {2, 1, 2, 2, 1.0f}, {1, 1, 3, 3, 0.5f}};
    for (bool sort : {false, true}) {
        auto regridded = grid.RegridThrough(Target.get(), entries, sort, 0);
        EXPECT_EQ(regridded->GridDefinition(), Target.get());
        EXPECT_EQ(regridded->PercentileCount(), 3);
        EXPECT_EQ(regridded->Infos().GetItem(0).GetValue("Name"), "a");
        // (3, 3) lies outside the target definition; (2, 1) gets nothing.
        EXPECT_EQ(regridded->CellCount(), 3);
        EXPECT_EQ(regridded->GetResultCell(2, 1), nullptr);
        TResult& low = regridded->GetResultCell(1, 1)->GetResults().GetItem(0);
        TResult& high = regridded->GetResultCell(1, 2)->GetResults().GetItem(0);
        EXPECT_EQ(low.GetPointEstimate(), 2);
        EXPECT_EQ(high.GetPointEstimate(), 6);
        EXPECT_EQ(low.GetPopulation(), 25);
        EXPECT_EQ(high.GetPopulation(), 75);
        EXPECT_EQ(low.GetDelta(), 2);
        EXPECT_EQ(high.GetDelta(), 2);
        EXPECT_EQ(high.GetBaseline(), 30);
        EXPECT_EQ(high.PercentilesToVec(), sort ? (TVec{0.75, 1.5, 2.25}) : (TVec{2.25, 0.75, 1.5}));
        TResult& gathered = regridded->GetResultCell(2, 2)->GetResults().GetItem(0);
        EXPECT_EQ(gathered.GetPointEstimate(), 4);
        EXPECT_DOUBLE_EQ(gathered.GetDelta(), 2.5);
        // The source keeps its order.
        EXPECT_EQ(grid.GetResultCell(1, 1)->GetResults().GetItem(0).GetPercentile(0), 3);
    }
}

// A result the health impact run could not compute (every figure -345)
// adds nothing to a sum; a sum of only such results stays missing. Two
// source cells gather into one target cell (share 1 each), and the national
// totals sum the same two cells: column a computed then missing, b missing
// twice, c missing then computed.
TEST_F(ResultGridTest, MissingResultsAddNothingAndASumOfOnlyMissingOnesStaysMissing) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"a", "b", "c"});
    grid.SetPercentileCount(2);
    AddCell(grid, 1, 1, Results(Result(8, {3, 1}, 100, 2, 40), CreateMissingResult(2), CreateMissingResult(2)));
    AddCell(grid, 2, 1, Results(CreateMissingResult(2), CreateMissingResult(2), Result(4, {2, 6}, 10, 1, 5)));
    const TColRowPctArray entries = {{1, 1, 1, 1, 1.0f}, {2, 1, 1, 1, 1.0f}};
    auto regridded = grid.RegridThrough(Target.get(), entries, false, 0);
    struct TExpected {
        double PointEstimate, Population, Delta, Baseline;
        TVec Percentiles;
    } const computed[] = {{8, 100, 2, 40, {3, 1}}, {}, {4, 10, 1, 5, {2, 6}}};
    std::unique_ptr<TResultCollection> totals = grid.NationalTotals(0);
    for (TResultCollection* sums : {&regridded->GetResultCell(1, 1)->GetResults(), totals.get()}) {
        ASSERT_EQ(sums->Count(), 3);
        for (int32_t i : {0, 2}) {
            SCOPED_TRACE(i);
            TResult& r = sums->GetItem(i);
            const TExpected& e = computed[i];
            EXPECT_EQ(r.GetPointEstimate(), e.PointEstimate);
            EXPECT_EQ(r.GetPopulation(), e.Population);
            EXPECT_EQ(r.GetDelta(), e.Delta);
            EXPECT_EQ(r.GetBaseline(), e.Baseline);
            EXPECT_EQ(r.PercentilesToVec(), e.Percentiles);
        }
        TResult& missing = sums->GetItem(1);
        EXPECT_TRUE(IsMissingResult(missing));
        EXPECT_EQ(missing.GetPopulation(), MissingValue);
        EXPECT_EQ(missing.GetDelta(), MissingValue);
        EXPECT_EQ(missing.GetBaseline(), MissingValue);
    }
}

// A sum that leaves single precision has no number as the results file keeps
// figures: regridding, the copy onto the same definition and the totals hold
// what they make to the rule of a health impact run, and count per column
// what it changed. Two source cells gather into one target cell (share 1
// each), as the totals sum them: column a's point estimates add up beyond
// single precision, b's highest percentiles, c's every percentile, d's sums
// stay within it.
TEST_F(ResultGridTest, SumsBeyondSinglePrecisionHaveNoNumberAndAreCounted) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"a", "b", "c", "d"});
    grid.SetPercentileCount(2);
    for (int32_t column : {1, 2})
        AddCell(grid, column, 1,
                Results(Result(3e38, {1, 2}, 10, 1), Result(1, {1, 3e38f}, 10, 1), Result(1, {3e38f, 3e38f}, 10, 1),
                        Result(1, {1, 2}, 10, 1)));
    const TColRowPctArray entries = {{1, 1, 1, 1, 1.0f}, {2, 1, 1, 1, 1.0f}};
    TNotANumbersByColumn regridCounts, totalCounts, copyCounts;
    auto regridded = grid.RegridThrough(Target.get(), entries, false, 2, &regridCounts);
    std::unique_ptr<TResultCollection> totals = grid.NationalTotals(0, &totalCounts);
    for (const TNotANumbersByColumn* counts : {&regridCounts, &totalCounts}) {
        ASSERT_EQ(counts->size(), 4u);
        EXPECT_EQ((*counts)[0].Missing, 1);
        EXPECT_EQ((*counts)[1].LeftOut.Cells, 1);
        EXPECT_EQ((*counts)[1].LeftOut.Draws, 1);
        EXPECT_EQ((*counts)[2].Missing, 1);
        EXPECT_FALSE((*counts)[3].Any());
    }
    for (TResultCollection* sums : {&regridded->GetResultCell(1, 1)->GetResults(), totals.get()}) {
        EXPECT_TRUE(IsMissingResult(sums->GetItem(0)));
        EXPECT_EQ(sums->GetItem(1).PercentilesToVec(), (TVec{2, 2}));  // the sum that is a number, in both places
        EXPECT_EQ(sums->GetItem(1).GetPointEstimate(), 2);
        EXPECT_TRUE(IsMissingResult(sums->GetItem(2)));
        EXPECT_EQ(sums->GetItem(3).PercentilesToVec(), (TVec{2, 4}));
    }
    // A copy onto the same definition holds what a file holds, which may be figures without a number.
    grid.GetResultCell(1, 1)->GetResults().GetItem(3).SetPercentile(0, std::numeric_limits<float>::infinity());
    auto same = grid.Regrid(Definition.get(), false, TRunContext(), &copyCounts);
    EXPECT_EQ(copyCounts[3].LeftOut.Draws, 1);
    EXPECT_EQ(same->GetResultCell(1, 1)->GetResults().GetItem(3).PercentilesToVec(), (TVec{2, 2}));
}

// Regridding and the totals run on every core; each target cell and each
// total must still add its shares in source order, so the figures equal,
// bit for bit, the sums of one plain loop over the cells, on one thread and
// on every core, with the percentiles as stored and sorted first.
TEST_F(ResultGridTest, RegridAndTotalsOnEveryCoreEqualTheSequentialSumsExactly) {
    constexpr int32_t Columns = 30, Rows = 20, PointCount = 5, TargetColumns = 7, TargetRows = 6;
    auto source = RegularDefinition("Many", Columns, Rows);
    auto target = RegularDefinition("Few", TargetColumns, TargetRows);
    TResultGrid grid(source.get());
    AddColumns(grid, {"a", "b"});
    grid.SetPercentileCount(PointCount);
    TColRowPctArray entries;
    const float shares[] = {0.1f, 0.3f, 0.6f};
    for (int32_t c = 1; c <= Columns; ++c)
        for (int32_t r = 1; r <= Rows; ++r) {
            const double v = 1.0 / (c * 31 + r * 7);
            std::vector<float> points;  // out of order
            for (int32_t j = 0; j < PointCount; ++j)
                points.push_back(static_cast<float>(v * ((j * 3) % PointCount + 1.37)));
            AddCell(grid, c, r, Results(Result(v, points, 1e3 * v + c, v / 3, 2 * v), Result(-v, points, r, 0.5)));
            for (int32_t k = 0; k < 3; ++k)
                entries.push_back({c, r, (c + k) % TargetColumns + 1, (r * 3 + k) % TargetRows + 1, shares[k]});
        }

    for (bool sort : {false, true}) {
        SCOPED_TRACE(sort ? "sorted" : "as stored");
        // The reference: one loop over the entries in source order.
        struct TSums {
            double PointEstimate = 0, Baseline = 0, Population = 0, Delta = 0;
            std::vector<float> Points = std::vector<float>(PointCount);
        };
        std::map<std::pair<int32_t, int32_t>, std::array<TSums, 2>> expected;
        const auto add = [](double sum, long double term) { return static_cast<double>(sum + term); };
        for (const TColRowPct& e : entries)
            for (int32_t i = 0; i < 2; ++i) {
                TResult& s = grid.GetResultCell(e.SourceCol, e.SourceRow)->GetResults().GetItem(i);
                TSums& t = expected[{e.TargetCol, e.TargetRow}][static_cast<size_t>(i)];
                const long double p = e.Percentage;
                t.PointEstimate = add(t.PointEstimate, s.GetPointEstimate() * p);
                t.Baseline = add(t.Baseline, s.GetBaseline() * p);
                t.Population = add(t.Population, s.GetPopulation() * p);
                t.Delta = add(t.Delta, s.GetPopulation() * p * s.GetDelta());
                std::vector<float> points(PointCount);
                for (int32_t j = 0; j < PointCount; ++j) points[static_cast<size_t>(j)] = s.GetPercentile(j);
                if (sort) std::sort(points.begin(), points.end());
                for (size_t j = 0; j < PointCount; ++j) t.Points[j] = static_cast<float>(t.Points[j] + points[j] * p);
            }
        std::array<TSums, 2> total;
        for (auto& [cell, sums] : expected)  // column order, then row order, as the grid walks its cells
            for (size_t i = 0; i < 2; ++i) {
                sums[i].Delta /= sums[i].Population;
                total[i].PointEstimate += sums[i].PointEstimate;
                total[i].Baseline += sums[i].Baseline;
                total[i].Population += sums[i].Population;
                total[i].Delta += sums[i].Population * sums[i].Delta;
                for (size_t j = 0; j < PointCount; ++j) total[i].Points[j] += sums[i].Points[j];
            }
        for (size_t i = 0; i < 2; ++i) total[i].Delta /= total[i].Population;

        const auto same = [](TResult& r, const TSums& s, const std::string& where) {
            EXPECT_EQ(r.GetPointEstimate(), s.PointEstimate) << where;
            EXPECT_EQ(r.GetBaseline(), s.Baseline) << where;
            EXPECT_EQ(r.GetPopulation(), s.Population) << where;
            EXPECT_EQ(r.GetDelta(), s.Delta) << where;
            TVec points(s.Points.begin(), s.Points.end());
            EXPECT_EQ(r.PercentilesToVec(), points) << where;
        };
        for (unsigned threads : {1u, 3u, 0u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            auto regridded = grid.RegridThrough(target.get(), entries, sort, threads);
            ASSERT_EQ(regridded->CellCount(), static_cast<int32_t>(expected.size()));
            for (auto& [cell, sums] : expected)
                for (int32_t i = 0; i < 2; ++i)
                    same(regridded->GetResultCell(cell.first, cell.second)->GetResults().GetItem(i),
                         sums[static_cast<size_t>(i)],
                         "cell " + std::to_string(cell.first) + "," + std::to_string(cell.second));
            auto totals = regridded->NationalTotals(threads);
            for (int32_t i = 0; i < 2; ++i)
                same(totals->GetItem(i), total[static_cast<size_t>(i)], "total " + std::to_string(i));
        }
    }
    // The source keeps its order.
    EXPECT_EQ(grid.GetResultCell(1, 1)->GetResults().GetItem(0).GetPercentile(1),
              static_cast<float>(1.0 / 38 * (3 + 1.37)));
}

TEST_F(ResultGridTest, RegriddingOntoTheSameDefinitionCopiesAndMaySortTheSourceToo) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"a"});
    grid.SetPercentileCount(3);
    AddCell(grid, 2, 3, Results(Result(4, {3, 1, 2}, 5, 6, 7)));
    auto same = RegularDefinition("Source", 4, 3);
    auto copy = grid.Regrid(same.get(), false, TRunContext{});
    TResult& copied = copy->GetResultCell(2, 3)->GetResults().GetItem(0);
    EXPECT_EQ(copied.PercentilesToVec(), (TVec{3, 1, 2}));
    EXPECT_EQ(copied.GetDelta(), 6);
    EXPECT_EQ(copied.GetBaseline(), 7);
    auto sorted = grid.Regrid(same.get(), true, TRunContext{});
    EXPECT_EQ(sorted->GetResultCell(2, 3)->GetResults().GetItem(0).PercentilesToVec(), (TVec{1, 2, 3}));
    EXPECT_EQ(grid.GetResultCell(2, 3)->GetResults().GetItem(0).PercentilesToVec(), (TVec{1, 2, 3}));
}

TEST_F(ResultGridTest, MergeKeepsTheCommonCellsWithBothGridsResults) {
    TResultGrid a(Definition.get()), b(Definition.get());
    AddColumns(a, {"a"});
    AddColumns(b, {"b1", "b2"});
    AddCell(a, 1, 1, Results(Result(1)));
    AddCell(a, 2, 1, Results(Result(2)));
    AddCell(b, 2, 1, Results(Result(3), Result(4)));
    AddCell(b, 3, 1, Results(Result(5), Result(6)));
    auto merged = a.Merge(b);
    ASSERT_EQ(merged->Infos().Count(), 3);
    EXPECT_EQ(merged->Infos().GetItem(2).GetValue("Name"), "b2");
    EXPECT_EQ(merged->CellCount(), 1);
    TResultCollection& results = merged->GetResultCell(2, 1)->GetResults();
    ASSERT_EQ(results.Count(), 3);
    EXPECT_EQ(results.GetItem(0).GetPointEstimate(), 2);
    EXPECT_EQ(results.GetItem(2).GetPointEstimate(), 4);
    // A grid of more keys has no place in this one's columns: a fault of the caller.
    b.Infos().GetKeys().push_back("Extra");
    EXPECT_THROW(a.Merge(b), EAssertionFailed);
}

TEST(ResultGridCell, AnHeirThatDoesNotMakeItsResultsFailsAnAssertion) {
    struct THeirCell : TResultGridCell {};
    EXPECT_THROW(THeirCell().NewResult(), EAssertionFailed);
    EXPECT_NE(TResultGridCell().NewResult(), nullptr);
}

TEST_F(ResultGridTest, LayerCarriesOneFieldPerColumnWithTheMeanOrThePointEstimate) {
    TResultGrid grid(Definition.get());
    AddColumns(grid, {"a", "b"});
    grid.Infos().GetItem(1).SetName("Named");
    AddCell(grid, 2, 2, Results(Result(5, {1, 2, 6}), Result(7)));
    TGISViewer viewer;
    TGISLayer& layer = grid.BuildGridLayer(viewer);
    std::vector<std::string> fields;
    for (const TGISField& f : layer.Fields()) fields.push_back(f.Name);
    EXPECT_EQ(fields, (std::vector<std::string>{"COL", "ROW", "Result0", "Named"}));
    ASSERT_EQ(layer.ShapeCount(), 1);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("Result0"), 3);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("Named"), 7);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("COL"), 2);
}

}  // namespace
}  // namespace kestro
