// The cell pass of a health impact run on every core: results made in each
// thread's arena and lent to the cells' collections equal, bit for bit, what
// the engine gives cell by cell on one thread, whatever the thread count, and
// so do the cells without air quality, those where no number came out, the
// draws left out and the arrays of unequal lengths; and
// the arena's results stay intact beside the heap's until the arena goes.
#include "impact/cfg/HealthImpactPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/AirQualityGrid.h"
#include "core/GridTestSupport.h"
#include "impact/CRFunctionTestSupport.h"
#include "impact/results/ResultArena.h"
#include "impact/results/ResultGrid.h"
#include "objects/entities/bPollutant.h"

namespace kestro {
namespace {

constexpr int32_t Columns = 6, Rows = 5, Points = 7;

// A function with Beta drawn from a normal distribution.
std::unique_ptr<TCRFunction> PassFunction(const std::string& form, const std::string& baseline, double beta) {
    auto f = test::TestFunction(form, baseline, beta);
    f->FunctionRecord().Rec.DistBeta = 1;
    f->FunctionRecord().Rec.P1Beta = beta / 4;
    return f;
}

// Every figure of a result as bits, so that equal means identical.
std::vector<uint64_t> Bits(const TResult& r) {
    std::vector<uint64_t> bits{std::bit_cast<uint64_t>(r.GetPointEstimate()), std::bit_cast<uint64_t>(r.GetBaseline()),
                               std::bit_cast<uint64_t>(r.GetPopulation()), std::bit_cast<uint64_t>(r.GetDelta())};
    for (int32_t j = 0; j < r.GetPercentileCount(); ++j) bits.push_back(std::bit_cast<uint32_t>(r.GetPercentile(j)));
    return bits;
}

struct HealthImpactPass : ::testing::Test {
    std::unique_ptr<TbPollutant> Pollutant = test::TestPollutant("PM2.5", {{0, 89}, {90, 364}});
    std::unique_ptr<TbGridDefinition> Definition = test::RegularDefinition("Grid", Columns, Rows);
    TAirQualityGrid Baseline{Definition.get(), Pollutant.get()};
    TAirQualityGrid Control{Definition.get(), Pollutant.get()};
    // A compiled factored form, an expression with a compiled baseline form,
    // an expression whose function overflows where the baseline values
    // exceed 9.4 (not a number where the first does), a compiled form with a
    // setup variable, and an expression that is not a number in the three
    // lowest of its seven draws.
    std::vector<std::unique_ptr<TCRFunction>> Functions;
    std::vector<TPassCell> Cells;

    HealthImpactPass() {
        Functions.push_back(PassFunction("(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", "Incidence*POP", 0.0058));
        Functions.push_back(PassFunction("Beta*DELTAQ*Incidence*POP", "Incidence*POP", 0.012));
        Functions.push_back(PassFunction("EXP(Q1*Q1)*Beta + Prevalence*POP ", "Q0 ", 0.3));
        // A compiled form reading a setup variable and A, without a baseline form.
        Functions.push_back(PassFunction("(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*(1-poor6_14)", "", 0.004));
        Functions.back()->FunctionRecord().Rec.A = 0.3;
        Functions.push_back(PassFunction("LN(Beta - 0.95)*POP*DELTAQ", "", 1));
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r) {
                const float b = 4.5f + 0.37f * static_cast<float>(c * Rows + r);
                // Some cells without baseline air quality, some with a control
                // array shorter than the baseline's.
                const size_t k = Cells.size();
                const TSingleArray baseline = NoAirQuality(k) ? TSingleArray(3, MissingValue)
                                                              : TSingleArray{b, b + 1.25f, MissingValue};
                const TSingleArray control =
                    Shorter(k) ? TSingleArray{b - 1.5f, b - 0.5f} : TSingleArray{b - 1.5f, b - 0.5f, b};
                for (auto [grid, values] : {std::pair{&Baseline, baseline}, std::pair{&Control, control}}) {
                    grid->SetAirQualityCell(c, r, std::make_unique<TAirQualityGridCell>());
                    grid->GetAirQualityCell(c, r)->GetMetricCollection()->At(0).SetValues(values);
                }
                Cells.push_back({Baseline.GetAirQualityCell(c, r), Control.GetAirQualityCell(c, r), nullptr});
            }
    }

    // The inputs of cell K for an engine prepared for the function.
    static TCellInputs InputsOf(const TCRFunctions& engine, size_t k) {
        TCellInputs inputs;
        inputs.GroupPopulation.assign(engine.Groups().size(), 100.0f + 37.0f * static_cast<float>(k));
        inputs.Incidence.assign(engine.UsedIncidenceRates().size(), 0.0085f + 0.0001f * static_cast<float>(k));
        inputs.Prevalence.assign(engine.UsedPrevalenceRates().size(), 0.1f);
        inputs.Variables.assign(engine.VariableNames().size(), 0.05f + 0.01f * static_cast<float>(k));
        return inputs;
    }
    // The second function lacks its inputs in every fourth cell.
    static bool Lacks(size_t function, size_t k) { return function == 1 && k % 4 == 1; }
    static bool NoAirQuality(size_t k) { return k % 7 == 3; }
    static bool Shorter(size_t k) { return k % 9 == 4; }
};

TEST_F(HealthImpactPass, ResultsEqualTheEnginesCellByCellOnAnyNumberOfThreads) {
    // The reference: one engine, each result on the heap.
    std::vector<std::vector<std::vector<uint64_t>>> expected(Functions.size());
    std::vector<std::vector<TNumericFault>> expectedFaults(Functions.size());
    std::vector<std::vector<TCellInputs>> inputs(Functions.size());
    std::vector<std::vector<TCellOutcome>> expectedOutcomes(Functions.size());
    std::vector<TDrawsLeftOut> expectedDrawsLeftOut(Functions.size());
    std::vector<std::vector<TLengthMismatch>> expectedMismatches(Functions.size());
    for (size_t f = 0; f < Functions.size(); ++f) {
        TCRFunctions engine(Points);
        engine.SetPollutant(Pollutant.get());
        engine.SetThreshold(5);
        engine.PrepareFunction(*Functions[f]);
        // Threads copy the preparation of compiled functions and prepare
        // their own parser for the expression.
        ASSERT_EQ(engine.UsesExpressionPaths(), f == 1 || f == 2 || f == 4) << f;
        for (size_t k = 0; k < Cells.size(); ++k) {
            inputs[f].push_back(InputsOf(engine, k));
            TNumericFault fault = TNumericFault::None;
            if (Lacks(f, k)) {
                expected[f].push_back(std::vector<uint64_t>(4, std::bit_cast<uint64_t>(double{MissingValue})));
                expected[f].back().insert(expected[f].back().end(), Points, std::bit_cast<uint32_t>(MissingValue));
                expectedOutcomes[f].push_back(TCellOutcome::NoInputs);
            } else {
                auto result = TPopulationResult::CreateWithCount(Points);
                const TCellOutcome outcome =
                    engine.EvaluateCell(*Cells[k].Control, *Cells[k].Baseline, inputs[f][k], *result, fault);
                expected[f].push_back(Bits(*result));
                EXPECT_EQ(outcome == TCellOutcome::NoAirQuality, NoAirQuality(k)) << f << ", cell " << k;
                expectedOutcomes[f].push_back(outcome);
            }
            expectedFaults[f].push_back(fault);
        }
        expectedDrawsLeftOut[f] = engine.DrawsLeftOut();
        // The cells evaluated: a shorter control counts under its lengths,
        // the others under equal lengths (the third day is the control's alone).
        size_t shorter = 0, even = 0;
        for (size_t k = 0; k < Cells.size(); ++k)
            if (!Lacks(f, k) && !NoAirQuality(k)) ++(Shorter(k) ? shorter : even);
        expectedMismatches[f] = engine.LengthMismatches();
        EXPECT_EQ(expectedMismatches[f],
                  (std::vector<TLengthMismatch>{{"D24HourMean", 3, 3, even}, {"D24HourMean", 3, 2, shorter}}))
            << f;
        std::sort(expectedMismatches[f].begin(), expectedMismatches[f].end());
    }
    ASSERT_NE(expectedFaults[2], std::vector<TNumericFault>(Cells.size(), TNumericFault::None));
    ASSERT_NE(expectedFaults[2], std::vector<TNumericFault>(Cells.size(), TNumericFault::Function));
    ASSERT_NE(expected[3][0][0], std::bit_cast<uint64_t>(0.0));
    // Not a number in some cells and evaluated in others; three draws left out
    // in every cell with air quality.
    const auto outcomes = [&](size_t f, TCellOutcome outcome) {
        return std::count(expectedOutcomes[f].begin(), expectedOutcomes[f].end(), outcome);
    };
    ASSERT_GT(outcomes(2, TCellOutcome::NotANumber), 0);
    ASSERT_GT(outcomes(2, TCellOutcome::Evaluated), 0);
    EXPECT_EQ(expectedDrawsLeftOut[4].Cells, outcomes(4, TCellOutcome::Evaluated));
    EXPECT_EQ(expectedDrawsLeftOut[4].Draws, 3 * expectedDrawsLeftOut[4].Cells);
    EXPECT_GT(expectedDrawsLeftOut[4].Cells, 0);

    // Threads and functions per sweep: one sweep, or sweeps of fewer functions than the pass has.
    for (auto [threads, sweep] :
         {std::pair{1u, size_t{16}}, {2u, size_t{16}}, {8u, size_t{16}}, {8u, size_t{2}}, {3u, size_t{1}}}) {
        auto grid = std::make_unique<TResultGrid>(Definition.get());
        for (size_t f = 0; f < Functions.size(); ++f) grid->Infos().AddNew();
        std::vector<TPassCell> cells = Cells;
        for (TPassCell& cell : cells) {
            grid->SetResultCell(cell.Baseline->Column, cell.Baseline->Row, std::make_unique<TResultGridCell>());
            cell.Results = &grid->GetResultCell(cell.Baseline->Column, cell.Baseline->Row)->GetResults();
        }
        THealthImpactPass pass(*grid, threads, cells.size(), Points, 0, Pollutant.get(), 5, sweep);
        EXPECT_EQ(pass.Workers(), threads);
        std::vector<TCRFunction*> functions;
        for (auto& f : Functions) functions.push_back(f.get());
        pass.Prepare(functions);
        THealthImpactPass::TFaults faults;
        const bool faulted = pass.Run(
            cells, [&](size_t f, size_t k, TCellInputs&) { return Lacks(f, k) ? nullptr : &inputs[f][k]; }, faults);
        EXPECT_EQ(faults, expectedFaults) << threads << " threads, sweeps of " << sweep;
        EXPECT_TRUE(faulted);
        for (size_t f = 0; f < Functions.size(); ++f) {
            EXPECT_EQ(pass.LengthMismatches(f), expectedMismatches[f]) << threads << " threads, function " << f;
            EXPECT_EQ(pass.DrawsLeftOut(f).Cells, expectedDrawsLeftOut[f].Cells) << threads << " threads, " << f;
            EXPECT_EQ(pass.DrawsLeftOut(f).Draws, expectedDrawsLeftOut[f].Draws) << threads << " threads, " << f;
            for (size_t k = 0; k < cells.size(); ++k)
                EXPECT_EQ(pass.Outcome(f, k), expectedOutcomes[f][k])
                    << threads << " threads, function " << f << ", cell " << k;
        }
        // Each cell holds its results in the order of the functions.
        for (size_t k = 0; k < cells.size(); ++k) {
            ASSERT_EQ(cells[k].Results->Count(), static_cast<int32_t>(Functions.size()));
            for (size_t f = 0; f < Functions.size(); ++f)
                EXPECT_EQ(Bits(cells[k].Results->GetItem(static_cast<int32_t>(f))), expected[f][k])
                    << threads << " threads, sweeps of " << sweep << ", function " << f << ", cell " << k;
        }
    }
}

// Twice: the second arena takes the blocks the first one left, values and all.
TEST(ResultArena, ResultsLiveApartUntilTheArenaGoesAndMixWithOwnedOnes) {
    TResultInfoCollection infos;
    constexpr int32_t Results = 3000;
    constexpr int32_t Large = static_cast<int32_t>(TResultArena::BlockSize / sizeof(float)) + 1;
    auto countOf = [](int32_t i) { return i == 1234 ? Large : i % 97; };
    for (int32_t i = 0; i < Results + 1; ++i) infos.AddNew();
    for (int round = 0; round < 2; ++round) {
        auto arena = std::make_unique<TResultArena>();
        auto results = std::make_unique<TResultCollection>();
        results->SetResultInfoCollection(&infos);
        // Results of many sizes, one larger than a block, over several blocks.
        for (int32_t i = 0; i < Results; ++i) {
            TPopulationResult& r = arena->NewResult(countOf(i));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&r) % alignof(TPopulationResult), 0u);
            ASSERT_EQ(r.Percentiles(), std::vector<float>(static_cast<size_t>(countOf(i)), 0.0f)) << round << " " << i;
            ASSERT_EQ(r.GetPointEstimate(), 0);
            r.SetPointEstimate(i);
            for (int32_t j = 0; j < countOf(i); ++j) r.SetPercentile(j, static_cast<float>(i + j));
            results->AddLent(r);
            if (i == 10) results->Add(TPopulationResult::FromSingles({-1, -2}, -3, 0, 0, 0));
        }
        EXPECT_GT(arena->Capacity(), 2 * TResultArena::BlockSize);
        ASSERT_EQ(results->Count(), Results + 1);
        for (int32_t i = 0, at = 0; i < Results; ++i, ++at) {
            if (i == 11) {
                EXPECT_EQ(results->GetItem(at).GetPointEstimate(), -3);
                EXPECT_EQ(results->GetItem(at).GetPercentile(1), -2.0f);
                ++at;
            }
            TResult& r = results->GetItem(at);
            ASSERT_EQ(r.GetPointEstimate(), i);
            ASSERT_EQ(r.GetPercentileCount(), countOf(i));
            for (int32_t j = 0; j < countOf(i); ++j) ASSERT_EQ(r.GetPercentile(j), static_cast<float>(i + j)) << i;
        }
        // The collection deletes its own result only; then the arena goes.
        results.reset();
        arena.reset();
    }
}

}  // namespace
}  // namespace kestro
