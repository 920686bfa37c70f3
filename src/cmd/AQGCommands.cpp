// SetActiveSetup and Create AQG with its four grid types.
#include <filesystem>

#include "cmd/CommandTable.h"
#include "cmd/MonitorOptions.h"
#include "cmd/OdbcTableResolver.h"
#include "cmd/ParameterTables.h"
#include "cmd/TextUtils.h"
#include "core/ModelDirectGrid.h"
#include "core/MonitorDirectGrid.h"
#include "objects/CmdGlobals.h"
#include "objects/KestroCmdException.h"
#include "objects/bGridDefinition.h"
#include "objects/bPollutant.h"
#include "objects/bSetup.h"
#include "platform/DataAccess.h"

namespace kestro {

namespace {

// A grid type of Create AQG builds its grid on the active setup's grid
// definition and pollutant (neither owned by the grid); Create AQG saves it.
using TGridTypeHandler = std::unique_ptr<TAirQualityGrid> (*)(TControlFileParser& parser,
                                                              const TParameterReader& options,
                                                              TbGridDefinition* gridDefinition, TbPollutant* pollutant);
using TGridType = TCommandWord<TGridTypeHandler>;

// ---------------------------------------------------------------- declarations

constexpr TOptionTable ActiveSetupTables[] = {ActiveSetupParameters};
constexpr TRequiredOption ActiveSetupRequired[] = {
    {"-ActiveSetup", "ERROR: You must provide an Active Setup."},
};
constexpr TCommandOptions ActiveSetupOptions{ActiveSetupTables, ActiveSetupRequired};

constexpr TOptionTable CreateAQGTables[] = {CreateAQGParameters};
constexpr TRequiredOption CreateAQGRequired[] = {
    {"-Filename", "ERROR: To create an AQG, you must provide a Filename."},
    {"-GridType", "ERROR: To create an AQG, you must provide a GridType."},
    {"-Pollutant", "ERROR: To create an AQG, you must provide a Pollutant."},
};
constexpr TCommandOptions CreateAQGOptions{CreateAQGTables, CreateAQGRequired};

constexpr TOptionTable ModelDirectTables[] = {ModelDirectParameters};
constexpr TRequiredOption ModelDirectRequired[] = {
    {"-ModelFilename", "ERROR: To create a ModelDirect AQG, you must provide a ModelFilename."},
};
constexpr TCommandOptions ModelDirectOptions{ModelDirectTables, ModelDirectRequired};

constexpr TOptionTable MonitorDirectTables[] = {MonitorParameters};
constexpr TCommandOptions MonitorDirectOptions{MonitorDirectTables, {}, CheckMonitorOptions};

constexpr TOptionTable MonitorModelRelativeTables[] = {MonitorParameters, MonitorModelRelativeParameters};
constexpr TRequiredOption MonitorModelRelativeRequired[] = {
    {"-ScalingMethod", "ERROR: To create a MonitorModelRelative AQG, you must provide a ScalingMethod."},
    {"-BaseYearFileName", "ERROR: To create a MonitorModelRelative AQG, you must provide a BaseYearFilename."},
};
constexpr TCommandOptions MonitorModelRelativeOptions{MonitorModelRelativeTables, MonitorModelRelativeRequired,
                                                      CheckMonitorOptions};

constexpr TOptionTable MonitorRollbackTables[] = {MonitorParameters, MonitorRollbackParameters};
constexpr TCommandOptions MonitorRollbackOptions{MonitorRollbackTables};

// The sections that may follow the options of MonitorRollback, each a word
// and a reader of its own. The two rollback-to-standard sections require
// the same options.
constexpr TRequiredOption RollbackToStandardRequired[] = {
    {"-Standard",
     "ERROR: To create a Monitor Rollback grid, you must provide a Standard for each "
     "RollbackToStandardOptions section."},
    {"-Metric",
     "ERROR: To create a Monitor Rollback grid, you must provide a Metric for each "
     "RollbackToStandardOptions section."},
    {"-InterdayRollbackMethod",
     "ERROR: To create a Monitor Rollback grid, you must provide an "
     "InterdayRollbackMethod for each RollbackToStandardOptions section."},
};

void CheckRollbackOptions(const TParameterReader& options) {
    if (!options.IsSet("-Percentage") && !options.IsSet("-Increment"))
        throw TKestroCmdException(
            "ERROR: To create a Monitor Rollback grid, you must provide a Percentage or an Increment for each "
            "RollbackOptions section.");
}

constexpr TOptionTable RollbackOptionsTables[] = {RollbackOptionsParameters};
[[maybe_unused]] constexpr TCommandOptions RollbackOptionsSection{RollbackOptionsTables, {}, CheckRollbackOptions};
constexpr TOptionTable RollbackToStandardTables[] = {RollbackToStandardParameters};
[[maybe_unused]] constexpr TCommandOptions RollbackToStandardSection{RollbackToStandardTables,
                                                                     RollbackToStandardRequired};
constexpr TOptionTable SecondRollbackTables[] = {SecondRollbackParameters};
[[maybe_unused]] constexpr TCommandOptions SecondRollbackSection{SecondRollbackTables, RollbackToStandardRequired};

// ---------------------------------------------------------------- handlers

void DoSetActiveSetup(TControlFileParser&, const TParameterReader& options) {
    const std::string& name = options.Value("-ActiveSetup");
    TbSetup* setup = GetSetupCollection().FindByName(name);
    if (!setup) NameDoesNotExist("Setup", name, GetSetupCollection());
    SetActiveSetupByID(setup->GetID());
}

// True when the file's extension, without its dot, is "MODEL" in any case.
bool IsBinaryModelFile(const std::string& fileName) {
    std::string extension = std::filesystem::path(fileName).extension().string();
    return SameText(extension, ".model");
}

// The pollutants whose values a binary model file can hold, and the loader of each.
using TModelFileLoader = void (TUSModelDirectGrid::*)(const std::string&);
TModelFileLoader ModelFileLoaderFor(const std::string& pollutantName) {
    if (pollutantName == "Ozone") return &TUSModelDirectGrid::LoadOzoneModelFile;
    if (pollutantName == "PM2.5" || pollutantName == "PM10") return &TUSModelDirectGrid::LoadParticulateModelFile;
    return nullptr;
}

std::unique_ptr<TAirQualityGrid> CreateModelDirectAQG(TControlFileParser&, const TParameterReader& options,
                                                      TbGridDefinition* gridDefinition, TbPollutant* pollutant) {
    const std::string& modelFile = options.Value("-ModelFilename");
    std::unique_ptr<TUSModelDirectGrid> grid;
    if (IsBinaryModelFile(modelFile)) {
        // A binary model file holds hourly ozone or particulate values; for
        // any other pollutant it would give a grid without cells, so that is
        // an error rather than an empty file.
        TModelFileLoader loader = ModelFileLoaderFor(pollutant->GetName());
        if (!loader)
            throw TKestroCmdException("ERROR: A model file holds values of Ozone, PM2.5 or PM10, not of " +
                                      pollutant->GetName() + ": " + modelFile);
        grid = TAirQualityGrid::CreateWithPollutant<TUSModelDirectGrid>(gridDefinition, pollutant);
        ((*grid).*loader)(modelFile);
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(modelFile, ec))
            throw TKestroCmdException("ERROR: Unable to read input file: " + modelFile);
        std::string connectionString;
        std::string table = options.Value("-TableName");
        std::string failure;
        if (!ResolveOdbcTable(connectionString, modelFile, options.Value("-DSNName"), table, &failure) || table.empty())
            throw TKestroCmdException("ERROR: Unable to read input file: " + modelFile + "\n" + failure);
        grid = TAirQualityGrid::CreateWithPollutant<TUSModelDirectGrid>(gridDefinition, pollutant);
        grid->ModelFilename = modelFile;
        std::unique_ptr<TDataSet> query = OpenDataTable(connectionString, table);
        if (!grid->LoadFromQuery(*query))
            throw TKestroCmdException("ERROR: The model table " + table + " of " + modelFile +
                                      " lacks the columns: " + grid->MissingColumns() + ".");
    }
    std::string skipped = grid->SkippedRowsMessage();
    if (!skipped.empty()) WriteLine(skipped);
    return grid;
}

std::unique_ptr<TAirQualityGrid> CreateMonitorDirectAQG(TControlFileParser&, const TParameterReader& options,
                                                        TbGridDefinition* gridDefinition, TbPollutant* pollutant) {
    std::unique_ptr<TMonitorDirectGrid> grid;
    if (SameText(options.Value("-MonitorDataType"), "Library")) {
        // Library monitors are filtered, and the grid keeps how.
        auto filtered = TAirQualityGrid::CreateWithPollutant<TUSMonitorDirectGrid>(gridDefinition, pollutant);
        filtered->Settings.LibraryMonitors = true;
        if (auto filtering = ApplyMonitorOptionsAndLoad(*filtered, options))
            CopyMonitorFilteringInfo(*filtering, filtered->FilteringInfo);
        grid = std::move(filtered);
    } else {
        grid = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(gridDefinition, pollutant);
        ApplyMonitorOptions(*grid, options);
        LoadMonitorData(*grid, options);
    }
    grid->Generate(nullptr);
    for (const std::string& warning : grid->Warnings()) WriteLine(warning);
    return grid;
}

std::unique_ptr<TAirQualityGrid> CreateMonitorModelRelativeAQG(TControlFileParser&, const TParameterReader&,
                                                               TbGridDefinition*, TbPollutant*) {
    CommandNotAvailable("Create AQG MonitorModelRelative");
}

std::unique_ptr<TAirQualityGrid> CreateMonitorRollbackAQG(TControlFileParser&, const TParameterReader&,
                                                          TbGridDefinition*, TbPollutant*) {
    CommandNotAvailable("Create AQG MonitorRollback");
}

// The grid-type words after the common options of Create AQG.
constexpr TGridType GridTypeList[] = {
    {"ModelDirect", &ModelDirectOptions, CreateModelDirectAQG},
    {"MonitorDirect", &MonitorDirectOptions, CreateMonitorDirectAQG},
    {"MonitorModelRelative", &MonitorModelRelativeOptions, CreateMonitorModelRelativeAQG},
    {"MonitorRollback", &MonitorRollbackOptions, CreateMonitorRollbackAQG},
};
constexpr std::span<const TGridType> GridTypes = GridTypeList;

void DoCreateAQG(TControlFileParser& parser, const TParameterReader& options) {
    // The file is named once the common options are read, before the grid-type word.
    const std::string& fileName = options.Value("-Filename");
    WriteLine("Creating Filtered AQG: " + fileName);

    // A command without a known grid-type word is malformed whatever the
    // library holds, so that is told before the library is read.
    const TGridType* gridType = FindCommandWord(GridTypes, parser.PeekToken());
    if (!gridType) throw TKestroCmdException("ERROR: Control File Parsing Error.");

    TbSetup& setup = RequireActiveSetup();
    const std::string& gridTypeName = options.Value("-GridType");
    auto* gridDefinition = setup.GetGridDefinitions().FindByName(gridTypeName);
    if (!gridDefinition) NameDoesNotExist("GridType", gridTypeName, setup.GetGridDefinitions());
    const std::string& pollutantName = options.Value("-Pollutant");
    auto* pollutant = setup.GetPollutants().FindByName(pollutantName);
    if (!pollutant) NameDoesNotExist("Pollutant", pollutantName, setup.GetPollutants());

    parser.NextToken();  // the grid-type word
    std::unique_ptr<TAirQualityGrid> grid = RunCommandWord(parser, *gridType, gridDefinition, pollutant);
    // A grid in which no value landed would replace a good file with an empty one.
    const std::vector<std::string> empty = grid->MetricsWithoutValues();
    const int32_t metricCount = grid->MetricDefinitions().DefinitionCount();
    if (metricCount > 0 && static_cast<int32_t>(empty.size()) == metricCount)
        throw TKestroCmdException("ERROR: No value of the input landed in a cell of " + gridTypeName + " for " +
                                  pollutantName + "; " + fileName + " is not written.");
    if (!empty.empty()) {
        std::string names;
        for (const std::string& name : empty) names += (names.empty() ? "" : ", ") + name;
        WriteLine("WARNING: No cell has values of the " + pollutantName + " metrics: " + names + ".");
    }
    // Written beside the target and renamed into place once complete.
    grid->SaveToFile(fileName);
}

}  // namespace

extern const TCommand SetActiveSetupCommand{"SetActiveSetup", {nullptr, &ActiveSetupOptions, DoSetActiveSetup}};
extern const TCommand CreateAQGCommand{"Create", {"AQG", &CreateAQGOptions, DoCreateAQG}};

}  // namespace kestro
