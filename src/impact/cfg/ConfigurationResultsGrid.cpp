/*
 * Registers the grid under its class code when the program starts. The grid keeps its own copy of
 * a run's configuration. GetCRFunctions and WriteStreams create an empty configuration when none
 * is set, while GetLogInfo and UpdateLog fall back to default settings. The log records the
 * configuration's settings and, as children, the air quality grids' logs. The stream holds the
 * configuration, a version tag and the results flag ahead of the base grid's streams, and
 * ReadStreams reads them in that same order. PopulationWeightedDelta averages one result's delta
 * over the cells, weighted by population.
 */
#include "impact/cfg/ConfigurationResultsGrid.h"

#include <limits>

#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bPollutant.h"
#include "objects/storage/Stream.h"

namespace kestro {

namespace {

// The lambda runs once during static initialization of this translation unit; the bool only exists
// to force that call.
[[maybe_unused]] const bool RegisteredConfigurationResultsGrid = [] {
    TGrid::RegisterGridClass<TConfigurationResultsGrid>(TGridClassCode::ConfigurationResultsGrid);
    return true;
}();

}  // namespace

TConfigurationResultsGrid::TConfigurationResultsGrid(TbGridDefinition* gridDefinition) : TResultGrid(gridDefinition) {}

TConfigurationResultsGrid::~TConfigurationResultsGrid() = default;

void TConfigurationResultsGrid::SetConfiguration(TConfiguration& configuration) {
    FConfiguration = TConfiguration::CreateCopy(configuration);
}

TCRFunctionCollection& TConfigurationResultsGrid::GetCRFunctions() {
    // Creating an empty configuration on first access means the returned reference always has an
    // object behind it; SetConfiguration later replaces it.
    if (!FConfiguration) FConfiguration = std::make_unique<TConfiguration>();
    return FConfiguration->CRFunctions();
}

TConfigurationLogInfo TConfigurationResultsGrid::GetLogInfo() const {
    return FConfiguration ? FConfiguration->LogInfo() : TConfigurationLogInfo{};
}

void TConfigurationResultsGrid::AddFunctionColumns() {
    std::vector<std::string>& keys = Infos().GetKeys();
    // The keys are appended after any that already exist. Each function then gets one info row
    // holding its field for every key, so row i matches function i.
    keys.insert(keys.end(), CRFunctionResultKeys.begin(), CRFunctionResultKeys.end());
    TCRFunctionCollection& functions = GetCRFunctions();
    for (int32_t i = 0; i < functions.Count(); ++i) {
        TResultInfo& info = Infos().AddNew();
        for (const std::string& key : CRFunctionResultKeys) info.SetValue(key, functions.GetItem(i).GetField(key));
    }
}

void TConfigurationResultsGrid::AddAirQualityGridLogs(TGrid& baselineGrid, TGrid& controlGrid) {
    // This grid's own log is refreshed before the children are attached. Control is attached
    // before baseline, each named after its file from the log info.
    UpdateLog();
    const TConfigurationLogInfo info = GetLogInfo();
    controlGrid.UpdateLog();
    GetLog().SetChild("Control Air Quality Grid: " + info.ControlAQG, TKestroLog::CreateCopy(controlGrid.GetLog()));
    baselineGrid.UpdateLog();
    GetLog().SetChild("Baseline Air Quality Grid: " + info.BaselineAQG, TKestroLog::CreateCopy(baselineGrid.GetLog()));
}

void TConfigurationResultsGrid::UpdateLog() {
    TKestroLog& log = GetLog();
    const TConfigurationLogInfo info = GetLogInfo();
    log.SetValue("Threshold", FloatToStr(info.Threshold));
    log.SetValue("Year", std::to_string(info.PopulationYear));
    log.SetValue("Population Dataset", info.PopulationDataSet);
    log.SetValue("Latin Hypercube Points", std::to_string(info.LatinHypercubePoints));
    log.SetValue("Run Date", LogDateNow());
    log.SetValue("Version", GetApplicationVersion());
    if (FConfiguration) {
        TConfiguration::SetFunctionLogs(log, FConfiguration->CRFunctions());
        if (TbPollutant* pollutant = FConfiguration->Pollutant()) log.SetChild("Pollutant", pollutant->CreateLog());
    }
    TResultGrid::UpdateLog();
}

std::unique_ptr<TResultGrid> TConfigurationResultsGrid::CreateEmpty(TbGridDefinition* definition) const {
    return std::make_unique<TConfigurationResultsGrid>(definition);
}

void TConfigurationResultsGrid::CopySettingsTo(TResultGrid& grid) const {
    // The grid must be a TConfigurationResultsGrid, since the cast is unchecked. The target keeps
    // its own configuration when this grid has none.
    auto& target = static_cast<TConfigurationResultsGrid&>(grid);
    if (FConfiguration) target.SetConfiguration(*FConfiguration);
    target.FResultsFlag = FResultsFlag;
}

void TConfigurationResultsGrid::WriteStreams(TGridStreams& streams) {
    TStream& s = streams.Create(ConfigurationResultsStreamName);
    // A configuration is always written, empty if none was set, so ReadStreams always finds one to
    // read.
    if (!FConfiguration) FConfiguration = std::make_unique<TConfiguration>();
    FConfiguration->Write(s);
    WriteVersion(CurrentVersionTag, s);
    s.WriteByte(FResultsFlag);
    // Complete before the cells write: the results stream that follows, the file's
    // largest, then goes to the file as it is written instead of waiting in memory.
    streams.Complete(ConfigurationResultsStreamName);
    TResultGrid::WriteStreams(streams);
}

void TConfigurationResultsGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    TStream& s = streams.Open(ConfigurationResultsStreamName);
    // The configuration is read in the context the grid is read in.
    auto configuration = std::make_unique<TConfiguration>(ReadContext());
    configuration->Read(s);
    // The configuration is assigned only after Read returns, so if Read throws, the previous
    // configuration stays.
    FConfiguration = std::move(configuration);
    const int32_t version = ReadVersion(s);
    // Tags up to 30001 carry no results byte. For example, version 30001 gives flag 0, while 30002
    // reads the byte.
    FResultsFlag = version > 30001 ? s.ReadByte() : 0;
    TResultGrid::ReadStreams(streams, maskGrid);
}

double PopulationWeightedDelta(const TResultGrid& grid, int32_t resultIndex) {
    double weighted = 0, population = 0;
    bool any = false;
    grid.ForEachCell([&](TGridCell& cell) {
        any = true;
        TResult& result = static_cast<TResultGridCell&>(cell).GetResults().GetItem(resultIndex);
        weighted += result.GetPopulation() * result.GetDelta();
        population += result.GetPopulation();
    });
    // For example, populations 100 and 300 with deltas 2 and 4 give (200 + 1200) / 400 = 3.5.
    // Cells whose populations are all 0 give 0/0, which is NaN.
    return any ? weighted / population : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace kestro
