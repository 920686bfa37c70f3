// The run of an aggregation, pooling and valuation configuration: the
// configuration results it works on, the income growth factors, the
// valuation trees prepared for the run, and the run itself.
//
// The cell passes (pooling, PoolGrid.h; valuation and income growth,
// ValuationPass.h) run on every core. The pooling passes take the random
// numbers a single pass over the cells would take, in that pass's order
// (TPoolingTree::PoolCells), so a stored seed gives the same results whatever
// the number of threads; valuation and the income growth adjustment draw no
// random numbers. The run owns its random source and hands it down to what
// draws: nothing outside the run moves it.
#include <algorithm>
#include <ctime>

#include "core/GridAs.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/apv/PoolGrid.h"
#include "impact/apv/PoolingCoverage.h"
#include "impact/apv/ValuationFunctions.h"
#include "impact/apv/ValuationPass.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/datagrids/VariableGrid.h"
#include "impact/results/NotANumberCounter.h"
#include "impact/sampling/RandomSource.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bIncomeGrowthAdjustment.h"
#include "objects/entities/bInflation.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bSetupVariable.h"
#include "platform/Phase.h"
#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The level PrepareValuationTrees adds to each valuation tree and the key that
// GenerateValuationResults gives every valuation result column, so both name a valuation under the
// same key.
constexpr char ValuationMethodKey[] = "ValuationMethod";
// The key that GenerateQALYResults adds after the pooling window to the keys of each QALY grid.
constexpr char QALYWeightsKey[] = "QALY Weights";
// The result key the income growth adjustment reads. CheckRunWindows looks for it among the
// incidence tree levels without regard to case, while the factor lookups read it as an exact key.
constexpr char EndpointGroupKey[] = "Endpoint Group";
// The percentile count of every valuation and QALY grid, and the point count their not-a-number
// warnings use, whatever the percentile count of the incidence results.
constexpr int32_t RunValuedPercentiles = 100;

// Throws instead of returning null. It is only reached when an inflation or setup variable dataset
// is named, so a run that names neither needs no active setup.
TbSetup& ActiveSetup(const TRunContext& context) {
    if (!context.Setup) throw EApvRunError("An APV run needs an active setup; set one with SetActiveSetup.");
    return *context.Setup;
}

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

// The results of Run APV have percentiles where those of a health impact
// run have draws: its warnings count them so.
const TNotANumberWording CellPercentiles{.Draws = "percentiles"};
// The wording for warnings about pooled grids, where each counted column is a pooled result and
// not a cell column.
const TNotANumberWording PooledPercentiles{.One = "pooled result",
                                           .Many = "pooled results",
                                           .Draws = "percentiles",
                                           .MissingOne = "which is",
                                           .MissingMany = "which are"};

// Only the first character changes; an empty string comes back as it is. The cast to unsigned char
// keeps std::toupper defined for characters with the high bit set.
std::string Capitalized(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Per column of a grid made by aggregating another onto Definition, of
// Points percentiles, the warning of the results that came out not a number.
void AddAggregationWarnings(std::vector<std::string>& warnings, const TNotANumbersByColumn& counts, int32_t points,
                            const TbGridDefinition& definition, const TColumnName& name) {
    // Name(column) gives text that starts in lower case, such as "health impact function NAME",
    // and this makes it "Health impact function NAME aggregated onto "DEF"" for each column that
    // has not-a-number percentiles.
    AddNotANumberWarnings(
        warnings, counts, points,
        [&](size_t column) { return Capitalized(name(column)) + " aggregated onto " + InQuotes(definition.GetName()); },
        CellPercentiles);
}

// The keys of a result column (a pooled result, its row of the pooled grid
// Grid) as warnings name it: the values of its keys that it has, "Mortality |
// Mortality, All Cause".
std::string ColumnKeys(const TResultGrid& grid, int32_t row) {
    // Walks the keys in the grid's key order, skips the pooling window key and empty values, and
    // joins the rest with " | ". For example, Endpoint Group "Mortality", Endpoint "Mortality, All
    // Cause" and a pooling window give "Mortality | Mortality, All Cause". Row must be a valid row
    // of Grid.
    std::string name;
    const TResultInfo& info = grid.Infos().GetItem(row);
    for (const std::string& key : grid.Infos().GetKeys())
        if (const std::string value = info.GetValue(key); key != PoolingWindowKey && !value.empty())
            name += (name.empty() ? "" : " | ") + value;
    return name;
}

// The description of a function as messages name it, with its position.
std::string FunctionText(const TCRFunctionCollection& functions, int32_t index) {
    // The position is 1-based: index 2 gives "function 3 "DESCRIPTION"".
    return "function " + std::to_string(index + 1) + " " + InQuotes(functions.GetItem(index).Description());
}

// Days since 30 December 1899 in local time, with the time as a fraction.
double NowAsDays() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Adding the local offset from UTC (the POSIX tm_gmtoff field, filled by localtime_r) makes
    // the count follow the local clock instead of UTC.
    const double seconds = static_cast<double>(now) + static_cast<double>(local.tm_gmtoff);
    // Dividing by the seconds in a day gives days since the Unix epoch, and the added constant
    // moves the origin to the one ClockSeed's comment names.
    return seconds / 86400.0 + 25569.0;
}

}  // namespace

// The conversion truncates, and one seed unit is 1/10000 of a day (8.64 seconds), so runs started
// within the same 8.64 s step get the same seed. Example: 45000.5 days gives 450005000, which
// stays inside Int32.
int32_t TApvConfiguration::ClockSeed() { return static_cast<int32_t>(NowAsDays() * 10000.0); }

// ---------------------------------------------------------------------------
// Configuration results

void TApvConfiguration::SetConfigurationResultsFile(const std::string& fileName) {
    // Leaving exactly one entry makes index 0 the last entry, so the check of the functions
    // against the stored ones runs for this file.
    LogInfos.assign(1, TAPVConfigurationLogInfo{});
    FResultsLogs.clear();
    // The results functions are rebuilt from zero; ReadConfigurationResultsInfo only ever adds to
    // them.
    ResultsCRFunctionCount = 0;
    FResultsCRFunctions.Clear();
    ReadConfigurationResultsInfo(fileName, 0);
}

void TApvConfiguration::ReadConfigurationResultsInfo(const std::string& fileName, int32_t index) {
    // Only a negative index is refused. A larger one grows LogInfos and FResultsLogs to fit, and
    // the entries in between keep default values.
    if (index < 0) throw ERangeError("Configuration results entry " + std::to_string(index) + " out of range.");
    std::unique_ptr<TConfigurationResultsGrid> owned = LoadConfigurationResults(fileName);
    TConfigurationResultsGrid* grid = owned.get();

    // LogInfo always takes the most recently read file's info, whichever entry that file fills.
    LogInfo = grid->GetLogInfo();
    if (LogInfos.size() <= static_cast<size_t>(index)) LogInfos.resize(static_cast<size_t>(index) + 1);
    LogInfos[static_cast<size_t>(index)] = {fileName, LogInfo};
    // A results grid whose definition has no name leaves the earlier GridDefinitionName in place.
    if (!grid->GridDefinition()->GetName().empty()) GridDefinitionName = grid->GridDefinition()->GetName();
    auto log = TKestroLog::CreateCopy(grid->GetLog());
    log->SetValue("Filename", fileName);
    // The child log is replaced on each call, so it holds only the last file read. FResultsLogs
    // keeps a separate copy for each entry, and StartResult hands those on.
    GetLog().SetChild("Configuration Results", std::move(log));
    if (FResultsLogs.size() <= static_cast<size_t>(index)) FResultsLogs.resize(static_cast<size_t>(index) + 1);
    FResultsLogs[static_cast<size_t>(index)] = TKestroLog::CreateCopy(grid->GetLog());
    TCRFunctionCollection& read = grid->GetCRFunctions();
    // The results functions build up across entries in the order the entries are read, and the
    // check below compares all of them at once.
    ResultsCRFunctionCount += read.Count();
    for (int32_t i = 0; i < read.Count(); ++i) FResultsCRFunctions.Add(TCRFunction::CreateCopy(read.GetItem(i)));

    // The check only runs when Index is the last entry of LogInfos, so reading the entries in
    // order checks once, after every file's functions have been added.
    if (static_cast<size_t>(index) + 1 == LogInfos.size()) {
        // The windows were made for the stored functions: results of other
        // functions cannot be pooled by them.
        const int32_t stored = FStoredCRFunctions.Count(), results = FResultsCRFunctions.Count();
        // Walks to the end of the longer list and throws at the first difference. For example, 3
        // stored and 2 results functions fail at k = 2 with "not in the results". Because the
        // throw comes before the stored functions are replaced, they stay as they were.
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
        // With entry 0, the stored functions are replaced by copies of this file's functions. This
        // is how a configuration without functions or windows takes over the results' functions.
        if (index == 0) FStoredCRFunctions.Clear();
        for (int32_t i = 0; i < read.Count(); ++i) FStoredCRFunctions.Add(TCRFunction::CreateCopy(read.GetItem(i)));
    }
    // Only reached when nothing has thrown. It caches the last grid read, so that
    // LoadConfigurationResultsGrid for the same name can take it without loading the file again.
    FReadGrid = std::move(owned);
    FReadGridFile = fileName;
}

void TApvConfiguration::LoadConfigurationResultsGrid(const std::string& fileName) {
    // The cached grid is moved out and its name cleared, so a second call with the same name loads
    // the file from disk.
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
    // GridAs gives null when the file holds a grid of another kind, and that case becomes
    // EApvRunError.
    auto grid = GridAs<TConfigurationResultsGrid>(TGrid::LoadWholeGridFromFile(fileName, FContext));
    if (!grid) throw EApvRunError(fileName + " is not a configuration results (CFGR) file.");
    return grid;
}

// ---------------------------------------------------------------------------
// Income growth

std::vector<std::string> TApvConfiguration::LoadIncomeGrowthFactors(const TpIncomeGrowthAdjustmentDisplayData& data) {
    std::vector<std::string> missing;
    // Without a dataset name it returns before clearing, so any factors already in
    // IncomeGrowthFactors stay.
    if (IGAFDataSetName.empty()) return missing;
    IncomeGrowthFactors.clear();
    // Only a group that results of the functions fall in has results to leave unadjusted.
    auto hasResults = [&](const char* group) {
        for (int32_t i = 0; i < FStoredCRFunctions.Count(); ++i)
            if (FStoredCRFunctions.GetItem(i).GetEndpointGroup() == group) return true;
        return false;
    };
    for (const char* group : IncomeGrowthEndpointGroups) {
        // A negative index means the dataset has no factor for this group and year.
        const int32_t index = data.FindFactor(IGAFDataSetName, IGAFYear, group);
        if (index < 0) {
            if (hasResults(group))
                missing.push_back("Warning: Income growth adjustment dataset " + IGAFDataSetName +
                                  " has no factor for " + group + " in " + std::to_string(IGAFYear) +
                                  "; its results are not adjusted.");
            continue;
        }
        // The index passed is the current size, so each factor found is appended. Groups without a
        // factor leave no gap, so a position in IncomeGrowthFactors need not be the position of
        // its group in IncomeGrowthEndpointGroups.
        SetIncomeGrowthAdjustmentFactor(data.FactorRecords[static_cast<size_t>(index)],
                                        static_cast<int32_t>(IncomeGrowthFactors.size()));
    }
    return missing;
}

void TApvConfiguration::SetIncomeGrowthAdjustmentFactor(const TIncomeGrowthAdjustmentFactorsRecord& factor,
                                                        int32_t index) {
    if (index < 0) throw ERangeError("Income growth factor " + std::to_string(index) + " out of range.");
    // The resize also cuts off every entry past Index. For example, with 5 factors, setting index
    // 2 leaves 3.
    IncomeGrowthFactors.resize(static_cast<size_t>(index) + 1);
    IncomeGrowthFactors[static_cast<size_t>(index)] = factor;
}

float TApvConfiguration::GetIncomeGrowthAdjustmentFactor(const std::string& endpointGroup) const {
    // The first factor whose whole EndpointGroups text equals the group, with case counting, wins;
    // any later duplicates are never read.
    for (const TIncomeGrowthAdjustmentFactorsRecord& f : IncomeGrowthFactors)
        if (f.EndpointGroups == endpointGroup) return f.Mean;
    // AdjustForIncomeGrowth is passed this missing value for a group without a factor, and as the
    // header says, results without a positive factor keep their values.
    return MissingValue;
}

void TApvConfiguration::ApplyIncomeGrowthAdjustment(TResultCollection& results) const {
    // Results that have no info are passed over without change.
    for (int32_t i = 0; i < results.Count(); ++i)
        if (const TResultInfo* info = results.GetResultInfo(i))
            AdjustForIncomeGrowth(results.GetItem(i),
                                  GetIncomeGrowthAdjustmentFactor(info->GetValue(EndpointGroupKey)));
}

// ---------------------------------------------------------------------------
// Valuation trees

bool PoolingNodeKeysMatch(const TPoolingNode& node, const TPoolingNode& other) {
    // Only the first level at which Node has a non-empty key decides the match; keys at later
    // levels are never compared. For example, Node ["", "Mortality"] matches Other ["X",
    // "mortality"], but not an Other with only one key.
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
    // A greedy walk. A source node that does not match the next target is skipped, and the target
    // cursor moves only on a match. For example, sources A, B, C and targets A, C give A to A and
    // C to C. Targets left over keep their own settings.
    for (int32_t i = 0, j = 0; i < sourceCount && j < targetCount; ++i)
        if (PoolingNodeKeysMatch(*source(i), *target(j))) CopyPoolingNodeSettings(*source(i), *target(j++));
}

}  // namespace

void CopyPoolingNodeSettings(const TPoolingNode& source, TPoolingNode& target) {
    // Sets the node's own settings, then goes down through matching children, so whole subtrees
    // take the stored settings.
    target.SetWeights(source.Weights());
    target.SetPoolingMethod(source.PoolingMethod());
    target.SetAdvancedPoolingMethod(source.AdvancedPoolingMethod());
    target.SetMonteCarloIterations(source.MonteCarloIterations());
    // Both lambdas are converted to std::function so the single Child template parameter can hold
    // two lambdas of different types.
    CopyMatchingNodes<std::function<TPoolingNode*(int32_t)>>(
        source.ChildCount(), target.ChildCount(), [&](int32_t i) { return source.GetChild(i); },
        [&](int32_t j) { return target.GetChild(j); });
}

void TApvConfiguration::PrepareValuationTrees() {
    // Valuation tree s takes its elements from FValuationLists[s], the valuations of incidence
    // window s.
    for (int32_t s = 0; s < FValuationTrees.Count(); ++s) {
        TPoolingTree& stored = *FValuationTrees.GetItem(s);
        if (static_cast<size_t>(s) >= FValuationLists.size())
            throw EApvRunError("The APV file has no valuations for the valuation pooling window " +
                               InQuotes(stored.PoolingWindowName()) + ".");
        const auto& lists = FValuationLists[static_cast<size_t>(s)];
        // The tree is built new with only the tree-wide settings of the stored tree; the stored
        // elements are expanded below.
        auto tree = std::make_unique<TPoolingTree>();
        tree->SetAdvancedPoolingMethod(stored.AdvancedPoolingMethod());
        tree->SetMonteCarloIterations(stored.MonteCarloIterations());
        tree->SetPoolingWindowName(stored.PoolingWindowName());
        tree->LevelNames() = stored.LevelNames();
        // The extra last level puts each valuation under its pooled incidence result as a leaf of
        // its own.
        tree->LevelNames().push_back(ValuationMethodKey);
        // Row numbers of the valuation results: the valuations of the pooled
        // results before E's, then E's own in order.
        std::vector<int32_t> firstRow(lists.size() + 1, 0);
        // Prefix sums of the valuation counts. For example, lists of 2, 3 and 1 valuations give
        // firstRow 0, 2, 5, 6, so pooled result 1 owns rows 2, 3 and 4. This is the i-then-v row
        // order GenerateValuationResults writes.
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
                // The element's keys plus the valuation's qualifier, which sits at the added
                // ValuationMethod level.
                TStringArray keys = element.Keys();
                keys.push_back(valuations.GetItem(v)->GetQualifier());
                tree->AddElement(keys, row++);
            }
        }
        // Matches the top-level nodes of the stored tree against the new tree;
        // CopyPoolingNodeSettings then carries the match down through the children.
        CopyMatchingNodes<std::function<TPoolingNode*(int32_t)>>(
            stored.NodeCount(), tree->NodeCount(), [&](int32_t i) { return stored.GetNode(i); },
            [&](int32_t j) { return tree->GetNode(j); });
        // The stored tree is replaced by the prepared one, so the stored element layout is gone
        // after this call.
        FValuationTrees.SetItem(s, std::move(tree));
    }
}

// ---------------------------------------------------------------------------
// Valuation and QALY grids

std::unique_ptr<TResultGrid> TApvConfiguration::GenerateValuationResults(TResultGrid& pooledIncidence, int32_t window,
                                                                         const std::string& windowName) {
    const unsigned threads = FContext.Threads;
    TbInflationDataSet* inflation = nullptr;
    // The inflation dataset is looked up only when one is named, and a name the active setup lacks
    // stops the run before any grid is built.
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
        // The variables are gridded on the pooled incidence grid's definition, so each cell of
        // that grid can read its values.
        variables =
            std::make_unique<TVariableGrid>(pooledIncidence.GridDefinition(), dataSet->GetVariables(), setup, threads);
        // Each window reads the dataset again: its skipped rows, and the variables no formula can name, are
        // said once.
        std::vector<std::string> warnings = variables->Warnings();
        const std::string unnamed =
            VariablesNoFormulaCanNameLine(dataSet->GetName(), variables->Names(), ValuationFormulas);
        if (!unnamed.empty()) warnings.push_back("Warning: " + unnamed);
        // Only warnings not already in FRunWarnings are added, because every window reads the same
        // dataset again.
        for (const std::string& warning : warnings)
            if (std::find(FRunWarnings.begin(), FRunWarnings.end(), warning) == FRunWarnings.end())
                FRunWarnings.push_back(warning);
    }

    auto grid = std::make_unique<TResultGrid>(pooledIncidence.GridDefinition());
    grid->SetPercentileCount(RunValuedPercentiles);
    TResultInfoCollection& infos = grid->Infos();
    // The valuation grid's keys are the pooled keys, then the window name, then the valuation
    // method. Each column below fills all of them.
    infos.GetKeys() = pooledIncidence.Infos().GetKeys();
    infos.GetKeys().push_back(PoolingWindowKey);
    infos.GetKeys().push_back(ValuationMethodKey);

    // A window with no valuation lists is valued with an empty set of rows, which gives a grid
    // with keys but no columns.
    static const std::vector<std::unique_ptr<TValuationCollectionAndCRFunction>> none;
    const auto& lists = window >= 0 && static_cast<size_t>(window) < FValuationLists.size()
                            ? FValuationLists[static_cast<size_t>(window)]
                            : none;
    // More lists than pooled results is refused. Fewer is accepted, and the pooled results past
    // the last list get no valuation columns.
    if (static_cast<int32_t>(lists.size()) > pooledIncidence.Infos().Count())
        throw EApvRunError("The pooling window " + InQuotes(windowName) + " has valuations for " +
                           std::to_string(lists.size()) + " pooled results but pools " +
                           std::to_string(pooledIncidence.Infos().Count()) + ".");
    TValuationPass pass{.Variables = variables.get(),
                        .Inflation = inflation,
                        .CurrencyYear = CurrencyYear,
                        .LagAdjustmentText = LagAdjustmentText};
    // Columns are added pooled result by pooled result, each with its valuations in order. This
    // matches the firstRow numbering of PrepareValuationTrees and the order of ValuationRowNames.
    for (size_t i = 0; i < lists.size(); ++i) {
        const TResultInfo& source = pooledIncidence.Infos().GetItem(static_cast<int32_t>(i));
        for (int32_t v = 0; v < lists[i]->Count(); ++v) {
            TValuation& valuation = *lists[i]->GetItem(v);
            TResultInfo& info = infos.AddNew();
            for (const std::string& key : pooledIncidence.Infos().GetKeys()) info.SetValue(key, source.GetValue(key));
            info.SetValue(PoolingWindowKey, windowName);
            info.SetValue(ValuationMethodKey, valuation.GetDescription());
            valuation.GetCustomValues();  // filled here, before the threads share it
            pass.Valuations.push_back(&valuation);
            pass.PooledOfValuation.push_back(static_cast<int32_t>(i));
            // With no dataset each valuation gets the missing value. Otherwise the Endpoint Group
            // just copied from the pooled result is looked up; it is empty when the pooled keys
            // have none, and then no factor is normally found.
            pass.IncomeGrowth.push_back(IGAFDataSetName.empty()
                                            ? MissingValue
                                            : GetIncomeGrowthAdjustmentFactor(info.GetValue(EndpointGroupKey)));
        }
    }

    // Every name a valuation's function reads is known before any cell is valued.
    for (TValuation* valuation : pass.Valuations) {
        // The names every valuation reads are checked before any cell is valued, so an unknown
        // name stops the window instead of leaving part of a grid.
        CheckValuationNames(*valuation, variables ? variables->Names() : std::vector<std::string>{},
                            SetupVariableDataSetName);
        if (variables)
            variables->CheckRead(ValuationSetupVariables(valuation->GetFunctionText()),
                                 "valuation " + InQuotes(valuation->Name()));
    }

    const std::vector<TResultGridCell*> cells = CellsOf(pooledIncidence);
    const TNotANumbersByColumn notANumbers =
        pass.Value(cells, lists.size(), *grid, RunValuedPercentiles, windowName, threads);
    for (std::string& warning : pass.LackingVariableWarnings(cells, lists.size(), windowName))
        FRunWarnings.push_back(std::move(warning));
    // One name per valuation, in the same order (the pooled results valued are those the names reach).
    const std::vector<std::string> names = ValuationRowNames(pooledIncidence, window, windowName);
    AddNotANumberWarnings(
        FRunWarnings, notANumbers, RunValuedPercentiles, [&](size_t v) { return Capitalized(names[v]); },
        CellPercentiles);
    return grid;
}

std::vector<std::string> TApvConfiguration::ValuationRowNames(const TResultGrid& pooledIncidence, int32_t window,
                                                              const std::string& windowName) const {
    std::vector<std::string> names;
    // An out-of-range window gives no names, in line with the empty lists GenerateValuationResults
    // uses for it.
    if (window < 0 || static_cast<size_t>(window) >= FValuationLists.size()) return names;
    const auto& lists = FValuationLists[static_cast<size_t>(window)];
    // Stops at the pooled result count as well, so the names match the columns
    // GenerateValuationResults wrote after its own check.
    for (size_t i = 0; i < lists.size() && static_cast<int32_t>(i) < pooledIncidence.Infos().Count(); ++i)
        for (int32_t v = 0; v < lists[i]->Count(); ++v)
            names.push_back("valuation " + InQuotes(lists[i]->GetItem(v)->Name()) + " of " +
                            InQuotes(ColumnKeys(pooledIncidence, static_cast<int32_t>(i))) + " in pooling window " +
                            InQuotes(windowName));
    return names;
}

// The window and name are not used: the QALY grid gets only its percentile count and keys, and no
// columns or cells.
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
    // Run takes only the first results grid. StartResult moves it out, so a second Run throws here
    // until a grid is loaded again.
    if (FResultsGrids.empty() || !FResultsGrids[0])
        throw EApvRunError("The APV run has no configuration results to work on: give -CFGRFilename.");
    TConfigurationResultsGrid& incidence = *FResultsGrids[0];
    TbGridDefinition* definition = incidence.GridDefinition();
    // A negative ID means the results' definition is not one of the library's. The run shows a
    // message and returns nullptr before any check, warning or result.
    if (definition->GetID() < 0) {
        ShowMessage("Incidence Results Grid Definition " + definition->GetName() + " is not found in the database.");
        return nullptr;
    }
    // Both checks run before the warnings are cleared, so a run that fails here leaves the last
    // run's warnings readable.
    CheckRunWindows();
    CheckValuationDistributions();
    FRunWarnings.clear();
    // -1 means no stored seed, so the clock gives one; the seed actually used is kept as
    // FirstSeed.
    TRandomSource random(RandomSeed != -1 ? RandomSeed : ClockSeed());
    std::unique_ptr<TAPVConfigurationResult> result = StartResult(random.Seed());
    const std::vector<TResultGrid*> pooled = PoolIncidence(*result, incidence, random);
    TPhase phase("value");
    // Valuation pooling draws on from the same source that incidence pooling left off, so with the
    // same seed and settings the draws come in the same order.
    ValueAndPool(*result, pooled, random);
    QALYAndPool(*result, pooled);
    // The result keeps a copy of the configuration as run, including any aggregation definition
    // the run filled in.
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
    // The result has one slot of each kind per incidence window.
    auto result = std::make_unique<TAPVConfigurationResult>(FIncidenceTrees.Count());
    result->FirstSeed = seed;
    for (size_t i = 0; i < LogInfos.size(); ++i)
        result->SetConfigurationResultsFileName(
            static_cast<int32_t>(i), LogInfos[i].CFGRFilename,
            i < FResultsLogs.size() && FResultsLogs[i] ? TKestroLog::CreateCopy(*FResultsLogs[i]) : nullptr);
    // The result takes ownership of the incidence grid; FResultsGrids is left empty.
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
        // Columns up to the stored function count are named by their functions; any further column
        // is named by its keys.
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
    // True when aggregation merged cells, that is, when the aggregated definition differs from the
    // results' definition; the coverage warnings take it into account.
    const bool cellsCombined = !CompareGridDefinitions(incidence.GridDefinition(), aggregated.GridDefinition());

    // Weights from the national totals, then the pooling of every cell.
    TPhase phase("pool");
    std::vector<TPoolingTree*> trees(static_cast<size_t>(windows));
    std::vector<TResultGrid*> pooled(static_cast<size_t>(windows));
    for (int32_t t = 0; t < windows; ++t) trees[static_cast<size_t>(t)] = FIncidenceTrees.GetItem(t);
    // Weighting draws from the run's source before any cell is pooled, and every window's tree is
    // weighted in one call.
    WeighByNationalTotals(trees, aggregated, random, threads, FRunWarnings, function);
    for (int32_t t = 0; t < windows; ++t) {
        TPoolingTree& tree = *trees[static_cast<size_t>(t)];
        // Each window gets an empty pooled grid on the aggregated definition. The pointer is taken
        // back from the result, which owns the grid.
        result.SetResults(TAPVResultKind::PooledIncidence, t,
                          PooledGrid(aggregated.GridDefinition(), percentiles, tree, tree.PoolingWindowName()));
        pooled[static_cast<size_t>(t)] = result.GetResults(TAPVResultKind::PooledIncidence, t);
    }
    for (std::string& warning : UnequalCoverageWarnings(trees, incidence, aggregated, cellsCombined, threads))
        FRunWarnings.push_back(std::move(warning));
    // PoolGrid fills the pooled grids and returns their not-a-number counts per window, which
    // become one warning per window.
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
        // The names are captured by value, so each lambda stays valid after the loop. Rows past
        // the names are called by their 1-based number.
        valuationNames.push_back([names = ValuationRowNames(pooledIncidence, t, windowName)](size_t row) {
            return row < names.size() ? names[row] : "valuation row " + std::to_string(row + 1);
        });
    }
    // Falls back to the incidence aggregation that PoolIncidence has already settled, and stores
    // it in the member.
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
        // The valuation tree is weighted from the unaggregated valuation grid, while incidence
        // trees are weighted from the aggregated grid.
        WeighByNationalTotals({&tree}, valuation, random, threads, FRunWarnings,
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
    // Without QALY trees, the valuation trees name the QALY pooled grids, and those grids are
    // neither weighted nor pooled: they stay empty.
    const bool ownTrees = FQALYTrees.Count() > 0;
    for (int32_t t = 0; t < windows; ++t) {
        TPoolingTree& tree = ownTrees ? *FQALYTrees.GetItem(t) : *FValuationTrees.GetItem(t);
        TResultGrid& aggregatedQALY = *result.GetResults(TAPVResultKind::AggregatedQALY, t);
        if (ownTrees)
            WeighByNationalTotals({&tree}, *result.GetResults(TAPVResultKind::QALY, t), random, threads, FRunWarnings,
                                  [](size_t i) { return "QALY result column " + std::to_string(i + 1); });
        result.SetResults(
            TAPVResultKind::PooledQALY, t,
            PooledGrid(aggregatedQALY.GridDefinition(), RunValuedPercentiles, tree, tree.PoolingWindowName()));
        if (ownTrees)
            PoolGrid(aggregatedQALY, {&tree}, {result.GetResults(TAPVResultKind::PooledQALY, t)}, random, threads);
    }
}

}  // namespace kestro
