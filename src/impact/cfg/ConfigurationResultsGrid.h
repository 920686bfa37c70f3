#pragma once
// The result grid of one health impact run: every selected function's result
// in every cell, with a copy of the configuration that produced them and the
// audit log of the run. Saved, it is the configuration results file (CFGR):
// the output of Run CFG and the input of Run APV, of the CSV report and of
// the shapefile export.
//
// CFGR file: "Log", "MetaData" (grid class code 8), then the stream
// "TConfigurationResultsGrid": the configuration exactly as a CFG file's
// "TConfiguration" stream, a second version tag and one results byte (read
// from version 30002 on); then "TResultGrid" and "TGrid".
#include <memory>

#include "impact/cfg/Configuration.h"
#include "impact/results/ResultGrid.h"

namespace kestro {

class TAirQualityGrid;

inline constexpr char ConfigurationResultsStreamName[] = "TConfigurationResultsGrid";

class TConfigurationResultsGrid : public TResultGrid {
public:
    // No configuration, results flag 0; the definition borrowed.
    explicit TConfigurationResultsGrid(TbGridDefinition* gridDefinition);
    ~TConfigurationResultsGrid() override;

    // Keeps its own copy of Configuration (TConfiguration::CreateCopy).
    void SetConfiguration(TConfiguration& configuration);
    TConfiguration* Configuration() const { return FConfiguration.get(); }
    // The functions of the copy; function i describes result column i.
    TCRFunctionCollection& GetCRFunctions();
    // A copy of the copy's settings.
    TConfigurationLogInfo GetLogInfo() const;

    // The result columns of the run: the function keys, then one column per
    // function of the copy holding its fields.
    void AddFunctionColumns();

    // The run's logs: this grid's log, then copies of the control and the
    // baseline grid's logs as the children "Control Air Quality Grid: <file>"
    // and "Baseline Air Quality Grid: <file>".
    void AddAirQualityGridLogs(TGrid& baselineGrid, TGrid& controlGrid);

    uint8_t ResultsFlag() const { return FResultsFlag; }

    // The copy's threshold, year, population dataset, Latin hypercube points,
    // "Run Date" and "Version", the functions (last to first), the pollutant,
    // then the grid definition.
    void UpdateLog() override;
    bool HasPopulationFields() const override { return true; }

protected:
    std::unique_ptr<TResultGrid> CreateEmpty(TbGridDefinition* definition) const override;
    void CopySettingsTo(TResultGrid& grid) const override;
    void WriteStreams(TGridStreams& streams) override;
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override;

private:
    std::unique_ptr<TConfiguration> FConfiguration;
    uint8_t FResultsFlag = 0;
};

// Over every cell of the grid, the sum of population x delta of result
// ResultIndex divided by the sum of its population; NaN when there is no cell.
double PopulationWeightedDelta(const TResultGrid& grid, int32_t resultIndex);

}  // namespace kestro
