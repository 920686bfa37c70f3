#pragma once
// Population of a "United States Census" dataset projected from its 2010
// counts to another year with county population forecasts (the dataset
// "Woods And Poole" on the grid definition "County"). The forecasts enter each
// cell through the growth weights stored with the population dataset (which
// county contributes how much to which cell, by race and ethnicity) or, when
// it has none, through the area crosswalk between the cells and the counties.
// From 2040 on the forecasts are extrapolated linearly from 2039 and 2040
// (the crosswalk variant uses a year the forecasts hold directly).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "impact/datagrids/EntryGrid.h"
#include "impact/datagrids/PopulationGrid.h"

namespace kestro {

class TbPopulationDataSet;

struct TPopGrowthWeight {
    int32_t SourceColumn = 0;  // the county cell
    int32_t SourceRow = 0;
    int32_t RaceID = 0;       // matched against race index + 1
    int32_t EthnicityID = 0;  // matched against ethnicity index + 1
    double Weight = 0;
};

using TPopGrowthWeightGridCell = TEntryGridCell<TPopGrowthWeight>;

// The growth weights in cell form: each cell of the population's definition
// lists the counties (on OtherDefinition) that feed it.
class TPopGrowthWeightGrid : public TEntryGrid<TPopGrowthWeight> {
public:
    // Rows (TargetColumn, TargetRow, SourceColumn, SourceRow, RaceID,
    // EthnicityID, VValue) from the current row; rows whose target is not a
    // valid cell, or that do not read, are skipped and counted. Without rows:
    // every valid cell feeds from itself with weight 1 (race and ethnicity 0).
    // A missing column raises EDataGridError.
    TPopGrowthWeightGrid(TbGridDefinition* definition, TbGridDefinition* otherDefinition, TFbCursor* rows);

    TPopGrowthWeightGridCell* GetGrowthWeightCell(int32_t column, int32_t row) const {
        return GetEntryCell(column, row);
    }
    int64_t SkippedRows() const { return FSkipped; }

private:
    int64_t FSkipped = 0;
};

class TUSPopulationGrid : public TPopulationGrid {
public:
    using TPopulationGrid::TPopulationGrid;

    // The 2010 counts of Data2010 on Definition, projected to Year (unless it
    // is 2010) with the forecasts of Growth on CountyDefinition and the growth
    // weights of PopulationDataSet, on the threads of the run context. Source names Data2010
    // in messages.
    static std::unique_ptr<TUSPopulationGrid> Create(TbGridDefinition* definition,
                                                     const TPopulationConfiguration& configuration, TFbCursor& data2010,
                                                     const std::string& source, TbPopulationDataSet& growth,
                                                     TbGridDefinition* countyDefinition,
                                                     TbPopulationDataSet& populationDataSet, int32_t year,
                                                     const TRunContext& context);

    // By growth weights when PopulationDataSet holds growth weights of 2010,
    // else by the crosswalk, on the threads of the run context. A county the forecasts of a
    // needed year lack raises EDataGridError ("Woods and Poole data missing county C R.").
    void ProjectToYear(int32_t year, TbPopulationDataSet& growth, TbGridDefinition* countyDefinition,
                       TbPopulationDataSet& populationDataSet, const TRunContext& context);
    void ProjectByGrowthWeights(int32_t year, TbPopulationDataSet& growth, TbGridDefinition* countyDefinition,
                                TbPopulationDataSet& populationDataSet, unsigned threads);
    // The crosswalk to the counties is the library's of the run context, and so are the threads.
    void ProjectByCrosswalk(int32_t year, TbPopulationDataSet& growth, TbGridDefinition* countyDefinition,
                            const TRunContext& context);

    // The lines to print about the projection's inputs (rows of forecasts or
    // weights that were skipped), in the order they were read.
    const std::vector<std::string>& Warnings() const { return FWarnings; }

private:
    // The forecasts of a year on the county definition.
    std::unique_ptr<TPopulationGrid> Forecasts(TbPopulationDataSet& growth, TbGridDefinition* countyDefinition,
                                               int32_t year);
    std::vector<std::string> FWarnings;
};

}  // namespace kestro
