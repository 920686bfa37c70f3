// Monitor-direct grids: the seasons and binned values a monitor contributes,
// the closest monitor, Voronoi neighbourhood averaging and fixed radius with
// their weights and lines, the AQG file in every version it reads, damaged
// files, the filtered variant, and the same grid on any number of threads.
#include "core/MonitorDirectGrid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "MonitorTestSupport.h"
#include "core/interpolation/GreatCircle.h"
#include "objects/base/StringUtilities.h"
#include "objects/storage/StructuredStorage.h"
#include "support/TestSupport.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::M;

using test::MessageOf;
using test::MonitorPollutant;
using test::RegularDefinition;

// The fixture keeps every grid definition it makes in Definitions. The grids get raw pointers to
// these definitions, so each definition lives as long as the test does. Tests that need another
// pollutant reassign Pollutant before calling NewGrid.
class MonitorDirectGridTest : public ::testing::Test {
protected:
    // Saved AQG files go into the fixture's temporary folder, named "monitordirect".
    std::string Path(const std::string& name) const { return Temp.File(name); }
    test::TempFolder Temp{"monitordirect"};

    // A grid of 4 x 3 cells of half a degree from 35 N, 80 W: the centroid of
    // cell (c, r) is (34.75 + 0.5 r, -80.25 + 0.5 c).
    std::unique_ptr<TMonitorDirectGrid> NewGrid(int32_t columns = 4, int32_t rows = 3) {
        // Definitions holds unique_ptrs, so a later push_back moves the pointers but not the
        // definitions. The pointer taken from back() for an earlier grid stays pointing at the
        // same object.
        Definitions.push_back(RegularDefinition("R", columns, rows, 35.0f, -80.0f, 2, 2));
        // The grid is built with whatever Pollutant holds at this moment, so its seasons come from
        // the pollutant set before the call.
        auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(Definitions.back().get(), Pollutant.get());
        return grid;
    }
    // A monitor whose daily D24HourMean values are all Value (365 of them).
    static TMonitor& AddMonitor(TMonitorDirectGrid& grid, const std::string& name, float latitude, float longitude,
                                float value) {
        // Forwards to the array overload with 365 copies of value, one per day.
        return AddMonitor(grid, name, latitude, longitude, TSingleArray(365, value));
    }
    static TMonitor& AddMonitor(TMonitorDirectGrid& grid, const std::string& name, float latitude, float longitude,
                                const TSingleArray& values) {
        TMonitorCollection& monitors = grid.Monitors();
        // Only metric 0 (D24HourMean) gets values, so every grid in these tests is computed from
        // that one metric.
        std::unique_ptr<TMonitor> monitor = monitors.NewMonitor(name, "", latitude, longitude);
        monitor->Metrics().At(0).SetValues(values);
        // The reference is taken before the move, because monitor is empty afterwards; it refers
        // to the object handed to the collection.
        TMonitor& added = *monitor;
        monitors.AddMonitor(std::move(monitor));
        return added;
    }
    static const TSingleArray& Values(const TMonitorDirectGrid& grid, int32_t column, int32_t row) {
        // Dereferences the cell without a check, so callers ask only for positions the grid has
        // generated.
        return grid.GetAirQualityCell(column, row)->GetMetricCollection()->At(0).GetValues();
    }
    // Every cell as "(c,r) first value | lines".
    static std::string Describe(const TMonitorDirectGrid& grid) {
        std::string text;
        grid.ForEachCell([&](TGridCell& c) {
            // A reference dynamic_cast throws std::bad_cast if any cell is not a monitor-direct
            // cell, which ends the test.
            auto& cell = dynamic_cast<TMonitorDirectGridCell&>(c);
            const TMetric& metric = cell.GetMetricCollection()->At(0);
            text += "(" + std::to_string(cell.Column) + "," + std::to_string(cell.Row) + ") " +
                    (metric.ValueCount() ? FloatToStr(metric.GetValues()[0]) : "-");
            for (std::string_view line : cell.ContributingMonitors) text.append(" | ").append(line);
            text += "\n";
        });
        return text;
    }

    // This defaults to the test pollutant with no seasons, which gives one season covering the
    // whole year.
    std::unique_ptr<TbPollutant> Pollutant = MonitorPollutant();
    std::vector<std::unique_ptr<TbGridDefinition>> Definitions;
};

// ---------------------------------------------------------------------------
// Seasons and binned values

TEST_F(MonitorDirectGridTest, DaySeasonsFillTheYearWithGapsBetweenThePollutantSeasons) {
    // The seasons are inclusive day ranges. In expected, each entry gives the first day, the last
    // day, two fields and the day count. Gaps carry -1, -1 in the two fields, where seasons carry
    // 0, 24.
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> seasons;
        TSeasonDefArray expected;
    };
    // Take "summer only", {90, 180}: days 0 to 89 become a 90-day gap, the season itself has 180 -
    // 90 + 1 = 91 days, and days 181 to 364 form a 184-day gap. The counts sum to 365.
    const Case cases[] = {
        {"no seasons", {}, {{0, 364, 0, 24, 365}}},
        {"whole year", {{0, 364}}, {{0, 364, 0, 24, 365}}},
        {"summer only", {{90, 180}}, {{0, 89, -1, -1, 90}, {90, 180, 0, 24, 91}, {181, 364, -1, -1, 184}}},
        {"two halves", {{0, 199}, {200, 364}}, {{0, 199, 0, 24, 200}, {200, 364, 0, 24, 165}}},
        {"gap between",
         {{10, 19}, {30, 364}},
         {{0, 9, -1, -1, 10}, {10, 19, 0, 24, 10}, {20, 29, -1, -1, 10}, {30, 364, 0, 24, 335}}},
    };
    for (const Case& c : cases) {
        // Pollutant is replaced before NewGrid because the grid reads the pollutant's seasons when
        // it is created.
        Pollutant = MonitorPollutant("PM2.5", c.seasons);
        EXPECT_EQ(NewGrid()->DaySeasons(), c.expected) << c.name;
    }
}

TEST_F(MonitorDirectGridTest, BinnedMetricsRankTheDaysOfEachSeasonAndLeaveGapsMissing) {
    // Days 90 to 180 only: the season's values ascending, every other day missing.
    Pollutant = MonitorPollutant("PM2.5", {{90, 180}});
    auto grid = NewGrid();
    TSingleArray descending(365);
    // Day d holds 1000 - d, so the season's days 90 to 180 hold 910 down to 820.
    for (int32_t d = 0; d < 365; ++d) descending[d] = static_cast<float>(1000 - d);
    TMonitor& monitor = AddMonitor(*grid, "A", 35, -80, descending);
    // Metric 1 carries only a statistic, with no daily values, so binning has nothing to rank in
    // it.
    monitor.Metrics().At(1).SetStatistic(stMean, 7);  // no values: copied as it is
    // The binner is built from the grid's own day seasons, gaps included.
    TBinner binner(grid->DaySeasons());
    TMetricCollection binned = grid->BinnedMetrics(monitor, binner);
    TSingleArray expected(365, M);
    // The 91 season values ranked ascending run from 820 (day 180's) to 910 (day 90's), placed on
    // days 90 to 180 as 820 + k.
    for (int32_t k = 0; k <= 90; ++k) expected[90 + k] = static_cast<float>(820 + k);
    EXPECT_EQ(binned.At(0).GetValues(), expected);
    EXPECT_EQ(binned.At(1).ValueCount(), 0);
    EXPECT_EQ(binned.At(1).GetStatistic(stMean), 7.0f);

    // Ozone's 153 daily values belong to days 120 to 272; another length stays where it is.
    Pollutant = MonitorPollutant("Ozone", {{120, 272}});
    auto ozone = NewGrid();
    TSingleArray season(153);
    // Value d is 153 - d. A 153-value series matches the season's length, so it is read as days
    // 120 to 272 and not as days 0 to 152.
    for (int32_t d = 0; d < 153; ++d) season[d] = static_cast<float>(153 - d);
    TBinner ozoneBinner(ozone->DaySeasons());
    TSingleArray placed(365, M);
    // Ranked ascending, the values 1 to 153 fill days 120 to 272.
    for (int32_t k = 0; k < 153; ++k) placed[120 + k] = static_cast<float>(k + 1);
    EXPECT_EQ(ozone->BinnedMetrics(AddMonitor(*ozone, "O", 35, -80, season), ozoneBinner).At(0).GetValues(), placed);
    // 152 values start on day 0: the season holds days 120 to 151 of them (33 down to 2).
    TSingleArray shorter(season.begin(), season.end() - 1);
    const TSingleArray asGiven =
        ozone->BinnedMetrics(AddMonitor(*ozone, "P", 35, -80, shorter), ozoneBinner).At(0).GetValues();
    // Only the ends are checked. Day 120 takes the season's smallest value, 2 (from day 151, 153 -
    // 151). Day 272 takes the largest, 33 (from day 120). Days 119 and 273, outside the season,
    // stay missing.
    ASSERT_EQ(asGiven.size(), 365u);
    EXPECT_EQ(asGiven[119], M);
    EXPECT_EQ(asGiven[120], 2.0f);
    EXPECT_EQ(asGiven[272], 33.0f);
    EXPECT_EQ(asGiven[273], M);
}

// ---------------------------------------------------------------------------
// Closest monitor

TEST_F(MonitorDirectGridTest, ClosestMonitorGivesEachCellItsNearestMonitorAndAMonitorItsOwnCell) {
    // Rows and columns count from 1, so the 4 x 3 grid has cells (1..4, 1..3).
    auto grid = NewGrid();
    // A sits on the centroid of (2, 2); B close beside it; C far east, D at A's place.
    AddMonitor(*grid, "A", 35.75f, -79.25f, 10);
    AddMonitor(*grid, "B", 35.80f, -79.20f, 20);
    // C lies on the centroid of (4, 1): (34.75 + 0.5, -80.25 + 2).
    AddMonitor(*grid, "C", 35.25f, -78.25f, 30);
    AddMonitor(*grid, "D", 35.75f, -79.25f, 40);
    // Generates with no mask on one thread.
    grid->Generate(nullptr, 1);
    // D shares A's exact coordinates. The monitor added first is kept, and the other is dropped
    // with this warning.
    EXPECT_EQ(grid->Warnings(),
              TStringArray{"Warning: Monitor D is at the place of monitor A and is not used; monitor A is."});
    // With no distance limit every one of the 4 x 3 positions gets a cell.
    EXPECT_EQ(grid->CellCount(), 12);
    EXPECT_EQ(grid->GetMonitorCell(2, 2)->ContributingMonitors, TStringArray{"A"});
    EXPECT_EQ(Values(*grid, 2, 2), TSingleArray(365, 10));
    EXPECT_EQ(grid->GetMonitorCell(4, 1)->ContributingMonitors, TStringArray{"C"});
    // Every cell takes the monitor nearest to its centroid.
    grid->ForEachCell([&](TGridCell& cell) {
        std::string nearest;
        // The brute-force check leaves out D, since it is unused. The strict < keeps the first
        // name on an exact tie.
        double best = 1e300;
        for (const char* name : {"A", "B", "C"}) {
            // Monitors are fetched by index in the order they were added: A is 0, B is 1, C is 2.
            const TMonitor* m = grid->Monitors().GetMonitor(name[0] - 'A');
            const double d = FixedRadiusDistance(cell.Centroid[0], cell.Centroid[1], m->Latitude(), m->Longitude());
            if (d < best) best = d, nearest = name;
        }
        EXPECT_EQ(dynamic_cast<TMonitorDirectGridCell&>(cell).ContributingMonitors, TStringArray{nearest})
            << cell.Column << "," << cell.Row;
    });

    // Beyond the maximum distance a cell has no monitor: only A's cell is within 1 km.
    auto limited = NewGrid();
    AddMonitor(*limited, "A", 35.75f, -79.25f, 10);
    AddMonitor(*limited, "C", 35.25f, -78.25f, 30);
    // With a 1 km limit only cells whose centroid lies within 1 km of a monitor keep one. A and C
    // sit exactly on the centroids of (2, 2) and (4, 1), so the grid holds just those two cells.
    limited->Settings.MaxDistance = 1;
    limited->Generate(nullptr, 1);
    EXPECT_EQ(Describe(*limited), "(2,2) 10 | A\n(4,1) 30 | C\n");
}

TEST_F(MonitorDirectGridTest, GenerateNeedsMonitorsAndBuildsOnlyTheCellsOfTheMask) {
    auto empty = NewGrid();
    // Generating without monitors throws, and MessageOf catches the exception to return its text.
    EXPECT_EQ(MessageOf([&] { empty->Generate(nullptr, 1); }),
              "Cannot load a MonitorDirect air quality grid when there are no Monitors.");

    auto mask = NewGrid();
    // The mask's cells mark positions only; they carry no values.
    mask->SetAirQualityCell(1, 2, std::make_unique<TAirQualityGridCell>());
    mask->SetAirQualityCell(3, 3, std::make_unique<TAirQualityGridCell>());
    // Closest monitor without a limit would fill all 12 positions. The mask cuts both methods down
    // to its two cells.
    for (TInterpolationMethod method : {imClosestMonitor, imVoronoi}) {
        auto grid = NewGrid();
        grid->Settings.InterpolationMethod = method;
        AddMonitor(*grid, "A", 35.6f, -79.6f, 5);
        grid->Generate(mask.get(), 1);
        EXPECT_EQ(grid->CellCount(), 2);
        EXPECT_NE(grid->GetCell(1, 2), nullptr);
        EXPECT_NE(grid->GetCell(3, 3), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Voronoi neighbourhood averaging

TEST_F(MonitorDirectGridTest, VoronoiWeightsLimitsAndLines) {
    // One cell, centroid (35.25, -79.75); monitors on its meridian, an eighth
    // of a degree (about 13.9 km) and three eighths away.
    const float lat = 35.25f, lon = -79.75f;
    // On the centroid's meridian, near is an eighth of a degree south and far three eighths north.
    // Far is therefore three times as far as near, which drives the expected weights.
    const float near = lat - 0.125f, far = lat + 0.375f;
    struct Monitor {
        const char* name;
        float latitude;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        double maxDistance;
        bool inverseDistanceSquared;
        float expected;                    // every day; M for missing
        std::vector<std::string> weights;  // of the lines, nearest first
    };
    // With inverse distance, "three times as far" weighs 1 and 1/3, normalised to 0.75 and 0.25,
    // giving 0.75 * 10 + 0.25 * 50 = 20. Squared, the weights are 1 and 1/9, normalised to 0.9 and
    // 0.1, giving 9 + 5 = 14. A limit of 20 km keeps A (about 13.9 km) and zeroes B (about 41.7
    // km). A limit of 5 km zeroes both, and the value goes missing.
    const Case cases[] = {
        {"midway", {{"A", near, 10}, {"B", lat + 0.125f, 20}}, -1, false, 15, {"0.500000", "0.500000"}},
        {"at a monitor", {{"A", lat, 10}, {"B", far, 20}}, -1, false, 10, {"1.000000"}},
        {"within a metre of a monitor",
         {{"A", lat + 0.000005f, 10}, {"B", far, 20}},
         -1,
         false,
         10,
         {"1.000000", "0.000000"}},
        {"three times as far", {{"A", near, 10}, {"B", far, 50}}, -1, false, 20, {"0.750000", "0.250000"}},
        {"three times as far, squared", {{"A", near, 10}, {"B", far, 50}}, -1, true, 14, {"0.900000", "0.100000"}},
        {"one beyond the limit", {{"A", near, 10}, {"B", far, 50}}, 20, false, 10, {"1.000000", "0.000000"}},
        {"all beyond the limit", {{"A", near, 10}, {"B", far, 50}}, 5, false, M, {"0.000000", "0.000000"}},
        {"a lone monitor", {{"A", far, 10}}, -1, false, 10, {"1.000000"}},
        {"a lone monitor beyond the limit", {{"A", far, 10}}, 5, false, M, {"0.000000"}},
    };
    for (const Case& c : cases) {
        // A 1 x 1 grid has the single cell (1, 1), with centroid (35.25, -79.75).
        auto grid = NewGrid(1, 1);
        grid->Settings.InterpolationMethod = imVoronoi;
        grid->Settings.MaxDistance = c.maxDistance;
        grid->Settings.InverseDistanceSquared = c.inverseDistanceSquared;
        for (const Monitor& m : c.monitors) AddMonitor(*grid, m.name, m.latitude, lon, m.value);
        grid->Generate(nullptr, 1);
        TMonitorDirectGridCell* cell = grid->GetMonitorCell(1, 1);
        ASSERT_NE(cell, nullptr) << c.name;
        const TSingleArray& values = Values(*grid, 1, 1);
        ASSERT_EQ(values.size(), 365u) << c.name;
        // Each monitor has the same value every day, so every one of the 365 days must equal the
        // case's value.
        for (float v : values) ASSERT_NEAR(v, c.expected, 1e-4) << c.name;
        // A monitor exactly on the centroid yields a single line. One within a metre still lists
        // both monitors, weighted 1 and 0.
        ASSERT_EQ(cell->ContributingMonitors.Count(), c.weights.size()) << c.name;
        for (size_t i = 0; i < c.weights.size(); ++i) {
            // Name, tab, weight share, tab, distance in km with three decimals.
            const std::string line(cell->ContributingMonitors[i]);
            // A line is matched to its monitor by its first letter, while c.weights gives the
            // expected order, nearest first.
            const Monitor& m = c.monitors[static_cast<size_t>(line[0] - 'A')];
            const std::string head = std::string(m.name) + "\t" + c.weights[i] + "\t";
            ASSERT_EQ(line.substr(0, head.size()), head) << c.name;
            const std::string km = line.substr(head.size());
            // The distance field has exactly three digits after the point. For example, "13.900"
            // has its '.' at index 2, and 6 - 2 = 4.
            EXPECT_EQ(km.size() - km.find('.'), 4u) << c.name << ": " << km;
            // Allows 1.5 m between the printed kilometres and the great-circle distance, to cover
            // the three-decimal rounding.
            EXPECT_NEAR(std::stod(km), GreatCircleDistance(lat, lon, m.latitude, lon) / 1000, 0.0015) << c.name;
        }
    }
}

TEST_F(MonitorDirectGridTest, VoronoiSchemesAreWeightedMeansOfTheNaturalNeighbours) {
    // Every scheme's line weights sum to 1 and give the cell's value.
    for (uint8_t scheme = nstInverseDistance; scheme <= nstMeanValueCoordinate; ++scheme) {
        auto grid = NewGrid();
        grid->Settings.InterpolationMethod = imVoronoiOriginal;
        grid->Settings.NeighborScalingType = scheme;
        const float values[] = {10, 20, 30, 40, 50};
        // Five irregularly placed monitors, so each centroid sees a different set of natural
        // neighbours.
        const float places[][2] = {{35.1f, -80.1f}, {36.6f, -80.2f}, {35.3f, -77.9f}, {36.4f, -78.1f}, {35.9f, -79.0f}};
        for (int i = 0; i < 5; ++i)
            AddMonitor(*grid, std::string(1, char('A' + i)), places[i][0], places[i][1], values[i]);
        grid->Generate(nullptr, 1);
        EXPECT_EQ(grid->CellCount(), 12) << int(scheme);
        grid->ForEachCell([&](TGridCell& c) {
            auto& cell = dynamic_cast<TMonitorDirectGridCell&>(c);
            double sum = 0, mean = 0;
            for (std::string_view view : cell.ContributingMonitors) {
                const std::string line(view);
                // The names are one letter, so the weight runs from index 2 up to the next tab.
                const double w = std::stod(line.substr(2, line.find('\t', 2) - 2));
                sum += w;
                mean += w * values[line[0] - 'A'];
            }
            // Each printed weight is rounded to six decimals, so the sum is only held to 1 within
            // 5e-6.
            EXPECT_NEAR(sum, 1, 5e-6) << int(scheme);
            // The cell's value is compared with the mean rebuilt from the rounded printed weights,
            // so a looser 1e-3 is allowed.
            EXPECT_NEAR(cell.GetMetricCollection()->At(0).GetValues()[0], mean, 1e-3) << int(scheme);
        });
    }
}

// ---------------------------------------------------------------------------
// Fixed radius

TEST_F(MonitorDirectGridTest, FixedRadiusTakesTheMonitorsWithinItByInverseDistance) {
    // A and B on the meridian of the one cell's centroid, about 13.9 and 41.7 km away.
    const float lat = 35.25f, lon = -79.75f;
    // Fixed-radius lines print FloatToStr of FixedRadiusDistance, not the three-decimal kilometres
    // of the Voronoi lines.
    const std::string dA = FloatToStr(FixedRadiusDistance(lat, lon, lat - 0.125f, lon));
    const std::string dB = FloatToStr(FixedRadiusDistance(lat, lon, lat + 0.375f, lon));
    struct Case {
        const char* name;
        double radius;
        bool includeClosest, squared, atCentroid;
        float expected;      // every day
        TStringArray lines;  // none: no cell
    };
    // "both" weighs A and B as 0.75 and 0.25, giving 20, and 0.9 and 0.1 squared, giving 14. A
    // radius of 5 km or no radius (-1) leaves no cell. IncludeClosestMonitor restores A alone with
    // weight 1. A monitor on the centroid takes all the weight, and C is listed last though
    // nearest, in the order the monitors were added.
    const Case cases[] = {
        {"A only", 20, false, false, false, 10, {"A\t1.000000\t" + dA}},
        {"both", 50, false, false, false, 20, {"A\t0.750000\t" + dA, "B\t0.250000\t" + dB}},
        {"both, squared", 50, false, true, false, 14, {"A\t0.900000\t" + dA, "B\t0.100000\t" + dB}},
        {"none within", 5, false, false, false, 0, {}},
        {"no radius", -1, false, false, false, 0, {}},
        {"none within but the closest", 5, true, false, false, 10, {"A\t1.000000\t" + dA}},
        {"a monitor at the centroid",
         50,
         false,
         false,
         true,
         30,
         {"A\t0.000000\t" + dA, "B\t0.000000\t" + dB, "C\t1.000000\t0"}},
    };
    for (const Case& c : cases) {
        auto grid = NewGrid(1, 1);
        grid->Settings.InterpolationMethod = imFixedRadius;
        grid->Settings.FixedRadius = c.radius;
        grid->Settings.IncludeClosestMonitor = c.includeClosest;
        // Here squaring is chosen through NeighborScalingType, whereas the Voronoi cases use the
        // InverseDistanceSquared flag.
        grid->Settings.NeighborScalingType = c.squared ? nstInverseDistanceSquared : nstInverseDistance;
        AddMonitor(*grid, "A", lat - 0.125f, lon, 10);
        AddMonitor(*grid, "B", lat + 0.375f, lon, 50);
        if (c.atCentroid) AddMonitor(*grid, "C", lat, lon, 30);
        grid->Generate(nullptr, 1);
        TMonitorDirectGridCell* cell = grid->GetMonitorCell(1, 1);
        // An empty list of lines means the cell must not exist at all.
        if (c.lines.empty()) {
            EXPECT_EQ(cell, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->ContributingMonitors, c.lines) << c.name;
        for (float v : Values(*grid, 1, 1)) ASSERT_NEAR(v, c.expected, 1e-4) << c.name;
    }
}

// Under the closest monitor's MaxDistance and the fixed radius the cell pass walks only the
// positions within the distance of a monitor, on a grid whose columns go round the earth and whose
// rows run past both poles: the grid holds what the pass over every position gives, cell for cell.
TEST_F(MonitorDirectGridTest, DistanceLimitedMethodsHoldWhatThePassOverEveryPositionGives) {
    // One-degree cells from 100 S, 200 W: 400 columns, 300 rows.
    Definitions.push_back(RegularDefinition("Round", 400, 300, -100.0f, -200.0f, 1, 1));
    // 400 one-degree columns from 200 W span 400 degrees of longitude, and 300 rows from 100 S run
    // past both poles.
    TbGridDefinition* round = Definitions.back().get();
    const struct {
        const char* Name;
        float Latitude, Longitude;
    } sites[] = {{"A", 35.3f, -78.6f}, {"B", -62.0f, 10.4f}, {"C", 81.5f, 170.2f}, {"D", 3.1f, 95.0f}};
    auto generate = [&](TInterpolationMethod method, double maxDistance, double radius) {
        auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(round, Pollutant.get());
        grid->Settings.InterpolationMethod = method;
        grid->Settings.MaxDistance = maxDistance;
        grid->Settings.FixedRadius = radius;
        float value = 10;
        // value is incremented before each use, so A to D carry 20, 30, 40 and 50.
        for (const auto& site : sites) AddMonitor(*grid, site.Name, site.Latitude, site.Longitude, value += 10);
        // Two threads, so the distance-limited cell pass also runs split across threads.
        grid->Generate(nullptr, 2);
        return grid;
    };
    auto distance = [&](const TGridCell& cell, const auto& site) {
        // Great-circle distance in kilometres, the same distance the closest-monitor limit is
        // checked against.
        return GreatCircleDistance(cell.Centroid[0], cell.Centroid[1], site.Latitude, site.Longitude) / 1000;
    };

    // The closest monitor within 900 km: the cells of the whole pass whose monitor lies that near.
    const auto limited = generate(imClosestMonitor, 900, -1), whole = generate(imClosestMonitor, -1, -1);
    auto text = [](const TMonitorDirectGrid& grid, const TGridCell& at) {
        // A missing cell reads "none"; a present one reads as its first value and its first line.
        TMonitorDirectGridCell* cell = grid.GetMonitorCell(at.Column, at.Row);
        if (!cell) return std::string("none");
        return FloatToStr(cell->GetMetricCollection()->At(0).GetValues()[0]) + " " +
               std::string(cell->ContributingMonitors[0]);
    };
    int32_t near = 0;
    whole->ForEachCell([&](TGridCell& cell) {
        // Unlimited, every position has a cell, so the whole grid's nearest monitor is known
        // everywhere.
        const std::string_view name = whole->GetMonitorCell(cell.Column, cell.Row)->ContributingMonitors[0];
        bool within = false;
        for (const auto& site : sites) within = within || (name == site.Name && distance(cell, site) <= 900);
        near += within;
        // The limited grid must match the whole grid exactly where that nearest monitor lies
        // within 900 km, and hold no cell elsewhere.
        EXPECT_EQ(text(*limited, cell), within ? text(*whole, cell) : "none") << cell.Column << ", " << cell.Row;
    });
    // These bounds make sure the comparison ran over many cells, not a nearly empty grid.
    EXPECT_GT(whole->CellCount(), 100 * 300);
    EXPECT_EQ(limited->CellCount(), near);
    EXPECT_GT(near, 100);

    // The fixed radius of 1,200 km: every position within it of a monitor, by the method's own distance.
    const auto radius = generate(imFixedRadius, -1, 1200);
    int64_t within = 0;
    // A plain TGrid over the same definition is used only to walk its valid positions and their
    // centroids.
    TGrid positions(round);
    positions.ForEachValidPosition([&](int32_t column, int32_t row) {
        const TGridPoint c = positions.GetCentroid(column, row);
        bool reached = false;
        for (const auto& site : sites)
            reached = reached || FixedRadiusDistance(c[0], c[1], site.Latitude, site.Longitude) <= 1200;
        within += reached;
        // A cell exists if and only if some monitor lies within 1,200 km of its centroid.
        EXPECT_EQ(radius->GetCell(column, row) != nullptr, reached) << column << ", " << row;
    });
    EXPECT_EQ(radius->CellCount(), within);
    EXPECT_GT(within, 100);
}

// ---------------------------------------------------------------------------
// Threads

// Each thread answers the cells of the blocks it takes on a mesh of its own,
// and a query's answer depends on the mesh and the cell alone: neither the
// threads nor the size of the blocks change the grid.
TEST_F(MonitorDirectGridTest, TheGridIsTheSameOnAnyNumberOfThreadsAndBlocks) {
    // Monitors on a lattice (cocircular and collinear sites) over more cells
    // than one block of the cell pass.
    for (TInterpolationMethod method : {imClosestMonitor, imVoronoi}) {
        std::string first;
        // The first pair puts all 2,400 cells in a single block on one thread, and that grid is
        // the baseline. The other pairs change threads and block sizes, down to one cell per
        // block.
        for (const auto& [threads, block] : {std::pair{1u, size_t{4096}},
                                             {1u, size_t{1}},
                                             {3u, size_t{7}},
                                             {8u, TMonitorDirectGrid::DefaultCellBlock},
                                             {8u, size_t{1024}}}) {
            // 60 x 40 half-degree cells cover 35 to 55 N and 80 to 50 W.
            auto grid = NewGrid(60, 40);
            grid->CellBlock = block;
            grid->Settings.InterpolationMethod = method;
            grid->Settings.NeighborScalingType = nstAreaReduction;
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 6; ++j) {
                    TSingleArray values(365);
                    // The values differ between monitors and days, so any change in which
                    // neighbours or weights a cell gets would show in the comparison.
                    for (int d = 0; d < 365; ++d) values[d] = static_cast<float>((i * 7 + j * 3 + d) % 50) + 0.1f * d;
                    // An 8 x 6 lattice 3.5 degrees apart in longitude and 2.5 in latitude. Its
                    // evenly spaced sites give the cocircular and collinear cases.
                    AddMonitor(*grid, "M" + std::to_string(i) + "_" + std::to_string(j), 35.1f + 2.5f * j,
                               -79.9f + 3.5f * i, values);
                }
            grid->Generate(nullptr, threads);
            // With no distance limit both methods fill all 60 x 40 = 2400 positions.
            EXPECT_EQ(grid->CellCount(), 2400);
            // Each configuration's grid is turned into text by test::GridBits and compared with
            // the first configuration's.
            const std::string text = test::GridBits(*grid);
            if (first.empty())
                first = text;
            else
                EXPECT_TRUE(text == first) << threads << " threads, blocks of " << block << ", method " << int(method);
        }
    }
}

// ---------------------------------------------------------------------------
// The AQG file

TEST_F(MonitorDirectGridTest, SavedGridLoadsBackWithItsSettingsCellsAndLines) {
    auto grid = NewGrid();
    TMonitorDirectInfo& s = grid->Settings;
    s.InterpolationMethod = imVoronoi;
    s.MonitorFileName = "monitors.csv";
    s.MonitorTableName = "monitors";
    s.MaxDistance = 250;
    s.MaxRelativeDistance = 3;
    s.NeighborScalingType = nstAreaReduction;
    AddMonitor(*grid, "A", 35.1f, -80.1f, 10);
    AddMonitor(*grid, "B", 36.6f, -78.2f, 20);
    AddMonitor(*grid, "C", 35.3f, -77.9f, 30);
    TMonitorRollbackInfo rollback;
    rollback.GridDefinitionID = 4;
    // One simple rollback on D24HourMean over the region (1,1), (2,1), with percentage 0.25, as
    // the log checks below show.
    rollback.SimpleRollbackOptions.push_back({"D24HourMean", {{{1, 1}, {2, 1}}, 0, 0, 0, 0}, 0.25});
    grid->Monitors().SetRollbackInfo(rollback);
    grid->Generate(nullptr, 1);
    grid->SaveToFile(Path("vna.aqg"));

    // The grid is loaded back through the generic TGrid loader, and the cast checks that it comes
    // back as a monitor-direct grid.
    auto loaded = TGrid::LoadWholeGridFromFile(Path("vna.aqg"), {});
    auto* back = dynamic_cast<TMonitorDirectGrid*>(loaded.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Settings.InterpolationMethod, imVoronoi);
    EXPECT_EQ(back->Settings.MonitorFileName, "monitors.csv");
    EXPECT_EQ(back->Settings.MonitorTableName, "monitors");
    EXPECT_EQ(back->Settings.MaxDistance, 250);
    EXPECT_EQ(back->Settings.MaxRelativeDistance, 3);
    EXPECT_EQ(back->Settings.NeighborScalingType, nstAreaReduction);
    EXPECT_EQ(back->Settings.RollbackInfo, rollback);
    // Cells, values and contributing lines must all survive the round trip.
    EXPECT_EQ(Describe(*back), Describe(*grid));
    EXPECT_EQ(back->GetMonitorCell(3, 2)->GetMetricCollection()->At(0).GetValues(), Values(*grid, 3, 2));

    const TKestroLog& log = back->GetLog();
    EXPECT_EQ(log.GetValue("Monitor Filename"), "monitors.csv");
    EXPECT_EQ(log.GetValue("Library Monitors"), "False");
    EXPECT_EQ(log.GetValue("Interpolation Method"), "Voronoi Neighborhood Averaging");
    ASSERT_NE(log.FindChild("Advanced"), nullptr);
    // Non-default advanced settings go into an "Advanced" child, in this order: scaling type,
    // relative distance, then distance.
    EXPECT_EQ(log.FindChild("Advanced")->Lines(),
              (std::vector<std::string>{"Neighbor Scaling Type=Area Reduction", "Max Relative Distance=3",
                                        "Max Distance=250"}));
    // Each rollback region gets its own child under "Monitor Rollback", named by its cells.
    const TKestroLog* region = log.FindChild("Monitor Rollback")->FindChild("Region: (1,1), (2,1)");
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Lines(), (std::vector<std::string>{"Percentage=0.25", "Rollback Method=Percentage"}));
}

TEST_F(MonitorDirectGridTest, LogNamesTheSourceAndTheMethod) {
    auto library = NewGrid();
    library->Settings.LibraryMonitors = true;
    library->Settings.MonitorYear = 2020;
    library->Settings.MonitorDataSetName = "Sites";
    library->Settings.InterpolationMethod = imFixedRadius;
    library->Settings.FixedRadius = 25.5;
    // UpdateLog builds the log from the settings without generating the grid.
    library->UpdateLog();
    ASSERT_GE(library->GetLog().Lines().size(), 6u);
    // For library monitors the log gives the year and dataset in place of a file name. The fixed
    // radius is written with " km".
    EXPECT_EQ(std::vector<std::string>(library->GetLog().Lines().begin(), library->GetLog().Lines().begin() + 6),
              (std::vector<std::string>{"Monitor Year=2020", "Monitor Dataset Name=Sites", "Library Monitors=True",
                                        "Include Closest Monitor=False", "Fixed Radius Distance=25.5 km",
                                        "Interpolation Method=Fixed Radius"}));
    // With only the default scaling set, "Advanced" holds just that line.
    EXPECT_EQ(library->GetLog().FindChild("Advanced")->Lines(),
              std::vector<std::string>{"Neighbor Scaling Type=Inverse Distance"});

    auto closest = NewGrid();
    closest->Settings.MonitorFileName = "m.txt";
    closest->UpdateLog();
    ASSERT_GE(closest->GetLog().Lines().size(), 3u);
    EXPECT_EQ(std::vector<std::string>(closest->GetLog().Lines().begin(), closest->GetLog().Lines().begin() + 3),
              (std::vector<std::string>{"Monitor Filename=m.txt", "Library Monitors=False",
                                        "Interpolation Method=Closest Monitor"}));
    // With closest monitor and default settings there is no "Advanced" child, and with no rollback
    // no "Monitor Rollback" child.
    EXPECT_EQ(closest->GetLog().FindChild("Advanced"), nullptr);
    EXPECT_EQ(closest->GetLog().FindChild("Monitor Rollback"), nullptr);
}

// The file with its "TMonitorDirectGrid" stream's settings replaced by
// Header (the cells' lines that follow stay).
void ReplaceSettings(const std::string& from, const std::string& to, size_t oldHeaderBytes, const std::string& header) {
    // Copies the five named streams into a new file. In the TMonitorDirectGrid stream, the first
    // oldHeaderBytes bytes are swapped for header.
    TStructuredStorage in(from, TStorageMode::Read);
    TStructuredStorage out(to, TStorageMode::Create);
    for (const char* name : {"Log", "MetaData", "TMonitorDirectGrid", "TAirQualityGrid", "TGrid"}) {
        auto source = in.OpenStream(name);
        std::string bytes(static_cast<size_t>(source->Size()), '\0');
        source->ReadBuffer(bytes.data(), bytes.size());
        // The bytes after the old header, the cells' lines, are kept unchanged, so only the
        // settings differ from the saved grid.
        if (std::string(name) == "TMonitorDirectGrid") bytes = header + bytes.substr(oldHeaderBytes);
        out.CreateStream(name)->WriteBuffer(bytes.data(), bytes.size());
    }
    // Close finishes the new file before it is loaded.
    out.Close();
}

TEST_F(MonitorDirectGridTest, OlderFilesReadByTheirVersion) {
    auto grid = NewGrid(2, 1);
    grid->Settings.InterpolationMethod = imVoronoiOriginal;  // written as version 40004 with every field
    AddMonitor(*grid, "A", 35.25f, -79.9f, 10);
    AddMonitor(*grid, "B", 35.25f, -79.1f, 30);
    grid->Generate(nullptr, 1);
    grid->SaveToFile(Path("now.aqg"));
    // The saved settings take 65 bytes. These are the 13-character tag with a 4-byte length, two
    // bytes, two empty strings of 4 length bytes each, and MaxDistance. Then come FixedRadius,
    // IncludeClosestMonitor, MaxRelativeDistance and the scheme byte, and finally the 12 bytes of
    // empty rollback info, the three int32 the damaged-file header writes.
    const size_t currentHeader = 4 + 13 + 1 + 1 + 4 + 4 + 8 + (8 + 1 + 8 + 1) + 12;

    struct Case {
        const char* name;
        const char* tag;  // nullptr: no tag
        uint8_t method;
        std::vector<double> doubles;  // after MaxDistance
        std::vector<uint8_t> bytes;   // after them
        double maxRelative, fixedRadius;
        uint8_t scheme;
        bool squared;
    };
    // The untagged and 20402 headers end with a byte that sets InverseDistanceSquared and the
    // scheme. 20403 stores neither the relative distance nor the scheme. 20405 stores both but no
    // fixed radius. Each field a version lacks loads as -1 or the default scheme.
    const Case cases[] = {
        {"untagged, legacy squared byte", nullptr, 1, {2.5}, {1}, 2.5, -1, nstInverseDistanceSquared, true},
        {"20402, legacy byte clear", "X@X@02.04.02", 1, {2.5}, {0}, 2.5, -1, nstInverseDistance, false},
        {"20403, closest monitor", "X@X@000020403", 0, {}, {}, -1, -1, nstInverseDistance, false},
        {"20405, no fixed radius", "X@X@000020405", 2, {4}, {3}, 4, -1, nstVoronoiEdgeLength, false},
        {"40004", "X@X@000040004", 3, {12, 4}, {1, 2}, 4, 12, nstAreaReduction, false},
    };
    for (const Case& c : cases) {
        TMemoryStream header;
        if (c.tag) header.WriteString(c.tag);
        header.WriteByte(c.method);
        header.WriteByte(0);
        header.WriteString("old.csv");
        header.WriteString("");
        header.WriteDouble(100);
        // 40004 stores FixedRadius, IncludeClosestMonitor, MaxRelativeDistance, scheme.
        if (c.doubles.size() == 2) {
            header.WriteDouble(c.doubles[0]);
            header.WriteByte(c.bytes[0]);
            header.WriteDouble(c.doubles[1]);
            header.WriteByte(c.bytes[1]);
        } else {
            for (double d : c.doubles) header.WriteDouble(d);
            for (uint8_t b : c.bytes) header.WriteByte(b);
        }
        // The empty rollback info ends every version's header.
        WriteMonitorRollbackInfo({}, header);
        ReplaceSettings(Path("now.aqg"), Path("old.aqg"), currentHeader, header.Bytes());
        auto loaded = TGrid::LoadWholeGridFromFile(Path("old.aqg"), {});
        auto* back = dynamic_cast<TMonitorDirectGrid*>(loaded.get());
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(back->Settings.InterpolationMethod, c.method) << c.name;
        EXPECT_EQ(back->Settings.MonitorFileName, "old.csv") << c.name;
        EXPECT_EQ(back->Settings.MaxDistance, 100) << c.name;
        EXPECT_EQ(back->Settings.MaxRelativeDistance, c.maxRelative) << c.name;
        EXPECT_EQ(back->Settings.FixedRadius, c.fixedRadius) << c.name;
        EXPECT_EQ(back->Settings.NeighborScalingType, c.scheme) << c.name;
        EXPECT_EQ(back->Settings.InverseDistanceSquared, c.squared) << c.name;
        // The cells' lines are kept past the new header, so each version must load the same cells
        // as the saved grid.
        EXPECT_EQ(Describe(*back), Describe(*grid)) << c.name;
    }
}

TEST_F(MonitorDirectGridTest, DamagedSettingsOrLinesAreADamagedGridFile) {
    auto grid = NewGrid(1, 1);
    grid->Settings.InterpolationMethod = imVoronoi;
    AddMonitor(*grid, "A", 35.25f, -79.9f, 10);
    grid->Generate(nullptr, 1);
    grid->SaveToFile(Path("good.aqg"));
    const size_t currentHeader = 4 + 13 + 1 + 1 + 4 + 4 + 8 + (8 + 1 + 8 + 1) + 12;
    // Builds a 40004-layout header that differs only in its tag, scheme byte and rollback count.
    // It is the same 65 bytes as the saved header when the tag is 13 characters long.
    auto header = [](const std::string& tag, uint8_t scheme, int32_t rollbackCount) {
        TMemoryStream s;
        s.WriteString(tag);
        s.WriteByte(imVoronoi);
        s.WriteByte(0);
        s.WriteString("");
        s.WriteString("");
        s.WriteDouble(-1);
        s.WriteDouble(-1);
        s.WriteByte(0);
        s.WriteDouble(-1);
        s.WriteByte(scheme);
        s.WriteInt32(0);
        s.WriteInt32(rollbackCount);
        s.WriteInt32(0);
        return s.Bytes();
    };
    struct Case {
        const char* name;
        std::string header;
        size_t cut;  // bytes of the stream's original content dropped after the header
        std::string expected;
    };
    // Every case must be reported as a damaged file naming bad.aqg, plus a detail. The detail
    // gives the read version, the unknown scheme, or the count that runs past the stream.
    const Case cases[] = {
        {"version newer than the program", header("X@X@000050000", 2, 0), 0, "has version 50000"},
        {"tag that is no version", header("X@X@0000abcde", 2, 0), 0, "has version 99999"},
        {"unknown weighting scheme", header("X@X@000040004", 9, 0), 0, "names weighting scheme 9"},
        {"rollback count beyond the stream", header("X@X@000040004", 2, 100000), 0, "simple rollback count"},
        {"line count beyond the stream", header("X@X@000040004", 2, 0), 4, "string count"},
    };
    for (const Case& c : cases) {
        // Cutting four bytes of the first line's length makes the count read
        // whatever follows as a count.
        ReplaceSettings(Path("good.aqg"), Path("bad.aqg"), currentHeader + c.cut, c.header);
        const std::string message = MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("bad.aqg"), {}); });
        EXPECT_NE(message.find("Damaged grid file " + Path("bad.aqg")), std::string::npos) << c.name << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
    // A line longer than any this program writes (its monitor's name beyond what an input takes) is
    // damage: a cell's text is bounded, however long the stream.
    auto named = NewGrid(1, 1);
    named->Settings.InterpolationMethod = imVoronoi;
    // The monitor's name alone already reaches MaxContributingLineLength, so its line, with a tab,
    // the weight, a tab and the distance, exceeds it.
    AddMonitor(*named, std::string(MaxContributingLineLength, 'n'), 35.25f, -79.9f, 10);
    named->Generate(nullptr, 1);
    // Saving writes the long line without complaint; only loading reports it.
    named->SaveToFile(Path("long.aqg"));
    // The line is the name, then a tab, the weight, a tab and the distance.
    const std::string longMessage = MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("long.aqg"), {}); });
    EXPECT_NE(longMessage.find("the cell at column 1, row 1 holds a monitor line of "), std::string::npos)
        << longMessage;
    EXPECT_NE(
        longMessage.find(" bytes, more than the " + std::to_string(MaxContributingLineLength) + " a line may hold."),
        std::string::npos)
        << longMessage;
}

TEST_F(MonitorDirectGridTest, FilteredGridKeepsItsFilteringAndReadsBackAsAMonitorDirectGrid) {
    for (bool applied : {true, false}) {
        // A fresh 2 x 2 definition per case, kept in Definitions so the grid's pointer stays
        // valid.
        Definitions.push_back(RegularDefinition("R", 2, 2, 35.0f, -80.0f, 2, 2));
        TUSMonitorDirectGrid grid(Definitions.back().get(), Pollutant.get());
        grid.Settings.LibraryMonitors = true;
        grid.Settings.MonitorYear = 2020;
        grid.FilteringInfo.FilteringApplied = applied;
        grid.FilteringInfo.MaximumPOC = 4;
        grid.FilteringInfo.ExcludeIDs = {"370630015"};
        AddMonitor(grid, "A", 35.3f, -79.8f, 12);
        // A's value, 12, appears in every cell, since closest monitor has no limit.
        grid.Generate(nullptr, 1);
        grid.SaveToFile(Path("us.aqg"));

        auto loaded = TGrid::LoadWholeGridFromFile(Path("us.aqg"), {});
        // The exact type is checked. The filtered grid loads as a plain TMonitorDirectGrid, not as
        // a TUSMonitorDirectGrid.
        ASSERT_EQ(typeid(*loaded), typeid(TMonitorDirectGrid));
        auto& back = static_cast<TMonitorDirectGrid&>(*loaded);
        EXPECT_EQ(Describe(back), Describe(grid));
        EXPECT_EQ(back.Settings.MonitorYear, 2020);
        // The log has a "Monitor Filtering" child only when filtering was applied, and it is then
        // the first child.
        EXPECT_EQ(back.GetLog().FindChild("Monitor Filtering") != nullptr, applied);
        if (applied) {
            EXPECT_EQ(back.GetLog().ChildName(0), "Monitor Filtering");
        }

        TStructuredStorage storage(Path("us.aqg"), TStorageMode::Read);
        TMonitorFilteringInfo stored;
        // The filtering settings are still in the file, in their own TUSMonitorDirectGrid stream.
        ReadMonitorFilteringInfo(*storage.OpenStream("TUSMonitorDirectGrid"), stored);
        // The flag is set from the case before comparing, so the comparison covers the remaining
        // filtering fields.
        stored.FilteringApplied = applied;
        EXPECT_EQ(stored, grid.FilteringInfo);
    }
}

}  // namespace
}  // namespace kestro
