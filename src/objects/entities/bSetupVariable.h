#pragma once
// Setup variables: named quantities that health impact and valuation
// formulas may use, either global (one value, empty GridDefinition) or
// gridded (one value per cell of a grid definition). The engines build their
// variable grids from a TbSetupVariableCollection of one dataset and ask each
// variable for GetGlobalValue or GetGeographicValues.
#include "objects/db/RecordCollection.h"
#include "objects/entities/dSetupVariable.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// Stream form: the name, GridDefinition, then for a global variable its value
// (Single); for a gridded one the row count (Int32) and per row CColumn,
// Row (Int32) and VValue (Single).
class TbSetupVariable : public TOwnedNamedRecordObject<TSetupVariableRecord, TdSetupVariable> {
public:
    using TOwnedNamedRecordObject::TOwnedNamedRecordObject;

    bool IsGlobal() const { return Rec.GridDefinition.empty(); }

    // A global variable's value: the held one, read from the database while
    // none is held and the variable is stored. A stored variable whose value
    // the library leaves empty, or holds no row of, raises EEmptyValue naming
    // SetupGlobalVariables.VValue and the variable. -345 for an unstored
    // variable without a value handed in, and for a gridded variable.
    float GetGlobalValue();
    // Holds Value as the global variable's value, written by the next
    // successful Insert or an Update whose result is True.
    void SetGlobalValue(float value) { FGlobalValue = value; }
    // A gridded variable's cells (columns CColumn, Row, VValue; positioned
    // on the first row), read from the database on the first call of a
    // stored variable and held; the variable keeps the table. nullptr for a
    // global variable and for an unstored one without cells handed in.
    TFbQuery* GetGeographicValues();
    // Takes the table (columns CColumn, Row, VValue) as cells handed in,
    // written by the next successful Insert or an Update whose result is True.
    void SetGeographicValues(TFbQuery values);
    // Whether the held cells were handed in (not yet written).
    bool GeographicValuesSet() const { return FGeographicSet; }
    // A table of that form made from rows of (column, row, value).
    static TFbQuery MakeGeographicValues(const std::vector<std::tuple<int32_t, int32_t, float>>& cells);

    void Clear() override;
    bool Insert() override;
    bool Update() override;
    // Writes the values after a successful Insert or an Update that gave True:
    // a global value held is inserted, or updated when it differs from the
    // stored one (none held writes nothing); cells handed in replace the stored cells through the bulk import
    // (EBulkImportError, nothing changed, for a value that does not fit).
    void SaveValues();

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

private:
    std::optional<float> FGlobalValue;  // the value held; none read or handed in yet
    std::optional<TFbQuery> FGeographic;
    bool FGeographicSet = false;
};

// A dataset's variables, each read again by its name. Formulas name a
// variable without regard to letter case, so the list keeps the first of the
// rows of one name (in the order the library gives them) and notes the others.
class TbSetupVariableCollection : public TRecordCollection<TbSetupVariable> {
public:
    template <class... Args>
    explicit TbSetupVariableCollection(Args&&... args) : TRecordCollection(TLoadLater{}, std::forward<Args>(args)...) {
        TbSetupVariableCollection::Load();
    }

    void Load() override;

    // The error a run gives for a dataset that holds more than one variable
    // of a name: the dataset, each such name and its rows (key, global or the
    // grid definition) and what to do; empty when every name is once.
    std::string SameNamesMessage() const;

protected:
    void LoadRefused(const TSetupVariableRecord& rec) override { FSameNamed.push_back(rec); }

private:
    std::vector<TSetupVariableRecord> FSameNamed;  // the rows left out for a name an earlier row has
};

class TbSetupVariableDataSet : public TParentRecordObject<TSetupVariableDataSetRecord, TbSetupVariableCollection> {
public:
    using TParentRecordObject::TParentRecordObject;
    // The dataset's variables, loaded on the first call.
    TbSetupVariableCollection& GetVariables() { return Items(); }

protected:
    std::string ItemsText() const override { return "Variables"; }
};

class TbSetupVariableDataSetCollection : public TRecordCollection<TbSetupVariableDataSet> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
