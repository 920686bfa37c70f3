/*
 * Builds a grid of setup variables on the run's grid. A global variable stores one value. A
 * gridded variable is loaded onto its own definition and summed into the run's cells through a
 * crosswalk percentage grid. Each cell gets a slot number when it is first made. Each gridded
 * variable keeps a float array and a reached-flag array, both indexed by slot and grown on demand.
 * Cells read through their owner grid. An empty global value is stored as NaN, and its error is
 * kept so that CheckRead can raise it when a formula names the variable.
 */
#include "impact/datagrids/VariableGrid.h"

#include "impact/datagrids/DataGridError.h"
#include "impact/datagrids/PercentageGrid.h"
#include "impact/datagrids/ValueGrid.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bSetupVariable.h"
#include "platform/TextCompare.h"

#include <limits>

namespace kestro {

namespace {

// Returns the index of the first name that matches without regard to case, or -1 when none does.
int32_t Position(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cell

float TVariableGridCell::ValueAt(const TVariableRef& variable) const {
    const TVariableGrid* grid = Owner();
    // A cell with no owner answers -1, the same as an unknown name.
    if (!grid) return -1.0f;
    if (variable.Global >= 0) return grid->FGlobalValues[static_cast<size_t>(variable.Global)];
    // Gridded returns 0 for a slot past the end of the array, meaning the variable never reached
    // this cell or any later slot.
    if (variable.Gridded >= 0) return grid->Gridded(variable.Gridded, Slot());
    return -1.0f;
}

bool TVariableGridCell::HasValueAt(const TVariableRef& variable) const {
    const TVariableGrid* grid = Owner();
    if (!grid) return false;
    if (variable.Global >= 0) return true;
    if (variable.Gridded < 0) return false;
    const std::vector<uint8_t>& reached = grid->FGriddedReached[static_cast<size_t>(variable.Gridded)];
    // A reached array grows only up to the highest slot set for its variable, so a slot beyond its
    // size was never reached.
    return static_cast<size_t>(Slot()) < reached.size() && reached[static_cast<size_t>(Slot())] != 0;
}

float TVariableGridCell::GetValue(const std::string& variableName) const {
    const TVariableGrid* grid = Owner();
    // The name is resolved on every call. A loop over many cells should call Find once and then
    // use ValueAt.
    return grid ? ValueAt(grid->Find(variableName)) : -1.0f;
}

void TVariableGridCell::SetValue(const std::string& variableName, float value) {
    TVariableGrid* grid = Owner();
    if (!grid) return;
    // Only gridded names are searched. A name also held by a global variable is set here, but
    // GetValue still reads the global.
    const int32_t i = Position(grid->FGriddedNames, variableName);
    if (i >= 0) grid->GriddedSlot(i, Slot()) = value;
}

// ---------------------------------------------------------------------------
// Grid

TVariableGrid::TVariableGrid(TbGridDefinition* definition, unsigned threads) : TGrid(definition), FThreads(threads) {}

TVariableGrid::TVariableGrid(TbGridDefinition* definition, TbSetupVariableCollection& variables, TbSetup& setup,
                             unsigned threads)
    : TVariableGrid(definition, threads) {
    // Duplicate names are rejected before any variable is added.
    if (const std::string same = variables.SameNamesMessage(); !same.empty()) throw EDataGridError(same);
    for (int32_t i = 0; i < variables.Count(); ++i) AddVariable(*variables.Get(i), setup);
}

TVariableGrid::~TVariableGrid() { ClearCells(); }

std::vector<std::string> TVariableGrid::Names() const {
    std::vector<std::string> names = FGlobalNames;
    names.insert(names.end(), FGriddedNames.begin(), FGriddedNames.end());
    return names;
}

void TVariableGrid::CheckRead(const std::vector<std::string>& names, const std::string& reader) const {
    // The error raised is the one for the first listed name that matches an empty global. ReadBy
    // attaches what reads it.
    for (const std::string& name : names)
        for (const auto& [empty, error] : FEmptyGlobals)
            if (SameText(empty, name)) throw error.ReadBy(reader);
}

TVariableRef TVariableGrid::Find(const std::string& name) const {
    TVariableRef ref;
    ref.Global = Position(FGlobalNames, name);
    // Gridded names are searched only when no global matches, which is how a global hides a
    // gridded variable.
    if (ref.Global < 0) ref.Gridded = Position(FGriddedNames, name);
    return ref;
}

float TVariableGrid::Gridded(int32_t variable, int32_t slot) const {
    const std::vector<float>& values = FGriddedValues[static_cast<size_t>(variable)];
    return static_cast<size_t>(slot) < values.size() ? values[static_cast<size_t>(slot)] : 0.0f;
}

float& TVariableGrid::GriddedSlot(int32_t variable, int32_t slot) {
    std::vector<float>& values = FGriddedValues[static_cast<size_t>(variable)];
    std::vector<uint8_t>& reached = FGriddedReached[static_cast<size_t>(variable)];
    // Both arrays grow together and stay the same length. For example, slot 5 on empty arrays
    // gives a size of 6, with slots 0–4 holding value 0 and unreached.
    if (values.size() <= static_cast<size_t>(slot)) {
        values.resize(static_cast<size_t>(slot) + 1, 0.0f);
        reached.resize(static_cast<size_t>(slot) + 1, 0);
    }
    reached[static_cast<size_t>(slot)] = 1;
    return values[static_cast<size_t>(slot)];
}

void TVariableGrid::AddVariable(TbSetupVariable& variable, TbSetup& setup) {
    const std::string name = variable.GetName();
    if (variable.IsGlobal()) {
        FGlobalNames.push_back(name);
        try {
            FGlobalValues.push_back(variable.GetGlobalValue());
        } catch (const EEmptyValue& e) {
            // No number, and refused to whatever reads it (CheckRead): a variable nothing reads may stay empty.
            FGlobalValues.push_back(std::numeric_limits<float>::quiet_NaN());
            FEmptyGlobals.emplace_back(name, e);
        }
        return;
    }
    const std::string& definitionName = variable.Rec.GridDefinition;
    TbGridDefinition* definition = setup.GetGridDefinitions().FindByName(definitionName);
    if (!definition)
        throw EDataGridError("Setup variable \"" + name + "\" is gridded on grid definition \"" + definitionName +
                             "\", which setup \"" + setup.GetName() + "\" does not hold.");
    TValueGrid values(definition);
    // Without a query the value grid stays empty, and the check below raises.
    if (TFbQuery* rows = variable.GetGeographicValues()) values.LoadFromQuery(*rows);
    const TValueGrid::TLoad& load = values.LastLoad();
    // The value grid is new, so CellCount counts only cells set by this load.
    if (values.CellCount() == 0)
        throw EDataGridError("Setup variable \"" + name + "\" has no gridded values" +
                             (load.MissingColumns.empty()
                                  ? std::string()
                                  : " (its values lack the columns " + load.MissingColumns + ")") +
                             ".");
    if (load.Skipped() > 0)
        FWarnings.push_back("Warning: " + std::to_string(load.Skipped()) + " gridded values of setup variable \"" +
                            name + "\" were skipped: " + std::to_string(load.Unreadable) + " could not be read, " +
                            std::to_string(load.OutsideGrid) + " lie outside grid definition \"" + definitionName +
                            "\", " + std::to_string(load.Missing) + " are missing values.");

    // The arrays are pushed before the pull so that index names a valid variable inside the
    // callback.
    FGriddedNames.push_back(name);
    FGriddedValues.emplace_back();
    FGriddedReached.emplace_back();
    const int32_t index = static_cast<int32_t>(FGriddedNames.size()) - 1;
    // The percentages run from this grid's definition to the variable's definition, using the
    // setup's connection and this grid's threads.
    const auto percentages =
        TPercentageGrid::FromCrosswalk(*GridDefinition(), *definition, {setup.Connection(), &setup, nullptr, FThreads});
    PullThrough(*percentages, values, [&](int32_t c, int32_t r, float share) {
        if (const TVariableGridCell* to =
                TVariableGridCell::Add<TVariableGridCell>(*this, c, r, [this] { return FSlots++; })) {
            float& sum = GriddedSlot(index, to->Slot());
            // Shares add up across entries. For example, sources of 10 and 20 with fractions 0.25
            // and 0.5 give 2.5 + 10 = 12.5.
            sum = sum + share;
        }
    });
}

}  // namespace kestro
