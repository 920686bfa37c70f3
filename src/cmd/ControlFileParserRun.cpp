// Run CFG and Run APV.
#include "cmd/ControlFileParser.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "objects/KestroCmdException.h"

namespace kestro {

// Reads the RunCFG parameters and requires both file names before reaching CommandNotAvailable.
void TControlFileParser::DoRunCFG() {
    TParameterReader reader;
    reader.AddParameters(RunCFGParameters);
    ReadParameters(reader);
    reader.Require("-CFGFilename", "ERROR:  To Run a CFG, you must provide a CFGFilename.");
    reader.Require("-ResultsFilename", "ERROR:  To Run a CFG, you must provide a ResultsFilename.");
    CommandNotAvailable("Run CFG");
}

// Reads the RunAPV parameters and requires the APV and results file names before
// CommandNotAvailable, in that order.
void TControlFileParser::DoRunAPV() {
    TParameterReader reader;
    reader.AddParameters(RunAPVParameters);
    ReadParameters(reader);
    reader.Require("-APVFilename", "ERROR: To run an APV, you must provide an APVFilename.");
    reader.Require("-ResultsFilename", "ERROR: To run an APV, you must provide a ResultsFilename.");
    CommandNotAvailable("Run APV");
}

}  // namespace kestro
