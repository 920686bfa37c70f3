// TConfiguration::Run: the configuration's health impact functions over the
// baseline and control air quality grids, on every core.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "core/AirQualityGrid.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/cfg/ErrorLog.h"
#include "impact/cfg/HealthImpactPass.h"
#include "impact/datagrids/IncidenceGrid.h"
#include "impact/datagrids/PopulationGrid.h"
#include "impact/datagrids/VariableGrid.h"
#include "impact/functions/CRFunctions.h"
#include "impact/results/Result.h"
#include "objects/base/KestroCmdException.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bSetupVariable.h"
#include "platform/Phase.h"
#include "platform/ProgressLine.h"
#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The inputs of a cell for a prepared engine, read from the data grids
// through positions resolved once per function.
class TDataGridInputs {
public:
    TDataGridInputs(const TCRFunctions& engine, const TPopulationGrid& population, const TIncidenceGrid& incidence,
                    const TVariableGrid* variables)
        : FPopulation(population), FIncidence(incidence), FVariables(variables) {
        for (const TPopulationGroupSpan& g : engine.Groups())
            FGroups.push_back({population.ResolveGroup({g.Race}, {g.Ethnicity}, {g.Gender}),
                               population.PopulationAgeSpan(g.LowAge, g.HighAge)});
        for (TbIncidenceRate* rate : engine.UsedIncidenceRates())
            FIncidenceRates.push_back(incidence.IndexOfRate(rate));
        for (TbIncidenceRate* rate : engine.UsedPrevalenceRates())
            FPrevalenceRates.push_back(incidence.IndexOfRate(rate));
        if (variables)
            for (const std::string& name : engine.VariableNames()) FVariableRefs.push_back(variables->Find(name));
    }

    // False when the cell lacks the population, or an incidence or variable
    // cell that the function needs.
    bool Fill(int32_t column, int32_t row, bool needsIncidence, bool needsVariables, TCellInputs& inputs) const {
        const TPopulationGridCell* population = FPopulation.GetPopulationCell(column, row);
        if (!population) return false;
        const TIncidenceGridCell* incidence = FIncidence.GetIncidenceCell(column, row);
        if (needsIncidence && !incidence) return false;
        const TVariableGridCell* variables = FVariables ? FVariables->GetVariableCell(column, row) : nullptr;
        if (needsVariables && !variables) return false;
        inputs.GroupPopulation.resize(FGroups.size());
        for (size_t g = 0; g < FGroups.size(); ++g)
            inputs.GroupPopulation[g] = population->GetPopulation(FGroups[g].first, FGroups[g].second);
        auto rates = [&](const std::vector<int32_t>& positions, std::vector<float>& values) {
            values.resize(positions.size());
            for (size_t i = 0; i < positions.size(); ++i)
                values[i] = incidence ? incidence->RateAt(positions[i]) : MissingValue;
        };
        rates(FIncidenceRates, inputs.Incidence);
        rates(FPrevalenceRates, inputs.Prevalence);
        inputs.Variables.resize(FVariableRefs.size());
        for (size_t k = 0; k < FVariableRefs.size(); ++k)
            inputs.Variables[k] = variables ? variables->ValueAt(FVariableRefs[k]) : 0.0f;
        return true;
    }

private:
    const TPopulationGrid& FPopulation;
    const TIncidenceGrid& FIncidence;
    const TVariableGrid* FVariables;
    std::vector<std::pair<TPopulationGroup, TAgeSpan>> FGroups;
    std::vector<int32_t> FIncidenceRates, FPrevalenceRates;
    std::vector<TVariableRef> FVariableRefs;
};

// Count with its thousands grouped: 3,120,455.
std::string GroupedCount(int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return (count < 0 ? "-" : "") + text;
}

// What an air quality grid holds, for messages: its pollutant and metrics,
// each with its seasonal metrics ("PM2.5, metrics D24HourMean (seasonal
// metrics QuarterlyMean)").
std::string GridHoldings(TAirQualityGrid& grid) {
    std::string metrics;
    IMetricDefinitionList& definitions = grid.MetricDefinitions();
    for (int32_t i = 0; i < definitions.DefinitionCount(); ++i) {
        IMetricDefinition* metric = definitions.DefinitionAt(i);
        metrics += (i > 0 ? ", " : "") + metric->DefinitionName();
        ISeasonalMetricDefinitionList& seasonal = metric->SeasonalDefinitions();
        for (int32_t j = 0; j < seasonal.DefinitionCount(); ++j)
            metrics += (j == 0 ? " (seasonal metrics " : ", ") + seasonal.DefinitionAt(j)->DefinitionName() +
                       (j + 1 == seasonal.DefinitionCount() ? ")" : "");
    }
    return grid.Pollutant()->GetName() + ", metrics " + (metrics.empty() ? "none" : metrics);
}

// Raises TKestroCmdException when the grid (the Side grid of File) holds no
// value of what Function reads: another pollutant, or no such metric or
// seasonal metric. Pollutant is the configuration's, which a function that
// names none reads.
void CheckAirQualityFor(const TCRFunction& function, const std::string& pollutant, TAirQualityGrid& grid,
                        const std::string& side, const std::string& file) {
    const std::string& wanted = function.GetPollutantName().empty() ? pollutant : function.GetPollutantName();
    bool held = SameText(wanted, grid.Pollutant()->GetName());
    IMetricDefinition* metric = held ? grid.MetricDefinitions().FindDefinition(function.GetMetricName()) : nullptr;
    held = metric != nullptr;
    const std::string& seasonal = function.GetSeasonalMetricName();
    if (held && !seasonal.empty()) held = metric->SeasonalDefinitions().FindDefinition(seasonal) != nullptr;
    if (held) return;
    throw TKestroCmdException("ERROR: Health impact function " + function.Description() + " asks for the " + wanted +
                              " metric " + function.GetMetricName() +
                              (seasonal.empty() ? "" : " with the seasonal metric " + seasonal) + ", which the " +
                              side + " air quality grid " + file + " does not hold: it holds " + GridHoldings(grid) +
                              ".");
}

// The metrics whose daily values (or those of their seasonal metrics) some
// function evaluates: one of no statistic, of a seasonal metric or of a
// percentile. Of the others the run reads the statistics alone.
std::vector<std::string> MetricsWithValuesUsed(const TCRFunctionCollection& functions) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < functions.Count(); ++i) {
        const TCRFunction& fn = functions.GetItem(i);
        if (fn.GetMetricStatistic() == 0 || !fn.GetSeasonalMetricName().empty() || fn.GetPercentile() > 0)
            names.push_back(fn.GetMetricName());
    }
    return names;
}

}  // namespace

std::unique_ptr<TConfigurationResultsGrid> TConfiguration::Run(TPopulationGrid& population, TbSetup& setup,
                                                               TErrorLog& errorLog, unsigned threads) {
    FRunWarnings.clear();
    const TGridDefinitionSource source{setup.Connection(), &setup};
    const int32_t points = FLogInfo.LatinHypercubePoints;
    TbGridDefinition* definition = population.GridDefinition();

    // The two air quality grids must lie on one grid definition.
    {
        std::unique_ptr<TbGridDefinition> baseline = TGrid::ReadGridDefinitionFromFile(FLogInfo.BaselineAQG, source);
        std::unique_ptr<TbGridDefinition> control = TGrid::ReadGridDefinitionFromFile(FLogInfo.ControlAQG, source);
        if (!CompareGridDefinitions(baseline.get(), control.get()))
            throw TKestroCmdException(
                "ERROR: baseline air quality grid and control air quality grid are different grid types.");
    }

    // Incidence and prevalence rates of every function's groups and ages,
    // one crosswalk per grid definition of the rates.
    TIncidenceGrid incidence(definition);
    std::optional<TPhase> phase(std::in_place, "read incidence");
    incidence.BeginCrosswalkCache();
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) {
        TCRFunction& fn = FCRFunctions.GetItem(i);
        const int32_t races = static_cast<int32_t>(fn.GetRaces().size());
        const int32_t ethnicities = static_cast<int32_t>(fn.GetEthnicities().size());
        const int32_t genders = static_cast<int32_t>(fn.GetGenders().size());
        for (int32_t r = 0; r < races; ++r)
            for (int32_t e = 0; e < ethnicities; ++e)
                for (int32_t g = 0; g < genders; ++g)
                    for (int32_t age = fn.StartAge; age <= fn.EndAge; ++age) {
                        incidence.AddRate(fn.GetIncidenceRate(r, e, g, age), setup);
                        incidence.AddRate(fn.GetPrevalenceRate(r, e, g, age), setup);
                    }
    }
    incidence.EndCrosswalkCache();
    phase.reset();
    for (const std::string& warning : incidence.Warnings()) ShowMessage(warning);

    // The setup-variable grids of the datasets the functions name, each
    // function's variables checked against its dataset.
    std::vector<std::pair<std::string, std::unique_ptr<TVariableGrid>>> variableGrids;
    TbSetupVariableDataSetCollection& dataSets = setup.GetSetupVariableDataSets();
    for (int32_t d = 0; d < dataSets.Count(); ++d) {
        TbSetupVariableDataSet* dataSet = dataSets.Get(d);
        bool used = false;
        for (int32_t i = 0; i < FCRFunctions.Count(); ++i)
            used = used || FCRFunctions.GetItem(i).VariableDataSetName == dataSet->GetName();
        if (!used) continue;
        auto grid = std::make_unique<TVariableGrid>(definition, dataSet->GetVariables(), setup);
        for (const std::string& warning : grid->Warnings()) ShowMessage(warning);
        variableGrids.emplace_back(dataSet->GetName(), std::move(grid));
    }
    auto variableGridOf = [&](const TCRFunction& fn) -> const TVariableGrid* {
        const TVariableGrid* found = nullptr;
        for (const auto& [name, grid] : variableGrids)
            if (name == fn.VariableDataSetName) found = grid.get();
        return found;
    };
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) {
        TCRFunction& fn = FCRFunctions.GetItem(i);
        if (!fn.UsesVariables()) continue;
        const TVariableGrid* grid = variableGridOf(fn);
        fn.CheckSetupVariables(grid ? grid->Names() : std::vector<std::string>{});
    }

    // The results grid and the air quality, only where there is population.
    auto results = std::make_unique<TConfigurationResultsGrid>(definition);
    results->SetConfiguration(*this);
    results->AddFunctionColumns();
    phase.emplace("read grids");
    const std::vector<std::string> valuesUsed = MetricsWithValuesUsed(FCRFunctions);
    const TGrid::TPrepareRead readValuesUsed = [&valuesUsed](TGrid& grid) {
        if (auto* airQuality = dynamic_cast<TAirQualityGrid*>(&grid)) airQuality->ReadValuesOnlyOf(valuesUsed);
    };
    std::unique_ptr<TGrid> baselineGrid =
        TGrid::LoadGridFromFile(FLogInfo.BaselineAQG, source, &population, nullptr, readValuesUsed);
    std::unique_ptr<TGrid> controlGrid =
        TGrid::LoadGridFromFile(FLogInfo.ControlAQG, source, &population, nullptr, readValuesUsed);
    phase.reset();
    auto* baseline = dynamic_cast<TAirQualityGrid*>(baselineGrid.get());
    auto* control = dynamic_cast<TAirQualityGrid*>(controlGrid.get());
    if (!baseline || !control)
        throw TKestroCmdException("ERROR: " + (baseline ? FLogInfo.ControlAQG : FLogInfo.BaselineAQG) +
                                  " holds no air quality grid.");
    // Every function's pollutant and metrics in both grids, before any cell.
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i)
        for (auto [grid, side, file] : {std::tuple{baseline, "baseline", &FLogInfo.BaselineAQG},
                                        std::tuple{control, "control", &FLogInfo.ControlAQG}})
            CheckAirQualityFor(FCRFunctions.GetItem(i), Pollutant() ? Pollutant()->GetName() : std::string(), *grid,
                               side, *file);
    results->SetPercentileCount(points);
    results->AddAirQualityGridLogs(*baselineGrid, *controlGrid);

    // The cells that have air quality on both sides and population, column
    // by column; each gets one result per function, in the order of the functions.
    struct TRunCell {
        int32_t Column, Row;
        TAirQualityGridCell* Baseline;
        TAirQualityGridCell* Control;
    };
    std::vector<TRunCell> cells;
    for (int32_t c = 1; c <= baseline->MaxColumn(); ++c)
        for (int32_t r = 1; r <= baseline->MaxRow(); ++r) {
            TAirQualityGridCell* b = baseline->GetAirQualityCell(c, r);
            TAirQualityGridCell* k = control->GetAirQualityCell(c, r);
            if (b && k && population.GetPopulationCell(c, r)) cells.push_back({c, r, b, k});
        }
    std::vector<TPassCell> passCells;
    for (const TRunCell& cell : cells) {
        results->SetResultCell(cell.Column, cell.Row, std::make_unique<TResultGridCell>());
        passCells.push_back(
            {cell.Baseline, cell.Control, &results->GetResultCell(cell.Column, cell.Row)->GetResults()});
    }

    // Every function in every cell; the error log's lines function by
    // function, each in cell order.
    phase.emplace("pass");
    std::vector<TCRFunction*> functions;
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) functions.push_back(&FCRFunctions.GetItem(i));
    THealthImpactPass pass(*results, threads, cells.size(), points, FLogInfo.PopulationYear, Pollutant(),
                           FLogInfo.Threshold);
    pass.Prepare(functions);
    struct TFunctionInputs {
        TDataGridInputs Inputs;
        bool NeedsIncidence, NeedsVariables;
    };
    std::vector<TFunctionInputs> inputs;
    for (size_t f = 0; f < functions.size(); ++f) {
        TCRFunction& fn = *functions[f];
        inputs.push_back(
            {TDataGridInputs(pass.Engine(f), population, incidence, fn.UsesVariables() ? variableGridOf(fn) : nullptr),
             fn.UsesIncidence() || fn.UsesPrevalence(), fn.UsesVariables()});
    }
    TProgressLine progress("Running health impact functions", "cells", functions.size() * cells.size());
    THealthImpactPass::TFaults faults;
    const bool faulted = pass.Run(
        passCells,
        [&](size_t f, size_t k, TCellInputs& values) -> const TCellInputs* {
            const TFunctionInputs& in = inputs[f];
            return in.Inputs.Fill(cells[k].Column, cells[k].Row, in.NeedsIncidence, in.NeedsVariables, values)
                       ? &values
                       : nullptr;
        },
        faults, &progress);
    if (faulted)
        for (size_t f = 0; f < functions.size(); ++f)
            for (size_t k = 0; k < cells.size(); ++k)
                if (faults[f][k] != TNumericFault::None)
                    errorLog.Write(NumericFaultLine(faults[f][k], cells[k].Column, cells[k].Row, *functions[f]));

    // The warnings: arrays of different lengths, then the cells whose result
    // no air quality fed, counted in cell order on this thread (the people of
    // the function's groups in each), so that the figures do not depend on
    // the number of threads.
    for (size_t f = 0; f < functions.size(); ++f) {
        const std::string function = functions[f]->Description();
        for (const TLengthMismatch& m : pass.LengthMismatches(f))
            FRunWarnings.push_back("Warning: The baseline and control values of metric " + m.Metric +
                                   " differ in length (" + std::to_string(m.Baseline) + " and " +
                                   std::to_string(m.Control) + ") for health impact function " + function +
                                   "; the first " + std::to_string(std::min(m.Baseline, m.Control)) +
                                   " of each are evaluated.");
        int64_t count = 0;
        double people = 0;
        TCellInputs scratch;
        for (size_t k = 0; k < cells.size(); ++k) {
            if (!pass.NoAirQuality(f, k)) continue;
            ++count;
            inputs[f].Inputs.Fill(cells[k].Column, cells[k].Row, false, false, scratch);
            for (float population : scratch.GroupPopulation)
                if (std::isfinite(population)) people += population;
        }
        if (count > 0)
            FRunWarnings.push_back("Warning: " + GroupedCount(count) + (count == 1 ? " cell (" : " cells (") +
                                   GroupedCount(std::llround(people)) + (count == 1 ? " people) has" : " people) have") +
                                   " no air quality for health impact function " + function +
                                   "; their results are missing (-345).");
    }
    return results;
}

}  // namespace kestro
