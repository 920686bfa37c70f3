/*
 * Keeps a setup variable's values beside its record: either one global value or a table of gridded
 * cells. Values are read from the database on demand, written after a successful Insert or Update,
 * and streamed. FGlobalValue and FGeographic cache what was read or handed in. FGeographicSet
 * marks cells handed in, and only those cells are written by SaveValues. The collection records
 * the rows it leaves out for a repeated name, so SameNamesMessage can list them.
 */
#include "objects/entities/bSetupVariable.h"

#include "objects/db/BulkImport.h"
#include "platform/EmptyValue.h"
#include "platform/SchemaNames.h"
#include "platform/TextCompare.h"

namespace kestro {

float TbSetupVariable::GetGlobalValue() {
    if (!IsGlobal()) return MissingValue;
    // The library is read at most once per held value and only for a stored variable (ID not -1).
    if (!FGlobalValue && GetID() != -1) {
        std::optional<float> stored;
        Data.GetGlobalValue(GetID(), stored);
        if (!stored) {
            // The dataset's name is added to the message only when the owner is a named business
            // object.
            const auto* dataSet = dynamic_cast<const TNamedBusinessObject*>(Owner);
            throw EEmptyValue(SchemaColumnName("SetupGlobalVariables", "VValue"),
                              "the setup variable \"" + GetName() + "\"" +
                                  (dataSet ? " of the setup variable dataset \"" + dataSet->GetName() + "\"" : ""));
        }
        FGlobalValue = stored;
    }
    // An unstored variable never read and given no value ends here with MissingValue.
    return FGlobalValue.value_or(MissingValue);
}

TFbQuery* TbSetupVariable::GetGeographicValues() {
    if (IsGlobal()) return nullptr;
    // A stored variable's cells are read once and then held; later calls reuse the table.
    if (!FGeographic && GetID() != -1) FGeographic = Data.GetGeographicValues(GetID());
    if (!FGeographic) return nullptr;
    // Each call rewinds to the first row, so every caller may iterate from the start.
    FGeographic->First();
    // The pointer refers to the held table; Clear, a successful SaveValues or a new
    // SetGeographicValues replaces or drops it.
    return &*FGeographic;
}

void TbSetupVariable::SetGeographicValues(TFbQuery values) {
    FGeographic = std::move(values);
    FGeographicSet = true;
}

// Columns are typed as the stored table reads them: integers for CColumn and Row, double for
// VValue; e.g. (3, 7, 1.5f) becomes CColumn 3, Row 7, VValue 1.5.
TFbQuery TbSetupVariable::MakeGeographicValues(const std::vector<std::tuple<int32_t, int32_t, float>>& cells) {
    std::vector<std::vector<TFbField>> rows;
    rows.reserve(cells.size());
    for (const auto& [column, row, value] : cells)
        rows.push_back({{"CColumn", int64_t(column)}, {"Row", int64_t(row)}, {"VValue", double(value)}});
    return TFbQuery({"CColumn", "Row", "VValue"}, std::move(rows));
}

void TbSetupVariable::Clear() {
    TOwnedNamedRecordObject::Clear();
    // Dropping both caches and the handed-in mark makes the next read go back to the database.
    FGlobalValue.reset();
    FGeographic.reset();
    FGeographicSet = false;
}

bool TbSetupVariable::Insert() {
    bool stored = TOwnedNamedRecordObject::Insert();
    // Values are written only after the record itself is stored, since SaveValues keys them by the
    // variable's ID.
    if (stored) SaveValues();
    return stored;
}

bool TbSetupVariable::Update() {
    bool result = TOwnedNamedRecordObject::Update();
    if (result) SaveValues();
    return result;
}

void TbSetupVariable::SaveValues() {
    if (IsGlobal()) {
        // A value is written only where one is held: one read leaves the library as it was.
        if (!FGlobalValue) return;
        const float value = *FGlobalValue;
        std::optional<float> stored;
        // The library is inserted into when it has no row, updated only when its value differs,
        // and left alone when the values are equal.
        if (!Data.GetGlobalValue(GetID(), stored))
            Data.InsertGlobalValue(GetID(), value);
        else if (stored != value)
            Data.UpdateGlobalValue(GetID(), value);
        return;
    }
    // Cells read from the database, not handed in, are never written back.
    if (!FGeographic || !FGeographicSet) return;
    const std::string id = BulkInteger(GetID());
    // The import runs the DELETE for this variable and copies every held row; a null VValue is
    // written as empty text.
    TBulkImport import(Connection(), BulkSetupGeographicVariables);
    int64_t copied = import.Run(
        [&](TBulkRowWriter& writer) {
            for (FGeographic->First(); !FGeographic->Eof(); FGeographic->Next()) {
                const TFbField& value = FGeographic->FieldByName("VValue");
                writer.AddRow({id, BulkInteger(FGeographic->FieldByName("CColumn").AsInteger()),
                               BulkInteger(FGeographic->FieldByName("Row").AsInteger()),
                               value.IsNull() ? "" : BulkFloat(value.AsDouble())});
            }
        },
        "DELETE FROM SetupGeographicVariables WHERE SetupVariableID = :SetupVariableID",
        {{"SetupVariableID", int64_t(GetID())}});
    // A copy that failed left the stored cells as they were; the cells handed
    // in stay held for the next write.
    if (copied < 0) return;
    // After a successful copy the cache is dropped, so the next GetGeographicValues reads the
    // stored cells afresh.
    FGeographic.reset();
    FGeographicSet = false;
}

void TbSetupVariable::SaveToStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::SaveToStream(stream, progress);
    if (IsGlobal()) {
        // The value comes through GetGlobalValue, so saving may read the library and can raise
        // EEmptyValue for a stored variable without a value.
        stream.WriteSingle(GetGlobalValue());
        return;
    }
    TFbQuery* cells = GetGeographicValues();
    // A variable without cells writes a count of 0 and nothing else, which LoadFromStream reads as
    // no cells.
    stream.WriteInt32(cells ? static_cast<int32_t>(cells->RecordCount()) : 0);
    if (!cells) return;
    // GetGeographicValues has rewound the table, so every row is written from the first.
    for (; !cells->Eof(); cells->Next()) {
        const int32_t column = cells->FieldByName("CColumn").AsInteger(), row = cells->FieldByName("Row").AsInteger();
        stream.WriteInt32(column);
        stream.WriteInt32(row);
        // The value is read inside ReadingRow, with a second callback that gives the cell's
        // column, row and variable name as text.
        ReadingRow([&] { stream.WriteSingle(cells->FieldByName("VValue").AsFloat()); },
                   [&] {
                       return "the cell (" + std::to_string(column) + ", " + std::to_string(row) +
                              ") of the setup variable \"" + GetName() + "\"";
                   });
    }
    // Rewinding leaves the held table at its first row for the next caller.
    cells->First();
}

void TbSetupVariable::LoadFromStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::LoadFromStream(stream, progress);
    if (IsGlobal()) {
        FGlobalValue = stream.ReadSingle();
        return;
    }
    // A count of 0 or less means no cells: nothing is handed in and any held table stays.
    if (stream.ReadInt32() <= 0) return;
    // Stepping back 4 bytes lets ReadCount read the same Int32 again, given 12 as the bytes one
    // cell takes (two Int32 and a Single).
    stream.Seek(stream.Position() - 4);
    int32_t n = stream.ReadCount(12, "cell count");
    std::vector<std::tuple<int32_t, int32_t, float>> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        int32_t column = stream.ReadInt32();
        int32_t row = stream.ReadInt32();
        rows.emplace_back(column, row, stream.ReadSingle());
    }
    // Loaded cells count as handed in, so the next successful Insert or Update writes them.
    SetGeographicValues(MakeGeographicValues(rows));
}

// ---------------------------------------------------------------- collection

void TbSetupVariableCollection::Load() {
    // The list is emptied before reloading because LoadRefused appends to it during the base Load;
    // without this, rows from an earlier load would be reported again.
    FSameNamed.clear();
    TRecordCollection::Load();
}

namespace {

// E.g. "SetupVariableID 12, global" or "SetupVariableID 12, gridded on \"County\"".
std::string SetupVariableRowText(const TSetupVariableRecord& rec) {
    return "SetupVariableID " + std::to_string(rec.SetupVariableID) +
           (rec.GridDefinition.empty() ? ", global" : ", gridded on \"" + rec.GridDefinition + "\"");
}

}  // namespace

std::string TbSetupVariableCollection::SameNamesMessage() const {
    if (FSameNamed.empty()) return "";
    std::string names;
    // For each kept variable, the left-out rows whose names match it in any letter case are
    // gathered. A row spelt differently shows its own spelling; e.g. kept "Income" (1, global) and
    // left-out "INCOME" (5, gridded on "County") give "Income" (SetupVariableID 1, global;
    // "INCOME", SetupVariableID 5, gridded on "County").
    for (int32_t i = 0; i < Count(); ++i) {
        const TSetupVariableRecord& kept = Get(i)->Rec;
        std::string rows;
        for (const TSetupVariableRecord& rec : FSameNamed)
            if (SameText(rec.SetupVariableName, kept.SetupVariableName))
                rows += "; " +
                        (rec.SetupVariableName == kept.SetupVariableName ? std::string()
                                                                         : "\"" + rec.SetupVariableName + "\", ") +
                        SetupVariableRowText(rec);
        if (!rows.empty())
            names += (names.empty() ? "" : ", ") +
                     ("\"" + kept.SetupVariableName + "\" (" + SetupVariableRowText(kept) + rows + ")");
    }
    // Without an owner, the dataset's name in the message is empty.
    const auto* owner = static_cast<const TNamedBusinessObject*>(Owner);
    return "The setup variable dataset \"" + (owner ? owner->GetName() : std::string()) +
           "\" holds more than one setup variable of one name, which a formula cannot tell apart (it names a "
           "variable in any letter case): " +
           names + ". Rename or remove all but one of each name.";
}

}  // namespace kestro
