#pragma once
// The setup variables that health impact and valuation formulas may name, on
// the run's grid: gridded variables carried from their own grid definition
// through the crosswalk (each cell the sum of source value x fraction), and
// global variables with one value for every cell. A name is looked up among
// the global variables first, so a global variable hides a gridded one of
// the same name.
//
// Cells exist only where some gridded variable has a value after the
// crosswalk. The values of each gridded variable lie in one array of the
// grid, by cell; the engine resolves a name once (Find) and reads every cell
// with ValueAt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "impact/datagrids/SlotCell.h"
#include "platform/EmptyValue.h"

namespace kestro {

class TbSetup;
class TbSetupVariable;
class TbSetupVariableCollection;
class TVariableGrid;

// A variable name resolved against a grid: the position among the global
// variables or, failing that, among the gridded ones; neither for a name the
// grid does not hold.
struct TVariableRef {
    int32_t Global = -1;
    int32_t Gridded = -1;
    bool Found() const { return Global >= 0 || Gridded >= 0; }
};

class TVariableGridCell : public TSlotCell<TVariableGrid> {
public:
    // A global variable's value; a gridded variable's value in this cell (0
    // when nothing reached it); -1 for a name that is neither, or for a cell
    // in no grid.
    float GetValue(const std::string& variableName) const;
    // Sets a gridded variable's value in this cell; other names change nothing.
    void SetValue(const std::string& variableName, float value);
    // GetValue of a name resolved with TVariableGrid::Find.
    float ValueAt(const TVariableRef& variable) const;
    // Whether the variable has a value of its own here: a global one always,
    // a gridded one where some of its values reached the cell (elsewhere
    // ValueAt reads 0).
    bool HasValueAt(const TVariableRef& variable) const;
};

class TVariableGrid : public TGrid {
public:
    // No variables. Threads: those a crosswalk that AddVariable computes is
    // overlaid on (the run context's; 0: one per core); the grid does not
    // depend on it.
    TVariableGrid(TbGridDefinition* definition, unsigned threads);
    // AddVariable for every variable of the collection, in its order. A
    // collection that holds more than one variable of a name raises
    // EDataGridError (its SameNamesMessage).
    TVariableGrid(TbGridDefinition* definition, TbSetupVariableCollection& variables, TbSetup& setup, unsigned threads);
    ~TVariableGrid() override;

    // A global variable joins with its value; one whose value the library
    // leaves empty joins as no number, which CheckRead refuses to a formula
    // that reads it. A gridded one is carried from
    // its grid definition (found by name in Setup) to this grid through the
    // normalised crosswalk of Setup's library. A gridded variable whose grid definition the
    // setup lacks, or that has no gridded value, raises EDataGridError naming
    // it; rows of its values that cannot be used are skipped and reported in
    // Warnings.
    void AddVariable(TbSetupVariable& variable, TbSetup& setup);

    const std::vector<std::string>& GlobalNames() const { return FGlobalNames; }
    const std::vector<float>& GlobalValues() const { return FGlobalValues; }
    const std::vector<std::string>& GriddedNames() const { return FGriddedNames; }
    // The global names, then the gridded ones.
    std::vector<std::string> Names() const;
    // The name, compared without regard to case: first among the global
    // variables, then among the gridded ones.
    TVariableRef Find(const std::string& name) const;

    TVariableGridCell* GetVariableCell(int32_t column, int32_t row) const {
        return static_cast<TVariableGridCell*>(GetCell(column, row));
    }
    // The lines to print about skipped rows of gridded values.
    const std::vector<std::string>& Warnings() const { return FWarnings; }

    // Before a formula that reads the variables Names is evaluated: raises
    // EEmptyValue, naming the column, the variable and Reader (what reads it:
    // "health impact function X"), for a global variable among them whose
    // value the library leaves empty.
    void CheckRead(const std::vector<std::string>& names, const std::string& reader) const;

private:
    friend class TVariableGridCell;
    float Gridded(int32_t variable, int32_t slot) const;
    float& GriddedSlot(int32_t variable, int32_t slot);

    const unsigned FThreads;

    std::vector<std::string> FGlobalNames;
    std::vector<float> FGlobalValues;
    std::vector<std::pair<std::string, EEmptyValue>> FEmptyGlobals;  // by name, the error of reading each
    std::vector<std::string> FGriddedNames;
    std::vector<std::vector<float>> FGriddedValues;     // [variable][cell slot]
    std::vector<std::vector<uint8_t>> FGriddedReached;  // [variable][cell slot]: 1 where a value was set
    int32_t FSlots = 0;
    std::vector<std::string> FWarnings;
};

}  // namespace kestro
