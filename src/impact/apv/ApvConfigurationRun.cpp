// The run of an aggregation, pooling and valuation configuration: the
// configuration results it works on, the income growth factors, the
// valuation trees prepared for the run, and the run itself.
//
// The cell passes (pooling, valuation, income growth) run on every core. The
// pooling passes take the random numbers a single pass over the cells would
// take, in that pass's order (TPoolingTree::PoolCells), so a stored seed
// gives the same results whatever the number of threads; valuation and the
// income growth adjustment draw no random numbers. The run owns its random
// source and hands it down to what draws: nothing outside the run moves it.
#include <algorithm>
#include <ctime>

#include "core/GridAs.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/apv/PoolingCoverage.h"
#include "impact/apv/ValuationFunctions.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/datagrids/VariableGrid.h"
#include "impact/results/MissingResult.h"
#include "impact/results/NotANumberCounter.h"
#include "impact/sampling/RandomSource.h"
#include "objects/base/StringUtilities.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bIncomeGrowthAdjustment.h"
#include "objects/entities/bInflation.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bSetupVariable.h"
#include "platform/Parallel.h"
#include "platform/Phase.h"
#include "platform/ProgressLine.h"
#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

constexpr char PoolingWindowKey[] = "Pooling Window";
constexpr char ValuationMethodKey[] = "ValuationMethod";
constexpr char QALYWeightsKey[] = "QALY Weights";
constexpr char EndpointGroupKey[] = "Endpoint Group";
constexpr int32_t RunValuedPercentiles = 100;

TbSetup& ActiveSetup(const TRunContext& context) {
    if (!context.Setup) throw EApvRunError("An APV run needs an active setup; set one with SetActiveSetup.");
    return *context.Setup;
}

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

// The cells of a grid in the order of a pass over columns, then rows.
std::vector<TResultGridCell*> CellsOf(const TResultGrid& grid) {
    std::vector<TResultGridCell*> cells;
    cells.reserve(static_cast<size_t>(grid.CellCount()));
    grid.ForEachCell([&](TGridCell& cell) { cells.push_back(static_cast<TResultGridCell*>(&cell)); });
    return cells;
}

// One group per result of the collection, holding that result alone.
void GroupsOf(const TResultCollection& results, TResultArrayArray& groups) {
    groups.resize(static_cast<size_t>(results.Count()));
    for (int32_t i = 0; i < results.Count(); ++i) groups[static_cast<size_t>(i)].assign(1, &results.GetItem(i));
}

// The results of Run APV have percentiles where those of a health impact
// run have draws: its warnings count them so.
const TNotANumberWording CellPercentiles{.Draws = "percentiles"};
const TNotANumberWording PooledPercentiles{.One = "pooled result",
                                           .Many = "pooled results",
                                           .Draws = "percentiles",
                                           .MissingOne = "which is",
                                           .MissingMany = "which are"};

// The name of column I of a grid, as warnings give it in a sentence
// ("health impact function ...", "valuation ...").
using TColumnName = std::function<std::string(size_t column)>;

std::string Capitalized(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Per column of a grid made by aggregating another onto Definition, of
// Points percentiles, the warning of the results that came out not a number.
void AddAggregationWarnings(std::vector<std::string>& warnings, const TNotANumbersByColumn& counts, int32_t points,
                            const TbGridDefinition& definition, const TColumnName& name) {
    AddNotANumberWarnings(
        warnings, counts, points,
        [&](size_t column) { return Capitalized(name(column)) + " aggregated onto " + InQuotes(definition.GetName()); },
        CellPercentiles);
}

// Per column whose national total came out not a number, the warning that the
// pooling weights from that total (fixed and random effects) lack it or some
// of its Points percentiles.
void AddTotalWarnings(std::vector<std::string>& warnings, const TNotANumbersByColumn& counts, int32_t points,
                      const TColumnName& name) {
    AddNotANumberWarnings(
        warnings, counts, points,
        [&](size_t column) { return "The national total of " + name(column) + ", from which pooling weighs it,"; },
        {.One = nullptr,
         .Draws = "percentiles",
         .AloneMissing = " and gives it no weight",
         .AloneLeftOut = ", which its weight leaves out"});
}

// The fixed- and random-effects weights of the tree from the national totals
// of Grid, one group per column; a total that comes out not a number is
// warned of, its columns named by Name.
void GenerateWeightsFromTotals(TPoolingTree& tree, const TResultGrid& grid, TRandomSource& random, unsigned threads,
                               std::vector<std::string>& warnings, const TColumnName& name) {
    TNotANumbersByColumn notANumbers;
    std::unique_ptr<TResultCollection> totals = grid.NationalTotals(threads, &notANumbers);
    AddTotalWarnings(warnings, notANumbers, grid.PercentileCount(), name);
    TResultArrayArray groups;
    GroupsOf(*totals, groups);
    tree.GeneratePoolingWeights(groups, random);
}

// The keys of a result column (a pooled result, its row of the pooled grid
// Grid) as warnings name it: the values of its keys that it has, "Mortality |
// Mortality, All Cause".
std::string ColumnKeys(const TResultGrid& grid, int32_t row) {
    std::string name;
    const TResultInfo& info = grid.Infos().GetItem(row);
    for (const std::string& key : grid.Infos().GetKeys())
        if (const std::string value = info.GetValue(key); key != PoolingWindowKey && !value.empty())
            name += (name.empty() ? "" : " | ") + value;
    return name;
}

// The grid of a tree's pooled results: on Definition, the tree's level names
// and "Pooling Window" as keys and, when WithRows, one row per pooled leaf
// node holding its keys and the window name.
std::unique_ptr<TResultGrid> PooledGrid(TbGridDefinition* definition, int32_t percentiles, TPoolingTree& tree,
                                        const std::string& windowName, bool withRows = true) {
    auto grid = std::make_unique<TResultGrid>(definition);
    grid->SetPercentileCount(percentiles);
    TResultInfoCollection& infos = grid->Infos();
    const TStringArray& levels = tree.LevelNames();
    infos.GetKeys() = levels;
    infos.GetKeys().push_back(PoolingWindowKey);
    if (!withRows) return grid;
    for (int32_t r = 0; r < tree.PooledLeafNodeCount(); ++r) {
        const TStringArray& keys = tree.GetPooledLeafNode(r)->Keys;
        TResultInfo& info = infos.AddNew();
        for (size_t k = 0; k < keys.size() && k < levels.size(); ++k) info.SetValue(levels[k], keys[k]);
        info.SetValue(PoolingWindowKey, windowName);
    }
    return grid;
}

// Whether a result of Results that Indices name is missing.
bool AnyMissing(const TResultCollection& results, const TIntegerArray& indices) {
    for (int32_t i : indices)
        if (i >= 0 && i < results.Count() && IsMissingResult(results.GetItem(i))) return true;
    return false;
}

// The cell pass of pooling: every cell of Source pooled by each tree into the
// cell at its position of the tree's target grid (made here, on the command
// thread, before the threads fill them). A pooled result with a missing
// result below it is missing: it is pooled all the same, so that the random
// numbers drawn do not depend on which results are missing. Any other pooled
// result follows the rule of MissingResult.h (a sum beyond single precision
// has no number); what it changed is given per tree.
TNotANumbersByColumn PoolGrid(const TResultGrid& source, const std::vector<TPoolingTree*>& trees,
                              const std::vector<TResultGrid*>& targets, TRandomSource& random, unsigned threads) {
    const std::vector<TResultGridCell*> cells = CellsOf(source);
    std::vector<std::vector<TResultCollection*>> targetCells(targets.size());
    for (size_t t = 0; t < targets.size(); ++t)
        for (TResultGridCell* cell : cells)
            targetCells[t].push_back(&targets[t]->CellAt(cell->Column, cell->Row).GetResults());
    // Per tree, the columns below each pooled result.
    std::vector<std::vector<TIntegerArray>> below(trees.size());
    for (size_t t = 0; t < trees.size(); ++t)
        for (int32_t r = 0; r < trees[t]->PooledLeafNodeCount(); ++r)
            below[t].push_back(trees[t]->GetPooledLeafNode(r)->ElementIndices);
    // Counted per tree, each worker on its own counts.
    TNotANumberCounter kept(trees.size(), WorkerCount(threads, cells.size()));
    TPoolingTree::PoolCells(
        trees, cells.size(), source.PercentileCount(),
        [&](size_t cell, TResultArrayArray& groups) { GroupsOf(cells[cell]->GetResults(), groups); },
        [&](size_t cell, size_t tree, TPooledResults& pooled, unsigned worker) {
            const TResultCollection& inputs = cells[cell]->GetResults();
            for (size_t r = 0; r < pooled.size(); ++r) {
                if (r < below[tree].size() && AnyMissing(inputs, below[tree][r]))
                    MarkMissing(*pooled[r]);
                else
                    kept.Keep(*pooled[r], tree, worker);
            }
            TResultCollection& results = *targetCells[tree][cell];
            for (auto& result : pooled) results.Add(std::move(result));
        },
        random, threads);
    return kept.Totals();
}

// The description of a function as messages name it, with its position.
std::string FunctionText(const TCRFunctionCollection& functions, int32_t index) {
    return "function " + std::to_string(index + 1) + " " + InQuotes(functions.GetItem(index).Description());
}

// Days since 30 December 1899 in local time, with the time as a fraction.
double NowAsDays() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const double seconds = static_cast<double>(now) + static_cast<double>(local.tm_gmtoff);
    return seconds / 86400.0 + 25569.0;
}

}  // namespace

int32_t TApvConfiguration::ClockSeed() { return static_cast<int32_t>(NowAsDays() * 10000.0); }

// ---------------------------------------------------------------------------
// Configuration results

void TApvConfiguration::SetConfigurationResultsFile(const std::string& fileName) {
    LogInfos.assign(1, TAPVConfigurationLogInfo{});
    FResultsLogs.clear();
    ResultsCRFunctionCount = 0;
    FResultsCRFunctions.Clear();
    ReadConfigurationResultsInfo(fileName, 0);
}

void TApvConfiguration::ReadConfigurationResultsInfo(const std::string& fileName, int32_t index) {
    if (index < 0) throw ERangeError("Configuration results entry " + std::to_string(index) + " out of range.");
    std::unique_ptr<TConfigurationResultsGrid> owned = LoadConfigurationResults(fileName);
    TConfigurationResultsGrid* grid = owned.get();

    LogInfo = grid->GetLogInfo();
    if (LogInfos.size() <= static_cast<size_t>(index)) LogInfos.resize(static_cast<size_t>(index) + 1);
    LogInfos[static_cast<size_t>(index)] = {fileName, LogInfo};
    if (!grid->GridDefinition()->GetName().empty()) GridDefinitionName = grid->GridDefinition()->GetName();
    auto log = TKestroLog::CreateCopy(grid->GetLog());
    log->SetValue("Filename", fileName);
    GetLog().SetChild("Configuration Results", std::move(log));
    if (FResultsLogs.size() <= static_cast<size_t>(index)) FResultsLogs.resize(static_cast<size_t>(index) + 1);
    FResultsLogs[static_cast<size_t>(index)] = TKestroLog::CreateCopy(grid->GetLog());
    TCRFunctionCollection& read = grid->GetCRFunctions();
    ResultsCRFunctionCount += read.Count();
    for (int32_t i = 0; i < read.Count(); ++i) FResultsCRFunctions.Add(TCRFunction::CreateCopy(read.GetItem(i)));

    if (static_cast<size_t>(index) + 1 == LogInfos.size()) {
        // The windows were made for the stored functions: results of other
        // functions cannot be pooled by them.
        const int32_t stored = FStoredCRFunctions.Count(), results = FResultsCRFunctions.Count();
        for (int32_t k = 0; k < std::max(stored, results); ++k) {
            std::string difference;
            if (k >= stored)
                difference = "the results' " + FunctionText(FResultsCRFunctions, k) + " is not in the APV file.";
            else if (k >= results)
                difference = "the APV file's " + FunctionText(FStoredCRFunctions, k) + " is not in the results.";
            else if (!FResultsCRFunctions.GetItem(k).SameAs(FStoredCRFunctions.GetItem(k)))
                difference = "the APV file's " + FunctionText(FStoredCRFunctions, k) + " differs from the results' " +
                             InQuotes(FResultsCRFunctions.GetItem(k).Description()) + ".";
            // A configuration without functions and windows takes those of the results.
            if (!difference.empty() && (stored > 0 || FIncidenceTrees.Count() > 0))
                throw EApvRunError("The APV file does not match the configuration results file " + fileName + ": " +
                                   difference);
        }
        if (index == 0) FStoredCRFunctions.Clear();
        for (int32_t i = 0; i < read.Count(); ++i) FStoredCRFunctions.Add(TCRFunction::CreateCopy(read.GetItem(i)));
    }
    FReadGrid = std::move(owned);
    FReadGridFile = fileName;
}

void TApvConfiguration::LoadConfigurationResultsGrid(const std::string& fileName) {
    FResultsGrids.clear();
    if (FReadGrid && FReadGridFile == fileName) {
        FResultsGrids.push_back(std::move(FReadGrid));
        FReadGridFile.clear();
        return;
    }
    FResultsGrids.push_back(LoadConfigurationResults(fileName));
}

std::unique_ptr<TConfigurationResultsGrid> TApvConfiguration::LoadConfigurationResults(
    const std::string& fileName) const {
    auto grid = GridAs<TConfigurationResultsGrid>(TGrid::LoadWholeGridFromFile(fileName, FContext));
    if (!grid) throw EApvRunError(fileName + " is not a configuration results (CFGR) file.");
    return grid;
}

// ---------------------------------------------------------------------------
// Income growth

std::vector<std::string> TApvConfiguration::LoadIncomeGrowthFactors(const TpIncomeGrowthAdjustmentDisplayData& data) {
    std::vector<std::string> missing;
    if (IGAFDataSetName.empty()) return missing;
    IncomeGrowthFactors.clear();
    // Only a group that results of the functions fall in has results to leave unadjusted.
    auto hasResults = [&](const char* group) {
        for (int32_t i = 0; i < FStoredCRFunctions.Count(); ++i)
            if (FStoredCRFunctions.GetItem(i).GetEndpointGroup() == group) return true;
        return false;
    };
    for (const char* group : IncomeGrowthEndpointGroups) {
        const int32_t index = data.FindFactor(IGAFDataSetName, IGAFYear, group);
        if (index < 0) {
            if (hasResults(group))
                missing.push_back("Warning: Income growth adjustment dataset " + IGAFDataSetName +
                                  " has no factor for " + group + " in " + std::to_string(IGAFYear) +
                                  "; its results are not adjusted.");
            continue;
        }
        SetIncomeGrowthAdjustmentFactor(data.FactorRecords[static_cast<size_t>(index)],
                                        static_cast<int32_t>(IncomeGrowthFactors.size()));
    }
    return missing;
}

void TApvConfiguration::SetIncomeGrowthAdjustmentFactor(const TIncomeGrowthAdjustmentFactorsRecord& factor,
                                                        int32_t index) {
    if (index < 0) throw ERangeError("Income growth factor " + std::to_string(index) + " out of range.");
    IncomeGrowthFactors.resize(static_cast<size_t>(index) + 1);
    IncomeGrowthFactors[static_cast<size_t>(index)] = factor;
}

float TApvConfiguration::GetIncomeGrowthAdjustmentFactor(const std::string& endpointGroup) const {
    for (const TIncomeGrowthAdjustmentFactorsRecord& f : IncomeGrowthFactors)
        if (f.EndpointGroups == endpointGroup) return f.Mean;
    return MissingValue;
}

namespace {

// Scales Result by the income growth factor F (not when F is not positive);
// missing values stay.
void AdjustForIncomeGrowth(TResult& result, float f) {
    if (!(f > 0)) return;
    if (result.GetPointEstimate() != MissingValue) result.SetPointEstimate(result.GetPointEstimate() * f);
    for (int32_t p = 0; p < result.GetPercentileCount(); ++p)
        if (result.GetPercentile(p) != MissingValue)
            result.SetPercentile(p, static_cast<float>(static_cast<double>(result.GetPercentile(p)) * f));
}

}  // namespace

void TApvConfiguration::ApplyIncomeGrowthAdjustment(TResultCollection& results) const {
    for (int32_t i = 0; i < results.Count(); ++i)
        if (const TResultInfo* info = results.GetResultInfo(i))
            AdjustForIncomeGrowth(results.GetItem(i),
                                  GetIncomeGrowthAdjustmentFactor(info->GetValue(EndpointGroupKey)));
}

// ---------------------------------------------------------------------------
// Valuation trees

bool PoolingNodeKeysMatch(const TPoolingNode& node, const TPoolingNode& other) {
    for (int32_t level = 0; level < node.KeyCount(); ++level) {
        if (node.GetKey(level).empty()) continue;
        if (other.KeyCount() <= level) return false;
        return SameText(other.GetKey(level), node.GetKey(level));
    }
    return true;
}

namespace {

// Walks two lists of nodes side by side: each source node whose keys match
// the next target node hands its settings on, and the target cursor moves.
template <class Child>
void CopyMatchingNodes(int32_t sourceCount, int32_t targetCount, Child source, Child target) {
    for (int32_t i = 0, j = 0; i < sourceCount && j < targetCount; ++i)
        if (PoolingNodeKeysMatch(*source(i), *target(j))) CopyPoolingNodeSettings(*source(i), *target(j++));
}

}  // namespace

void CopyPoolingNodeSettings(const TPoolingNode& source, TPoolingNode& target) {
    target.SetWeights(source.Weights());
    target.SetPoolingMethod(source.PoolingMethod());
    target.SetAdvancedPoolingMethod(source.AdvancedPoolingMethod());
    target.SetMonteCarloIterations(source.MonteCarloIterations());
    CopyMatchingNodes<std::function<TPoolingNode*(int32_t)>>(
        source.ChildCount(), target.ChildCount(), [&](int32_t i) { return source.GetChild(i); },
        [&](int32_t j) { return target.GetChild(j); });
}

void TApvConfiguration::PrepareValuationTrees() {
    for (int32_t s = 0; s < FValuationTrees.Count(); ++s) {
        TPoolingTree& stored = *FValuationTrees.GetItem(s);
        if (static_cast<size_t>(s) >= FValuationLists.size())
            throw EApvRunError("The APV file has no valuations for the valuation pooling window " +
                               InQuotes(stored.PoolingWindowName()) + ".");
        const auto& lists = FValuationLists[static_cast<size_t>(s)];
        auto tree = std::make_unique<TPoolingTree>();
        tree->SetAdvancedPoolingMethod(stored.AdvancedPoolingMethod());
        tree->SetMonteCarloIterations(stored.MonteCarloIterations());
        tree->SetPoolingWindowName(stored.PoolingWindowName());
        tree->LevelNames() = stored.LevelNames();
        tree->LevelNames().push_back(ValuationMethodKey);
        // Row numbers of the valuation results: the valuations of the pooled
        // results before E's, then E's own in order.
        std::vector<int32_t> firstRow(lists.size() + 1, 0);
        for (size_t e = 0; e < lists.size(); ++e) firstRow[e + 1] = firstRow[e] + lists[e]->Count();
        for (int32_t k = 0; k < stored.ElementCount(); ++k) {
            const TElement& element = *stored.GetElement(k);
            const int32_t e = element.Index();
            if (e < 0 || static_cast<size_t>(e) >= lists.size())
                throw EApvRunError("The valuation pooling window " + InQuotes(stored.PoolingWindowName()) +
                                   " names pooled result " + std::to_string(e) + ", which has no valuations.");
            int32_t row = firstRow[static_cast<size_t>(e)];
            TValuationCollection& valuations = *lists[static_cast<size_t>(e)];
            for (int32_t v = 0; v < valuations.Count(); ++v) {
                TStringArray keys = element.Keys();
                keys.push_back(valuations.GetItem(v)->GetQualifier());
                tree->AddElement(keys, row++);
            }
        }
        CopyMatchingNodes<std::function<TPoolingNode*(int32_t)>>(
            stored.NodeCount(), tree->NodeCount(), [&](int32_t i) { return stored.GetNode(i); },
            [&](int32_t j) { return tree->GetNode(j); });
        FValuationTrees.SetItem(s, std::move(tree));
    }
}

// ---------------------------------------------------------------------------
// Valuation and QALY grids

std::unique_ptr<TResultGrid> TApvConfiguration::GenerateValuationResults(TResultGrid& pooledIncidence, int32_t window,
                                                                         const std::string& windowName) {
    const unsigned threads = FContext.Threads;
    TbInflationDataSet* inflation = nullptr;
    if (!InflationDataSetName.empty()) {
        inflation = ActiveSetup(FContext).GetInflationDataSets().FindByName(InflationDataSetName);
        if (!inflation)
            throw EApvRunError("The active setup has no inflation dataset " + InQuotes(InflationDataSetName) + ".");
    }
    std::unique_ptr<TVariableGrid> variables;
    if (!SetupVariableDataSetName.empty()) {
        TbSetup& setup = ActiveSetup(FContext);
        TbSetupVariableDataSet* dataSet = setup.GetSetupVariableDataSets().FindByName(SetupVariableDataSetName);
        if (!dataSet)
            throw EApvRunError("The active setup has no setup variable dataset " + InQuotes(SetupVariableDataSetName) +
                               ".");
        variables =
            std::make_unique<TVariableGrid>(pooledIncidence.GridDefinition(), dataSet->GetVariables(), setup, threads);
        // Each window reads the dataset again: its skipped rows, and the variables no formula can name, are
        // said once.
        std::vector<std::string> warnings = variables->Warnings();
        const std::string unnamed =
            VariablesNoFormulaCanNameLine(dataSet->GetName(), variables->Names(), ValuationFormulas);
        if (!unnamed.empty()) warnings.push_back("Warning: " + unnamed);
        for (const std::string& warning : warnings)
            if (std::find(FRunWarnings.begin(), FRunWarnings.end(), warning) == FRunWarnings.end())
                FRunWarnings.push_back(warning);
    }

    auto grid = std::make_unique<TResultGrid>(pooledIncidence.GridDefinition());
    grid->SetPercentileCount(RunValuedPercentiles);
    TResultInfoCollection& infos = grid->Infos();
    infos.GetKeys() = pooledIncidence.Infos().GetKeys();
    infos.GetKeys().push_back(PoolingWindowKey);
    infos.GetKeys().push_back(ValuationMethodKey);

    static const std::vector<std::unique_ptr<TValuationCollectionAndCRFunction>> none;
    const auto& lists = window >= 0 && static_cast<size_t>(window) < FValuationLists.size()
                            ? FValuationLists[static_cast<size_t>(window)]
                            : none;
    if (static_cast<int32_t>(lists.size()) > pooledIncidence.Infos().Count())
        throw EApvRunError("The pooling window " + InQuotes(windowName) + " has valuations for " +
                           std::to_string(lists.size()) + " pooled results but pools " +
                           std::to_string(pooledIncidence.Infos().Count()) + ".");
    std::vector<TValuation*> valuations;     // in row order
    std::vector<int32_t> pooledOfValuation;  // the pooled result each values
    std::vector<float> incomeGrowth;         // the factor of each, when the run adjusts for income growth
    for (size_t i = 0; i < lists.size(); ++i) {
        const TResultInfo& source = pooledIncidence.Infos().GetItem(static_cast<int32_t>(i));
        for (int32_t v = 0; v < lists[i]->Count(); ++v) {
            TValuation& valuation = *lists[i]->GetItem(v);
            TResultInfo& info = infos.AddNew();
            for (const std::string& key : pooledIncidence.Infos().GetKeys()) info.SetValue(key, source.GetValue(key));
            info.SetValue(PoolingWindowKey, windowName);
            info.SetValue(ValuationMethodKey, valuation.GetDescription());
            valuation.GetCustomValues();  // filled here, before the threads share it
            valuations.push_back(&valuation);
            pooledOfValuation.push_back(static_cast<int32_t>(i));
            incomeGrowth.push_back(IGAFDataSetName.empty()
                                       ? MissingValue
                                       : GetIncomeGrowthAdjustmentFactor(info.GetValue(EndpointGroupKey)));
        }
    }

    // Every name a valuation's function reads is known before any cell is valued.
    for (TValuation* valuation : valuations)
        CheckValuationNames(*valuation, variables ? variables->Names() : std::vector<std::string>{},
                            SetupVariableDataSetName);

    const std::vector<TResultGridCell*> cells = CellsOf(pooledIncidence);
    std::vector<TResultCollection*> targets;
    targets.reserve(cells.size());
    for (TResultGridCell* cell : cells) targets.push_back(&grid->CellAt(cell->Column, cell->Row).GetResults());
    const unsigned workers = WorkerCount(threads, cells.size());
    std::vector<std::unique_ptr<TValuationFunctions>> functions(workers);
    for (auto& f : functions) f = std::make_unique<TValuationFunctions>(inflation, CurrencyYear, LagAdjustmentText);
    TNotANumberCounter kept(valuations.size(), workers);
    TProgressLine progress("Valuing pooling window " + InQuotes(windowName), "cells", cells.size());
    ParallelFor(cells.size(), threads, [&](size_t c, unsigned worker) {
        TResultGridCell& cell = *cells[c];
        TResultCollection& pooled = cell.GetResults();
        if (pooled.Count() >= static_cast<int32_t>(lists.size())) {
            const TVariableGridCell* variableCell =
                variables ? variables->GetVariableCell(cell.Column, cell.Row) : nullptr;
            TCellVariables cellVariables;
            if (variableCell)
                cellVariables = [variableCell](const std::string& name) { return variableCell->GetValue(name); };
            for (size_t v = 0; v < valuations.size(); ++v) {
                TResult& input = pooled.GetItem(pooledOfValuation[v]);
                // A missing pooled result has a missing value; a value that comes out
                // not a number (beyond single precision) follows the rule of MissingResult.h.
                std::unique_ptr<TPopulationResult> value =
                    IsMissingResult(input)
                        ? CreateMissingResult(RunValuedPercentiles)
                        : functions[worker]->ValueResult(*valuations[v], input, cellVariables, cell.Column, cell.Row);
                AdjustForIncomeGrowth(*value, incomeGrowth[v]);
                kept.Keep(*value, v, worker);
                targets[c]->Add(std::move(value));
            }
        }
        progress.Advance();
    });
    if (variables) NoteLackingVariables(*variables, valuations, pooledOfValuation, cells, lists.size(), windowName);
    // One name per valuation, in the same order (the pooled results valued are those the names reach).
    const std::vector<std::string> names = ValuationRowNames(pooledIncidence, window, windowName);
    AddNotANumberWarnings(
        FRunWarnings, kept.Totals(), RunValuedPercentiles, [&](size_t v) { return Capitalized(names[v]); },
        CellPercentiles);
    return grid;
}

std::vector<std::string> TApvConfiguration::ValuationRowNames(const TResultGrid& pooledIncidence, int32_t window,
                                                              const std::string& windowName) const {
    std::vector<std::string> names;
    if (window < 0 || static_cast<size_t>(window) >= FValuationLists.size()) return names;
    const auto& lists = FValuationLists[static_cast<size_t>(window)];
    for (size_t i = 0; i < lists.size() && static_cast<int32_t>(i) < pooledIncidence.Infos().Count(); ++i)
        for (int32_t v = 0; v < lists[i]->Count(); ++v)
            names.push_back("valuation " + InQuotes(lists[i]->GetItem(v)->Name()) + " of " +
                            InQuotes(ColumnKeys(pooledIncidence, static_cast<int32_t>(i))) + " in pooling window " +
                            InQuotes(windowName));
    return names;
}

// A gridded setup variable counts as 0 in a cell that none of its values
// reached; a valuation that reads it there values the cell as if it were 0.
// The run says so once per valuation and variable, with the cells valued.
void TApvConfiguration::NoteLackingVariables(const TVariableGrid& variables, const std::vector<TValuation*>& valuations,
                                             const std::vector<int32_t>& pooledOfValuation,
                                             const std::vector<TResultGridCell*>& cells, size_t pooledCount,
                                             const std::string& windowName) {
    for (size_t v = 0; v < valuations.size(); ++v) {
        std::vector<int32_t> read;
        for (const std::string& name : ValuationSetupVariables(valuations[v]->GetFunctionText())) {
            const TVariableRef ref = variables.Find(name);
            if (ref.Gridded < 0 || std::find(read.begin(), read.end(), ref.Gridded) != read.end()) continue;
            read.push_back(ref.Gridded);
            int64_t lacking = 0;
            for (TResultGridCell* cell : cells) {
                TResultCollection& pooled = cell->GetResults();
                if (pooled.Count() < static_cast<int32_t>(pooledCount) ||
                    IsMissingResult(pooled.GetItem(pooledOfValuation[v])))
                    continue;
                const TVariableGridCell* variableCell = variables.GetVariableCell(cell->Column, cell->Row);
                if (variableCell && !variableCell->HasValueAt(ref)) ++lacking;
            }
            if (lacking > 0)
                FRunWarnings.push_back("Warning: Setup variable " +
                                       InQuotes(variables.GriddedNames()[static_cast<size_t>(ref.Gridded)]) +
                                       " has no value in " + CountText(lacking, "cell", "cells") +
                                       " valued by valuation " + InQuotes(valuations[v]->Name()) +
                                       " of pooling window " + InQuotes(windowName) + "; it counts as 0 there.");
        }
    }
}

std::unique_ptr<TResultGrid> TApvConfiguration::GenerateQALYResults(TResultGrid& pooledIncidence, int32_t,
                                                                    const std::string&) {
    auto grid = std::make_unique<TResultGrid>(pooledIncidence.GridDefinition());
    grid->SetPercentileCount(RunValuedPercentiles);
    grid->Infos().GetKeys() = pooledIncidence.Infos().GetKeys();
    grid->Infos().GetKeys().push_back(PoolingWindowKey);
    grid->Infos().GetKeys().push_back(QALYWeightsKey);
    return grid;
}

// ---------------------------------------------------------------------------
// The run

std::unique_ptr<TAPVConfigurationResult> TApvConfiguration::Run() {
    if (FResultsGrids.empty() || !FResultsGrids[0])
        throw EApvRunError("The APV run has no configuration results to work on: give -CFGRFilename.");
    TConfigurationResultsGrid& incidence = *FResultsGrids[0];
    TbGridDefinition* definition = incidence.GridDefinition();
    if (definition->GetID() < 0) {
        ShowMessage("Incidence Results Grid Definition " + definition->GetName() + " is not found in the database.");
        return nullptr;
    }
    CheckRunWindows();
    CheckValuationDistributions();
    FRunWarnings.clear();
    TRandomSource random(RandomSeed != -1 ? RandomSeed : ClockSeed());
    std::unique_ptr<TAPVConfigurationResult> result = StartResult(random.Seed());
    const std::vector<TResultGrid*> pooled = PoolIncidence(*result, incidence, random);
    TPhase phase("value");
    ValueAndPool(*result, pooled, random);
    QALYAndPool(*result, pooled);
    result->SetConfiguration(CreateCopy(*this));
    return result;
}

void TApvConfiguration::CheckRunWindows() const {
    const int32_t windows = FIncidenceTrees.Count();
    if (FValuationTrees.Count() != windows || static_cast<int32_t>(FValuationLists.size()) < windows)
        throw EApvRunError("The APV file has " + std::to_string(windows) + " incidence pooling windows but " +
                           std::to_string(FValuationTrees.Count()) + " valuation pooling windows and valuations for " +
                           std::to_string(FValuationLists.size()) + ".");
    if (FQALYTrees.Count() != 0 && FQALYTrees.Count() != windows)
        throw EApvRunError("The APV file has " + std::to_string(windows) + " incidence pooling windows but " +
                           std::to_string(FQALYTrees.Count()) + " QALY pooling windows.");
    if (!IGAFDataSetName.empty())
        for (int32_t t = 0; t < windows; ++t) {
            const TStringArray& levels = FIncidenceTrees.GetItem(t)->LevelNames();
            if (std::none_of(levels.begin(), levels.end(),
                             [](const std::string& level) { return SameText(level, EndpointGroupKey); }))
                throw EApvRunError("The pooled results of the pooling window " +
                                   InQuotes(FIncidenceTrees.GetItem(t)->PoolingWindowName()) +
                                   " have no column \"Endpoint Group\", which the income growth adjustment reads.");
        }
}

void TApvConfiguration::CheckValuationDistributions() {
    for (const auto& window : FValuationLists)
        for (const auto& list : window)
            for (int32_t v = 0; v < list->Count(); ++v) {
                TValuation& valuation = *list->GetItem(v);
                try {
                    valuation.CheckDistributionA();
                } catch (const EDistributionError& e) {
                    throw EDistributionError("Valuation " + InQuotes(valuation.Name()) + " cannot be run: " + e.what(),
                                             e.Key());
                }
            }
}

std::unique_ptr<TAPVConfigurationResult> TApvConfiguration::StartResult(int32_t seed) {
    auto result = std::make_unique<TAPVConfigurationResult>(FIncidenceTrees.Count());
    result->FirstSeed = seed;
    for (size_t i = 0; i < LogInfos.size(); ++i)
        result->SetConfigurationResultsFileName(
            static_cast<int32_t>(i), LogInfos[i].CFGRFilename,
            i < FResultsLogs.size() && FResultsLogs[i] ? TKestroLog::CreateCopy(*FResultsLogs[i]) : nullptr);
    result->SetIncidenceResults(std::move(FResultsGrids[0]));
    FResultsGrids.clear();
    return result;
}

std::vector<TResultGrid*> TApvConfiguration::PoolIncidence(TAPVConfigurationResult& result,
                                                           TConfigurationResultsGrid& incidence,
                                                           TRandomSource& random) {
    const unsigned threads = FContext.Threads;
    const int32_t windows = FIncidenceTrees.Count();
    const int32_t percentiles = incidence.PercentileCount();

    // The columns of the results as warnings name them: the functions, which
    // are the results' (ReadConfigurationResultsInfo).
    const TColumnName function = [&](size_t i) {
        const auto index = static_cast<int32_t>(i);
        return index < FStoredCRFunctions.Count()
                   ? "health impact function " + FStoredCRFunctions.GetItem(index).Description()
                   : "result column " + InQuotes(ColumnKeys(incidence, index));
    };

    // Aggregation of the incidence results.
    if (!FIncidenceAggregation) FIncidenceAggregation = incidence.GridDefinition();
    {
        TPhase phase("aggregate");
        TNotANumbersByColumn notANumbers;
        result.SetAggregatedIncidenceResults(
            incidence.Regrid(FIncidenceAggregation, SortIncidenceLHPs, FContext, &notANumbers));
        AddAggregationWarnings(FRunWarnings, notANumbers, percentiles, *FIncidenceAggregation, function);
    }
    TResultGrid& aggregated = *result.AggregatedIncidenceResults();
    const bool cellsCombined = !CompareGridDefinitions(incidence.GridDefinition(), aggregated.GridDefinition());

    // Weights from the national totals, then the pooling of every cell.
    TPhase phase("pool");
    std::vector<TPoolingTree*> trees;
    std::vector<TResultGrid*> pooled;
    {
        TNotANumbersByColumn notANumbers;
        std::unique_ptr<TResultCollection> totals = aggregated.NationalTotals(threads, &notANumbers);
        AddTotalWarnings(FRunWarnings, notANumbers, percentiles, function);
        TResultArrayArray groups;
        GroupsOf(*totals, groups);
        for (int32_t t = 0; t < windows; ++t) {
            TPoolingTree& tree = *FIncidenceTrees.GetItem(t);
            tree.GeneratePoolingWeights(groups, random);
            result.SetResults(TAPVResultKind::PooledIncidence, t,
                              PooledGrid(aggregated.GridDefinition(), percentiles, tree, tree.PoolingWindowName()));
            trees.push_back(&tree);
            pooled.push_back(result.GetResults(TAPVResultKind::PooledIncidence, t));
        }
    }
    for (std::string& warning : UnequalCoverageWarnings(trees, incidence, aggregated, cellsCombined, threads))
        FRunWarnings.push_back(std::move(warning));
    AddNotANumberWarnings(
        FRunWarnings, PoolGrid(aggregated, trees, pooled, random, threads), percentiles,
        [&](size_t t) { return "The pooled incidence of pooling window " + InQuotes(trees[t]->PoolingWindowName()); },
        PooledPercentiles);
    return pooled;
}

void TApvConfiguration::ValueAndPool(TAPVConfigurationResult& result, const std::vector<TResultGrid*>& pooled,
                                     TRandomSource& random) {
    const unsigned threads = FContext.Threads;
    const int32_t windows = FIncidenceTrees.Count();
    // Valuation (income growth adjusted), aggregation of the valuations.
    std::vector<TColumnName> valuationNames;
    for (int32_t t = 0; t < windows; ++t) {
        const std::string& windowName = FIncidenceTrees.GetItem(t)->PoolingWindowName();
        TResultGrid& pooledIncidence = *pooled[static_cast<size_t>(t)];
        result.SetResults(TAPVResultKind::Valuation, t, GenerateValuationResults(pooledIncidence, t, windowName));
        valuationNames.push_back([names = ValuationRowNames(pooledIncidence, t, windowName)](size_t row) {
            return row < names.size() ? names[row] : "valuation row " + std::to_string(row + 1);
        });
    }
    if (!FValuationAggregation) FValuationAggregation = FIncidenceAggregation;
    for (int32_t t = 0; t < windows; ++t) {
        TNotANumbersByColumn notANumbers;
        result.SetResults(TAPVResultKind::AggregatedValuation, t,
                          result.GetResults(TAPVResultKind::Valuation, t)
                              ->Regrid(FValuationAggregation, false, FContext, &notANumbers));
        AddAggregationWarnings(FRunWarnings, notANumbers, RunValuedPercentiles, *FValuationAggregation,
                               valuationNames[static_cast<size_t>(t)]);
    }

    // Pooling of the valuations, weighted by their national totals.
    for (int32_t t = 0; t < windows; ++t) {
        TPoolingTree& tree = *FValuationTrees.GetItem(t);
        TResultGrid& valuation = *result.GetResults(TAPVResultKind::Valuation, t);
        GenerateWeightsFromTotals(tree, valuation, random, threads, FRunWarnings,
                                  valuationNames[static_cast<size_t>(t)]);
        TResultGrid& aggregatedValuation = *result.GetResults(TAPVResultKind::AggregatedValuation, t);
        result.SetResults(TAPVResultKind::PooledValuation, t,
                          PooledGrid(aggregatedValuation.GridDefinition(), RunValuedPercentiles, tree,
                                     tree.PoolingWindowName(), valuation.Infos().Count() > 0));
        for (std::string& warning : UnequalCoverageWarnings(
                 {&tree}, valuation, aggregatedValuation,
                 !CompareGridDefinitions(valuation.GridDefinition(), aggregatedValuation.GridDefinition()), threads))
            FRunWarnings.push_back(std::move(warning));
        AddNotANumberWarnings(
            FRunWarnings,
            PoolGrid(aggregatedValuation, {&tree}, {result.GetResults(TAPVResultKind::PooledValuation, t)}, random,
                     threads),
            RunValuedPercentiles,
            [&](size_t) { return "The pooled valuation of pooling window " + InQuotes(tree.PoolingWindowName()); },
            PooledPercentiles);
    }
}

void TApvConfiguration::QALYAndPool(TAPVConfigurationResult& result, const std::vector<TResultGrid*>& pooled) {
    const unsigned threads = FContext.Threads;
    const int32_t windows = FIncidenceTrees.Count();
    // The QALY step starts a sequence of its own from the seed the run started from.
    TRandomSource random(result.FirstSeed);
    result.SecondSeed = result.FirstSeed;
    for (int32_t t = 0; t < windows; ++t)
        result.SetResults(
            TAPVResultKind::QALY, t,
            GenerateQALYResults(*pooled[static_cast<size_t>(t)], t, FIncidenceTrees.GetItem(t)->PoolingWindowName()));
    if (!FQALYAggregation) FQALYAggregation = FIncidenceAggregation;
    for (int32_t t = 0; t < windows; ++t)
        result.SetResults(TAPVResultKind::AggregatedQALY, t,
                          result.GetResults(TAPVResultKind::QALY, t)->Regrid(FQALYAggregation, false, FContext));
    const bool ownTrees = FQALYTrees.Count() > 0;
    for (int32_t t = 0; t < windows; ++t) {
        TPoolingTree& tree = ownTrees ? *FQALYTrees.GetItem(t) : *FValuationTrees.GetItem(t);
        TResultGrid& aggregatedQALY = *result.GetResults(TAPVResultKind::AggregatedQALY, t);
        if (ownTrees)
            GenerateWeightsFromTotals(tree, *result.GetResults(TAPVResultKind::QALY, t), random, threads, FRunWarnings,
                                      [](size_t i) { return "QALY result column " + std::to_string(i + 1); });
        result.SetResults(
            TAPVResultKind::PooledQALY, t,
            PooledGrid(aggregatedQALY.GridDefinition(), RunValuedPercentiles, tree, tree.PoolingWindowName()));
        if (ownTrees)
            PoolGrid(aggregatedQALY, {&tree}, {result.GetResults(TAPVResultKind::PooledQALY, t)}, random, threads);
    }
}

}  // namespace kestro
