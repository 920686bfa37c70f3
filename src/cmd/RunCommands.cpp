// Run CFG and Run APV.
#include "cmd/CommandTable.h"
#include "cmd/ParameterTables.h"

namespace kestro {

namespace {

constexpr TOptionTable RunCFGTables[] = {RunCFGParameters};
constexpr TRequiredOption RunCFGRequired[] = {
    {"-CFGFilename", "ERROR:  To Run a CFG, you must provide a CFGFilename."},
    {"-ResultsFilename", "ERROR:  To Run a CFG, you must provide a ResultsFilename."},
};
constexpr TCommandOptions RunCFGOptions{RunCFGTables, RunCFGRequired};

constexpr TOptionTable RunAPVTables[] = {RunAPVParameters};
constexpr TRequiredOption RunAPVRequired[] = {
    {"-APVFilename", "ERROR: To run an APV, you must provide an APVFilename."},
    {"-ResultsFilename", "ERROR: To run an APV, you must provide a ResultsFilename."},
};
constexpr TCommandOptions RunAPVOptions{RunAPVTables, RunAPVRequired};

void DoRunCFG(TControlFileParser&, const TParameterReader&) { CommandNotAvailable("Run CFG"); }

void DoRunAPV(TControlFileParser&, const TParameterReader&) { CommandNotAvailable("Run APV"); }

}  // namespace

extern const TCommand RunCFGCommand{"Run", {"CFG", &RunCFGOptions, DoRunCFG}};
extern const TCommand RunAPVCommand{"Run", {"APV", &RunAPVOptions, DoRunAPV}};

}  // namespace kestro
