// SetActiveSetup and Create AQG with its four grid types.
#include <filesystem>
#include <span>
#include <vector>

#include "cmd/CommandSession.h"
#include "cmd/CommandTable.h"
#include "cmd/CommandText.h"
#include "cmd/MonitorInput.h"
#include "cmd/MonitorOptions.h"
#include "cmd/OdbcTableResolver.h"
#include "cmd/ParameterTables.h"
#include "core/ModelDirectGrid.h"
#include "core/MonitorDirectGrid.h"
#include "core/MonitorModelRelativeGrid.h"
#include "core/MonitorRollback.h"
#include "objects/base/KestroCmdException.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bMetric.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bSetup.h"
#include "objects/library/Library.h"
#include "platform/AtomicFile.h"
#include "platform/CsvTable.h"
#include "platform/DataSources.h"

namespace kestro {

namespace {

// A grid type of Create AQG builds its grid in the command's context (its
// active setup and threads) on the setup's grid definition and pollutant
// (neither owned by the grid); Create AQG saves it.
using TGridTypeHandler = std::unique_ptr<TAirQualityGrid> (*)(TControlFileParser& parser,
                                                              const TParameterReader& options,
                                                              const TRunContext& context,
                                                              TbGridDefinition* gridDefinition, TbPollutant* pollutant);
using TGridType = TCommandWord<TGridTypeHandler>;

// ---------------------------------------------------------------- declarations

constexpr TOptionTable ActiveSetupTables[] = {ActiveSetupParameters};
constexpr TRequiredOption ActiveSetupRequired[] = {
    {"-ActiveSetup", "You must provide an Active Setup."},
};
constexpr TCommandOptions ActiveSetupOptions{ActiveSetupTables, ActiveSetupRequired};

constexpr TOptionTable CreateAQGTables[] = {CreateAQGParameters};
constexpr TRequiredOption CreateAQGRequired[] = {
    {"-Filename", "To create an AQG, you must provide a Filename."},
    {"-GridType", "To create an AQG, you must provide a GridType."},
    {"-Pollutant", "To create an AQG, you must provide a Pollutant."},
};
constexpr TCommandOptions CreateAQGOptions{CreateAQGTables, CreateAQGRequired};

constexpr TOptionTable ModelDirectTables[] = {ModelDirectParameters};
constexpr TRequiredOption ModelDirectRequired[] = {
    {"-ModelFilename", "To create a ModelDirect AQG, you must provide a ModelFilename."},
};
constexpr TCommandOptions ModelDirectOptions{ModelDirectTables, ModelDirectRequired};

constexpr TOptionTable MonitorDirectTables[] = {MonitorParameters};
constexpr TCommandOptions MonitorDirectOptions{MonitorDirectTables, {}, CheckMonitorOptions};

constexpr TOptionTable MonitorModelRelativeTables[] = {MonitorParameters, MonitorModelRelativeParameters};
constexpr TRequiredOption MonitorModelRelativeRequired[] = {
    {"-ScalingMethod", "To create a MonitorModelRelative AQG, you must provide a ScalingMethod."},
    {"-BaseYearFileName", "To create a MonitorModelRelative AQG, you must provide a BaseYearFilename."},
};
constexpr TCommandOptions MonitorModelRelativeOptions{MonitorModelRelativeTables, MonitorModelRelativeRequired,
                                                      CheckMonitorOptions};

constexpr TOptionTable MonitorRollbackTables[] = {MonitorParameters, MonitorRollbackParameters};
// The checks of MonitorRollback before any work: those of every monitor
// grid type, and a monitor year, which the grid records.
void CheckMonitorRollbackOptions(const TParameterReader& options) {
    CheckMonitorOptions(options);
    options.Require("-MonitorYear", "To create a Monitor Rollback grid, you must provide a MonitorYear.");
}

constexpr TCommandOptions MonitorRollbackOptions{MonitorRollbackTables, {}, CheckMonitorRollbackOptions};

// The sections that may follow the options of MonitorRollback, each a word
// and a reader of its own. The two rollback-to-standard sections require
// the same options.
constexpr TRequiredOption RollbackToStandardRequired[] = {
    {"-Standard",
     "To create a Monitor Rollback grid, you must provide a Standard for each "
     "RollbackToStandardOptions section."},
    {"-Metric",
     "To create a Monitor Rollback grid, you must provide a Metric for each "
     "RollbackToStandardOptions section."},
    {"-InterdayRollbackMethod",
     "To create a Monitor Rollback grid, you must provide an "
     "InterdayRollbackMethod for each RollbackToStandardOptions section."},
};

void CheckRollbackOptions(const TParameterReader& options) {
    if (!options.IsSet("-Percentage") && !options.IsSet("-Increment"))
        throw TKestroCmdException(
            "To create a Monitor Rollback grid, you must provide a Percentage or an Increment for each "
            "RollbackOptions section.");
}

constexpr TOptionTable RollbackOptionsTables[] = {RollbackOptionsParameters};
constexpr TCommandOptions RollbackOptionsSection{RollbackOptionsTables, {}, CheckRollbackOptions};
constexpr TOptionTable RollbackToStandardTables[] = {RollbackToStandardParameters};
constexpr TCommandOptions RollbackToStandardSection{RollbackToStandardTables, RollbackToStandardRequired};
constexpr TOptionTable SecondRollbackTables[] = {SecondRollbackParameters};
constexpr TCommandOptions SecondRollbackSection{SecondRollbackTables, RollbackToStandardRequired};

// ---------------------------------------------------------------- handlers

void DoSetActiveSetup(TControlFileParser& parser, const TParameterReader& options) {
    const std::string& name = options.Value("-ActiveSetup");
    TbSetupCollection& setups = parser.Session().Library().Setups();
    TbSetup* setup = setups.FindByName(name);
    if (!setup) NameDoesNotExist("Setup", name, setups);
    parser.Session().SetActiveSetupID(setup->GetID());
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

// ---------------------------------------------------------------- model inputs

// The model table as messages name it: its file alone when the table is the
// file itself (a CSV file read as a table of its folder), else the table and
// the file that holds it.
std::string ModelTableText(const std::string& table, const std::string& modelFile) {
    const std::filesystem::path file(modelFile);
    if (SameText(table, file.filename().string()) || SameText(table, file.stem().string()))
        return "model table " + modelFile;
    return "model table " + table + " of " + modelFile;
}

// A model grid of the pollutant from a model input: a binary model file
// (".model", any case) through the pollutant's loader, else the table of a
// data source (ResolveOdbcTable), its rows taken on Threads threads. Table is
// the table as resolved. What cannot be read ends the command with failure
// followed by the file name.
std::unique_ptr<TUSModelDirectGrid> LoadModelGrid(const std::string& modelFile, const std::string& dsn,
                                                  std::string& table, TbGridDefinition* gridDefinition,
                                                  TbPollutant* pollutant, const std::string& failure,
                                                  unsigned threads) {
    auto grid = TAirQualityGrid::CreateWithPollutant<TUSModelDirectGrid>(gridDefinition, pollutant);
    if (IsBinaryModelFile(modelFile)) {
        // A binary model file holds hourly ozone or particulate values; for
        // any other pollutant it would give a grid without cells, so that is
        // an error rather than an empty file.
        TModelFileLoader loader = ModelFileLoaderFor(pollutant->GetName());
        if (!loader)
            throw TKestroCmdException("A model file holds values of Ozone, PM2.5 or PM10, not of " +
                                      pollutant->GetName() + ": " + modelFile);
        ((*grid).*loader)(modelFile);
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(modelFile, ec)) throw TKestroCmdException(failure + modelFile);
        std::string connectionString, reason;
        if (!ResolveOdbcTable(connectionString, modelFile, dsn, table, &reason) || table.empty())
            throw TKestroCmdException(failure + modelFile + "\n" + reason);
        grid->ModelFilename = modelFile;
        std::unique_ptr<TDataSet> query = OpenDataTable(connectionString, table);
        if (!grid->LoadFromQuery(*query, threads))
            throw TKestroCmdException("The " + ModelTableText(table, modelFile) +
                                      " lacks the columns: " + grid->MissingColumns() + ".");
        // A table none of whose rows was taken gives a grid without values; when rows named metrics the
        // pollutant lacks, that is the likely cause, and the error says which metrics it has.
        if (grid->TakenRows() == 0 && grid->UnknownMetricRows() > 0) {
            const IMetricDefinitionList& definitions = grid->MetricDefinitions();
            std::string metrics;
            for (int32_t i = 0; i < definitions.DefinitionCount(); ++i)
                metrics += (i == 0 ? "" : ", ") + definitions.DefinitionAt(i)->DefinitionName();
            throw TKestroCmdException("No row of the " + ModelTableText(table, modelFile) +
                                      " was taken: " + grid->SkippedRowsCauses() + ". The metrics of " +
                                      pollutant->GetName() + " are " + metrics + ".");
        }
    }
    std::string skipped = grid->SkippedRowsMessage();
    if (!skipped.empty()) WriteLine(skipped);
    return grid;
}

std::unique_ptr<TAirQualityGrid> CreateModelDirectAQG(TControlFileParser&, const TParameterReader& options,
                                                      const TRunContext& context, TbGridDefinition* gridDefinition,
                                                      TbPollutant* pollutant) {
    std::string table = options.Value("-TableName");
    return LoadModelGrid(options.Value("-ModelFilename"), options.Value("-DSNName"), table, gridDefinition, pollutant,
                         "Unable to read input file: ", context.Threads);
}

// Generates the grid on the context's threads and writes its warnings.
void GenerateGrid(TMonitorDirectGrid& grid, const TRunContext& context) {
    grid.Generate(nullptr, context.Threads);
    for (const std::string& warning : grid.Warnings()) WriteLine(warning);
}

std::unique_ptr<TAirQualityGrid> CreateMonitorDirectAQG(TControlFileParser& parser, const TParameterReader& options,
                                                        const TRunContext& context, TbGridDefinition* gridDefinition,
                                                        TbPollutant* pollutant) {
    const TMonitorLibrary library{*context.Setup, parser.Session().Factors()};
    std::unique_ptr<TMonitorDirectGrid> grid;
    if (SameText(options.Value("-MonitorDataType"), "Library")) {
        // Library monitors are filtered, and the grid keeps how.
        auto filtered = TAirQualityGrid::CreateWithPollutant<TUSMonitorDirectGrid>(gridDefinition, pollutant);
        filtered->Settings.LibraryMonitors = true;
        if (auto filtering = ApplyMonitorOptionsAndLoad(*filtered, options, library))
            CopyMonitorFilteringInfo(*filtering, filtered->FilteringInfo);
        grid = std::move(filtered);
    } else {
        grid = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(gridDefinition, pollutant);
        ApplyMonitorOptions(*grid, options, library);
        LoadMonitorData(*grid, options, library);
    }
    GenerateGrid(*grid, context);
    return grid;
}

// "-MonitorFile", or "-MonitorFilename" when the first is empty.
std::string MonitorFile(const TParameterReader& options) {
    const std::string& file = options.Value("-MonitorFile");
    return file.empty() ? options.Value("-MonitorFilename") : file;
}

std::unique_ptr<TAirQualityGrid> CreateMonitorModelRelativeAQG(TControlFileParser& parser,
                                                               const TParameterReader& options,
                                                               const TRunContext& context,
                                                               TbGridDefinition* gridDefinition,
                                                               TbPollutant* pollutant) {
    // Library monitors are filtered, and the grid keeps how: the filtered
    // variant is the grid that is built and returned.
    const bool libraryMonitors = SameText(options.Value("-MonitorDataType"), "Library");
    const TMonitorLibrary library{*context.Setup, parser.Session().Factors()};
    std::unique_ptr<TMonitorModelRelativeGrid> grid;
    TUSMonitorModelRelativeGrid* filtered = nullptr;
    if (libraryMonitors) {
        auto us = TAirQualityGrid::CreateWithPollutant<TUSMonitorModelRelativeGrid>(gridDefinition, pollutant);
        filtered = us.get();
        grid = std::move(us);
    } else {
        grid = TAirQualityGrid::CreateWithPollutant<TMonitorModelRelativeGrid>(gridDefinition, pollutant);
    }
    if (auto filtering = ApplyMonitorOptions(*grid, options, library); filtering && filtered)
        CopyMonitorFilteringInfo(*filtering, filtered->FilteringInfo);

    TMonitorModelRelativeInfo& model = grid->ModelSettings;
    model.ScalingMethod = options.Get<TParameterScalingMethod>("-ScalingMethod").Code;
    // One model year: its options (by prefix), the line that names its file,
    // and its model grid; File and Table record where it came from.
    auto modelYear = [&](const std::string& prefix, const std::string& line, std::string& file, std::string& table) {
        file = options.Value("-" + prefix + "FileName");
        table = options.Value("-" + prefix + "TableName");
        WriteLine(line + file);
        return LoadModelGrid(file, options.Value("-" + prefix + "DSNName"), table, gridDefinition, pollutant,
                             "Can not read data from: ", context.Threads);
    };
    grid->BaseYearGrid =
        modelYear("BaseYear", "Reading Baseline Model File: ", model.BaseYearFileName, model.BaseYearTableName);
    if (model.ScalingMethod != smSpatial) {
        options.Require("-FutureYearFileName",
                        "To create a MonitorModelRelative AQG with temporal scaling, you must provide a "
                        "FutureYearFilename.");
        grid->FutureYearGrid =
            modelYear("FutureYear", "Reading Future Model File: ", model.FutureYearFileName, model.FutureYearTableName);
    }
    if (!libraryMonitors) {
        if (SameText(options.Value("-MonitorDataType"), "DatabaseRows"))
            WriteLine("Monitor File: " + MonitorFile(options));
        LoadMonitorData(*grid, options, library);
    }
    WriteLine("Generating Air Quality Grid");
    GenerateGrid(*grid, context);
    return grid;
}

// ---------------------------------------------------------------- MonitorRollback

// The states of the contiguous United States and the District of Columbia by
// their codes, the columns of a rollback grid whose cells are states (row 1):
// the western states and the eastern ones, with their own backgrounds.
constexpr int32_t WesternStates[] = {5,  4,  6,  8,  19, 16, 20, 22, 27, 29, 30,
                                     38, 31, 35, 32, 40, 41, 46, 48, 49, 53, 56};
constexpr int32_t EasternStates[] = {1,  9,  11, 10, 12, 13, 17, 18, 21, 25, 24, 23, 26, 28,
                                     37, 33, 34, 36, 39, 42, 44, 45, 47, 51, 50, 55, 54};
constexpr float WesternBackground = 2.5f, EasternBackground = 3.5f;

TColRowArray StateRegion(std::span<const int32_t> states) {
    TColRowArray region;
    for (int32_t state : states) region.push_back({state, 1});
    return region;
}

void AddRollbackOptions(TMonitorRollbackInfo& info, const TParameterReader& options) {
    TSimpleRollbackOptions entry;
    entry.MetricName = "D24HourMean";
    TRollbackOptions& rollback = entry.RollbackOptions;
    if (options.IsSet("-Percentage")) {
        rollback.InterdayRollbackMethod = rmPercentage;
        entry.RollbackValue = options.Get<TParameterInteger>("-Percentage").IntegerValue / 100.0;
    } else {
        rollback.InterdayRollbackMethod = rollback.IntradayRollbackMethod = rmIncremental;
        entry.RollbackValue = options.Get<TParameterDouble>("-Increment").DoubleValue;
    }
    const float background = options.IsSet("-Background")
                                 ? static_cast<float>(options.Get<TParameterDouble>("-Background").DoubleValue)
                                 : 0.0f;
    rollback.InterdayBackground = rollback.IntradayBackground = background;
    rollback.Region = {{1, 1}};
    info.SimpleRollbackOptions.push_back(std::move(entry));
}

// The attainment test and the methods of a rollback-to-standard or second
// rollback section, into an entry.
void ReadAttainment(const TParameterReader& options, TRollbackToStandardOptions& entry) {
    TAttainmentTest& test = entry.AttainmentTest;
    test.Standard = options.Get<TParameterDouble>("-Standard").DoubleValue;
    test.MetricName = options.Value("-Metric");
    test.SeasonalMetricName = options.IsSet("-SeasonalMetric") ? options.Value("-SeasonalMetric") : "";
    test.StatisticCode = options.Get<TParameterChoice>("-Statistic").Code;
    test.Ordinality = options.IsSet("-Ordinality") ? options.Get<TParameterInteger>("-Ordinality").IntegerValue : 0;
    const TRollbackMethod method = options.Get<TParameterRollbackMethod>("-InterdayRollbackMethod").Code;
    entry.RollbackOptions.InterdayRollbackMethod = entry.RollbackOptions.IntradayRollbackMethod = method;
}

// A section's -Metric names a metric of the pollutant and its -SeasonalMetric
// a seasonal metric of that metric: any other name ends the run before the
// monitors are rolled back, followed by the line of the names there are.
void CheckAttainmentNames(const TParameterReader& section, TbPollutant& pollutant) {
    TbMetricCollection& metrics = pollutant.GetMetrics();
    const std::string& metricName = section.Value("-Metric");
    TbMetric* metric = metrics.FindByName(metricName);
    if (!metric)
        NameNotHeld(UnknownAttainmentNameText(pollutant.GetName(), metricName), "metric", QuotedNames(metrics));
    const std::string seasonalName = section.IsSet("-SeasonalMetric") ? section.Value("-SeasonalMetric") : "";
    TbSeasonalMetricCollection& seasonal = metric->GetSeasonalMetrics();
    if (!seasonalName.empty() && !seasonal.FindByName(seasonalName))
        NameNotHeld(UnknownAttainmentNameText(pollutant.GetName(), metric->GetName(), seasonalName), "seasonal metric",
                    QuotedNames(seasonal));
}

void AddRollbackToStandardOptions(TMonitorRollbackInfo& info, const TParameterReader& options) {
    for (auto [states, background] : {std::pair{std::span<const int32_t>(WesternStates), WesternBackground},
                                      std::pair{std::span<const int32_t>(EasternStates), EasternBackground}}) {
        TRollbackToStandardOptions entry;
        ReadAttainment(options, entry);
        entry.RollbackOptions.InterdayBackground = entry.RollbackOptions.IntradayBackground = background;
        entry.RollbackOptions.Region = StateRegion(states);
        info.RollbackToStandardOptions.push_back(std::move(entry));
    }
}

// An export file that is read back as a table of the "Text Files" source:
// its folder is the catalog and its name the table, so neither may hold a
// character that ends a table name or a connection value.
void CheckExportName(const std::string& fileName, const char* option) {
    if (fileName.find_first_of("]\";") != std::string::npos)
        throw TKestroCmdException(std::string("The ") + option + " " + fileName +
                                  " holds a character (], \" or ;) that the name of a table to read back may not "
                                  "hold.");
}

// A monitor-direct grid on the definition whose monitors are read back from
// the CSV file that an export wrote, carrying the rollback that was applied.
std::unique_ptr<TMonitorDirectGrid> GridFromExport(const std::string& fileName, TbGridDefinition* gridDefinition,
                                                   TbPollutant* pollutant, const TMonitorRollbackInfo& rollback) {
    auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(gridDefinition, pollutant);
    const std::filesystem::path path(fileName);
    std::string folder = path.parent_path().string();
    if (folder.empty()) folder = ".";
    const std::string name = path.filename().string();
    // The export waits to be put in place with the grid (see DoCreateAQG).
    const std::string waiting = TOutputSet::WaitingFile(fileName);
    std::unique_ptr<TDataSet> table =
        waiting != fileName ? OpenWaitingTextTable(waiting, fileName)
                            : OpenDataTable(MakeOdbcConnectionString(TextFilesDataSource, folder), name);
    grid->Monitors().LoadFromDataSet(*table, false, fileName);
    grid->Monitors().SetRollbackInfo(rollback);
    return grid;
}

// The rollback's own grid definition, named by -RollbackGridType in the
// active setup.
TbGridDefinition* RollbackGridDefinition(const TParameterReader& options, TbSetup& setup) {
    const std::string& rollbackName = options.Value("-RollbackGridType");
    TbGridDefinition* rollbackDefinition = setup.GetGridDefinitions().FindByName(rollbackName);
    if (!rollbackDefinition) NameDoesNotExist("GridType", rollbackName, setup.GetGridDefinitions());
    return rollbackDefinition;
}

// The settings of the grid that is interpolated from the rolled-back
// monitors, read with the options.
struct TRollbackGridSettings {
    TInterpolationMethod Method;
    int32_t MonitorYear;
    double MaxDistance;
};

TRollbackGridSettings ReadRollbackGridSettings(const TParameterReader& options) {
    return {options.Get<TParameterInterpolationMethod>("-InterpolationMethod").Code,
            options.Get<TParameterInteger>("-MonitorYear").IntegerValue,
            options.IsSet("-MaxDistance") ? options.Get<TParameterDouble>("-MaxDistance").DoubleValue : -1.0};
}

void ApplyRollbackGridSettings(const TRollbackGridSettings& from, bool libraryMonitors, TMonitorDirectInfo& settings) {
    settings.InterpolationMethod = from.Method;
    settings.MonitorYear = from.MonitorYear;
    settings.LibraryMonitors = libraryMonitors;
    if (from.MaxDistance > 0) settings.MaxDistance = from.MaxDistance;
}

// The working grid, on the rollback's definition, that holds the monitors
// while they are rolled back: spatially scaled by a model file when
// -SpatialScaling names one. Its monitors are loaded here, except library
// monitors, which the options already loaded.
std::unique_ptr<TMonitorDirectGrid> LoadRollbackMonitors(const TParameterReader& options,
                                                         const TMonitorLibrary& library,
                                                         TbGridDefinition* rollbackDefinition, TbPollutant* pollutant) {
    std::unique_ptr<TMonitorDirectGrid> working;
    if (options.IsSet("-SpatialScaling")) {
        auto scaled = TAirQualityGrid::CreateWithPollutant<TMonitorModelRelativeGrid>(rollbackDefinition, pollutant);
        scaled->ModelSettings.ScalingMethod = smSpatial;
        scaled->ModelSettings.BaseYearFileName = options.Value("-SpatialScaling");
        working = std::move(scaled);
    } else {
        working = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(rollbackDefinition, pollutant);
    }
    WriteLine("Load Monitors");
    ApplyMonitorOptions(*working, options, library);
    if (!working->Settings.LibraryMonitors) LoadMonitorData(*working, options, library);
    return working;
}

// The sections after the options of MonitorRollback. Every section is read
// before any work, so that a section in error leaves no export behind.
struct TRollbackSections {
    // -MonitorExportFilename of the last rollback section, when that is a
    // rollback to a standard: the first rollback is exported there and read
    // back.
    std::string ExportFile;
    // The SecondRollback sections, in order, and the files the last of them
    // to name one names: the export of the second rollback and that of its
    // annual means, from which the grid is then made.
    std::vector<std::unique_ptr<TParameterReader>> Seconds;
    std::string SecondFile, MeanValuesFile;
};

// The words of the sections, in the order they may come: any number of the
// first two, then of the third.
constexpr char RollbackOptionsWord[] = "RollbackOptions";
constexpr char RollbackToStandardWord[] = "RollbackToStandardOptions";
constexpr char SecondRollbackWord[] = "SecondRollback";
constexpr const char* RollbackSectionWords[] = {RollbackOptionsWord, RollbackToStandardWord, SecondRollbackWord};

// The RollbackOptions and RollbackToStandardOptions sections, each with a
// reader of its own, into info's entries; gives the export file.
std::string ReadRollbackSections(TControlFileParser& parser, TMonitorRollbackInfo& info, TbPollutant& pollutant) {
    std::unique_ptr<TParameterReader> last;
    bool lastIsStandard = false;
    for (std::string word = parser.PeekToken();
         SameText(word, RollbackOptionsWord) || SameText(word, RollbackToStandardWord); word = parser.PeekToken()) {
        parser.NextToken();
        last = std::make_unique<TParameterReader>();
        lastIsStandard = SameText(word, RollbackToStandardWord);
        if (lastIsStandard) {
            ReadCommandOptions(parser, RollbackToStandardSection, *last);
            CheckAttainmentNames(*last, pollutant);
            AddRollbackToStandardOptions(info, *last);
        } else {
            ReadCommandOptions(parser, RollbackOptionsSection, *last);
            AddRollbackOptions(info, *last);
        }
    }
    std::string exportFile =
        lastIsStandard && last->IsSet("-MonitorExportFilename") ? last->Value("-MonitorExportFilename") : "";
    if (!exportFile.empty()) CheckExportName(exportFile, "MonitorExportFilename");
    return exportFile;
}

// The SecondRollback sections, which change the rollback to a standard that
// info holds from an earlier section.
void ReadSecondRollbacks(TControlFileParser& parser, const TMonitorRollbackInfo& info, TRollbackSections& sections,
                         TbPollutant& pollutant) {
    while (SameText(parser.PeekToken(), SecondRollbackWord)) {
        parser.NextToken();
        auto& section = *sections.Seconds.emplace_back(std::make_unique<TParameterReader>());
        ReadCommandOptions(parser, SecondRollbackSection, section);
        CheckAttainmentNames(section, pollutant);
        if (info.RollbackToStandardOptions.size() < 2)
            throw TKestroCmdException(
                "A SecondRollback section changes the rollback to a standard of a RollbackToStandardOptions "
                "section, and none came before it.");
        if (section.IsSet("-SecondRollbackFilename")) sections.SecondFile = section.Value("-SecondRollbackFilename");
        if (section.IsSet("-MeanValuesFileName")) sections.MeanValuesFile = section.Value("-MeanValuesFileName");
    }
    if (!sections.MeanValuesFile.empty()) CheckExportName(sections.MeanValuesFile, "MeanValuesFileName");
}

// Every section; then the input must end or a command begin: a word that is
// neither (a section's misspelt word) ends the run here, before the monitors
// are rolled back and the grid is written, with the sections the place takes.
TRollbackSections ReadAllRollbackSections(TControlFileParser& parser, TMonitorRollbackInfo& info,
                                          TbPollutant& pollutant) {
    TRollbackSections sections;
    sections.ExportFile = ReadRollbackSections(parser, info, pollutant);
    ReadSecondRollbacks(parser, info, sections, pollutant);
    const bool afterSecond = !sections.Seconds.empty();
    std::vector<std::string> following(std::begin(RollbackSectionWords) + (afterSecond ? 2 : 0),
                                       std::end(RollbackSectionWords));
    RequireCommandEnd(parser, ChoicesLine(afterSecond ? "sections of MonitorRollback after a SecondRollback"
                                                      : "sections of MonitorRollback",
                                          following));
    return sections;
}

// Rolls the grid's monitors back as info says, on the rollback's definition,
// and writes the warnings.
void RollBack(TMonitorDirectGrid& grid, const TMonitorRollbackInfo& info, TbGridDefinition* rollbackDefinition) {
    for (const std::string& warning : grid.Monitors().Rollback(info, rollbackDefinition)) WriteLine(warning);
}

// The first rollback. With an export file the working grid becomes the one
// whose monitors are read back from the export.
void FirstRollback(std::unique_ptr<TMonitorDirectGrid>& working, const TMonitorRollbackInfo& info,
                   const std::string& exportFile, TbGridDefinition* rollbackDefinition, TbPollutant* pollutant) {
    WriteLine("Rollback Monitors");
    // Without a section the grid is made as the monitors stand, which a grid named a rollback does not show.
    if (info.SimpleRollbackOptions.empty() && info.RollbackToStandardOptions.empty())
        WriteLine(std::string("Warning: No ") + RollbackOptionsWord + ", " + RollbackToStandardWord + " or " +
                  SecondRollbackWord +
                  " section follows MonitorRollback; the grid holds the monitors' values as they are, not rolled "
                  "back.");
    RollBack(*working, info, rollbackDefinition);
    if (exportFile.empty()) return;
    working->Monitors().ExportToCsvFile(exportFile);
    working = GridFromExport(exportFile, rollbackDefinition, pollutant, info);
}

// The second rollback, when sections hold one: it changes the standard,
// metric, statistic, methods and rank of the first section's two entries and
// rolls the working grid's monitors back again. With a file of mean values it
// gives the grid on the definition read back from that file; else nullptr.
std::unique_ptr<TMonitorDirectGrid> SecondRollback(TMonitorDirectGrid& working, TMonitorRollbackInfo& info,
                                                   const TRollbackSections& sections,
                                                   TbGridDefinition* rollbackDefinition,
                                                   TbGridDefinition* gridDefinition, TbPollutant* pollutant) {
    if (sections.Seconds.empty()) return nullptr;
    for (const auto& section : sections.Seconds)
        for (size_t e = 0; e < 2; ++e) ReadAttainment(*section, info.RollbackToStandardOptions[e]);
    WriteLine("Second Rollback Monitors");
    RollBack(working, info, rollbackDefinition);
    if (!sections.SecondFile.empty()) working.Monitors().ExportToCsvFile(sections.SecondFile);
    if (sections.MeanValuesFile.empty()) return nullptr;
    working.Monitors().ExportToAnnualAverageCsvFile(sections.MeanValuesFile);
    return GridFromExport(sections.MeanValuesFile, gridDefinition, pollutant, info);
}

std::unique_ptr<TAirQualityGrid> CreateMonitorRollbackAQG(TControlFileParser& parser, const TParameterReader& options,
                                                          const TRunContext& context, TbGridDefinition* gridDefinition,
                                                          TbPollutant* pollutant) {
    TbSetup& setup = *context.Setup;
    TbGridDefinition* rollbackDefinition = RollbackGridDefinition(options, setup);
    TMonitorRollbackInfo info;
    info.GridDefinitionID = rollbackDefinition->GetID();
    const TRollbackGridSettings gridSettings = ReadRollbackGridSettings(options);
    std::unique_ptr<TMonitorDirectGrid> working =
        LoadRollbackMonitors(options, {setup, parser.Session().Factors()}, rollbackDefinition, pollutant);
    const bool library = working->Settings.LibraryMonitors;
    const TRollbackSections sections = ReadAllRollbackSections(parser, info, *pollutant);

    FirstRollback(working, info, sections.ExportFile, rollbackDefinition, pollutant);
    std::unique_ptr<TMonitorDirectGrid> result =
        SecondRollback(*working, info, sections, rollbackDefinition, gridDefinition, pollutant);
    if (!result) {
        result = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(gridDefinition, pollutant);
        result->Monitors().Assign(working->Monitors());
    }
    ApplyRollbackGridSettings(gridSettings, library, result->Settings);
    WriteLine("Create Air Quality Grid");
    GenerateGrid(*result, context);
    return result;
}

// The grid-type words after the common options of Create AQG.
constexpr TGridType GridTypeList[] = {
    {"ModelDirect", &ModelDirectOptions, CreateModelDirectAQG},
    {"MonitorDirect", &MonitorDirectOptions, CreateMonitorDirectAQG},
    {"MonitorModelRelative", &MonitorModelRelativeOptions, CreateMonitorModelRelativeAQG},
    {"MonitorRollback", &MonitorRollbackOptions, CreateMonitorRollbackAQG},
};
constexpr TCommandWords<TGridTypeHandler> GridTypes{"grid types of Create AQG", GridTypeList};

void DoCreateAQG(TControlFileParser& parser, const TParameterReader& options) {
    // The file is named once the common options are read, before the grid-type word.
    const std::string& fileName = options.Value("-Filename");
    WriteLine("Creating Filtered AQG: " + fileName);

    // A command without a known grid-type word is malformed whatever the
    // library holds, so that is told before the library is read.
    const std::string word = parser.PeekToken();
    const TGridType* gridType = FindCommandWord(GridTypes, word);
    if (!gridType)
        throw TKestroCmdException("Control File Parsing Error.\n" +
                                  (parser.AtEnd() ? "Unexpected end of the control file following CREATE AQG."
                                                  : "Unexpected token following CREATE AQG: " + word) +
                                  "\n" + ChoicesLine(GridTypes));

    const TRunContext context = RequireRunContext(parser);
    TbSetup& setup = *context.Setup;
    const std::string& gridTypeName = options.Value("-GridType");
    auto* gridDefinition = setup.GetGridDefinitions().FindByName(gridTypeName);
    if (!gridDefinition) NameDoesNotExist("GridType", gridTypeName, setup.GetGridDefinitions());
    const std::string& pollutantName = options.Value("-Pollutant");
    auto* pollutant = setup.GetPollutants().FindByName(pollutantName);
    if (!pollutant) NameDoesNotExist("Pollutant", pollutantName, setup.GetPollutants());

    parser.NextToken();  // the grid-type word
    // The grid and the exports a rollback writes appear together or not at all.
    TOutputSet outputs;
    std::unique_ptr<TAirQualityGrid> grid = RunCommandWord(parser, *gridType, context, gridDefinition, pollutant);
    // A grid in which no value landed would replace a good file with an empty one.
    const std::vector<std::string> empty = grid->MetricsWithoutValues();
    const int32_t metricCount = grid->MetricDefinitions().DefinitionCount();
    if (metricCount > 0 && static_cast<int32_t>(empty.size()) == metricCount)
        throw TKestroCmdException("No value of the input landed in a cell of " + gridTypeName + " for " +
                                  pollutantName + "; " + fileName + " is not written.");
    if (!empty.empty()) {
        std::string names;
        for (const std::string& name : empty) names += (names.empty() ? "" : ", ") + name;
        WriteLine("Warning: No cell has values of the " + pollutantName + " metrics: " + names + ".");
    }
    // Written beside the target and renamed into place once complete.
    grid->SaveToFile(fileName);
    outputs.Commit();
}

}  // namespace

extern const TCommand SetActiveSetupCommand{"SetActiveSetup", {nullptr, &ActiveSetupOptions, DoSetActiveSetup}};
extern const TCommand CreateAQGCommand{"Create", {"AQG", &CreateAQGOptions, DoCreateAQG}};

}  // namespace kestro
