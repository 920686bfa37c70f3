#pragma once
// A configuration: the recipe of a health impact run (the pollutant, the
// baseline and control air quality grid files, the population dataset and
// year, the number of Latin hypercube points, the threshold and the selected
// health impact functions). It is stored as a configuration file (CFG) and
// embedded, as a copy, in every configuration results file.
//
// CFG file: a compound file with the streams "TConfiguration" and "Log".
// Stream "TConfiguration": the version tag; the settings (baseline and control
// file names, Int32 Latin hypercube points, pollutant name, population dataset
// name, Int32 year, Single threshold); the pollutant (TbPollutant's form); the
// population dataset's name; one option byte; Int32 F and the F functions
// (TCRFunction's form); one trailing byte (from version 40003).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impact/functions/CRFunction.h"
#include "objects/base/MaybeOwned.h"
#include "objects/base/dDefTypes.h"
#include "objects/library/RunContext.h"
#include "objects/storage/KestroLog.h"

namespace kestro {

class TStream;
class TbPollutant;
class TbPopulationDataSet;
class TbGridDefinition;
class TbSetup;
class TConfigurationResultsGrid;
class TErrorLog;
class TPopulationGrid;

// A configuration file whose content cannot be what this program writes.
class EConfigurationFileError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EConfigurationFileError"; }
};

inline constexpr char ConfigurationStreamName[] = "TConfiguration";

class TConfiguration : public TKestroLoggingObject {
public:
    // No pollutant, no functions, every setting zero or empty; made or read in
    // Context (the command's), which it hands to its functions. The empty
    // context is outside any library: a read finds no dataset there and the
    // configuration cannot run.
    explicit TConfiguration(const TRunContext& context = {});
    ~TConfiguration() override;

    // A configuration that shares nothing with Source but the population
    // dataset and the context: its own copy of the pollutant, Source's settings and flags and
    // a copy of every function, bound to the copy's pollutant.
    static std::unique_ptr<TConfiguration> CreateCopy(TConfiguration& source);

    const TRunContext& Context() const { return FContext; }

    TConfigurationLogInfo& LogInfo() { return FLogInfo; }
    const TConfigurationLogInfo& LogInfo() const { return FLogInfo; }

    TbPollutant* Pollutant() const { return FPollutant.Get(); }
    bool OwnsPollutant() const { return FPollutant.Owns(); }
    // Frees a pollutant it owns and owns Pollutant from now on.
    void SetPollutant(std::unique_ptr<TbPollutant> pollutant);

    // Keeps the dataset (not owned) and takes its name as the population
    // dataset name (empty for none).
    void SetPopulationDataSet(TbPopulationDataSet* dataSet);
    TbPopulationDataSet* PopulationDataSet() const { return FPopulationDataSet; }

    uint8_t GetOptionFlag() const { return FOptionFlag; }
    void SetOptionFlag(uint8_t value) { FOptionFlag = value; }
    uint8_t TrailingFlag() const { return FTrailingFlag; }
    void SetTrailingFlag(uint8_t value) { FTrailingFlag = value; }

    TCRFunctionCollection& CRFunctions() { return FCRFunctions; }
    const TCRFunctionCollection& CRFunctions() const { return FCRFunctions; }

    // The stream "TConfiguration".
    void Write(TStream& stream);
    // Reads the stream form in the context: a new pollutant on its
    // connection, the population dataset looked up in its setup (under either
    // spelling of the census grid's name), the functions made in the context,
    // bound to the pollutant and given the dataset's population configuration
    // from the context's library. A damaged stream raises
    // EStreamError naming it.
    void Read(TStream& stream);

    // The settings, "Save Date" and "Version", the functions (last to first)
    // under "Selected CR Functions" and the pollutant.
    void UpdateLog() override;
    // "TConfiguration", then "Log".
    void SaveToStorage(TStructuredStorage& storage) override;
    // Reads "TConfiguration", then "Log". A file that is not a configuration
    // raises EConfigurationFileError naming the file and the stream.
    void LoadFromStorage(TStructuredStorage& storage) override;

    // The run, in the context's setup (which it must have; its functions
    // are handed the context first): every function in every cell where the baseline and control
    // air quality and the population are present (Population, on the air
    // quality grids' definition, is also the mask their cells are loaded
    // with), on the context's threads (0: every core), one engine per thread. A
    // results cell holds one result per function; a function whose own inputs
    // (incidence, setup variables) the cell lacks has there a result whose
    // figures are all the missing value. Numeric faults go to ErrorLog, one
    // line per function and cell in cell order. Air quality grids on
    // different grid definitions, a setup variable that a function's dataset
    // lacks and the failures of the grids and the library end the run with
    // their errors; so does, before anything is read, a function whose Beta
    // cannot be drawn (TCRFunction::CheckBetaDistribution). The caller owns
    // the results grid.
    // Missing air quality gives missing results, as missing inputs do; before
    // any cell is evaluated, a function whose pollutant, metric or seasonal
    // metric an air quality grid does not hold ends the run with an error
    // naming what it asks for and what the grid holds. A run with no
    // populated cell that has air quality on both sides, and one whose every
    // result would be missing, end with an error naming why, before anything
    // is written.
    std::unique_ptr<TConfigurationResultsGrid> Run(TPopulationGrid& population, TErrorLog& errorLog);
    // The same with the population made by ReadPopulation on the grid
    // definition Definition (the air quality grids'). With more than one
    // thread it runs while the incidence rates are read on attachments of
    // their own (up to four, within the context's threads), and is handed the
    // threads they leave it; on one thread, before them, handed the context's.
    // Its failure ends the run as a reader's does.
    using TPopulationReader = std::function<TPopulationGrid&(unsigned threads)>;
    std::unique_ptr<TConfigurationResultsGrid> Run(TbGridDefinition* definition,
                                                   const TPopulationReader& readPopulation, TErrorLog& errorLog);
    // The "Warning:" lines of the last run, to print after it: the populated
    // cells left out for want of a baseline or a control cell (one line, when
    // there are any); then per function, the metrics whose baseline and
    // control arrays differ in length or in the days they hold (one line per
    // metric and lengths, with its cells), the cells and people without air
    // quality, the ages without incidence or prevalence rates and their
    // people, and each setup variable without a value in some cells
    // evaluated (one line each, when there are any). The same on any number
    // of threads.
    const std::vector<std::string>& RunWarnings() const { return FRunWarnings; }

    // A copy of everything the pollutant's stream form holds (its seasons, its
    // metrics with their seasonal metrics), as a save and a load give it.
    static std::unique_ptr<TbPollutant> CopyPollutant(TbPollutant& source);

    // The functions' log entries as the child "Selected CR Functions" of Log
    // (one child "CR Function i" each, last to first).
    static void SetFunctionLogs(TKestroLog& log, const TCRFunctionCollection& functions);

private:
    TRunContext FContext;
    TMaybeOwned<TbPollutant> FPollutant;
    TbPopulationDataSet* FPopulationDataSet = nullptr;
    TConfigurationLogInfo FLogInfo;
    TCRFunctionCollection FCRFunctions;
    uint8_t FOptionFlag = 0;
    uint8_t FTrailingFlag = 0;
    std::vector<std::string> FRunWarnings;
};

// "ddddd h:nn am/pm" of the local time now, as the logs date a save or a run.
std::string LogDateNow();

}  // namespace kestro
