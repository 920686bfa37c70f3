// Run CFG and Run APV.
#include "cmd/CommandTable.h"
#include "cmd/CommandText.h"
#include "cmd/ParameterTables.h"
#include "core/Grid.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/cfg/ErrorLog.h"
#include "impact/datagrids/PopulationGrid.h"
#include "impact/datagrids/RunPopulation.h"
#include "objects/base/StringUtilities.h"
#include "objects/base/dDefTypes.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bIncomeGrowthAdjustment.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "platform/AtomicFile.h"
#include "platform/Phase.h"
#include "platform/System.h"

namespace kestro {

namespace {

constexpr TOptionTable RunCFGTables[] = {RunCFGParameters};
constexpr TRequiredOption RunCFGRequired[] = {
    {"-CFGFilename", " To Run a CFG, you must provide a CFGFilename."},
    {"-ResultsFilename", " To Run a CFG, you must provide a ResultsFilename."},
};
constexpr TCommandOptions RunCFGOptions{RunCFGTables, RunCFGRequired};

constexpr TOptionTable RunAPVTables[] = {RunAPVParameters};
constexpr TRequiredOption RunAPVRequired[] = {
    {"-APVFilename", "To run an APV, you must provide an APVFilename."},
    {"-ResultsFilename", "To run an APV, you must provide a ResultsFilename."},
};
constexpr TCommandOptions RunAPVOptions{RunAPVTables, RunAPVRequired};

// Loads the configuration, applies the overrides, builds the population on
// the air quality grids' definition, runs and saves the results; the
// numeric-fault log goes beside them.
void DoRunCFG(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& cfgFile = options.Value("-CFGFilename");
    const std::string& resultsFile = options.Value("-ResultsFilename");
    WriteLine("Running CFG: " + cfgFile);
    const TRunContext context = RequireRunContext(parser);
    TbSetup& setup = *context.Setup;
    TConfiguration configuration(context);
    configuration.LoadFromFile(cfgFile);
    TConfigurationLogInfo& info = configuration.LogInfo();
    if (options.IsSet("-BaselineAQG")) info.BaselineAQG = options.Value("-BaselineAQG");
    if (options.IsSet("-ControlAQG")) info.ControlAQG = options.Value("-ControlAQG");
    if (options.IsSet("-PopulationDataSet")) {
        const std::string& name = options.Value("-PopulationDataSet");
        TbPopulationDataSet* dataSet = setup.GetPopulationDataSets().FindByName(name);
        if (!dataSet)
            NameNotHeld("Population dataset " + name + " does not exist in the active setup.", "population dataset",
                        QuotedNames(setup.GetPopulationDataSets()));
        configuration.SetPopulationDataSet(dataSet);
    }
    if (options.IsSet("-PopulationYear"))
        info.PopulationYear = options.Get<TParameterInteger>("-PopulationYear").IntegerValue;
    if (options.IsSet("-LatinHypercubePoints"))
        info.LatinHypercubePoints = options.Get<TParameterInteger>("-LatinHypercubePoints").IntegerValue;
    if (options.IsSet("-Threshold"))
        info.Threshold = static_cast<float>(options.Get<TParameterDouble>("-Threshold").DoubleValue);
    // Every result holds that many percentiles in every cell: the count is bounded before anything is made, as
    // the configuration maker bounds it.
    if (!IsLatinHypercubePointCount(info.LatinHypercubePoints))
        throw TKestroCmdException("The number of Latin hypercube points must lie between 1 and " +
                                  std::to_string(MaxLatinHypercubePoints) + ": " +
                                  std::to_string(info.LatinHypercubePoints) + ".");
    TbPopulationDataSet* dataSet = configuration.PopulationDataSet();
    if (!dataSet)
        throw TKestroCmdException("The configuration " + cfgFile + " names no population dataset of the active setup.");

    // A year the dataset cannot give ends the command before anything is
    // read (results of no rows are no answer); so does a growth projection
    // that gave no population.
    const int32_t year = info.PopulationYear;
    // A configuration made from a description without the key holds the year 0.
    if (year == 0 && !options.IsSet("-PopulationYear"))
        throw TKestroCmdException("The configuration " + cfgFile +
                                  " has no PopulationYear (its description left the key out) and no -PopulationYear "
                                  "was given; population dataset \"" +
                                  dataSet->GetName() + "\" holds the years " + YearsText(PopulationYears(*dataSet)) +
                                  ".");
    if (!CanGivePopulationYear(*dataSet, dataSet->PopulationConfiguration(), year))
        throw TKestroCmdException("The " + NoPopulationForYearText(*dataSet, year));
    std::unique_ptr<TbGridDefinition> definition = TGrid::ReadGridDefinitionFromFile(info.BaselineAQG, context);
    // The population is read while the run reads its incidence rates beside it.
    TRunPopulation population;
    const auto readPopulation = [&](unsigned threads) -> TPopulationGrid& {
        {
            TPhase phase("read population");
            population = CreateRunPopulationGrid(setup, *context.Library, *dataSet, year, definition.get(), threads);
        }
        if (population.Projected && population.Grid->CellCount() == 0)
            throw TKestroCmdException("The population dataset \"" + dataSet->GetName() + "\" gives no population for " +
                                      std::to_string(year) +
                                      ": the growth projection from its 2010 population was tried and gave none; its "
                                      "years: " +
                                      YearsText(PopulationYears(*dataSet)) + ".");
        for (const std::string& warning : population.Warnings) WriteLine(warning);
        return *population.Grid;
    };
    TErrorLog errorLog(TErrorLog::NameFor(resultsFile));
    std::unique_ptr<TConfigurationResultsGrid> results = configuration.Run(definition.get(), readPopulation, errorLog);
    for (const std::string& warning : configuration.RunWarnings()) WriteLine(warning);
    {
        TPhase phase("save");
        // Said once the run has results to save: a run refused before says only why.
        WriteLine("Saving Results to " + resultsFile);
        // The results and the log of their faults appear together or not at all: a log
        // that cannot be written (a full disk) leaves the earlier results in place. A run
        // without faults takes an earlier log away once its results are in place.
        TOutputSet outputs;
        results->SaveToFile(resultsFile);
        const bool faults = errorLog.Count() > 0;
        if (faults) errorLog.Commit();
        outputs.Commit();
        if (!faults) errorLog.Commit();
    }
    if (errorLog.Count() > 0)
        ShowMessage("An error occured during the running of this configuration.  Please see the error log at " +
                    errorLog.FileName() + " (" + std::to_string(errorLog.Count()) + " numeric faults).");
}

// The aggregation definitions the options name: "-IncidenceAggregation" and
// "-ValuationAggregation", each set on the configuration through Set.
struct TAggregationOption {
    const char* Option;
    const char* Title;
    void (TApvConfiguration::*Set)(TbGridDefinition*);
};
constexpr TAggregationOption AggregationOptions[] = {
    {"-IncidenceAggregation", "Incidence", &TApvConfiguration::SetIncidenceAggregation},
    {"-ValuationAggregation", "Valuation", &TApvConfiguration::SetValuationAggregation},
};

// The integer overrides of the configuration's settings.
struct TIntegerOverride {
    const char* Option;
    int32_t TApvConfiguration::*Field;
};
constexpr TIntegerOverride IntegerOverrides[] = {
    {"-RandomSeed", &TApvConfiguration::RandomSeed},
    {"-CurrencyYear", &TApvConfiguration::CurrencyYear},
    {"-IGAFYear", &TApvConfiguration::IGAFYear},
};

// The factors of the configuration's income growth dataset and year, read
// afresh from the library; a group the dataset lacks is named in one line.
void LoadIncomeGrowthFactors(TbSetup& setup, TApvConfiguration& configuration) {
    if (configuration.IGAFDataSetName.empty()) return;
    TpIncomeGrowthAdjustmentDisplayData& data = setup.GetIncomeGrowthAdjustmentDisplayData();
    data.Load();
    if (data.FindDataSetID(configuration.IGAFDataSetName) < 0) {
        std::string names;
        for (const auto& rec : data.DataSetRecords) names += (names.empty() ? "\"" : ", \"") + rec.Name + "\"";
        NameNotHeld("Income growth adjustment dataset " + configuration.IGAFDataSetName +
                        " does not exist in the active setup.",
                    "income growth adjustment dataset", names);
    }
    for (const std::string& line : configuration.LoadIncomeGrowthFactors(data)) WriteLine(line);
}

// Loads the APV configuration, applies the overrides, reads the
// configuration results, finds the income growth factors, runs and saves the
// APV results.
void DoRunAPV(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& apvFile = options.Value("-APVFilename");
    const std::string& resultsFile = options.Value("-ResultsFilename");
    // The results file is named once saving begins, as Run CFG names it: a run refused before says only why.
    WriteLine("Running APV: " + apvFile);
    const TRunContext context = RequireRunContext(parser);
    TbSetup& setup = *context.Setup;
    TApvConfiguration configuration(context);
    {
        TPhase phase("read CFGR");
        configuration.LoadFromFile(apvFile);
        if (options.IsSet("-CFGRFilename")) {
            const std::string& cfgrFile = options.Value("-CFGRFilename");
            configuration.SetConfigurationResultsFile(cfgrFile);
            configuration.LoadConfigurationResultsGrid(cfgrFile);
        }
    }
    for (const TAggregationOption& option : AggregationOptions) {
        if (!options.IsSet(option.Option)) continue;
        const std::string& name = options.Value(option.Option);
        TbGridDefinition* definition = setup.GetGridDefinitions().FindByName(name);
        (configuration.*option.Set)(definition);
        if (!definition)
            NameNotHeld(std::string(option.Title) + " Aggregation Grid: " + name + " does not exist.",
                        "grid definition", QuotedNames(setup.GetGridDefinitions()));
    }
    for (const TIntegerOverride& option : IntegerOverrides)
        if (options.IsSet(option.Option))
            configuration.*option.Field = options.Get<TParameterInteger>(option.Option).IntegerValue;
    if (options.IsSet("-IGAFDatabase")) configuration.IGAFDataSetName = options.Value("-IGAFDatabase");
    LoadIncomeGrowthFactors(setup, configuration);
    configuration.PrepareValuationTrees();
    std::unique_ptr<TAPVConfigurationResult> results = configuration.Run();
    for (const std::string& warning : configuration.RunWarnings()) WriteLine(warning);
    if (!results)
        throw TKestroCmdException(
            "The grid definition of the configuration results is not in the library; "
            "no APV results were written.");
    if (configuration.RandomSeed == -1)
        WriteLine("Random seed " + std::to_string(results->FirstSeed) + " (from the clock; give -RandomSeed " +
                  std::to_string(results->FirstSeed) + " to repeat this run).");
    TPhase phase("save");
    WriteLine("Saving Results to " + resultsFile);
    results->SaveToFile(resultsFile);
}

}  // namespace

extern const TCommand RunCFGCommand{"Run", {"CFG", &RunCFGOptions, DoRunCFG}};
extern const TCommand RunAPVCommand{"Run", {"APV", &RunAPVOptions, DoRunAPV}};

}  // namespace kestro
