// Generate Report (AuditTrail, CFGR, APVR) and Generate Shapefile (APV, CFG, AQG).
#include "cmd/ControlFileParser.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "cmd/TextUtils.h"
#include "objects/KestroCmdException.h"
#include "reports/AuditTrailReport.h"

namespace kestro {

namespace {

// Checks the two file parameters that the three report kinds share, reporting a missing InputFile
// before a missing ReportFile.
void RequireReportFiles(const TParameterReader& reader) {
    reader.Require("-InputFile", "ERROR: To generate a report, you must provide an InputFile.");
    reader.Require("-ReportFile", "ERROR: To generate a report, you must provide an ReportFile.");
}

}  // namespace

// Reads the word after GENERATE REPORT and matches it ignoring letter case; any other word ends
// the command with an error that quotes it.
void TControlFileParser::DoGenerateReport() {
    std::string word = NextToken();
    if (SameText(word, "AuditTrail"))
        GenerateAuditTrailReport();
    else if (SameText(word, "CFGR"))
        GenerateCFGRReport();
    else if (SameText(word, "APVR"))
        GenerateAPVRReport();
    else
        throw TKestroCmdException("Unexpected token following GENERATE REPORT: " + word);
}

// The same dispatch for GENERATE SHAPEFILE, with its own three words.
void TControlFileParser::DoGenerateShapefile() {
    std::string word = NextToken();
    if (SameText(word, "APV"))
        GenerateAPVShapefile();
    else if (SameText(word, "CFG"))
        GenerateCFGShapefile();
    else if (SameText(word, "AQG"))
        GenerateAQGShapefile();
    else
        throw TKestroCmdException("Unexpected token following GENERATE SHAPEFILE: " + word);
}

// Reads the audit trail of InputFile into a report form and saves it as text to ReportFile.
void TControlFileParser::GenerateAuditTrailReport() {
    TParameterReader reader;
    reader.AddParameters(ReportFileParameters);
    // Parameter tables are added before reading, and Require runs only after reading, since it
    // checks what the control file gave.
    ReadParameters(reader);
    RequireReportFiles(reader);
    const std::string& input = reader.Value("-InputFile");
    const std::string& report = reader.Value("-ReportFile");
    // Written only after both files are known to be given.
    WriteLine("Generating Audit Trail report for " + input + ".  Writing to " + report);
    TAuditTrailReportForm form;
    // The form must load before saving, since SaveToTextFile writes what LoadFile read.
    form.LoadFile(input);
    form.SaveToTextFile(report);
}

// Accepts the report field parameters as well, and its parameters are read and checked before
// CommandNotAvailable is reached.
void TControlFileParser::GenerateCFGRReport() {
    TParameterReader reader;
    reader.AddParameters(ReportFileParameters);
    reader.AddParameters(ReportFieldParameters);
    ReadParameters(reader);
    RequireReportFiles(reader);
    CommandNotAvailable("Generate Report CFGR");
}

// The result type is required after the file checks, so a missing InputFile or ReportFile is
// reported first.
void TControlFileParser::GenerateAPVRReport() {
    TParameterReader reader;
    reader.AddParameters(ReportFileParameters);
    reader.AddParameters(ReportFieldParameters);
    reader.AddParameters(ResultTypeParameters);
    ReadParameters(reader);
    RequireReportFiles(reader);
    reader.Require("-ResultType", "ERROR: To generate an APVR report, you must provide a ResultType.");
    CommandNotAvailable("Generate Report APVR");
}

// Uses -ShapeFile in place of -ReportFile, so it checks its files itself rather than through
// RequireReportFiles.
void TControlFileParser::GenerateAPVShapefile() {
    TParameterReader reader;
    reader.AddParameters(ReportFileParameters);
    reader.AddParameters(ReportFieldParameters);
    reader.AddParameters(ResultTypeParameters);
    reader.AddParameters(ShapefileParameters);
    ReadParameters(reader);
    reader.Require("-InputFile", "ERROR: To generate a ShapeFile, you must provide an InputFile.");
    reader.Require("-ShapeFile", "ERROR: To generate a ShapeFile, you must provide the ShapeFile Name.");
    reader.Require("-ResultType", "ERROR: To generate an APVR report, you must provide a ResultType.");
    CommandNotAvailable("Generate Shapefile APV");
}

// Like the APV shapefile but without the result type parameters or their requirement.
void TControlFileParser::GenerateCFGShapefile() {
    TParameterReader reader;
    reader.AddParameters(ReportFileParameters);
    reader.AddParameters(ReportFieldParameters);
    reader.AddParameters(ShapefileParameters);
    ReadParameters(reader);
    reader.Require("-InputFile", "ERROR: To generate a ShapeFile, you must provide an InputFile.");
    reader.Require("-ShapeFile", "ERROR: To generate a ShapeFile, you must provide the ShapeFile name.");
    CommandNotAvailable("Generate Shapefile CFG");
}

// Accepts neither the report field nor the result type parameters, only the file and shapefile
// tables.
void TControlFileParser::GenerateAQGShapefile() {
    TParameterReader reader;
    reader.AddParameters(ReportFileParameters);
    reader.AddParameters(ShapefileParameters);
    ReadParameters(reader);
    reader.Require("-InputFile", "ERROR: To generate a AGQ ShapeFile, you must provide an InputFile.");
    reader.Require("-ShapeFile", "ERROR: To generate a AGQ ShapeFile, you must provide the ShapeFile name.");
    CommandNotAvailable("Generate Shapefile AQG");
}

}  // namespace kestro
