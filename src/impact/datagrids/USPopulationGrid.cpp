#include "impact/datagrids/USPopulationGrid.h"

#include <algorithm>
#include <cstring>

#include "core/GridDefinitionPercentages.h"
#include "impact/datagrids/DataGridError.h"
#include "impact/datagrids/GridRows.h"
#include "impact/datagrids/PercentageGrid.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPopulationDataSet.h"
#include "platform/FirebirdDb.h"
#include "platform/Parallel.h"

namespace kestro {

namespace {

constexpr int32_t PopulationBaseYear = 2010;
constexpr int32_t LastForecastYear = 2040;  // from here on forecasts are extrapolated

// One county that feeds a cell: its forecast values (Later) and, when the
// year is extrapolated, those of the year before (Earlier); the factor (a
// growth weight or a crosswalk fraction); the race and ethnicity index the
// feed applies to unless it applies to all.
struct TFeed {
    const float* Later = nullptr;
    const float* Earlier = nullptr;
    long double Factor = 0;
    bool AllGroups = true;
    int32_t Race = 0, Ethnicity = 0;
};

[[noreturn]] void MissingCounty(int32_t column, int32_t row) {
    throw EDataGridError("Woods and Poole data missing county " + std::to_string(column) + " " + std::to_string(row) +
                         ".");
}

}  // namespace

// ---------------------------------------------------------------------------
// Growth weight grid

TPopGrowthWeightGrid::TPopGrowthWeightGrid(TbGridDefinition* definition, TbGridDefinition* otherDefinition,
                                           TFbCursor* rows)
    : TEntryGrid(definition, otherDefinition) {
    std::vector<TPlacedEntry<TPopGrowthWeight>> placed;
    if (!rows) {
        for (int32_t c = 1; c <= definition->Rec.Columns; ++c)
            for (int32_t r = 1; r <= definition->Rec.Rows; ++r)
                if (IsValidCell(c, r)) placed.push_back({c, r, {c, r, 0, 0, 1.0}});
    } else {
        const std::vector<std::string>& names = rows->FieldNames();
        const std::vector<std::string> required = {"TargetColumn", "TargetRow",   "SourceColumn", "SourceRow",
                                                   "RaceID",       "EthnicityID", "VValue"};
        const std::string missing = MissingColumns(names, required);
        if (!missing.empty()) throw EDataGridError("The population growth weights lack the columns: " + missing + ".");
        int field[7];
        for (size_t i = 0; i < required.size(); ++i) field[i] = FindColumn(names, required[i]);
        for (; !rows->Eof(); rows->Next()) {
            TPlacedEntry<TPopGrowthWeight> p{};
            TPopGrowthWeight& w = p.Entry;
            if (!ReadInteger(rows->Field(field[0]), p.Column) || !ReadInteger(rows->Field(field[1]), p.Row) ||
                !ReadInteger(rows->Field(field[2]), w.SourceColumn) ||
                !ReadInteger(rows->Field(field[3]), w.SourceRow) || !ReadInteger(rows->Field(field[4]), w.RaceID) ||
                !ReadInteger(rows->Field(field[5]), w.EthnicityID) || !ReadNumber(rows->Field(field[6]), w.Weight) ||
                !IsValidCell(p.Column, p.Row)) {
                ++FSkipped;
                continue;
            }
            placed.push_back(p);
        }
    }
    Fill(placed);
}

// ---------------------------------------------------------------------------
// Projection

std::unique_ptr<TUSPopulationGrid> TUSPopulationGrid::Create(
    TbGridDefinition* definition, const TPopulationConfiguration& configuration, TFbCursor& data2010,
    const std::string& source, TbPopulationDataSet& growth, TbGridDefinition* countyDefinition,
    TbPopulationDataSet& populationDataSet, int32_t year, const TRunContext& context) {
    auto grid = std::make_unique<TUSPopulationGrid>(definition, configuration);
    grid->Load(data2010, source);
    if (year != PopulationBaseYear) grid->ProjectToYear(year, growth, countyDefinition, populationDataSet, context);
    return grid;
}

void TUSPopulationGrid::ProjectToYear(int32_t year, TbPopulationDataSet& growth, TbGridDefinition* countyDefinition,
                                      TbPopulationDataSet& populationDataSet, const TRunContext& context) {
    if (populationDataSet.GetGrowthWeightCount(PopulationBaseYear) > 0)
        ProjectByGrowthWeights(year, growth, countyDefinition, populationDataSet, context.Threads);
    else
        ProjectByCrosswalk(year, growth, countyDefinition, context);
}

std::unique_ptr<TPopulationGrid> TUSPopulationGrid::Forecasts(TbPopulationDataSet& growth,
                                                              TbGridDefinition* countyDefinition, int32_t year) {
    auto rows = growth.ReadEntriesForYear(year);
    auto county =
        TPopulationGrid::Create(countyDefinition, PopulationConfiguration(), rows,
                                "population dataset \"" + growth.GetName() + "\", year " + std::to_string(year));
    if (std::string line = county->SkippedRowsMessage(); !line.empty()) FWarnings.push_back(line);
    return county;
}

namespace {

// Replaces the values of each cell of Cells (in walk order) by the sum of its
// feeds: per value, in extended precision and stored as Single after each
// feed, P x C x factor for a forecast year or P x v x factor with the
// extrapolation v := (k + 1) x later - k x earlier when v > 0. Feeds of a
// race and ethnicity touch only those values. Cells are independent, so they
// run on any number of threads with the same result.
template <class TFeedsOf>
void Project(TPopulationGrid& grid, const std::vector<TPopulationGridCell*>& cells, TFeedsOf feedsOf, int32_t k,
             unsigned threads) {
    const auto& c = grid.PopulationConfiguration();
    const int32_t races = c.RaceCount(), ethnicities = c.EthnicityCount();
    const size_t stride = grid.Stride();
    const size_t block = grid.IndexOf(0, 1, 0, 0);  // genders x age ranges: the values of one race and ethnicity
    ParallelFor(cells.size(), threads, [&](size_t index, unsigned) {
        TPopulationGridCell& cell = *cells[index];
        std::vector<float> projected(stride, 0.0f);
        const std::span<float> p = cell.Values();
        for (const TFeed& feed : feedsOf(cell)) {
            auto add = [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i) {
                    if (feed.Earlier) {
                        const long double v = static_cast<long double>(k + 1) * feed.Later[i] -
                                              static_cast<long double>(k) * feed.Earlier[i];
                        if (v > 0)
                            projected[i] =
                                static_cast<float>(projected[i] + static_cast<long double>(p[i]) * v * feed.Factor);
                    } else {
                        projected[i] = static_cast<float>(projected[i] +
                                                          static_cast<long double>(p[i]) * feed.Later[i] * feed.Factor);
                    }
                }
            };
            if (feed.AllGroups) {
                add(0, stride);
            } else if (feed.Race >= 0 && feed.Race < races && feed.Ethnicity >= 0 && feed.Ethnicity < ethnicities) {
                const size_t first = grid.IndexOf(feed.Race, feed.Ethnicity, 0, 0);
                add(first, first + block);
            }
        }
        std::copy(projected.begin(), projected.end(), p.begin());
    });
}

}  // namespace

namespace {

// The population cells the feeding grid lists, in walk order, once every
// county their entries name (CountyOf) is known to the forecasts of the years
// needed; then each is projected with the feeds MakeFeed makes of its entries.
template <class TEntry, class TCountyOf, class TMakeFeed>
void ProjectThrough(TPopulationGrid& grid, const TEntryGrid<TEntry>& feeding, const TPopulationGrid& later,
                    const TPopulationGrid* earlier, int32_t k, unsigned threads, TCountyOf countyOf,
                    TMakeFeed makeFeed) {
    std::vector<TPopulationGridCell*> cells;
    for (const TEntryGridCell<TEntry>* w : feeding.Cells()) {
        TPopulationGridCell* p = grid.GetPopulationCell(w->Column, w->Row);
        if (!p) continue;
        for (const TEntry& e : w->Entries()) {
            const auto [column, row] = countyOf(e);
            if (!later.GetPopulationCell(column, row) || (earlier && !earlier->GetPopulationCell(column, row)))
                MissingCounty(column, row);
        }
        cells.push_back(p);
    }
    auto feedsOf = [&](const TPopulationGridCell& cell) {
        std::vector<TFeed> feeds;
        for (const TEntry& e : feeding.GetEntryCell(cell.Column, cell.Row)->Entries()) {
            const auto [column, row] = countyOf(e);
            TFeed f = makeFeed(e);
            f.Later = later.GetPopulationCell(column, row)->Values().data();
            f.Earlier = earlier ? earlier->GetPopulationCell(column, row)->Values().data() : nullptr;
            feeds.push_back(f);
        }
        return feeds;
    };
    Project(grid, cells, feedsOf, k, threads);
}

}  // namespace

void TUSPopulationGrid::ProjectByGrowthWeights(int32_t year, TbPopulationDataSet& growth,
                                               TbGridDefinition* countyDefinition,
                                               TbPopulationDataSet& populationDataSet, unsigned threads) {
    std::unique_ptr<TPopGrowthWeightGrid> weights;
    {
        auto rows = populationDataSet.ReadGrowthWeightsForYear(PopulationBaseYear);
        weights = std::make_unique<TPopGrowthWeightGrid>(GridDefinition(), countyDefinition, &rows);
    }
    if (weights->SkippedRows() > 0)
        FWarnings.push_back("Warning: " + std::to_string(weights->SkippedRows()) +
                            " growth weights of population dataset \"" + populationDataSet.GetName() +
                            "\" were skipped: they could not be read or their cell lies outside grid definition \"" +
                            GridDefinition()->GetName() + "\".");
    // The weights always extrapolate from 2040 on.
    const bool extrapolate = year >= LastForecastYear;
    auto later = Forecasts(growth, countyDefinition, extrapolate ? LastForecastYear : year);
    auto earlier = extrapolate ? Forecasts(growth, countyDefinition, LastForecastYear - 1) : nullptr;
    ProjectThrough(
        *this, *weights, *later, earlier.get(), year - LastForecastYear, threads,
        [](const TPopGrowthWeight& e) {
            return std::pair{e.SourceColumn, e.SourceRow};
        },
        [](const TPopGrowthWeight& e) {
            TFeed f;
            f.Factor = e.Weight;
            f.AllGroups = false;
            f.Race = e.RaceID - 1;
            f.Ethnicity = e.EthnicityID - 1;
            return f;
        });
}

void TUSPopulationGrid::ProjectByCrosswalk(int32_t year, TbPopulationDataSet& growth,
                                           TbGridDefinition* countyDefinition, const TRunContext& context) {
    const auto percentages = TPercentageGrid::FromCrosswalk(*GridDefinition(), *countyDefinition, context);
    // A year the forecasts hold is used as it is, whatever the year.
    const bool extrapolate = year >= LastForecastYear && !growth.HasYear(year);
    auto later = Forecasts(growth, countyDefinition, extrapolate ? LastForecastYear : year);
    auto earlier = extrapolate ? Forecasts(growth, countyDefinition, LastForecastYear - 1) : nullptr;
    ProjectThrough(
        *this, *percentages, *later, earlier.get(), year - LastForecastYear, context.Threads,
        [](const TPercentage& e) {
            return std::pair{e.TargetColumn, e.TargetRow};
        },
        [](const TPercentage& e) {
            TFeed f;
            f.Factor = e.Percentage;
            return f;
        });
}

}  // namespace kestro
