#pragma once
// Rows read through a query that joins in the names of what they refer to
// and written through two stored procedures that turn those names back into
// keys (health impact functions, valuation functions, setup variables,
// monitors); and what the two kinds of function share besides: custom
// distribution values in a table of their own (one row of the function's key
// and VValue per value).
//
// The record R describes itself with Layout() (BusinessObjectRecord.h) and:
//   static constexpr const char* EntityName;  "CRFunction": usp_AddCRFunction,
//                                             usp_UpdateCRFunction, CRFunctionCustomEntries
//   static const std::string& SelectSQL();    the joined query, up to its WHERE; its
//                                             columns are named as the layout's
//   static constexpr const char* Alias;       the main table's alias in that query
#include "objects/db/BusinessObjectRecord.h"
#include "objects/db/dUtils.h"
#include "platform/EmptyValue.h"
#include "platform/SchemaNames.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// What a number of a function's row that the library leaves empty reads as
// until the function is taken into a configuration: 0, the record noting that
// the column was empty (its EmptyFields), so that the taking refuses it where
// the function reads it (TakeEmptyNumber).
template <class R>
TEmptyMeaning<R> NotTakenYet() {
    return {.Reads = 0, .Holds = nullptr, .Noted = true};
}

// Takes the number Field of a function's row: where the library left its
// column empty (LeftEmpty) and what the function was made from does not give
// it (Given(column): a description's key of that name), and Read() says that
// the function reads it, the row is refused (EEmptyValue naming the column as
// the schema spells it, and Row); else it stays as it is.
template <class R, class T, class Read, class Given>
void TakeEmptyNumber(const R& rec, T R::*field, Read read, Given given, const std::string& row) {
    std::string column;
    for (const auto& f : R::Layout().Fields)
        if (const auto* member = std::get_if<T R::*>(&f.Field); member && *member == field) column = f.Column;
    if (LeftEmpty(rec, column) && !given(column) && read())
        throw EEmptyValue(SchemaColumnName(R::Layout().Table, column), row);
}

// A function's row for a message: "the health impact function "Mortality, All
// Cause" of Krewski et al. (CRFunctionID 1)"; Source (the author, the
// qualifier) left out when empty.
std::string FunctionRowText(const std::string& kind, const std::string& endpoint, const std::string& source,
                            const std::string& keyColumn, int32_t key);

template <class R>
class TJoinedDbObject : public TTableDbObject<R> {
public:
    using TTableDbObject<R>::TTableDbObject;

    // By key; with the layout's SingleRow only when exactly one row came
    // back, else from the first row.
    bool GetByID(int32_t id, R& rec) { return ReadFirst(Select({L().KeyColumn()}, {int64_t(id)}), rec); }

    // By the owner's key and the name, likewise.
    bool GetByName(int32_t ownerId, const std::string& name, R& rec) {
        return ReadFirst(Select({L().Find(TFieldRole::Name)->Column, Owner()}, {name, int64_t(ownerId)}), rec);
    }

    // The owner's rows in the order the database returns them.
    bool GetAll(int32_t ownerId, std::vector<R>& recs) {
        recs.clear();
        for (auto q = Select({Owner()}, {int64_t(ownerId)}); !q.Eof(); q.Next()) ReadRow(q, recs.emplace_back());
        return !recs.empty();
    }

    // The procedures' parameters: every field in record order, named by its column.
    static TParamArray ProcParams(const R& rec) { return RecordParams(rec, true); }

    // usp_Add...; the key the procedure returns goes into Rec.
    bool Insert(R& rec) {
        TParamArray params = ProcParams(rec);
        params[0].Value = int64_t(-1);
        int32_t key = -1;
        if (!this->ExecProc(std::string("usp_Add") + R::EntityName, params, key)) return false;
        SetIntField(rec, L().Find(TFieldRole::Key), key);
        return true;
    }

    bool Update(const R& rec) {
        int32_t unused = -1;
        return this->ExecProc(std::string("usp_Update") + R::EntityName, ProcParams(rec), unused);
    }

protected:
    static const TRecordLayout<R>& L() { return R::Layout(); }
    static const std::string& Owner() { return L().Find(TFieldRole::Owner)->Column; }

private:
    TFbQuery Select(const std::vector<std::string>& columns, const std::vector<TParamValue>& values) {
        std::string where;
        TParamArray params;
        for (size_t k = 0; k < columns.size(); ++k) {
            where += (k ? " AND " : " WHERE ") + std::string(R::Alias) + "." + columns[k] + " = :" + columns[k];
            params.push_back({columns[k], values[k]});
        }
        return this->OpenQuery(R::SelectSQL() + where, params);
    }

    static bool ReadFirst(TFbQuery q, R& rec) {
        if (q.Eof() || (L().SingleRow && q.RecordCount() != 1)) return false;
        ReadRow(q, rec);
        return true;
    }
};

// Functions add their custom entries.
template <class R>
class TFunctionDbObject : public TJoinedDbObject<R> {
public:
    using TJoinedDbObject<R>::TJoinedDbObject;

    // The opened query of the function's custom values in the order they
    // were written; the caller reads VValue.
    TFbQuery GetCustomEntries(int32_t functionId) {
        return this->OpenQuery(
            "SELECT * FROM " + CustomTable() + " WHERE " + Key() + " = :" + Key() + " ORDER BY EntryID",
            {{Key(), int64_t(functionId)}});
    }
    bool InsertCustomEntry(int32_t functionId, float value) {
        TFbStatement s = InsertEntry(functionId, value);
        return this->ExecSQL(s.SQL, s.Params) == 1;
    }
    bool DeleteCustomEntries(int32_t functionId) {
        TFbStatement s = DeleteEntries(functionId);
        return this->ExecSQL(s.SQL, s.Params) > 0;
    }
    // The stored values replaced by Values in one transaction: all or none.
    bool ReplaceCustomEntries(int32_t functionId, const TSingleArray& values) {
        std::vector<TFbStatement> statements{DeleteEntries(functionId)};
        for (float v : values) statements.push_back(InsertEntry(functionId, v));
        return this->ExecSQLTogether(statements);
    }

private:
    static const std::string& Key() { return R::Layout().KeyColumn(); }
    static std::string CustomTable() { return std::string(R::EntityName) + "CustomEntries"; }
    static TFbStatement InsertEntry(int32_t functionId, float value) {
        return {"INSERT INTO " + CustomTable() + " (" + Key() + ", VValue) VALUES (:" + Key() + ", :Value)",
                {{Key(), int64_t(functionId)}, {"Value", double(value)}}};
    }
    static TFbStatement DeleteEntries(int32_t functionId) {
        return {"DELETE FROM " + CustomTable() + " WHERE " + Key() + " = :" + Key(), {{Key(), int64_t(functionId)}}};
    }
};

// A function business object: the record rules of TRecordObject with
//   - a comparer that may leave fields out (CompareField) and a SameAs and
//     Assign over the fields that identify a function (IdentityField);
//   - LoadByID of the current key with no unsaved edit answering at once;
//   - custom values: none held; held as read from the database (read once,
//     on the first GetCustomValues of a stored function); held as handed in
//     by SetCustomValues or a stream, written by the next successful Insert
//     or an Update whose result is True, and then dropped.
template <class R>
class TFunctionObject : public TOwnedRecordObject<R, TFunctionDbObject<R>> {
    using Base = TOwnedRecordObject<R, TFunctionDbObject<R>>;

public:
    using Base::Base;

    bool LoadByID(int32_t id) override {
        if (id == this->GetID() && SameAsSaved()) return true;
        return Base::LoadByID(id);
    }

    void Clear() override {
        FCustomValues.clear();
        FCustomValuesSet = false;
        Base::Clear();
    }

    bool Insert() override {
        bool stored = Base::Insert();
        if (stored) SaveCustomValues();
        return stored;
    }

    bool Update() override {
        bool result = Base::Update();
        if (result) SaveCustomValues();
        return result;
    }

    bool SameAs(const TBusinessObject& compared) const override {
        auto* other = dynamic_cast<const TFunctionObject*>(&compared);
        return other && TBusinessObject::SameAs(compared) &&
               SameRecord(this->Rec, other->Rec, [this](const TRecordField<R>& f) { return IdentityField(f); });
    }

    // Copies the identifying fields. Custom values that Other holds as
    // handed in come along, so that merging a function read from a file
    // into a stored one keeps the file's values.
    void Assign(const TBusinessObject& source) override {
        auto* other = dynamic_cast<const TFunctionObject*>(&source);
        if (!other) return;
        AssignContent(this->Rec, other->Rec, [this](const TRecordField<R>& f) { return IdentityField(f); });
        if (other->FCustomValuesSet) SetCustomValues(other->FCustomValues);
    }

    // The held values (not a copy), read from the database first when none
    // are held, none were handed in and the function is stored; a value the
    // library leaves empty is held as no number (NaN), a missing value.
    const TSingleArray& GetCustomValues() {
        if (FCustomValues.empty() && !FCustomValuesSet && this->GetID() != -1) {
            // A value the library leaves empty is missing, as one that is not a number is.
            for (auto q = this->Data.GetCustomEntries(this->GetID()); !q.Eof(); q.Next())
                FCustomValues.push_back(q.FieldByName("VValue").AsFloatOr(std::numeric_limits<float>::quiet_NaN()));
        }
        return FCustomValues;
    }

    void SetCustomValues(TSingleArray values) {
        FCustomValues = std::move(values);
        FCustomValuesSet = true;
    }

    bool CustomValuesSet() const { return FCustomValuesSet; }

    // The content fields in record order, then the custom values (Int32
    // count, Singles); no keys.
    void SaveToStream(TStream& stream, TProgressForm* = nullptr) override {
        WriteRecord(stream, this->Rec);
        stream.WriteSingleArray(GetCustomValues());
    }
    // Reads that form into the record (keys and the saved record stay); a
    // count above 0 and its values become the values handed in, any other
    // count leaves the held values as they were.
    void LoadFromStream(TStream& stream, TProgressForm* = nullptr) override {
        ReadRecord(stream, this->Rec);
        CheckTextRead(stream, this->Rec.FunctionalForm, "the formula");
        ReadCustomValues(stream);
    }

    // Writes values handed in (stored function only): the stored entries are
    // replaced, one row per value in order, all or none, and the held values
    // dropped so that the next GetCustomValues reads them back. After a
    // failure (shown as a message) the stored entries are as they were and
    // the values stay held for the next write.
    void SaveCustomValues() {
        if (this->GetID() == -1 || !FCustomValuesSet) return;
        if (FCustomValues.empty() && !WritesEmptyCustomValues()) return;
        if (!this->Data.ReplaceCustomEntries(this->GetID(), FCustomValues)) return;
        FCustomValues.clear();
        FCustomValuesSet = false;
    }

protected:
    // Fields the comparer of Update and LoadByID looks at (default: all).
    virtual bool CompareField(const TRecordField<R>&) const { return true; }
    // Content fields of SameAs and Assign (default: all content).
    virtual bool IdentityField(const TRecordField<R>& f) const { return f.Role == TFieldRole::Content; }
    // Whether an empty set of values handed in replaces the stored ones.
    virtual bool WritesEmptyCustomValues() const { return true; }

    bool SameAsSaved() const override {
        return SameRecord(this->Rec, this->Saved, [this](const TRecordField<R>& f) { return CompareField(f); });
    }

    // A count above 0 and its values become the values handed in.
    void ReadCustomValues(TStream& stream) {
        if (stream.ReadInt32() <= 0) return;
        stream.Seek(stream.Position() - 4);
        SetCustomValues(stream.ReadSingleArray());
    }

private:
    TSingleArray FCustomValues;
    bool FCustomValuesSet = false;
};

}  // namespace kestro
