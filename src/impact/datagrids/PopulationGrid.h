#pragma once
// Population per grid cell by race, ethnicity, gender and age range of a
// population configuration, loaded from a population dataset of one year on
// the dataset's grid definition and carried to the run's grid definition
// through the crosswalk. The health impact engine asks each cell for the
// population of a function's groups and age span; an age span that cuts an
// age range counts that range by the share of its years inside the span.
//
// The values of all cells lie in one flat array of the grid (cell, then race,
// ethnicity, gender and age range), so a cell costs no allocation of its own
// and the engine reads a cell's values where they lie.
//
// Rows that cannot be loaded (a value that does not read, an ID the
// configuration lacks, a cell outside the grid, a negative count) are skipped
// and counted: SkippedRowsMessage gives the one line to print. A failure of
// the database itself ends the load with its error.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Grid.h"
#include "impact/datagrids/CellValues.h"
#include "impact/datagrids/GridRows.h"
#include "impact/datagrids/PopulationConfiguration.h"
#include "impact/datagrids/SlotCell.h"

namespace kestro {

class TFbCursor;
class TPopulationGrid;

// An age span resolved against a configuration once, for the cells to use
// many times: the age ranges it touches and the shares of its end ranges.
struct TAgeSpan {
    int32_t LowRange = 0;    // age range of the low age
    int32_t HighRange = 0;   // age range of the high age
    float LowShare = 1.0f;   // share of the low range inside the span (of the one range, when they are the same)
    float HighShare = 1.0f;  // share of the high range inside the span
};

// The races, ethnicities and genders of a group, as indexes of the grid's
// configuration; an empty list stands for every item of its list.
struct TPopulationGroup {
    std::vector<int32_t> Races;
    std::vector<int32_t> Ethnicities;
    std::vector<int32_t> Genders;
};

class TPopulationGridCell : public TSlotCell<TPopulationGrid> {
public:
    float GetValue(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex, int32_t ageRangeIndex) const;
    void SetValue(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex, int32_t ageRangeIndex, float value);
    // The cell's values in the grid's array: [race][ethnicity][gender][age range].
    std::span<const float> Values() const;
    std::span<float> Values();

    // Population of one race, ethnicity and gender from LowAge to HighAge
    // (no clamping): the end ranges by their share of years in the span.
    float GetAgeSpanPopulation(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex, int32_t lowAge,
                               int32_t highAge) const;
    float GetAgeSpanPopulation(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex,
                               const TAgeSpan& span) const;
    // The sum over the indexes (empty: all) of the age-span population, the
    // ages clamped to 0 and the last range's end first. A span left empty
    // raises EDataGridError; an index outside its list ERangeError.
    float GetPopulation(std::span<const int32_t> raceIndexes, std::span<const int32_t> ethnicityIndexes,
                        std::span<const int32_t> genderIndexes, int32_t lowAge, int32_t highAge) const;
    // The same for a group and span resolved once (TPopulationGrid::ResolveGroup, PopulationAgeSpan).
    float GetPopulation(const TPopulationGroup& group, const TAgeSpan& span) const;
    // Names compared without regard to case; a name the configuration lacks
    // raises ERangeError naming it.
    float GetPopulationByNames(const std::vector<std::string>& races, const std::vector<std::string>& ethnicities,
                               const std::vector<std::string>& genders, int32_t lowAge, int32_t highAge) const;

    // "COL", "ROW", then every value under its field name.
    void SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) override;
};

class TPopulationGrid : public TGrid {
public:
    // No cells; the grid keeps its own copy of Configuration and borrows Definition.
    TPopulationGrid(TbGridDefinition* definition, const TPopulationConfiguration& configuration);
    ~TPopulationGrid() override;

    // A grid loaded from Rows (from its current row to the end); Source
    // names the rows in messages ("population dataset "X", year 2020").
    // Columns CColumn, Row, RaceID, GenderID, AgeRangeID and VValue are
    // required (EDataGridError names those missing), EthnicityID is optional
    // (ethnicity index 0 without it).
    static std::unique_ptr<TPopulationGrid> Create(TbGridDefinition* definition,
                                                   const TPopulationConfiguration& configuration, TFbCursor& rows,
                                                   const std::string& source);
    // Loads Rows into this grid as Create does.
    void Load(TFbCursor& rows, const std::string& source);

    // A cursor's rows as read, before a grid takes them (LoadRows): the
    // reading touches no grid, so a reader on a thread of its own may do it.
    struct TReadRow {
        int32_t Column, Row, Race, Ethnicity, Gender, Age;
        double Value;
    };
    struct TReadRows {
        TRowBlocks<TReadRow> Rows;  // the rows whose fields read, in order
        int64_t Unreadable = 0;
        bool HasEthnicity = false;  // the rows had the column EthnicityID
    };
    // Rows from the cursor's current row to the end; the columns as Create
    // requires them (EDataGridError names those missing, Source as in Create).
    static TReadRows ReadRows(TFbCursor& rows, const std::string& source);
    // Loads the parts one after another, as Load loads the rows of one cursor.
    void LoadRows(const std::vector<TReadRows>& parts, const std::string& source);

    // Source carried to Definition: the same cells when both definitions are
    // the same grid, else every source cell's values spread over the target
    // cells by the normalised crosswalk (each target value the sum, in walk
    // order, of source value x fraction in single precision), the library's
    // crosswalk of the run context (LibraryCrosswalk), on the context's threads; the
    // result does not depend on them.
    static std::unique_ptr<TPopulationGrid> CreateRegridded(TbGridDefinition* definition, const TPopulationGrid& source,
                                                            const TRunContext& context);
    // The same through the given crosswalk entries from Source's definition
    // to Definition, on Threads threads (0: one per core).
    static std::unique_ptr<TPopulationGrid> CreateRegriddedThrough(TbGridDefinition* definition,
                                                                   const TPopulationGrid& source,
                                                                   const TColRowPctArray& entries, unsigned threads);
    // As CreateRegridded, consuming Source: on the same definition its values
    // move instead of being copied.
    static std::unique_ptr<TPopulationGrid> Regrid(TbGridDefinition* definition,
                                                   std::unique_ptr<TPopulationGrid> source, const TRunContext& context);

    const TPopulationConfiguration& PopulationConfiguration() const { return *FConfiguration; }
    TPopulationGridCell* GetPopulationCell(int32_t column, int32_t row) const {
        return static_cast<TPopulationGridCell*>(GetCell(column, row));
    }
    // The cell at the position, made with every value 0 when there is none;
    // nullptr for a position outside the definition.
    TPopulationGridCell* AddCell(int32_t column, int32_t row);
    // A copy of Source's values at the position (the cell made when absent);
    // nullptr outside the definition. Source may be of another grid of the
    // same configuration.
    TPopulationGridCell* CopyCell(int32_t column, int32_t row, const TPopulationGridCell& source);

    // The top age range named "85UP" is counted whole by a span that starts
    // below it: the rule of the "United States Census" datasets. Set from the
    // name of the run's population dataset (SetDataSetName), kept by regridding.
    void SetDataSetName(const std::string& name);
    bool CountsTopRangeWhole() const { return FTopRangeWhole; }

    // The span's ranges and shares (no clamping: ages beyond the last range
    // count in it, a negative age raises ERangeError).
    TAgeSpan AgeSpan(int32_t lowAge, int32_t highAge) const;
    // The span as GetPopulation takes it: ages clamped to 0 and to the last
    // range's end, and EDataGridError ("LowAge cannot be higher than
    // HighAge in TPopulationGridCell.GetPopulation.") when it is then empty.
    TAgeSpan PopulationAgeSpan(int32_t lowAge, int32_t highAge) const;
    // Names to indexes (empty lists stay empty: every item); a name the
    // configuration lacks raises ERangeError naming it.
    TPopulationGroup ResolveGroup(const std::vector<std::string>& races, const std::vector<std::string>& ethnicities,
                                  const std::vector<std::string>& genders) const;

    // Values per cell, and the flat array's index of a value within a cell.
    size_t Stride() const { return FValues.Stride(); }
    size_t IndexOf(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex, int32_t ageRangeIndex) const {
        return ((static_cast<size_t>(raceIndex) * FEthnicities + ethnicityIndex) * FGenders + genderIndex) *
                   FAgeRanges +
               ageRangeIndex;
    }
    // The sum of every value of every cell, in extended precision.
    long double Total() const;
    // Bytes of the flat array (for memory figures).
    size_t ValueBytes() const { return FValues.Bytes(); }

    // The rows the last Load skipped, by reason, and the line that reports
    // them ("Warning: ..."); empty when none was skipped.
    struct TSkipped {
        int64_t Unreadable = 0, UnknownGroup = 0, OutsideGrid = 0, Negative = 0;
        int64_t Total() const { return Unreadable + UnknownGroup + OutsideGrid + Negative; }
    };
    const TSkipped& Skipped() const { return FSkipped; }
    std::string SkippedRowsMessage() const;

    // One number field (width 20, 2 decimals) per field name of the configuration.
    void AddLayerFields(TGISLayer& layer) override;

protected:
    friend class TPopulationGridCell;
    friend class TUSPopulationGrid;
    const float* CellValues(const TPopulationGridCell& cell) const {
        return FValues.Slot(static_cast<size_t>(cell.Slot()));
    }
    float* CellValues(TPopulationGridCell& cell) { return FValues.Slot(static_cast<size_t>(cell.Slot())); }
    // Checks an index against its list; ERangeError names the list.
    void CheckIndex(int32_t index, int32_t count, const char* what) const;

private:
    struct TGroupIDs;
    TGroupIDs GroupIDs() const;
    // One row read, placed in its cell or counted among the skipped.
    void Place(const TReadRow& row, bool hasEthnicity, const TGroupIDs& ids);

    std::unique_ptr<TPopulationConfiguration> FConfiguration;
    size_t FRaces, FEthnicities, FGenders, FAgeRanges;
    TCellValues FValues;
    bool FTopRangeWhole = false;
    TSkipped FSkipped;
    std::string FSource;
};

}  // namespace kestro
