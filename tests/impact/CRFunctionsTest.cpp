// The health impact engine: preparation (draws, paths, variables), the
// metric values a function reads, cell evaluation with thresholds, missing
// observations, population groups and numeric faults, and the error-log line.
#include "impact/functions/CRFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "core/AirQualityGrid.h"
#include "core/GridTestSupport.h"
#include "expr/ParserErrors.h"
#include "impact/CRFunctionTestSupport.h"
#include "impact/functions/CRFunction.h"
#include "impact/results/MissingResult.h"
#include "objects/SetupLibraryFixture.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "support/TestSupport.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::M;

using test::MessageOf;

const std::string LogLinear = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";

std::unique_ptr<TCRFunction> Function(const std::string& form, const std::string& baseline = "", double beta = 0.01) {
    return test::TestFunction(form, baseline, beta);
}

// Two air quality grids of the test pollutant (seasons of days 0-89 and
// 90-364) with a cell at (1, 1), and the engine's inputs.
struct EngineParts {
    std::unique_ptr<TbPollutant> Pollutant = test::TestPollutant("PM2.5", {{0, 89}, {90, 364}});
    std::unique_ptr<TbGridDefinition> Definition = test::RegularDefinition("Grid", 4, 4);
    TAirQualityGrid BaselineGrid{Definition.get(), Pollutant.get()};
    TAirQualityGrid ControlGrid{Definition.get(), Pollutant.get()};

    TAirQualityGridCell& Cell(TAirQualityGrid& grid) {
        if (!grid.GetAirQualityCell(1, 1)) grid.SetAirQualityCell(1, 1, std::make_unique<TAirQualityGridCell>());
        return *grid.GetAirQualityCell(1, 1);
    }
    TMetric& Daily(TAirQualityGrid& grid) { return Cell(grid).GetMetricCollection()->At(0); }

    // Daily values of the baseline and the control cell.
    void Values(const TSingleArray& baseline, const TSingleArray& control) {
        Daily(BaselineGrid).SetValues(baseline);
        Daily(ControlGrid).SetValues(control);
    }

    // The engine prepared for Function with N points.
    std::unique_ptr<TCRFunctions> Engine(TCRFunction& function, int32_t points = 0, float threshold = 0) {
        auto engine = std::make_unique<TCRFunctions>(points);
        engine->SetPollutant(Pollutant.get());
        engine->SetThreshold(threshold);
        engine->PrepareFunction(function);
        return engine;
    }

    // The result of the prepared function with the population of every group
    // given, the incidence and prevalence rates and the setup variables.
    std::unique_ptr<TPopulationResult> Evaluate(TCRFunctions& engine, float population,
                                                std::vector<float> variables = {}, TNumericFault* fault = nullptr) {
        TCellInputs inputs;
        inputs.GroupPopulation.assign(engine.Groups().size(), population);
        inputs.Incidence.assign(engine.UsedIncidenceRates().size(), 0.0085f);
        inputs.Prevalence.assign(engine.UsedPrevalenceRates().size(), 0.1f);
        inputs.Variables = std::move(variables);
        inputs.Variables.resize(engine.VariableNames().size(), 0.0f);
        TNumericFault own;
        return engine.EvaluateCell(Cell(ControlGrid), Cell(BaselineGrid), inputs, fault ? *fault : own);
    }
};

class EngineTest : public ::testing::Test, public EngineParts {};

TEST_F(EngineTest, PreparationDrawsBetaAndChoosesThePaths) {
    // Distribution None: N draws of Beta; normal: the quantiles at the Latin
    // hypercube points; no points, no draws.
    auto f = Function("(1-(1/exp(beta*deltaq)))*incidence*pop", "Incidence*POP ", 0.5);
    EXPECT_EQ(Engine(*f, 4)->BetaDraws(), (TVec{0.5, 0.5, 0.5, 0.5}));
    EXPECT_TRUE(Engine(*f, 0)->BetaDraws().empty());
    f->FunctionRecord().Rec.DistBeta = 1;  // normal, P1 the standard deviation
    f->FunctionRecord().Rec.P1Beta = 0.1;
    auto engine = Engine(*f, 1);
    EXPECT_EQ(engine->BetaDraws(), (TVec{0.5}));
    // Form 0 written in lower case is compiled; a blank more makes the
    // baseline an expression.
    ASSERT_NE(engine->FunctionEntry(), nullptr);
    EXPECT_EQ(engine->FunctionEntry()->Index, 0);
    EXPECT_EQ(engine->BaselineEntry(), nullptr);
    EXPECT_EQ(Engine(*Function(LogLinear, "Incidence*POP"), 0)->BaselineEntry()->Index, 0);

    // Setup variables of both forms, each once, as written, in the order the
    // expression engine lists them (the function form's first).
    auto named = Function("POPULATION18TO64*Beta*DELTAQ + median_income", "median_income*POP + poverty");
    EXPECT_EQ(Engine(*named)->VariableNames(),
              (std::vector<std::string>{"median_income", "POPULATION18TO64", "poverty"}));

    // One group of the whole age span when no rate divides it; the empty
    // rate entry is the one used rate of a form that reads incidence.
    ASSERT_EQ(engine->Groups().size(), 1u);
    EXPECT_EQ(engine->Groups()[0].LowAge, 0);
    EXPECT_EQ(engine->Groups()[0].HighAge, 99);
    EXPECT_EQ(engine->UsedIncidenceRates(), (std::vector<TbIncidenceRate*>{nullptr}));
    EXPECT_TRUE(engine->UsedPrevalenceRates().empty());

    auto empty = Function("");
    EXPECT_NE(MessageOf([&] { Engine(*empty); }).find("has no function"), std::string::npos);
    f->FunctionRecord().Rec.DistBeta = 16;
    EXPECT_THROW(Engine(*f, 2), ERangeError);
}

struct TChoiceCase : test::NamedCase {
    std::function<void(EngineParts&, TCRFunction&)> Arrange;
    TSingleArray Baseline, Control, Weights;
};

class MetricValueChoices : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(MetricValueChoices, ReadTheValuesAndWeightsTheFunctionAsks) {
    EngineParts fixture;
    auto f = Function("Beta*DELTAQ*POP");
    GetParam().Arrange(fixture, *f);
    auto engine = fixture.Engine(*f);
    TMetricValuesChoice choice;
    engine->GetMetricValues(fixture.Cell(fixture.BaselineGrid), fixture.Cell(fixture.ControlGrid), choice);
    if (GetParam().Baseline.empty()) {
        EXPECT_TRUE(choice.Empty());
        return;
    }
    ASSERT_FALSE(choice.Empty());
    EXPECT_EQ(*choice.Baseline, GetParam().Baseline);
    EXPECT_EQ(*choice.Control, GetParam().Control);
    EXPECT_EQ(choice.Weights, GetParam().Weights);
}

using F = TCRFunction;
using E = EngineParts;

// 99 days of Low and one of High: the 95th percentile is Low, the mean is not.
TSingleArray LowDays(float low, float high) {
    TSingleArray v(99, low);
    v.push_back(high);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetricValueChoices,
    ::testing::Values(TChoiceCase{{"DailyValues"},
                                  [](E& e, F&) {
                                      e.Values({1, 2, 3, 4}, {0, 1, 2, 2});
                                  },
                                  {1, 2, 3, 4},
                                  {0, 1, 2, 2},
                                  {1, 1, 1, 1}},
                      TChoiceCase{{"StatisticOfTheDays"},
                                  [](E& e, F& f) {
                                      e.Values({1, 2, 3, 6}, {0, 1, 2, 1});
                                      f.FunctionRecord().Rec.MetricStatistic = 3;  // max
                                  },
                                  {6},
                                  {2},
                                  {1}},
                      TChoiceCase{{"MeanStandsForThePollutantsDays"},
                                  [](E& e, F&) {
                                      e.Daily(e.BaselineGrid).SetStatistic(1, 12);
                                      e.Daily(e.ControlGrid).SetStatistic(1, 10);
                                  },
                                  {12},
                                  {10},
                                  {365}},
                      TChoiceCase{{"TemperaturePercentileBeforeTheStatistic"},
                                  [](E& e, F& f) {
                                      e.Values(LowDays(1, 100), LowDays(0, 50));
                                      f.FunctionRecord().Rec.Pollutant = "Temp";
                                      f.FunctionRecord().Rec.Percentile = 95;
                                      f.FunctionRecord().Rec.MetricStatistic = 1;
                                  },
                                  {1},
                                  {0},
                                  {1}},
                      TChoiceCase{{"LowerCaseTempReadsTheStatistic"},
                                  [](E& e, F& f) {
                                      e.Values({2, 4}, {1, 1});
                                      f.FunctionRecord().Rec.Pollutant = "temp";
                                      f.FunctionRecord().Rec.Percentile = 95;
                                      f.FunctionRecord().Rec.MetricStatistic = 1;
                                  },
                                  {3},
                                  {1},
                                  {1}},
                      // The test pollutant's quarterly mean: seasons of days 0-1 and 2-3.
                      TChoiceCase{{"NamedSeasonalMetricValues"},
                                  [](E& e, F& f) {
                                      e.Values({1, 3, 5, 7}, {1, 1, 1, 1});
                                      f.FunctionRecord().Rec.SeasonalMetric = "QuarterlyMean";
                                  },
                                  {2, 6},
                                  {1, 1},
                                  {1, 1}},
                      TChoiceCase{{"NamedSeasonalMetricStatistic"},
                                  [](E& e, F& f) {
                                      e.Values({1, 3, 5, 7}, {1, 1, 1, 1});
                                      f.FunctionRecord().Rec.SeasonalMetric = "QuarterlyMean";
                                      f.FunctionRecord().Rec.MetricStatistic = 3;
                                  },
                                  {6},
                                  {1},
                                  {1}},
                      TChoiceCase{{"NamedSeasonalMetricMeanWeighsItsSeasons"},
                                  [](E& e, F& f) {
                                      e.Daily(e.BaselineGrid).SeasonalMetrics().At(0).SetStatistic(1, 9);
                                      e.Daily(e.ControlGrid).SeasonalMetrics().At(0).SetStatistic(1, 8);
                                      f.FunctionRecord().Rec.SeasonalMetric = "QuarterlyMean";
                                  },
                                  {9},
                                  {8},
                                  {2}},
                      TChoiceCase{{"SeasonalValuesStandInWeighedByTheirDays"},
                                  [](E& e, F&) {
                                      e.Daily(e.BaselineGrid).SeasonalMetrics().At(0).SetValues({4, 6});
                                      e.Daily(e.ControlGrid).SeasonalMetrics().At(0).SetValues({3, 3});
                                  },
                                  {4, 6},
                                  {3, 3},
                                  {2, 2}},
                      TChoiceCase{{"SeasonalMeanStandsInForItsDays"},
                                  [](E& e, F&) {
                                      e.Daily(e.BaselineGrid).SeasonalMetrics().At(0).SetStatistic(1, 7);
                                      e.Daily(e.ControlGrid).SeasonalMetrics().At(0).SetStatistic(1, 5);
                                  },
                                  {7},
                                  {5},
                                  {4}},
                      TChoiceCase{{"NothingToRead"},
                                  [](E& e, F&) {
                                      e.Values({1, 2}, {});
                                  },
                                  {},
                                  {},
                                  {}},
                      TChoiceCase{{"UnknownMetric"},
                                  [](E& e, F& f) {
                                      e.Values({1}, {1});
                                      f.FunctionRecord().Rec.Metric = "D8HourMax";
                                  },
                                  {},
                                  {},
                                  {}}),
    test::CaseName());

TEST_F(EngineTest, ThresholdRaisesBothValuesButTheDeltaStaysTheDifferenceOfTheMeans) {
    auto f = Function("DELTAQ*POP", "Q1*POP");
    auto engine = Engine(*f, 2, 38);
    struct {
        float Baseline, Control;
        double Point, Base, Delta;
    } cases[] = {{40, 35, 2, 40, 5}, {30, 25, 0, 38, 5}, {38, 30, 0, 38, 8}};
    for (const auto& c : cases) {
        Values({c.Baseline}, {c.Control});
        auto r = Evaluate(*engine, 1);
        EXPECT_EQ(r->GetPointEstimate(), c.Point) << c.Baseline;
        EXPECT_EQ(r->GetBaseline(), c.Base) << c.Baseline;
        EXPECT_EQ(r->GetDelta(), c.Delta) << c.Baseline;
        EXPECT_EQ(r->GetPopulation(), 1);
        EXPECT_EQ(r->PercentilesToVec(), (TVec{c.Point, c.Point}));
    }
}

TEST_F(EngineTest, DaysSumWithTheirWeightsAndMissingObservationsAddNothing) {
    auto f = Function("Beta*DELTAQ*POP", "POP", 0.5);
    auto engine = Engine(*f, 1);
    // Day 2 misses its control value: two days evaluated.
    Values({10, 20, 30}, {8, MissingValue, 26});
    auto r = Evaluate(*engine, 100);
    EXPECT_EQ(r->GetPointEstimate(), 0.5 * 2 * 100 + 0.5 * 4 * 100);
    EXPECT_EQ(r->GetBaseline(), 200);
    EXPECT_EQ(r->GetDelta(), 20.0 - 17.0);
    // The same with the statistic Mean: once with weight 1.
    f->FunctionRecord().Rec.MetricStatistic = 1;
    EXPECT_EQ(Evaluate(*Engine(*f, 1), 100)->GetPointEstimate(), static_cast<float>(0.5 * 3 * 100));
    // A mean standing for the pollutant's 365 days.
    f->FunctionRecord().Rec.MetricStatistic = 0;
    Daily(BaselineGrid).SetValues({});
    Daily(ControlGrid).SetValues({});
    Daily(BaselineGrid).SetStatistic(1, 12);
    Daily(ControlGrid).SetStatistic(1, 10);
    EXPECT_EQ(Evaluate(*Engine(*f, 1), 100)->GetPointEstimate(), static_cast<float>(0.5 * 2 * 100) * 365);
}

// Arrays of different lengths (365 baseline days against 300 control days,
// here 3 against 2): the days they share are evaluated, the weights follow
// the baseline, the delta is the difference of the whole arrays' means, and
// the engine counts the cells evaluated so under the metric and both lengths,
// until it is prepared again. Arrays of one length with a day that one side
// lacks count under equal lengths; a day both lack does not count.
TEST_F(EngineTest, ArraysOfDifferentLengthsEvaluateTheDaysTheyShareAndAreNotedOnce) {
    auto f = Function("DELTAQ*POP");
    auto engine = Engine(*f, 1);
    Values({1, 2, 6}, {1, 1});
    TMetricValuesChoice choice;
    engine->GetMetricValues(Cell(BaselineGrid), Cell(ControlGrid), choice);
    EXPECT_EQ(choice.Weights, (TSingleArray{1, 1, 1}));
    for (int i = 0; i < 2; ++i) {
        auto r = Evaluate(*engine, 10);
        EXPECT_EQ(r->GetPointEstimate(), (0 + 1) * 10);
        EXPECT_EQ(r->GetDelta(), 3 - 1);
    }
    Values({1, 2}, {1, 1, 1, 1});
    Evaluate(*engine, 10);
    EXPECT_EQ(engine->LengthMismatches(),
              (std::vector<TLengthMismatch>{{"D24HourMean", 3, 2, 2}, {"D24HourMean", 2, 4, 1}}));
    engine->PrepareFunction(*f);
    EXPECT_TRUE(engine->LengthMismatches().empty());
    for (auto [baseline, control] : {std::pair{TSingleArray{1, 2, 6}, TSingleArray{1, M, 1}},
                                     {TSingleArray{1, M, 6}, TSingleArray{1, M, 1}},
                                     {TSingleArray{M, 2, 6}, TSingleArray{1, 1, 1}}}) {
        Values(baseline, control);
        Evaluate(*engine, 10);
    }
    EXPECT_EQ(engine->LengthMismatches(), (std::vector<TLengthMismatch>{{"D24HourMean", 3, 3, 2}}));
}

// Missing air quality is not zero impact: a cell where no observation has a
// value on both sides gets a result missing in every figure (the delta too);
// one observation with both values is enough.
TEST_F(EngineTest, ResultThatNoObservationFedIsMissingInEveryFigure) {
    struct TCase {
        const char* Name;
        std::function<void(EngineParts&, TCRFunction&)> Arrange;
        bool Fed;
    } cases[] = {
        {"every baseline day missing", [](E& e, F&) { e.Values({M, M, M}, {1, 2, 3}); }, false},
        {"every control day missing", [](E& e, F&) { e.Values({1, 2, 3}, {M, M, M}); }, false},
        {"no day with both values", [](E& e, F&) { e.Values({1, M, 3}, {M, 2, M}); }, false},
        {"nothing on one side", [](E& e, F&) { e.Values({1, 2}, {}); }, false},
        {"statistic missing on one side",
         [](E& e, F& f) {
             e.Values({1, 2}, {M, M});
             f.FunctionRecord().Rec.MetricStatistic = 1;
         },
         false},
        {"metric the cells lack", [](E& e, F& f) {
             e.Values({1}, {1});
             f.FunctionRecord().Rec.Metric = "D8HourMax";
         },
         false},
        {"seasonal metric the cells lack",
         [](E& e, F& f) {
             e.Values({1}, {1});
             f.FunctionRecord().Rec.SeasonalMetric = "NoSuchSeasons";
         },
         false},
        {"annual mean missing and no seasonal value to stand in",
         [](E& e, F&) {
             e.Daily(e.BaselineGrid).SetStatistic(1, 12);
             e.Daily(e.ControlGrid).SetStatistic(1, M);
         },
         false},
        {"one day with both values", [](E& e, F&) { e.Values({1, M, 3}, {M, 2, 2}); }, true},
    };
    for (const TCase& c : cases) {
        EngineParts parts;
        auto f = Function("Beta*DELTAQ*POP", "POP", 0.5);
        c.Arrange(parts, *f);
        auto engine = parts.Engine(*f, 3);
        TCellInputs inputs;
        inputs.GroupPopulation.assign(engine->Groups().size(), 10.0f);
        inputs.Incidence.assign(engine->UsedIncidenceRates().size(), 0.0085f);
        auto r = TPopulationResult::CreateWithCount(3);
        TNumericFault fault;
        EXPECT_EQ(
            engine->EvaluateCell(parts.Cell(parts.ControlGrid), parts.Cell(parts.BaselineGrid), inputs, *r, fault),
            c.Fed ? TCellOutcome::Evaluated : TCellOutcome::NoAirQuality)
            << c.Name;
        EXPECT_EQ(IsMissingResult(*r), !c.Fed) << c.Name;
        if (c.Fed) {
            EXPECT_EQ(r->GetPointEstimate(), 0.5 * 1 * 10) << c.Name;
            EXPECT_EQ(r->GetDelta(), 2 - 2) << c.Name;
            continue;
        }
        for (double figure : {r->GetPointEstimate(), r->GetBaseline(), r->GetPopulation(), r->GetDelta()})
            EXPECT_EQ(figure, MissingValue) << c.Name;
        EXPECT_EQ(r->PercentilesToVec(), (TVec(3, MissingValue))) << c.Name;
    }
}

TEST_F(EngineTest, EmptyBaselineFormGivesZeroAndNoGroupsGiveZeros) {
    auto f = Function("DELTAQ*POP");
    Values({5}, {3});
    auto r = Evaluate(*Engine(*f, 1), 10);
    EXPECT_EQ(r->GetPointEstimate(), 20);
    EXPECT_EQ(r->GetBaseline(), 0);
    // No race, ethnicity or gender: no group, no population, the delta set.
    f->Race = f->Ethnicity = f->Gender = "";
    auto none = TCRFunction::CreateCopy(*f);
    none->Race = none->Ethnicity = none->Gender = "";
    auto engine = Engine(*none, 1);
    EXPECT_TRUE(engine->Groups().empty());
    r = Evaluate(*engine, 10);
    EXPECT_EQ(r->GetPopulation(), 0);
    EXPECT_EQ(r->GetPointEstimate(), 0);
    EXPECT_EQ(r->GetPercentile(0), 0);
    EXPECT_EQ(r->GetDelta(), 2);
}

TEST_F(EngineTest, FirstNumericFaultOfACallIsReportedAndAFigureWithoutANumberIsNeverZero) {
    // Two days, the control 2 on both; Beta normal around 1 (standard
    // deviation 0.25), so that its four draws are about 0.71, 0.92, 1.08 and
    // 1.29. A term that is not a number is left out of its sum; a figure with
    // no finite term (or a sum a Single cannot hold) has no number: the result
    // is missing throughout when that is the point estimate, the baseline or
    // every draw, and otherwise the draws left out are counted and the others
    // fill the slots. Draw is every draw's value, NaN for the two of
    // LN(Beta - 0.95) that are numbers.
    const float none = std::numeric_limits<float>::quiet_NaN();
    using NF = TNumericFault;
    using CO = TCellOutcome;
    struct {
        const char* Name;
        std::string Form, Baseline;
        float SecondDay;
        NF Fault;
        CO Outcome;
        double Point, Base;
        float Draw;
        int64_t LeftOut;
    } cases[] = {
        {"finite", "DELTAQ", "Q1", 5, NF::None, CO::Evaluated, 6, 10, 6, 0},
        {"one day overflows: left out of the sums", "EXP(Q1*10)", "Q1", 9, NF::Function, CO::Evaluated, std::exp(50.0f),
         14, std::exp(50.0f), 0},
        {"every term overflows", "EXP(Q1*100)", "Q1", 5, NF::Function, CO::NotANumber, M, M, M, 0},
        {"not a number in every term", "LN(DELTAQ - 100)*POP", "", 5, NF::Function, CO::NotANumber, M, M, M, 0},
        {"the sum beyond a Single", "3E38", "", 5, NF::None, CO::NotANumber, M, M, M, 0},
        {"baseline undefined", "DELTAQ", "LN(Q1-100)", 5, NF::Baseline, CO::NotANumber, M, M, M, 0},
        {"both: the function's first", "EXP(Q1*100)", "LN(Q1-100)", 5, NF::Function, CO::NotANumber, M, M, M, 0},
        // Two draws of four are numbers: each fills two slots, so that the
        // mean is theirs.
        {"not a number in some draws", "LN(Beta - 0.95)", "", 5, NF::Function, CO::Evaluated, 2 * std::log(0.05), 0,
         none, 2},
        // The point estimate (Beta itself) has a number though no draw has.
        {"not a number in every draw", "LN(0.0001 - (Beta - 1)*(Beta - 1))", "", 5, NF::Function, CO::NotANumber, M, M,
         M, 0},
        // The point estimate has no number though every draw has.
        {"not a number in the point estimate alone", "1/(Beta - 1)", "", 5, NF::Function, CO::NotANumber, M, M, M, 0},
    };
    for (const auto& c : cases) {
        Values({5, c.SecondDay}, {2, 2});
        auto f = Function(c.Form, c.Baseline, 1);
        f->FunctionRecord().Rec.DistBeta = 1;
        f->FunctionRecord().Rec.P1Beta = 0.25;
        auto engine = Engine(*f, 4);
        TCellInputs inputs;
        inputs.GroupPopulation.assign(engine->Groups().size(), 1.0f);
        inputs.Incidence.assign(engine->UsedIncidenceRates().size(), 0.0085f);
        auto r = TPopulationResult::CreateWithCount(4);
        TNumericFault fault;
        EXPECT_EQ(engine->EvaluateCell(Cell(ControlGrid), Cell(BaselineGrid), inputs, *r, fault), c.Outcome) << c.Name;
        EXPECT_EQ(fault, c.Fault) << c.Name;
        EXPECT_FLOAT_EQ(r->GetPointEstimate(), c.Point) << c.Name;
        EXPECT_FLOAT_EQ(r->GetBaseline(), c.Base) << c.Name;
        EXPECT_EQ(engine->DrawsLeftOut().Cells, c.LeftOut > 0 ? 1 : 0) << c.Name;
        EXPECT_EQ(engine->DrawsLeftOut().Draws, c.LeftOut) << c.Name;
        if (c.Outcome == CO::NotANumber) {
            EXPECT_TRUE(IsMissingResult(*r)) << c.Name;
            EXPECT_EQ(r->GetPopulation(), M) << c.Name;
            EXPECT_EQ(r->GetDelta(), M) << c.Name;
        }
        std::vector<float> draws(4, c.Draw);
        if (std::isnan(c.Draw)) {
            // LN(Beta - 0.95) summed over both days, of the two draws that
            // are numbers, in ascending order, each twice.
            const TVec& beta = engine->BetaDraws();
            const float low = 2 * static_cast<float>(std::log(static_cast<float>(beta[2]) - 0.95));
            const float high = 2 * static_cast<float>(std::log(static_cast<float>(beta[3]) - 0.95));
            draws = {low, low, high, high};
            EXPECT_FLOAT_EQ(r->GetMean(), (low + high) / 2) << c.Name;
        }
        ASSERT_EQ(r->GetPercentileCount(), 4) << c.Name;
        for (int32_t d = 0; d < 4; ++d) EXPECT_FLOAT_EQ(r->GetPercentile(d), draws[static_cast<size_t>(d)]) << c.Name;
    }
    auto f = Function(LogLinear);
    EXPECT_EQ(NumericFaultLine(TNumericFault::Function, 12, 40, *f),
              "NAN or INF error in grid cell (12, 40) for study [Mortality, All Cause, Study 1].");
    EXPECT_EQ(NumericFaultLine(TNumericFault::Baseline, 1, 2, *f),
              "NAN or INF error in grid cell (1, 2) for stuy [Mortality, All Cause, Study 1].");
}

// A formula that calls a function it may not call: a name that is no built-in function
// (misspelt), or one that asks the file system, draws random numbers or reads another
// state kept apart from its inputs (its results would change with the number of threads).
// Reading the function (as kestro_makeconfig checks it and a configuration file is read)
// and preparing it for a run refuse it alike, before any cell: the error names the
// formula, its function and the function called, and lists the names it can use.
TEST_F(EngineTest, FormulaThatCallsAFunctionItMayNotCallIsRefusedBeforeAnyCell) {
    const struct {
        std::string Form, Baseline;
        bool InBaseline;
        std::string Why;
    } cases[] = {
        {"(1-(1/EXPP(Beta*DELTAQ)))*Incidence*POP", "", false, "The formula calls the unknown function \"EXPP\""},
        {"Bogus()*POP", "", false, "The formula calls the unknown function \"Bogus\""},
        {"DELTAQ", "X := POP; IF X > 0 THEN RESULT := Incidnce(X) ELSE RESULT := 0;", true,
         "The formula calls the unknown function \"Incidnce\""},
        {"FileSeek(FileOpen(\"/etc/passwd\", 0), 0, 2) * POP", "", false, "Function not allowed in formulas: FileSeek"},
        {"FileExists(\"/etc/passwd\") + DELTAQ", "", false, "Function not allowed in formulas: FileExists"},
        {"DELTAQ", "DiskFree(0)", true, "Function not allowed in formulas: DiskFree"},
        {"Random(10)*POP", "", false, "Function not allowed in formulas: Random"},
        {"Randomize(); RESULT := DELTAQ;", "", false, "Function not allowed in formulas: Randomize"},
        {"DELTAQ", "AllocMem(16) MOD 7", true, "Function not allowed in formulas: AllocMem"},
    };
    const std::string names =
        "\nThe names it can use: Q0 (control), Q1 (baseline), DELTAQ (Q1 - Q0), POP, Incidence, Prevalence, Beta, "
        "A, B, C, the built-in functions (EXP, LN, ...) and the setup variables of a VariableDataSet.";
    for (const auto& c : cases) {
        auto f = Function("DELTAQ");
        TCRFunctionRecord& r = f->FunctionRecord().Rec;
        r.FunctionalForm = c.Form, r.BaselineFunctionalForm = c.Baseline;
        const std::string expected = std::string(c.InBaseline ? "The baseline function \"" : "The function \"") +
                                     (c.InBaseline ? c.Baseline : c.Form) + "\" of health impact function " +
                                     f->Description() + " does not compile: " + c.Why + names;
        EXPECT_EQ(MessageOf([&] { f->ParseExpressions(); }), expected);
        EXPECT_EQ(MessageOf([&] { Engine(*f, 1); }), expected);
    }
}

// A formula whose loop would not end, whose strings or arrays would fill the memory,
// whose value has the wrong type for a function or that asks a function for what it
// cannot give stops the evaluation with an error naming the formula and its function.
TEST_F(EngineTest, FormulaThatStopsIsAnErrorNamingItsFunction) {
    const struct {
        std::string Form, Baseline;
        bool InBaseline;
        std::string Why;
    } cases[] = {
        {"WHILE 1 DO X := 1;", "", false,
         "The formula ran more than " + std::to_string(MaxStepsPerEvaluation) + " loop steps in one evaluation"},
        {"S := \"a\"; FOR I := 1 TO 40 DO S := S + S; RESULT := DELTAQ;", "", false,
         "The formula made more than " + std::to_string(MaxBytesPerEvaluation) +
             " bytes of strings and arrays in one evaluation"},
        {"DELTAQ", "A := VarArrayCreate(0, 99, 12); FOR I := 0 TO 99 DO A[I] := VarArrayCreate(0, 99999, 12);", true,
         "The formula made more than " + std::to_string(MaxBytesPerEvaluation) +
             " bytes of strings and arrays in one evaluation"},
        {"Length(UpperCase(VarArrayCreate(0, 1, 12))) * POP", "", false,
         "Could not convert variant of type (Array) into type (String)"},
        {"DELTAQ", "Length(Format(\"%2000000000d\", 1)) * POP", true,
         "Format '%2000000000d' invalid or incompatible with argument"},
    };
    for (const auto& c : cases) {
        Values({5}, {3});
        auto f = Function(c.Form, c.Baseline);
        auto engine = Engine(*f, 1);
        EXPECT_EQ(MessageOf([&] { Evaluate(*engine, 10); }),
                  std::string(c.InBaseline ? "The baseline function \"" : "The function \"") +
                      (c.InBaseline ? c.Baseline : c.Form) + "\" of health impact function " + f->Description() +
                      " stopped: " + c.Why);
    }
}

// A form the tables know and the same form with one blank more (which the
// expression engine evaluates) give the same results, setup variables that
// only the baseline form names included.
TEST_F(EngineTest, CompiledAndExpressionPathsAgreeOnTheSameCell) {
    const std::string withA = LogLinear + "*A";
    Values({12.5f, 30, 7.25f}, {10, 21.5f, 7});
    for (const auto& [form, baseline] :
         {std::pair{LogLinear, std::string("Incidence*POP")}, std::pair{withA, std::string("A*POP*poor18_64")}}) {
        auto compiled = Function(form, baseline, 0.0058);
        auto spaced = Function(form + " ", baseline + " ", 0.0058);
        for (auto* f : {compiled.get(), spaced.get()}) {
            f->FunctionRecord().Rec.DistBeta = 1;
            f->FunctionRecord().Rec.P1Beta = 0.001;
            f->FunctionRecord().Rec.A = 1.5;
        }
        auto a = Engine(*compiled, 5, 8);
        auto b = Engine(*spaced, 5, 8);
        EXPECT_NE(a->FunctionEntry(), nullptr);
        EXPECT_NE(a->BaselineEntry(), nullptr);
        EXPECT_EQ(b->FunctionEntry(), nullptr);
        EXPECT_EQ(b->BaselineEntry(), nullptr);
        ASSERT_EQ(a->VariableNames(), b->VariableNames());
        std::vector<float> variables;
        for (size_t k = 0; k < a->VariableNames().size(); ++k) variables.push_back(0.25f + static_cast<float>(k));
        auto x = Evaluate(*a, 1000, variables);
        auto y = Evaluate(*b, 1000, variables);
        // The paths agree within an ulp of Single per term.
        EXPECT_NEAR(x->GetPointEstimate(), y->GetPointEstimate(), 1e-6 * std::abs(y->GetPointEstimate())) << form;
        EXPECT_NEAR(x->GetBaseline(), y->GetBaseline(), 1e-6 * std::abs(y->GetBaseline())) << form;
        for (int32_t d = 0; d < 5; ++d)
            EXPECT_NEAR(x->GetPercentile(d), y->GetPercentile(d), 1e-6 * std::abs(y->GetPercentile(d))) << form;
        EXPECT_NE(x->GetPointEstimate(), 0) << form;
        EXPECT_NE(y->GetBaseline(), 0) << form;
    }
}

// The log-linear form's factor is computed once per observation and draw;
// the sums equal, bit for bit, those of its compiled path called for every
// group, observation and draw.
TEST_F(EngineTest, FactoredLogLinearFormEqualsItsPathTermByTerm) {
    auto f = Function(LogLinear, "Incidence*POP", 0.0058);
    f->FunctionRecord().Rec.DistBeta = 1;
    f->FunctionRecord().Rec.P1Beta = 0.003;
    const TSingleArray baseline = {12.5f, 30.1f, 7.25f, 9}, control = {10, 21.7f, 7, 9.5f};
    Values(baseline, control);
    auto engine = Engine(*f, 6, 8.5f);
    const float population = 1234.5f;
    auto r = Evaluate(*engine, population);

    TFormInputs inputs;
    inputs.Population = population;
    inputs.Incidence = 0.0085f;
    const TFormPath path = FunctionForms()[0].Path;
    double point = 0;
    std::vector<float> draws(6, 0.0f);
    for (size_t k = 0; k < baseline.size(); ++k) {
        const float q1 = std::max(baseline[k], 8.5f), q0 = std::max(control[k], 8.5f);
        point += path(inputs, 0.0058f, q0, q1) * 1.0f;
        for (size_t d = 0; d < draws.size(); ++d)
            draws[d] += path(inputs, static_cast<float>(engine->BetaDraws()[d]), q0, q1) * 1.0f;
    }
    EXPECT_EQ(r->GetPointEstimate(), point);
    EXPECT_EQ(r->PercentilesToVec(), TVec(draws.begin(), draws.end()));
    EXPECT_NE(point, 0);
}

// The README's worked example of a formula, read from README.md: its
// function and baseline function with its Beta, its baseline (Q1) and control
// (Q0) values, incidence and population give the results it states, to the
// digits it prints; so the README cannot say Q0 where the engine means Q1.
// The "key = value" lines of a README example (a ';' starts a comment), and a
// figure rounded to the digits its value in the example prints.
struct TReadmeFigures {
    std::map<std::string, std::string> Values;

    explicit TReadmeFigures(const char* name) {
        std::istringstream lines(test::ReadmeExample(name));
        for (std::string line; std::getline(lines, line);) {
            line = line.substr(0, line.find(';'));
            const size_t equals = line.find('=');
            EXPECT_NE(equals, std::string::npos) << line;
            if (equals == std::string::npos) continue;
            auto trim = [](std::string t) {
                t.erase(0, t.find_first_not_of(' '));
                return t.erase(t.find_last_not_of(' ') + 1);
            };
            Values[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
        }
    }
    double Number(const char* key) {
        EXPECT_TRUE(Values.count(key)) << key;
        return std::stod(Values[key]);
    }
    double Rounded(double value, const char* key) {
        const std::string& text = Values[key];
        const size_t point = text.find('.');
        const int digits = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        return std::round(value * std::pow(10, digits)) / std::pow(10, digits);
    }
};

TEST_F(EngineTest, TheReadmeWorkedExampleGivesTheResultsItStates) {
    TReadmeFigures readme("formula");
    auto& example = readme.Values;
    auto number = [&](const char* key) { return readme.Number(key); };
    auto f = Function(example["Function"], example["BaselineFunction"], number("Beta"));
    Values({static_cast<float>(number("Q1"))}, {static_cast<float>(number("Q0"))});
    auto engine = Engine(*f);
    ASSERT_EQ(engine->Groups().size(), 1u);
    TCellInputs inputs;
    inputs.GroupPopulation.assign(1, static_cast<float>(number("POP")));
    inputs.Incidence.assign(engine->UsedIncidenceRates().size(), static_cast<float>(number("Incidence")));
    TNumericFault fault;
    auto r = engine->EvaluateCell(Cell(ControlGrid), Cell(BaselineGrid), inputs, fault);
    // The stated numbers, to the digits printed.
    EXPECT_EQ(readme.Rounded(r->GetPointEstimate(), "Function gives"), number("Function gives"));
    EXPECT_EQ(readme.Rounded(r->GetBaseline(), "BaselineFunction gives"), number("BaselineFunction gives"));
    EXPECT_EQ(r->GetDelta(), number("Q1") - number("Q0"));
}

// The README's example of what the standard deviation is, read from
// README.md: its function, Beta drawn from its distribution at its points and
// its population give the percentiles, point estimate, mean, variance and
// standard deviation it states, to the digits it prints.
TEST_F(EngineTest, TheReadmeStandardDeviationExampleGivesTheFiguresItStates) {
    TReadmeFigures readme("standard-deviation");
    auto& example = readme.Values;
    auto number = [&](const char* key) { return readme.Number(key); };
    auto f = Function(example["Function"], "", number("Beta"));
    f->FunctionRecord().Rec.DistBeta = TextToDistribution(example["DistBeta"]);
    ASSERT_NE(f->GetBetaDistribution(), dsNone);
    f->FunctionRecord().Rec.P1Beta = number("P1Beta");
    Values({12}, {10});
    auto engine = Engine(*f, static_cast<int32_t>(number("LatinHypercubePoints")));
    auto r = Evaluate(*engine, static_cast<float>(number("POP")));
    ASSERT_EQ(r->GetPercentileCount(), number("LatinHypercubePoints"));
    for (int32_t i = 0; i < r->GetPercentileCount(); ++i) EXPECT_EQ(r->GetPercentile(i), number("Each percentile"));
    auto rounded = [&](double value, const char* key) { return readme.Rounded(value, key); };
    EXPECT_EQ(r->GetPointEstimate(), number("Point estimate"));
    EXPECT_EQ(rounded(r->GetMean(), "Mean"), number("Mean"));
    EXPECT_EQ(rounded(r->GetVariance(), "Variance"), number("Variance"));
    EXPECT_EQ(rounded(r->GetStdDev(), "Standard deviation"), number("Standard deviation"));
}

// The README's script, its lines joined as a description continues a key, gives what
// the one-line form gives, and a function without arguments takes empty brackets.
TEST_F(EngineTest, TheReadmeScriptGivesWhatTheOneLineFormulaGives) {
    std::string script;
    std::istringstream lines(test::ReadmeExample("formula-script"));
    for (std::string line; std::getline(lines, line);) script += (script.empty() ? "" : " ") + line;
    Values({12.5f, 30}, {10, 21.5f});
    auto oneLine = Function(LogLinear, "", 0.0058);
    auto scripted = Function(script, "", 0.0058);
    EXPECT_TRUE(scripted->UsesIncidence());
    EXPECT_FALSE(scripted->UsesVariables());
    auto a = Engine(*oneLine, 3);
    auto b = Engine(*scripted, 3);
    EXPECT_EQ(b->FunctionEntry(), nullptr);
    const double x = Evaluate(*a, 1000)->GetPointEstimate(), y = Evaluate(*b, 1000)->GetPointEstimate();
    EXPECT_NE(y, 0);
    EXPECT_NEAR(x, y, 1e-6 * std::abs(y));
    EXPECT_FALSE(Function("DELTAQ*POP*0 + Now()*0")->UsesVariables());
    EXPECT_EQ(Function("DELTAQ*POP + Now*0")->SetupVariableNames(), std::vector<std::string>{"Now"});
}

// Rates of the library's "Mortality Incidence" dataset split a function's
// ages into groups that share their rates.
class EngineRates : public test::SetupLibraryTest {
protected:
    void SetUp() override {
        test::SetupLibraryTest::SetUp();
        for (const char* s : {"INSERT INTO Races VALUES (1, 'ALL')", "INSERT INTO Genders VALUES (1, 'ALL')",
                              "INSERT INTO Ethnicity VALUES (1, 'ALL')"})
            ASSERT_EQ(sql.ExecSQL(s), 1) << s;
    }
    void AddRate(int32_t id, int32_t startAge, int32_t endAge, bool prevalence = false) {
        ASSERT_EQ(
            sql.ExecSQL(
                "INSERT INTO IncidenceRates VALUES (:ID, 80, 5, 10, 20, 1, 1, 1, :S, :E, :P)",
                {{"ID", int64_t(id)}, {"S", int64_t(startAge)}, {"E", int64_t(endAge)}, {"P", int64_t(prevalence)}}),
            1);
    }
};

TEST_F(EngineRates, AgesThatShareTheirRatesFormOneGroupEach) {
    AddRate(101, 0, 64);
    AddRate(102, 65, 99);
    AddRate(103, 0, 99, true);
    auto f = Function("Incidence*Prevalence*POP", "Incidence*POP");
    f->SetContext(Context());
    TCRFunctionRecord& r = f->FunctionRecord().Rec;
    r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
    f->IncidenceDataSetName = f->PrevalenceDataSetName = "Mortality Incidence";
    TCRFunctions engine(0);
    engine.PrepareFunction(*f);
    ASSERT_EQ(engine.UsedIncidenceRates().size(), 2u);
    EXPECT_EQ(engine.UsedIncidenceRates()[0]->GetID(), 101);
    EXPECT_EQ(engine.UsedIncidenceRates()[1]->GetID(), 102);
    ASSERT_EQ(engine.UsedPrevalenceRates().size(), 1u);
    ASSERT_EQ(engine.Groups().size(), 2u);
    EXPECT_EQ(engine.Groups()[0].HighAge, 64);
    EXPECT_EQ(engine.Groups()[1].LowAge, 65);
    EXPECT_EQ(engine.Groups()[1].Incidence, 1);

    // Each group with its own incidence; a rate the cell lacks counts as 0.
    auto pollutant = test::TestPollutant();
    auto definition = test::RegularDefinition("Grid", 2, 2);
    TAirQualityGrid baseline(definition.get(), pollutant.get()), control(definition.get(), pollutant.get());
    for (TAirQualityGrid* grid : {&baseline, &control}) {
        grid->SetAirQualityCell(1, 1, std::make_unique<TAirQualityGridCell>());
        grid->GetAirQualityCell(1, 1)->GetMetricCollection()->At(0).SetValues({10});
    }
    TCellInputs inputs;
    inputs.GroupPopulation = {100, 50};
    inputs.Incidence = {0.5f, 0.25f};
    inputs.Prevalence = {0.5f};
    TNumericFault fault;
    auto result =
        engine.EvaluateCell(*control.GetAirQualityCell(1, 1), *baseline.GetAirQualityCell(1, 1), inputs, fault);
    EXPECT_EQ(result->GetPopulation(), 150);
    EXPECT_EQ(result->GetPointEstimate(), 0.5 * 0.5 * 100 + 0.25 * 0.5 * 50);
    EXPECT_EQ(result->GetBaseline(), 0.5 * 100 + 0.25 * 50);
    inputs.Incidence = {MissingValue, 0.25f};
    EXPECT_EQ(engine.EvaluateCell(*control.GetAirQualityCell(1, 1), *baseline.GetAirQualityCell(1, 1), inputs, fault)
                  ->GetBaseline(),
              0.25 * 50);
}

}  // namespace
}  // namespace kestro
