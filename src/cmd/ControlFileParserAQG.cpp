// SetActiveSetup and Create AQG with its four grid types.
#include <filesystem>

#include "cmd/ControlFileParser.h"
#include "cmd/OdbcTableResolver.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "cmd/TextUtils.h"
#include "core/ModelDirectGrid.h"
#include "objects/CmdGlobals.h"
#include "objects/KestroCmdException.h"
#include "objects/bGridDefinition.h"
#include "objects/bPollutant.h"
#include "objects/bSetup.h"
#include "platform/DataAccess.h"

namespace kestro {

namespace {

// The grid-type words of Create AQG.
bool IsGridTypeWord(const std::string& word) {
    // The comparison ignores letter case, so "modeldirect" passes as well.
    for (const char* known : {"ModelDirect", "MonitorDirect", "MonitorModelRelative", "MonitorRollback"})
        if (SameText(word, known)) return true;
    return false;
}

// A command that needs a setup stops here before it reads anything from the library.
TbSetup& RequireActiveSetup() {
    TbSetup* setup = GetActiveSetup();
    if (!setup) throw TKestroCmdException("ERROR: No active setup. Choose one with SetActiveSetup first.");
    return *setup;
}

// True when the file's extension, without its dot, is "MODEL" in any case.
bool IsBinaryModelFile(const std::string& fileName) {
    // extension() takes only the last dot: "grid.MODEL" gives ".MODEL", which matches, while
    // "grid.model.bak" gives ".bak", which does not.
    std::string extension = std::filesystem::path(fileName).extension().string();
    return SameText(extension, ".model");
}

// The pollutants whose values a binary model file can hold, and the loader of each.
using TModelFileLoader = void (TUSModelDirectGrid::*)(const std::string&);
TModelFileLoader ModelFileLoaderFor(const std::string& pollutantName) {
    // Unlike the grid-type words, these names are compared exactly, so "ozone" gets no loader.
    if (pollutantName == "Ozone") return &TUSModelDirectGrid::LoadOzoneModelFile;
    if (pollutantName == "PM2.5" || pollutantName == "PM10") return &TUSModelDirectGrid::LoadParticulateModelFile;
    return nullptr;
}

}  // namespace

// The setup is looked up by name, then made active by its ID.
void TControlFileParser::DoSetActiveSetup() {
    TParameterReader reader;
    reader.AddParameter("-ActiveSetup", option_class::String);
    ReadParameters(reader);
    reader.Require("-ActiveSetup", "ERROR: You must provide an Active Setup.");
    const std::string& name = reader.Value("-ActiveSetup");
    TbSetup* setup = GetSetupCollection().FindSetup(name);
    if (!setup) throw TKestroCmdException("ERROR: The Setup: " + name + " does not exist.");
    SetActiveSetupByID(setup->GetID());
}

// The steps run in order: the options, their checks, a peek at the grid-type word, the library
// lookups, and then the word is read and the chosen grid is built and saved.
void TControlFileParser::DoCreateAQG() {
    TParameterReader reader;
    reader.AddParameters(CreateAQGParameters);
    ReadParameters(reader);
    // The checks run in order, so only the first missing option is reported.
    reader.Require("-Filename", "ERROR: To create an AQG, you must provide a Filename.");
    reader.Require("-GridType", "ERROR: To create an AQG, you must provide a GridType.");
    reader.Require("-Pollutant", "ERROR: To create an AQG, you must provide a Pollutant.");

    // A command without a known grid-type word is malformed whatever the
    // library holds, so that is told before the library is read.
    if (!IsGridTypeWord(PeekToken())) throw Exception("ERROR: Control File Parsing Error.");

    const std::string& fileName = reader.Value("-Filename");
    WriteLine("Creating Filtered AQG: " + fileName);

    // The -GridType option names a grid definition of the setup; the grid type itself is the word
    // that follows the options.
    TbSetup& setup = RequireActiveSetup();
    const std::string& gridType = reader.Value("-GridType");
    // The results of FindByName are cast to the concrete types without a check of their kind.
    auto* gridDefinition = static_cast<TbGridDefinition*>(setup.GetGridDefinitions().FindByName(gridType));
    if (!gridDefinition) throw TKestroCmdException("ERROR: The GridType: " + gridType + " does not exist.");
    const std::string& pollutantName = reader.Value("-Pollutant");
    auto* pollutant = static_cast<TbPollutant*>(setup.GetPollutants().FindByName(pollutantName));
    if (!pollutant) throw TKestroCmdException("ERROR: The Pollutant: " + pollutantName + " does not exist.");

    // This takes the word that the peek above checked, so the final else can only be
    // MonitorRollback.
    std::string word = NextToken();
    std::unique_ptr<TAirQualityGrid> grid;
    if (SameText(word, "ModelDirect"))
        grid = CreateModelDirectAQG(gridDefinition, pollutant);
    else if (SameText(word, "MonitorDirect"))
        grid = CreateMonitorDirectAQG(gridDefinition, pollutant);
    else if (SameText(word, "MonitorModelRelative"))
        grid = CreateMonitorModelRelativeAQG(gridDefinition, pollutant);
    else
        grid = CreateMonitorRollbackAQG(gridDefinition, pollutant);

    // Written beside the target and renamed into place once complete.
    grid->SaveToFile(fileName);
}

// This reads the options that follow the ModelDirect word; -DSNName and -TableName are optional.
std::unique_ptr<TAirQualityGrid> TControlFileParser::CreateModelDirectAQG(TbGridDefinition* gridDefinition,
                                                                          TbPollutant* pollutant) {
    TParameterReader reader;
    reader.AddParameter("-ModelFilename", option_class::String);
    reader.AddParameter("-DSNName", option_class::String);
    reader.AddParameter("-TableName", option_class::String);
    ReadParameters(reader);
    reader.Require("-ModelFilename", "ERROR: To create a ModelDirect AQG, you must provide a ModelFilename.");
    const std::string& modelFile = reader.Value("-ModelFilename");

    std::unique_ptr<TUSModelDirectGrid> grid;
    // A name that ends in ".model" is read as a binary file, and any other name as a database file
    // read through ODBC.
    if (IsBinaryModelFile(modelFile)) {
        // A binary model file holds hourly ozone or particulate values; for
        // any other pollutant it would give a grid without cells, so that is
        // an error rather than an empty file.
        TModelFileLoader loader = ModelFileLoaderFor(pollutant->GetName());
        if (!loader)
            throw TKestroCmdException("ERROR: A model file holds values of Ozone, PM2.5 or PM10, not of " +
                                      pollutant->GetName() + ": " + modelFile);
        // The grid is created only once a loader exists, so an unsupported pollutant builds
        // nothing.
        grid = TAirQualityGrid::CreateWithPollutant<TUSModelDirectGrid>(gridDefinition, pollutant);
        ((*grid).*loader)(modelFile);
    } else {
        std::error_code ec;
        // The error_code overload reports a missing path as false instead of throwing.
        if (!std::filesystem::is_regular_file(modelFile, ec))
            throw TKestroCmdException("ERROR: Unable to read input file: " + modelFile);
        std::string connectionString;
        std::string table = reader.Value("-TableName");
        // After ResolveOdbcTable returns, an empty table name fails the same way as a false
        // return.
        if (!ResolveOdbcTable(connectionString, modelFile, reader.Value("-DSNName"), table) || table.empty())
            throw Exception("ERROR: Unable to read input file: " + modelFile);
        grid = TAirQualityGrid::CreateWithPollutant<TUSModelDirectGrid>(gridDefinition, pollutant);
        grid->ModelFilename = modelFile;
        // The query belongs to this function and is closed when it returns.
        std::unique_ptr<TDataSet> query = OpenDataTable(connectionString, table);
        // A false return means columns are missing, and MissingColumns names them in the message.
        if (!grid->LoadFromQuery(*query))
            throw TKestroCmdException("ERROR: The model table " + table + " of " + modelFile +
                                      " lacks the columns: " + grid->MissingColumns() + ".");
    }
    // Rows that were skipped are reported whichever source filled the grid.
    std::string skipped = grid->SkippedRowsMessage();
    if (!skipped.empty()) WriteLine(skipped);
    return grid;
}

// The options are read and checked before CommandNotAvailable is reached, so a malformed option is
// reported first.
std::unique_ptr<TAirQualityGrid> TControlFileParser::CreateMonitorDirectAQG(TbGridDefinition*, TbPollutant*) {
    TParameterReader reader;
    reader.AddParameters(MonitorParameters);
    ReadParameters(reader);
    CheckMonitorDataType(reader);
    CheckMonitorOptions(reader);
    CommandNotAvailable("Create AQG MonitorDirect");
}

std::unique_ptr<TAirQualityGrid> TControlFileParser::CreateMonitorModelRelativeAQG(TbGridDefinition*, TbPollutant*) {
    TParameterReader reader;
    reader.AddParameters(MonitorParameters);
    reader.AddParameters(MonitorModelRelativeParameters);
    ReadParameters(reader);
    CheckMonitorDataType(reader);
    CheckMonitorOptions(reader);
    // These two are checked only after the data type and monitor options have been checked.
    reader.Require("-ScalingMethod", "ERROR: To create a MonitorModelRelative AQG, you must provide a ScalingMethod.");
    reader.Require("-BaseYearFileName",
                   "ERROR: To create a MonitorModelRelative AQG, you must provide a BaseYearFilename.");
    CommandNotAvailable("Create AQG MonitorModelRelative");
}

// The options are read without any check before CommandNotAvailable is reached.
std::unique_ptr<TAirQualityGrid> TControlFileParser::CreateMonitorRollbackAQG(TbGridDefinition*, TbPollutant*) {
    TParameterReader reader;
    reader.AddParameters(MonitorParameters);
    reader.AddParameters(MonitorRollbackParameters);
    ReadParameters(reader);
    CommandNotAvailable("Create AQG MonitorRollback");
}

}  // namespace kestro
