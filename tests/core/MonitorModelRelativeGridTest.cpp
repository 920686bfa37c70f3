// Monitor-model relative grids: each scaling type against hand-computed
// ratios, the raw-value path, zero and missing denominators, cells outside
// the model grids, the AQG file and the filtered variant, and the same grid
// on any number of threads.
#include "core/MonitorModelRelativeGrid.h"

#include <gtest/gtest.h>

#include "MonitorTestSupport.h"
#include "objects/storage/StructuredStorage.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::M;

using test::MonitorPollutant;
using test::RegularDefinition;

// Two cells of half a degree from 35 N, 80 W: (1,1) and (2,1). The one
// monitor "A" lies in cell (1,1) with D24HourMean 40 every day.
class ModelRelativeTest : public ::testing::Test {
protected:
    std::unique_ptr<TMonitorModelRelativeGrid> NewGrid(TScalingMethod scaling) {
        auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorModelRelativeGrid>(Definition.get(), Pollutant.get());
        grid->ModelSettings.ScalingMethod = scaling;
        grid->Settings.InterpolationMethod = imClosestMonitor;
        auto monitor = grid->Monitors().NewMonitor("A", "", 35.2f, -79.8f);
        monitor->Metrics().At(0).SetValues(TSingleArray(365, 40));
        grid->Monitors().AddMonitor(std::move(monitor));
        return grid;
    }
    // A model grid whose D24HourMean is the same every day, per cell.
    std::unique_ptr<TModelDirectGrid> Model(float cell1, float cell2) {
        auto model = TAirQualityGrid::CreateWithPollutant<TModelDirectGrid>(Definition.get(), Pollutant.get());
        for (auto [column, value] : {std::pair{1, cell1}, std::pair{2, cell2}}) {
            if (std::isnan(value)) continue;
            model->SetAirQualityCell(column, 1, std::make_unique<TModelDirectGridCell>());
            model->GetAirQualityCell(column, 1)->GetMetricCollection()->At(0).SetValues(TSingleArray(365, value));
        }
        return model;
    }
    static float First(const TMonitorModelRelativeGrid& grid, int32_t column) {
        TAirQualityGridCell* cell = grid.GetAirQualityCell(column, 1);
        return cell ? cell->GetMetricCollection()->At(0).GetValues().at(0) : NAN;
    }

    std::unique_ptr<TbPollutant> Pollutant = MonitorPollutant();
    std::unique_ptr<TbGridDefinition> Definition = RegularDefinition("R", 2, 1, 35.0f, -80.0f, 2, 2);
    test::TempFolder Temp{"modelrelative"};
};

struct ScalingCase {
    std::string Name;
    TScalingMethod Scaling;
    float Cell1, Cell2;  // the monitor's value in each cell, scaled
};

void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.Name; }

class Scaling : public ModelRelativeTest, public ::testing::WithParamInterface<ScalingCase> {};

// Base year 10 and 20, future year 5 and 30 in cells (1,1) and (2,1); the
// monitor (40) lies in (1,1).
TEST_P(Scaling, MultipliesTheMonitorByTheModelRatioOfItsType) {
    auto grid = NewGrid(GetParam().Scaling);
    grid->BaseYearGrid = Model(10, 20);
    if (GetParam().Scaling != smSpatial) grid->FutureYearGrid = Model(5, 30);
    grid->Generate(nullptr, 1);
    EXPECT_FLOAT_EQ(First(*grid, 1), GetParam().Cell1);
    EXPECT_FLOAT_EQ(First(*grid, 2), GetParam().Cell2);
    EXPECT_EQ(grid->GetMonitorCell(2, 1)->ContributingMonitors, TStringArray{"A"});
}

INSTANTIATE_TEST_SUITE_P(Types, Scaling,
                         ::testing::Values(
                             // future / base at the monitor's cell: 5 / 10 everywhere
                             ScalingCase{"Temporal", smTemporal, 20, 20},
                             // base at the target / base at the monitor's cell
                             ScalingCase{"Spatial", smSpatial, 40, 80},
                             // future at the target / base at the monitor's cell
                             ScalingCase{"Both", smBoth, 20, 120},
                             // future / base, both at the target
                             ScalingCase{"ModelAdjustment", smModelAdjustment, 20, 60}),
                         [](const auto& testInfo) { return testInfo.param.Name; });

TEST_F(ModelRelativeTest, ZeroOrMissingDenominatorsGiveMissingValues) {
    auto grid = NewGrid(smModelAdjustment);
    grid->BaseYearGrid = Model(0, 20);
    grid->FutureYearGrid = Model(5, 30);
    grid->Generate(nullptr, 1);
    EXPECT_EQ(First(*grid, 1), M);
    EXPECT_FLOAT_EQ(First(*grid, 2), 60);
    // Statistics: a zero or missing denominator statistic is missing too.
    EXPECT_EQ(ScaleValue(40, 5, 0), M);
    EXPECT_EQ(ScaleValue(40, 5, M), M);
    EXPECT_EQ(ScaleValue(M, 5, 10), M);
    EXPECT_FLOAT_EQ(ScaleValue(40, 5, 10), 20);
}

TEST_F(ModelRelativeTest, CellsAndMonitorsOutsideTheModelGridsAreLeftOut) {
    // The base year lacks cell (2,1): no monitor reaches it.
    auto grid = NewGrid(smTemporal);
    grid->BaseYearGrid = Model(10, NAN);
    grid->FutureYearGrid = Model(5, 30);
    grid->Generate(nullptr, 1);
    EXPECT_FLOAT_EQ(First(*grid, 1), 20);
    EXPECT_EQ(grid->GetCell(2, 1), nullptr);
    EXPECT_TRUE(grid->AcceptsMonitor(*grid->Monitors().GetMonitor(0)));

    // The base year lacks the monitor's own cell: no cell at all.
    auto outside = NewGrid(smSpatial);
    outside->BaseYearGrid = Model(NAN, 20);
    EXPECT_FALSE(outside->AcceptsMonitor(*outside->Monitors().GetMonitor(0)));
    outside->Generate(nullptr, 1);
    EXPECT_EQ(outside->CellCount(), 0);

    auto noFuture = NewGrid(smBoth);
    noFuture->BaseYearGrid = Model(10, 20);
    EXPECT_THROW(noFuture->Generate(nullptr, 1), EMonitorInputError);
}

TEST_F(ModelRelativeTest, RawValuesScaleTheObservationsBinByBin) {
    // Observations rising through the year; model raw values equal in both
    // years leave them as they are, doubled ones double them.
    TSingleArray observations(365), model(365);
    for (size_t d = 0; d < 365; ++d) observations[d] = 10 + d % 50, model[d] = 1 + d % 7;
    auto withRaw = [&](float factor) {
        auto grid = TAirQualityGrid::CreateWithPollutant<TModelDirectGrid>(Definition.get(), Pollutant.get());
        grid->SetAirQualityCell(1, 1, std::make_unique<TModelDirectGridCell>());
        TSingleArray values = model;
        for (float& v : values) v *= factor;
        static_cast<TModelDirectGridCell*>(grid->GetAirQualityCell(1, 1))->SetRawValues(values);
        return grid;
    };
    auto direct = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(Definition.get(), Pollutant.get());
    auto monitor = direct->Monitors().NewMonitor("A", "", 35.2f, -79.8f);
    monitor->SetObservations(observations);
    direct->Monitors().AddMonitor(std::move(monitor));
    direct->Generate(nullptr, 1);
    const TSingleArray& unscaled = direct->GetAirQualityCell(1, 1)->GetMetricCollection()->At(0).GetValues();

    for (float factor : {1.0f, 2.0f}) {
        auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorModelRelativeGrid>(Definition.get(), Pollutant.get());
        grid->ModelSettings.ScalingMethod = smModelAdjustment;
        grid->Monitors().Assign(direct->Monitors());
        grid->BaseYearGrid = withRaw(1);
        grid->FutureYearGrid = withRaw(factor);
        grid->Generate(nullptr, 1);
        const TSingleArray& scaled = grid->GetAirQualityCell(1, 1)->GetMetricCollection()->At(0).GetValues();
        ASSERT_EQ(scaled.size(), unscaled.size());
        for (size_t d = 0; d < scaled.size(); ++d) EXPECT_FLOAT_EQ(scaled[d], unscaled[d] * factor) << "day " << d;
    }
}

// ---------------------------------------------------------------------------
// Threads

// What the model cells hold, which decides how a monitor is scaled: raw
// values (the monitor's observations), daily values (metric by metric) or
// bare statistics (metric statistics and seasonal values).
enum class TModelHolds { RawValues, DailyValues, Statistics };

struct ThreadCase {
    std::string Name;
    TScalingMethod Scaling;
    uint8_t ObservationType;
    TModelHolds Model;
    // A metric of a formula, which keeps the cell pass on one thread.
    bool FormulaMetric = false;
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.Name; }

class ScalingOnThreads : public ::testing::TestWithParam<ThreadCase> {
protected:
    // Cells of a degree from 35 N, 80 W, three blocks of the cell pass.
    static constexpr int32_t Columns = 12, Rows = 10;
    static constexpr size_t CellBlock = 48;
    // Days of observations: hourly ones are binned hour by hour, so fewer.
    static int32_t Days() { return Hourly() ? 20 : 60; }
    static size_t Count() { return static_cast<size_t>(Days()) * (Hourly() ? 24 : 1); }
    static bool Hourly() { return GetParam().ObservationType == otHourly; }

    // The test pollutant with a moving-window metric "D8HourMax" besides its
    // fixed-window one, and the formula metric "DRange" when the case has it.
    static std::unique_ptr<TbPollutant> NewPollutant() {
        auto pollutant = test::TestPollutant("PM2.5", {{0, 364}}, GetParam().ObservationType);
        TbMetric* moving = pollutant->GetMetrics().NewMetric();
        moving->SetName("D8HourMax");
        moving->Rec.HourlyMetricGeneration = hmgMovingWindow;
        moving->Rec.WindowSize = 8, moving->Rec.WindowStatistic = stMean, moving->Rec.DailyStatistic = stMax;
        if (GetParam().FormulaMetric) {
            TbMetric* formula = pollutant->GetMetrics().NewMetric();
            formula->SetName("DRange");
            formula->Rec.HourlyMetricGeneration = hmgCustom;
            formula->Rec.MetricFunction = "Max - Min";
        }
        return pollutant;
    }
    // A model grid on every cell; Year varies the values.
    std::unique_ptr<TModelDirectGrid> Model(int32_t year) const {
        auto model = TAirQualityGrid::CreateWithPollutant<TModelDirectGrid>(Definition.get(), Pollutant.get());
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r) {
                model->SetAirQualityCell(c, r, std::make_unique<TModelDirectGridCell>());
                auto& cell = static_cast<TModelDirectGridCell&>(*model->GetAirQualityCell(c, r));
                auto value = [&](int32_t i) { return static_cast<float>(20 + (3 * c + 5 * r + i + year) % 17); };
                TMetricCollection& metrics = *cell.GetMetricCollection();
                switch (GetParam().Model) {
                    case TModelHolds::RawValues: {
                        TSingleArray raw(Count());
                        for (size_t i = 0; i < raw.size(); ++i) raw[i] = value(static_cast<int32_t>(i));
                        cell.SetRawValues(raw);
                        break;
                    }
                    case TModelHolds::DailyValues:
                        for (TMetric& metric : metrics) {
                            TSingleArray days(static_cast<size_t>(Days()));
                            for (int32_t d = 0; d < Days(); ++d) days[d] = value(d);
                            metric.SetValues(std::move(days));
                        }
                        break;
                    case TModelHolds::Statistics:
                        for (TMetric& metric : metrics)
                            for (TStatistic code : {stMean, stMedian, stMax, stMin, stSum})
                                metric.SetStatistic(code, value(code));
                        break;
                }
            }
        return model;
    }
    // Six monitors with observations that vary by day and hour.
    std::unique_ptr<TMonitorModelRelativeGrid> NewGrid() const {
        auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorModelRelativeGrid>(Definition.get(), Pollutant.get());
        grid->CellBlock = CellBlock;
        grid->ModelSettings.ScalingMethod = GetParam().Scaling;
        grid->Settings.InterpolationMethod = imVoronoi;
        const size_t count = Count();
        for (int32_t m = 0; m < 6; ++m) {
            auto monitor = grid->Monitors().NewMonitor("M" + std::to_string(m), "", 36.1f + 3.3f * m,
                                                       -79.3f + 4.1f * static_cast<float>((m * 5) % 6));
            TSingleArray observations(count);
            for (size_t i = 0; i < count; ++i)
                observations[i] = static_cast<float>(10 + 2 * m + (i * 7 + static_cast<size_t>(m) * 13) % 31);
            observations[static_cast<size_t>(m) * 7] = MissingValue;
            monitor->SetObservations(observations);
            grid->Monitors().AddMonitor(std::move(monitor));
        }
        // And one of metric values alone: daily values of one metric,
        // statistics of the others.
        auto metrics = grid->Monitors().NewMonitor("Metrics", "", 45.3f, -70.2f);
        TSingleArray days(static_cast<size_t>(Days()));
        for (size_t d = 0; d < days.size(); ++d) days[d] = static_cast<float>(15 + d % 11);
        metrics->Metrics().At(0).SetValues(days);
        for (int32_t i = 1; i < metrics->Metrics().Count(); ++i)
            for (TStatistic code : {stMean, stMedian, stMax, stMin, stSum})
                metrics->Metrics().At(i).SetStatistic(code, static_cast<float>(30 + i + code));
        grid->Monitors().AddMonitor(std::move(metrics));
        return grid;
    }

    std::unique_ptr<TbPollutant> Pollutant = NewPollutant();
    std::unique_ptr<TbGridDefinition> Definition = RegularDefinition("R", Columns, Rows, 35.0f, -80.0f, 1, 1);
};

// Every monitor is scaled again for each cell it reaches, on every thread:
// the grid is the same, bit for bit, on one thread and on several.
TEST_P(ScalingOnThreads, GivesTheGridOfOneThread) {
    std::unique_ptr<TModelDirectGrid> base = Model(0), future = Model(7);
    std::string first;
    for (unsigned threads : {1u, 2u, 8u}) {
        auto grid = NewGrid();
        grid->BaseYearGrid = std::move(base);
        if (GetParam().Scaling != smSpatial) grid->FutureYearGrid = std::move(future);
        grid->Generate(nullptr, threads);
        EXPECT_EQ(grid->CellCount(), Columns * Rows);
        const std::string bits = test::GridBits(*grid);
        if (threads == 1)
            first = bits;
        else
            EXPECT_TRUE(bits == first) << threads << " threads";
        base = std::move(grid->BaseYearGrid);
        future = std::move(grid->FutureYearGrid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CellVaryingScaling, ScalingOnThreads,
    ::testing::Values(ThreadCase{"SpatialHourlyRawValues", smSpatial, otHourly, TModelHolds::RawValues},
                      ThreadCase{"SpatialDailyRawValues", smSpatial, otDaily, TModelHolds::RawValues},
                      ThreadCase{"SpatialDailyValues", smSpatial, otHourly, TModelHolds::DailyValues},
                      ThreadCase{"BothStatistics", smBoth, otDaily, TModelHolds::Statistics},
                      ThreadCase{"ModelAdjustmentHourlyRawValues", smModelAdjustment, otHourly, TModelHolds::RawValues},
                      ThreadCase{"SpatialFormulaMetric", smSpatial, otHourly, TModelHolds::RawValues, true}),
    [](const auto& testInfo) { return testInfo.param.Name; });

TEST_F(ModelRelativeTest, SavedGridKeepsItsModelSettingsAndTheFilteredVariantItsFiltering) {
    TUSMonitorModelRelativeGrid grid(Definition.get(), Pollutant.get());
    grid.ModelSettings = {smSpatial, "base.csv", "base", "", ""};
    grid.FilteringInfo.FilteringApplied = true;
    grid.FilteringInfo.MaximumPOC = 4;
    auto monitor = grid.Monitors().NewMonitor("A", "", 35.2f, -79.8f);
    monitor->Metrics().At(0).SetValues(TSingleArray(365, 40));
    grid.Monitors().AddMonitor(std::move(monitor));
    grid.BaseYearGrid = Model(10, 20);
    grid.Generate(nullptr, 1);
    grid.SaveToFile(Temp.File("mmr.aqg"));

    auto loaded = TGrid::LoadWholeGridFromFile(Temp.File("mmr.aqg"), {});
    ASSERT_EQ(typeid(*loaded), typeid(TMonitorModelRelativeGrid));
    auto& back = static_cast<TMonitorModelRelativeGrid&>(*loaded);
    EXPECT_EQ(back.ModelSettings.ScalingMethod, smSpatial);
    EXPECT_EQ(back.ModelSettings.BaseYearFileName, "base.csv");
    EXPECT_EQ(back.ModelSettings.BaseYearTableName, "base");
    EXPECT_FLOAT_EQ(First(back, 2), 80);
    EXPECT_EQ(back.GetMonitorCell(2, 1)->ContributingMonitors, TStringArray{"A"});
    const TKestroLog& log = back.GetLog();
    EXPECT_EQ(log.ChildName(0), "Monitor Filtering");
    EXPECT_EQ(log.GetValue("Scaling Type"), "Spatial");
    EXPECT_EQ(log.GetValue("Base Year Model File"), "base.csv");
    EXPECT_EQ(log.GetValue("Future Year Model File"), "");

    TStructuredStorage storage(Temp.File("mmr.aqg"), TStorageMode::Read);
    TMonitorFilteringInfo stored;
    ReadMonitorFilteringInfo(*storage.OpenStream("TUSMonitorModelRelativeGrid"), stored);
    EXPECT_EQ(stored.MaximumPOC, 4);
}

}  // namespace
}  // namespace kestro
