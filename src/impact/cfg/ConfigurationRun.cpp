// TConfiguration::Run: the configuration's health impact functions over the
// baseline and control air quality grids, on every core.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

#include "core/AirQualityGrid.h"
#include "impact/ImpactError.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/cfg/ErrorLog.h"
#include "impact/cfg/HealthImpactPass.h"
#include "impact/datagrids/IncidenceGrid.h"
#include "impact/datagrids/PopulationGrid.h"
#include "impact/datagrids/VariableGrid.h"
#include "impact/functions/CRFunctions.h"
#include "impact/results/Result.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bSetupVariable.h"
#include "platform/Parallel.h"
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

// Raises EImpactError when the grid (the Side grid of File) holds no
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
    throw EImpactError("Health impact function " + function.Description() + " asks for the " + wanted + " metric " +
                       function.GetMetricName() + (seasonal.empty() ? "" : " with the seasonal metric " + seasonal) +
                       ", which the " + side + " air quality grid " + file + " does not hold: it holds " +
                       GridHoldings(grid) + ".");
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

// Raises EImpactError when the baseline and control air quality grids
// do not lie on one grid definition.
void CheckOneGridDefinition(const TConfigurationLogInfo& info, const TRunContext& source) {
    std::unique_ptr<TbGridDefinition> baseline = TGrid::ReadGridDefinitionFromFile(info.BaselineAQG, source);
    std::unique_ptr<TbGridDefinition> control = TGrid::ReadGridDefinitionFromFile(info.ControlAQG, source);
    if (!CompareGridDefinitions(baseline.get(), control.get()))
        throw EImpactError("baseline air quality grid and control air quality grid are different grid types.");
}

// The most attachments the incidence rates are read on at once: reads on
// more attachments of one process contend in the engine and gain nothing.
constexpr unsigned MaxIncidenceAttachments = 4;

// Incidence and prevalence rates of every function's groups and ages, one
// crosswalk per grid definition of the rates; the rates' warnings shown.
// Meanwhile runs while they are read on attachments of their own beside
// Connection, half the threads (up to MaxIncidenceAttachments),
// and is handed the threads the readers leave, which read the population;
// on one thread, before them.
void ReadIncidenceRates(TIncidenceGrid& incidence, TCRFunctionCollection& functions, TbSetup& setup,
                        TFbConnection* connection, unsigned threads,
                        const std::function<void(unsigned threads)>& meanwhile) {
    const unsigned workers = WorkerCount(threads, std::numeric_limits<size_t>::max());
    const unsigned attachments = std::min(workers / 2, MaxIncidenceAttachments);
    if (attachments == 0) meanwhile(threads);
    std::vector<TbIncidenceRate*> rates;
    for (int32_t i = 0; i < functions.Count(); ++i) {
        TCRFunction& fn = functions.GetItem(i);
        const int32_t races = static_cast<int32_t>(fn.GetRaces().size());
        const int32_t ethnicities = static_cast<int32_t>(fn.GetEthnicities().size());
        const int32_t genders = static_cast<int32_t>(fn.GetGenders().size());
        for (int32_t r = 0; r < races; ++r)
            for (int32_t e = 0; e < ethnicities; ++e)
                for (int32_t g = 0; g < genders; ++g)
                    for (int32_t age = fn.StartAge; age <= fn.EndAge; ++age) {
                        rates.push_back(fn.GetIncidenceRate(r, e, g, age));
                        rates.push_back(fn.GetPrevalenceRate(r, e, g, age));
                    }
    }
    incidence.BeginCrosswalkCache();
    incidence.AddRates(rates, setup, connection, attachments, [&] {
        if (attachments > 0) meanwhile(workers - attachments);
    });
    incidence.EndCrosswalkCache();
    for (const std::string& warning : incidence.Warnings()) ShowMessage(warning);
}

// The setup-variable grids of a run by the name of their dataset.
using TVariableGrids = std::vector<std::pair<std::string, std::unique_ptr<TVariableGrid>>>;

const TVariableGrid* VariableGridOf(const TVariableGrids& grids, const TCRFunction& fn) {
    const TVariableGrid* found = nullptr;
    for (const auto& [name, grid] : grids)
        if (name == fn.VariableDataSetName) found = grid.get();
    return found;
}

// The setup-variable grids of the datasets the functions name (their
// warnings shown), each function's variables checked against its dataset.
TVariableGrids ReadVariableGrids(TCRFunctionCollection& functions, TbGridDefinition* definition, TbSetup& setup) {
    TVariableGrids grids;
    TbSetupVariableDataSetCollection& dataSets = setup.GetSetupVariableDataSets();
    for (int32_t d = 0; d < dataSets.Count(); ++d) {
        TbSetupVariableDataSet* dataSet = dataSets.Get(d);
        bool used = false;
        for (int32_t i = 0; i < functions.Count(); ++i)
            used = used || functions.GetItem(i).VariableDataSetName == dataSet->GetName();
        if (!used) continue;
        auto grid = std::make_unique<TVariableGrid>(definition, dataSet->GetVariables(), setup);
        for (const std::string& warning : grid->Warnings()) ShowMessage(warning);
        grids.emplace_back(dataSet->GetName(), std::move(grid));
    }
    for (int32_t i = 0; i < functions.Count(); ++i) {
        TCRFunction& fn = functions.GetItem(i);
        if (!fn.UsesVariables()) continue;
        const TVariableGrid* grid = VariableGridOf(grids, fn);
        fn.CheckSetupVariables(grid ? grid->Names() : std::vector<std::string>{});
    }
    return grids;
}

// The baseline and control air quality grids of a run, as loaded and as air
// quality grids.
struct TRunAirQuality {
    std::unique_ptr<TGrid> BaselineGrid, ControlGrid;
    TAirQualityGrid* Baseline = nullptr;
    TAirQualityGrid* Control = nullptr;
};

// Both air quality grids, only where there is population and with the daily
// values the functions use; every function's pollutant and metrics checked in
// both before any cell. Pollutant is the configuration's.
TRunAirQuality ReadAirQuality(const TConfigurationLogInfo& info, const TRunContext& source,
                              const TPopulationGrid& population, const TCRFunctionCollection& functions,
                              const std::string& pollutant) {
    TRunAirQuality grids;
    {
        TPhase phase("read grids");
        const std::vector<std::string> valuesUsed = MetricsWithValuesUsed(functions);
        const TGrid::TPrepareRead readValuesUsed = [&valuesUsed](TGrid& grid) {
            if (auto* airQuality = dynamic_cast<TAirQualityGrid*>(&grid)) airQuality->ReadValuesOnlyOf(valuesUsed);
        };
        grids.BaselineGrid = TGrid::LoadGridFromFile(info.BaselineAQG, source, &population, nullptr, readValuesUsed);
        grids.ControlGrid = TGrid::LoadGridFromFile(info.ControlAQG, source, &population, nullptr, readValuesUsed);
    }
    grids.Baseline = dynamic_cast<TAirQualityGrid*>(grids.BaselineGrid.get());
    grids.Control = dynamic_cast<TAirQualityGrid*>(grids.ControlGrid.get());
    if (!grids.Baseline || !grids.Control)
        throw EImpactError((grids.Baseline ? info.ControlAQG : info.BaselineAQG) + " holds no air quality grid.");
    for (int32_t i = 0; i < functions.Count(); ++i)
        for (auto [grid, side, file] : {std::tuple{grids.Baseline, "baseline", &info.BaselineAQG},
                                        std::tuple{grids.Control, "control", &info.ControlAQG}})
            CheckAirQualityFor(functions.GetItem(i), pollutant, *grid, side, *file);
    return grids;
}

// A cell of the run: air quality on both sides and population.
struct TRunCell {
    int32_t Column, Row;
    TAirQualityGridCell* Baseline;
    TAirQualityGridCell* Control;
};

// The cells of the run, column by column.
std::vector<TRunCell> RunCells(const TRunAirQuality& airQuality, const TPopulationGrid& population) {
    std::vector<TRunCell> cells;
    for (int32_t c = 1; c <= airQuality.Baseline->MaxColumn(); ++c)
        for (int32_t r = 1; r <= airQuality.Baseline->MaxRow(); ++r) {
            TAirQualityGridCell* b = airQuality.Baseline->GetAirQualityCell(c, r);
            TAirQualityGridCell* k = airQuality.Control->GetAirQualityCell(c, r);
            if (b && k && population.GetPopulationCell(c, r)) cells.push_back({c, r, b, k});
        }
    return cells;
}

// A results cell for each run cell, and what the pass reads and fills there.
std::vector<TPassCell> AddResultCells(TConfigurationResultsGrid& results, const std::vector<TRunCell>& cells) {
    std::vector<TPassCell> passCells;
    for (const TRunCell& cell : cells) {
        results.SetResultCell(cell.Column, cell.Row, std::make_unique<TResultGridCell>());
        passCells.push_back({cell.Baseline, cell.Control, &results.GetResultCell(cell.Column, cell.Row)->GetResults()});
    }
    return passCells;
}

// A function's inputs from the data grids, and which of them it cannot do without.
struct TFunctionInputs {
    TDataGridInputs Inputs;
    bool NeedsIncidence, NeedsVariables;
};

std::vector<TFunctionInputs> FunctionInputs(THealthImpactPass& pass, const std::vector<TCRFunction*>& functions,
                                            const TPopulationGrid& population, const TIncidenceGrid& incidence,
                                            const TVariableGrids& variableGrids) {
    std::vector<TFunctionInputs> inputs;
    for (size_t f = 0; f < functions.size(); ++f) {
        TCRFunction& fn = *functions[f];
        inputs.push_back({TDataGridInputs(pass.Engine(f), population, incidence,
                                          fn.UsesVariables() ? VariableGridOf(variableGrids, fn) : nullptr),
                          fn.UsesIncidence() || fn.UsesPrevalence(), fn.UsesVariables()});
    }
    return inputs;
}

// Every function in every cell; the numeric faults go to the error log
// function by function, each in cell order.
void RunPass(THealthImpactPass& pass, const std::vector<TPassCell>& passCells, const std::vector<TRunCell>& cells,
             const std::vector<TFunctionInputs>& inputs, const std::vector<TCRFunction*>& functions,
             TErrorLog& errorLog) {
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
}

// The warnings of a pass: arrays of different lengths, then the cells whose
// result no air quality fed, counted in cell order on this thread (the people
// of the function's groups in each), so that the figures do not depend on the
// number of threads.
std::vector<std::string> PassWarnings(const THealthImpactPass& pass, const std::vector<TCRFunction*>& functions,
                                      const std::vector<TRunCell>& cells, const std::vector<TFunctionInputs>& inputs) {
    std::vector<std::string> warnings;
    for (size_t f = 0; f < functions.size(); ++f) {
        const std::string function = functions[f]->Description();
        for (const TLengthMismatch& m : pass.LengthMismatches(f))
            warnings.push_back("Warning: The baseline and control values of metric " + m.Metric +
                               " differ in length (" + std::to_string(m.Baseline) + " and " +
                               std::to_string(m.Control) + ") for health impact function " + function + "; the first " +
                               std::to_string(std::min(m.Baseline, m.Control)) + " of each are evaluated.");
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
            warnings.push_back("Warning: " + GroupedCount(count) + (count == 1 ? " cell (" : " cells (") +
                               GroupedCount(std::llround(people)) + (count == 1 ? " people) has" : " people) have") +
                               " no air quality for health impact function " + function +
                               "; their results are missing (-345).");
    }
    return warnings;
}

}  // namespace

std::unique_ptr<TConfigurationResultsGrid> TConfiguration::Run(TPopulationGrid& population, TErrorLog& errorLog,
                                                               unsigned threads) {
    return Run(
        population.GridDefinition(), [&population](unsigned) -> TPopulationGrid& { return population; }, errorLog,
        threads);
}

std::unique_ptr<TConfigurationResultsGrid> TConfiguration::Run(TbGridDefinition* definition,
                                                               const TPopulationReader& readPopulation,
                                                               TErrorLog& errorLog, unsigned threads) {
    FRunWarnings.clear();
    if (!FContext.Setup) throw EImpactError("A configuration made outside a setup cannot run.");
    TbSetup& setup = *FContext.Setup;
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) FCRFunctions.GetItem(i).SetContext(FContext);
    const TRunContext& source = FContext;
    const int32_t points = FLogInfo.LatinHypercubePoints;
    TIncidenceGrid incidence(definition, FContext.Library);
    TPopulationGrid* read = nullptr;
    ReadIncidenceRates(incidence, FCRFunctions, setup, FContext.Connection, threads, [&](unsigned left) {
        read = &readPopulation(left);
        CheckOneGridDefinition(FLogInfo, source);
    });
    TPopulationGrid& population = *read;
    const TVariableGrids variableGrids = ReadVariableGrids(FCRFunctions, definition, setup);

    auto results = std::make_unique<TConfigurationResultsGrid>(definition);
    results->SetConfiguration(*this);
    results->AddFunctionColumns();
    const TRunAirQuality airQuality = ReadAirQuality(FLogInfo, source, population, FCRFunctions,
                                                     Pollutant() ? Pollutant()->GetName() : std::string());
    results->SetPercentileCount(points);
    results->AddAirQualityGridLogs(*airQuality.BaselineGrid, *airQuality.ControlGrid);
    const std::vector<TRunCell> cells = RunCells(airQuality, population);
    const std::vector<TPassCell> passCells = AddResultCells(*results, cells);

    TPhase phase("pass");
    std::vector<TCRFunction*> functions;
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) functions.push_back(&FCRFunctions.GetItem(i));
    THealthImpactPass pass(*results, threads, cells.size(), points, FLogInfo.PopulationYear, Pollutant(),
                           FLogInfo.Threshold);
    pass.Prepare(functions);
    const std::vector<TFunctionInputs> inputs = FunctionInputs(pass, functions, population, incidence, variableGrids);
    RunPass(pass, passCells, cells, inputs, functions, errorLog);
    FRunWarnings = PassWarnings(pass, functions, cells, inputs);
    return results;
}

}  // namespace kestro
