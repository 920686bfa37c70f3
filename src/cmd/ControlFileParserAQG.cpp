// SetActiveSetup and Create AQG with its four grid types.
#include "cmd/ControlFileParser.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "cmd/TextUtils.h"
#include "objects/KestroCmdException.h"

namespace kestro {

void TControlFileParser::DoSetActiveSetup() {
    TParameterReader reader;
    reader.AddParameter("-ActiveSetup", option_class::String);
    ReadParameters(reader);
    reader.Require("-ActiveSetup", "ERROR: You must provide an Active Setup.");
    CommandNotAvailable("SetActiveSetup");
}

void TControlFileParser::DoCreateAQG() {
    TParameterReader reader;
    reader.AddParameters(CreateAQGParameters);
    ReadParameters(reader);
    reader.Require("-Filename", "ERROR: To create an AQG, you must provide a Filename.");
    reader.Require("-GridType", "ERROR: To create an AQG, you must provide a GridType.");
    reader.Require("-Pollutant", "ERROR: To create an AQG, you must provide a Pollutant.");

    std::string gridType = NextToken();
    if (SameText(gridType, "ModelDirect"))
        CreateModelDirectAQG();
    else if (SameText(gridType, "MonitorDirect"))
        CreateMonitorDirectAQG();
    else if (SameText(gridType, "MonitorModelRelative"))
        CreateMonitorModelRelativeAQG();
    else if (SameText(gridType, "MonitorRollback"))
        CreateMonitorRollbackAQG();
    else
        throw Exception("ERROR: Control File Parsing Error.");
}

void TControlFileParser::CreateModelDirectAQG() {
    TParameterReader reader;
    reader.AddParameter("-ModelFilename", option_class::String);
    reader.AddParameter("-DSNName", option_class::String);
    reader.AddParameter("-TableName", option_class::String);
    ReadParameters(reader);
    reader.Require("-ModelFilename", "ERROR: To create a ModelDirect AQG, you must provide a ModelFilename.");
    CommandNotAvailable("Create AQG ModelDirect");
}

void TControlFileParser::CreateMonitorDirectAQG() {
    TParameterReader reader;
    reader.AddParameters(MonitorParameters);
    ReadParameters(reader);
    CheckMonitorDataType(reader);
    CheckMonitorOptions(reader);
    CommandNotAvailable("Create AQG MonitorDirect");
}

void TControlFileParser::CreateMonitorModelRelativeAQG() {
    TParameterReader reader;
    reader.AddParameters(MonitorParameters);
    reader.AddParameters(MonitorModelRelativeParameters);
    ReadParameters(reader);
    CheckMonitorDataType(reader);
    CheckMonitorOptions(reader);
    reader.Require("-ScalingMethod", "ERROR: To create a MonitorModelRelative AQG, you must provide a ScalingMethod.");
    reader.Require("-BaseYearFileName", "ERROR: To create a MonitorModelRelative AQG, you must provide a BaseYearFilename.");
    CommandNotAvailable("Create AQG MonitorModelRelative");
}

void TControlFileParser::CreateMonitorRollbackAQG() {
    TParameterReader reader;
    reader.AddParameters(MonitorParameters);
    reader.AddParameters(MonitorRollbackParameters);
    ReadParameters(reader);
    CommandNotAvailable("Create AQG MonitorRollback");
}

}  // namespace kestro
