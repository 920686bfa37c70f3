#pragma once
// The aggregation, pooling and valuation configuration (APV): the grid
// definitions onto which health impact results are aggregated, the pooling
// windows of incidence, valuation and QALY results, the valuations of each
// pooled incidence result and the settings of the run (random seed, Monte
// Carlo iterations, currency year, inflation, income growth and lag
// adjustment).
//
// APV file: a compound file with the streams "TApvConfiguration" and "Log".
// Stream "TApvConfiguration", in order (V = the version read):
//  the version tag; the configuration log info and the CFGR file name;
//  (V >= 20403) Int32 E and E pairs of log info and file name, then the grid
//  definition name; Int32 F and the stored functions; the incidence
//  aggregation (byte 1 and the definition's stream form, or byte 0); Int32 T
//  and the incidence trees; the valuation lists (Int32 rows; per row Int32
//  entries; per entry the function, Int32 V and the valuations); the
//  valuation aggregation; Int32 and the valuation trees; byte default
//  advanced method; Int32 default iterations; Int32 random seed; Int32
//  currency year; (V >= 20405) byte sort incidence percentiles; the setup
//  variable and inflation dataset names; (V >= 20401) the income growth part
//  (name, Int32 year, Int32 count and per factor Single mean, P1, P2,
//  distribution and endpoint groups; "", -1, -1 without a dataset) and the
//  lag adjustment text; (V >= 20402) Int32 and the QALY trees, the QALY
//  lists as the valuation lists, the QALY aggregation and Int32 QALY seed;
//  (V >= 30002) byte skip QALY weights.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "impact/apv/PoolingTree.h"
#include "impact/apv/QALYValuation.h"
#include "impact/apv/Valuation.h"
#include "impact/functions/CRFunction.h"
#include "objects/base/dDefTypes.h"
#include "objects/entities/dIncomeGrowthAdjustment.h"
#include "objects/library/RunContext.h"
#include "objects/storage/KestroLog.h"

namespace kestro {

class TStream;
class TbGridDefinition;
class TConfigurationResultsGrid;
class TAPVConfigurationResult;
class TResultCollection;
class TResultGrid;
class TpIncomeGrowthAdjustmentDisplayData;

// An APV file whose content cannot be what this program writes.
class EApvFileError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EApvFileError"; }
};

// A run that cannot start or go on: results that do not match the pooling
// windows, a results column the run needs and lacks, a dataset the active
// setup does not hold.
class EApvRunError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EApvRunError"; }
};

// The endpoint groups whose results the income growth adjustment factors
// scale, in the order of their factors.
inline constexpr const char* IncomeGrowthEndpointGroups[] = {
    "Acute Bronchitis",   "Acute Respiratory Symptoms", "Asthma Exacerbation", "Chronic Asthma",
    "Chronic Bronchitis", "Lower Respiratory Symptoms", "Mortality",           "Upper Respiratory Symptoms"};

inline constexpr char ApvConfigurationStreamName[] = "TApvConfiguration";

template <class List>
using TListRows = std::vector<std::vector<std::unique_ptr<List>>>;

class TApvConfiguration : public TKestroLoggingObject {
public:
    // The defaults: seed -1, currency year 2000, 5000 iterations, method 0,
    // IGAF year -1, lag adjustment "1", both switches on, nothing else. The
    // aggregation definitions it reads and the configuration results it
    // loads are the library's of Context, and its run values in Context's
    // setup; without a library (the default) they are read as they stand.
    TApvConfiguration();
    explicit TApvConfiguration(const TRunContext& context);
    ~TApvConfiguration() override;

    // Equal to Source in every setting, with deep copies of its functions,
    // trees and valuation lists; no results grid and an empty log. The
    // aggregation definitions are the same objects as Source's, and so is the
    // context.
    static std::unique_ptr<TApvConfiguration> CreateCopy(const TApvConfiguration& source);

    // ---- settings
    std::string ConfigurationResultsFileName;
    TConfigurationLogInfo LogInfo;
    int32_t RandomSeed = -1;
    int32_t CurrencyYear = 2000;
    int32_t QALYRandomSeed = -1;
    bool SortIncidenceLHPs = true;
    std::string SetupVariableDataSetName;
    std::string InflationDataSetName;
    std::string IGAFDataSetName;
    int32_t IGAFYear = -1;
    std::string LagAdjustmentText = "1";
    bool SkipQALYWeights = true;
    TAPVConfigurationLogInfoArray LogInfos;
    std::string GridDefinitionName;
    int32_t ResultsCRFunctionCount = 0;
    TIncomeGrowthAdjustmentFactorsRecordArray IncomeGrowthFactors;

    uint8_t DefaultAdvancedPoolingMethod() const { return FDefaultAdvancedPoolingMethod; }
    // Stores Method and sets it on every incidence, valuation and QALY tree.
    void SetDefaultAdvancedPoolingMethod(uint8_t method);
    int32_t DefaultMonteCarloIterations() const { return FDefaultMonteCarloIterations; }
    // The same for the Monte Carlo iterations.
    void SetDefaultMonteCarloIterations(int32_t iterations);

    // The aggregation grid definitions (not owned; nullptr for none).
    TbGridDefinition* IncidenceAggregation() const { return FIncidenceAggregation; }
    TbGridDefinition* ValuationAggregation() const { return FValuationAggregation; }
    TbGridDefinition* QALYAggregation() const { return FQALYAggregation; }
    void SetIncidenceAggregation(TbGridDefinition* definition) { FIncidenceAggregation = definition; }
    void SetValuationAggregation(TbGridDefinition* definition) { FValuationAggregation = definition; }
    void SetQALYAggregation(TbGridDefinition* definition) { FQALYAggregation = definition; }

    // ---- functions, trees and lists
    TCRFunctionCollection& StoredCRFunctions() { return FStoredCRFunctions; }
    const TCRFunctionCollection& StoredCRFunctions() const { return FStoredCRFunctions; }
    TCRFunctionCollection& ResultsCRFunctions() { return FResultsCRFunctions; }
    const TCRFunctionCollection& ResultsCRFunctions() const { return FResultsCRFunctions; }
    TPoolingTreeCollection& IncidenceTrees() { return FIncidenceTrees; }
    const TPoolingTreeCollection& IncidenceTrees() const { return FIncidenceTrees; }
    TPoolingTreeCollection& ValuationTrees() { return FValuationTrees; }
    const TPoolingTreeCollection& ValuationTrees() const { return FValuationTrees; }
    TPoolingTreeCollection& QALYTrees() { return FQALYTrees; }
    const TPoolingTreeCollection& QALYTrees() const { return FQALYTrees; }
    // ValuationLists[t][r]: the valuations of pooled result r of incidence
    // tree t; QALYLists the same for QALY valuations.
    TListRows<TValuationCollectionAndCRFunction>& ValuationLists() { return FValuationLists; }
    const TListRows<TValuationCollectionAndCRFunction>& ValuationLists() const { return FValuationLists; }
    TListRows<TQALYValuationCollectionAndCRFunction>& QALYLists() { return FQALYLists; }
    const TListRows<TQALYValuationCollectionAndCRFunction>& QALYLists() const { return FQALYLists; }

    // The list of (Tree, Entry); nullptr outside the rows.
    TValuationCollectionAndCRFunction* GetValuations(int32_t tree, int32_t entry) const;
    TQALYValuationCollectionAndCRFunction* GetQALYValuations(int32_t tree, int32_t entry) const;

    // Empties the valuation (QALY) trees and lists.
    void ClearValuationTrees();
    void ClearQALYTrees();
    // QALY trees and lists derived from the incidence trees: per incidence
    // tree an empty tree with its window name and the level names its pooled
    // leaves reach, and per pooled leaf an empty list whose function carries
    // the leaf's keys in the fields its levels name.
    void BuildDefaultQALYTrees();

    // The configuration results grid the run works on (owned).
    std::vector<std::unique_ptr<TConfigurationResultsGrid>>& ResultsGrids() { return FResultsGrids; }

    // ---- the run (ApvConfigurationRun.cpp)
    // One empty log entry, no results functions, then the information of
    // the file as entry 0.
    void SetConfigurationResultsFile(const std::string& fileName);
    // Reads the information of the configuration results file into log
    // entry Index: its settings, its grid definition's name, a copy of its
    // log as the child "Configuration Results" and its functions. After the
    // last entry the functions read must be the stored ones, in order: when
    // they differ, EApvRunError names the first function that differs and
    // the configuration keeps its stored functions and windows.
    void ReadConfigurationResultsInfo(const std::string& fileName, int32_t index);
    // ResultsGrids becomes the one grid of the file.
    void LoadConfigurationResultsGrid(const std::string& fileName);
    // IncomeGrowthFactors: the factors of IGAFDataSetName and IGAFYear in
    // Data for the endpoint groups, in their order (none without a dataset
    // name). A group without a factor is left out, so its results keep their
    // values; the lines returned name each such group that an endpoint group
    // of the stored functions (the results the run values) is.
    std::vector<std::string> LoadIncomeGrowthFactors(const TpIncomeGrowthAdjustmentDisplayData& data);
    // IncomeGrowthFactors gets Index + 1 entries, Factor at Index.
    void SetIncomeGrowthAdjustmentFactor(const TIncomeGrowthAdjustmentFactorsRecord& factor, int32_t index);
    // The mean of the first factor of exactly that endpoint group; -345 when
    // there is none.
    float GetIncomeGrowthAdjustmentFactor(const std::string& endpointGroup) const;
    // Each valuation tree rebuilt for the run: one element per valuation of
    // each pooled incidence result (numbered as the rows of the valuation
    // results), the level "ValuationMethod" added, the stored tree's pooling
    // settings carried over node by node where the keys match.
    void PrepareValuationTrees();
    // Aggregation, pooling, valuation and the QALY grids; the results grid
    // passes to the result. Nothing when the results' grid definition is not
    // one of the library's. On the context's threads (0: every core); the
    // result is the same whatever the number. A valuation whose A cannot be
    // drawn (TValuation::CheckDistributionA) ends it before any cell.
    std::unique_ptr<TAPVConfigurationResult> Run();
    // What the last Run left out or read as 0, a "Warning:" line each: rows
    // of gridded setup variables that were skipped, per valuation the cells
    // valued where a gridded setup variable it reads has no value, the
    // results of the aggregations, national totals, pooling windows and
    // valuations that came out not a number (impact/results/MissingResult.h),
    // and the nodes that pool inputs of unequal coverage (PoolingCoverage.h).
    const std::vector<std::string>& RunWarnings() const { return FRunWarnings; }
    // The valuation results of a pooled incidence grid of window Window, each
    // adjusted for income growth when the run has an income growth dataset.
    // A value that comes out not a number (beyond single precision) follows
    // the rule of impact/results/MissingResult.h, and one warning per
    // valuation counts those cells.
    std::unique_ptr<TResultGrid> GenerateValuationResults(TResultGrid& pooledIncidence, int32_t window,
                                                          const std::string& windowName);
    // Scales each result by the factor of its "Endpoint Group" (results
    // without a positive factor keep their values; missing values stay).
    void ApplyIncomeGrowthAdjustment(TResultCollection& results) const;
    // The QALY results of a pooled incidence grid: columns, no cells.
    std::unique_ptr<TResultGrid> GenerateQALYResults(TResultGrid& pooledIncidence, int32_t window,
                                                     const std::string& windowName);
    // Trunc(days since 30 December 1899, local time, x 10000): the seed of a
    // run that has none.
    static int32_t ClockSeed();

    // The stream "TApvConfiguration". Reading adds to what the object holds
    // (call it on a new object); counts are bounded by the bytes left, so a
    // damaged stream raises EStreamError naming it.
    void Write(TStream& stream);
    void Read(TStream& stream);

    // The pooling windows, the advanced settings, "Save Date" and "Version".
    void UpdateLog() override;
    // "TApvConfiguration", then "Log".
    void SaveToStorage(TStructuredStorage& storage) override;
    // Reads "TApvConfiguration", then "Log"; a file that is not an APV file
    // raises EApvFileError naming the file and what is wrong.
    void LoadFromStorage(TStructuredStorage& storage) override;

private:
    // The steps of Run. Raises EApvRunError when the valuation (and QALY)
    // pooling windows are not as many as the incidence ones, or when the
    // income growth adjustment reads an "Endpoint Group" that a window's
    // pooled results lack.
    void CheckRunWindows() const;
    // Raises EDistributionError for a valuation whose A cannot be drawn from
    // its distribution, as kestro_makeconfig refuses it, naming the valuation.
    void CheckValuationDistributions();
    // The result of a run: the seed the run's random source started from
    // (RandomSeed, else the clock), the results files named with their logs,
    // the incidence results handed over.
    std::unique_ptr<TAPVConfigurationResult> StartResult(int32_t seed);
    // The incidence results aggregated, each window's tree weighted from their
    // national totals and every cell pooled: each window's pooled grid. The
    // pooling draws from Random, the run's source.
    std::vector<TResultGrid*> PoolIncidence(TAPVConfigurationResult& result, TConfigurationResultsGrid& incidence,
                                            TRandomSource& random);
    // The valuations of each window's pooled incidence (income growth
    // adjusted when asked), aggregated and pooled, drawing on from Random.
    void ValueAndPool(TAPVConfigurationResult& result, const std::vector<TResultGrid*>& pooled, TRandomSource& random);
    // The QALY results, aggregated and pooled with a random source of their
    // own that starts again from the run's first seed.
    void QALYAndPool(TAPVConfigurationResult& result, const std::vector<TResultGrid*>& pooled);
    // The rows of the valuation results of window Window as warnings name
    // them: "valuation "NAME" of "Mortality" in pooling window "PM2.5"".
    std::vector<std::string> ValuationRowNames(const TResultGrid& pooledIncidence, int32_t window,
                                               const std::string& windowName) const;

    void WriteDefinition(TbGridDefinition* definition, TStream& stream);
    TbGridDefinition* ReadDefinition(TStream& stream);

    TRunContext FContext;
    std::vector<std::string> FRunWarnings;
    uint8_t FDefaultAdvancedPoolingMethod = 0;
    int32_t FDefaultMonteCarloIterations = 5000;
    TbGridDefinition* FIncidenceAggregation = nullptr;
    TbGridDefinition* FValuationAggregation = nullptr;
    TbGridDefinition* FQALYAggregation = nullptr;
    // The definitions read from files, shared with every copy so that they
    // outlive each use.
    std::vector<std::shared_ptr<TbGridDefinition>> FReadDefinitions;
    TCRFunctionCollection FStoredCRFunctions;
    TCRFunctionCollection FResultsCRFunctions;
    TPoolingTreeCollection FIncidenceTrees;
    TPoolingTreeCollection FValuationTrees;
    TPoolingTreeCollection FQALYTrees;
    TListRows<TValuationCollectionAndCRFunction> FValuationLists;
    TListRows<TQALYValuationCollectionAndCRFunction> FQALYLists;
    std::vector<std::unique_ptr<TConfigurationResultsGrid>> FResultsGrids;
    // The logs of the configuration results files as read, by log entry:
    // the results of a run carry them.
    std::vector<std::unique_ptr<TKestroLog>> FResultsLogs;
    // The last file ReadConfigurationResultsInfo read, kept for
    // LoadConfigurationResultsGrid of the same file.
    std::unique_ptr<TConfigurationResultsGrid> FReadGrid;
    std::string FReadGridFile;

    // The whole grid of the file; EApvRunError when it holds results of
    // another kind.
    std::unique_ptr<TConfigurationResultsGrid> LoadConfigurationResults(const std::string& fileName) const;
};

// Whether Other's key at the first level where Node has a key equals it
// (without regard to case); a node without keys matches.
bool PoolingNodeKeysMatch(const TPoolingNode& node, const TPoolingNode& other);
// Target takes Source's weights, pooling method, advanced method and
// iterations; the children whose keys match in turn.
void CopyPoolingNodeSettings(const TPoolingNode& source, TPoolingNode& target);

}  // namespace kestro
