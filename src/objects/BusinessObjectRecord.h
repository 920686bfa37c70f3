#pragma once
// The shape that most entities share, written once.
//
// An entity describes its row record with a TRecordLayout: the table, and for
// each field its column name (which is also its query parameter name), the
// record member it lives in and its role (key, owner key, name, or content).
// From that description come
//   - the record comparer (SameRecord), the copy of content (AssignContent),
//   - the stream form of the content (WriteRecord / ReadRecord),
//   - the row read from a query (ReadRow) and the parameters of a statement,
//   - TTableDbObject: the data object of a plain table (read by key, by owner
//     and name, by owner; keyed insert from "Seq_" + table; update; delete),
//   - TRecordObject: a business object over one record with its saved copy.
// An entity whose statements or stream form differ overrides the operation.
//
//   struct TRaceRecord {
//       int32_t RaceID = -1;
//       std::string RaceName;
//       static const TRecordLayout<TRaceRecord>& Layout() {
//           static const TRecordLayout<TRaceRecord> layout{"Races", {
//               {"RaceID", &TRaceRecord::RaceID, TFieldRole::Key},
//               {"RaceName", &TRaceRecord::RaceName, TFieldRole::Name}}};
//           return layout;
//       }
//   };
//   class TbRace : public TRecordObject<TRaceRecord, TNamedBusinessObject> { ... };
#include "objects/BusinessObject.h"
#include "objects/DbObject.h"
#include "objects/Stream.h"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace kestro {

enum class TFieldRole {
    Key,      // the row's key: not streamed, not assigned, not updated
    Owner,    // the owner's key: not streamed, not assigned
    Name,     // the object's name: streamed first by named objects
    Content,  // everything else
};

template <class R>
struct TRecordField {
    using Member = std::variant<int32_t R::*, uint8_t R::*, bool R::*, float R::*, double R::*, std::string R::*>;
    std::string Column;
    Member Field;
    TFieldRole Role = TFieldRole::Content;
    bool Stored = true;    // false: not a column of the table
    bool Streamed = true;  // false: not part of the stream form
};

template <class R>
struct TRecordLayout {
    TRecordLayout(std::string table, std::vector<TRecordField<R>> fields, std::string ownerOrder = "",
                  bool singleRow = false)
        : Table(std::move(table)), Fields(std::move(fields)), OwnerOrder(std::move(ownerOrder)), SingleRow(singleRow) {}

    std::string Table;
    std::vector<TRecordField<R>> Fields;
    // Appended to the query of an owner's rows ("ORDER BY ..."), may be empty.
    std::string OwnerOrder;
    // Reads by key and by name find a row only when exactly one matches
    // (otherwise the first row is taken).
    bool SingleRow = false;

    const TRecordField<R>* Find(TFieldRole role) const {
        for (const auto& f : Fields)
            if (f.Role == role) return &f;
        return nullptr;
    }
    const std::string& KeyColumn() const { return Find(TFieldRole::Key)->Column; }
};

// Reads and writes the int32_t field of a role; records without one read -1.
template <class R>
int32_t GetIntField(const R& rec, const TRecordField<R>* field) {
    return field ? rec.*std::get<int32_t R::*>(field->Field) : -1;
}
template <class R>
void SetIntField(R& rec, const TRecordField<R>* field, int32_t value) {
    if (field) rec.*std::get<int32_t R::*>(field->Field) = value;
}

// A field filter for the operations below that take one: true keeps the field.
template <class R>
bool AnyField(const TRecordField<R>&) {
    return true;
}

// Exact field-by-field comparison (a NaN equals a NaN, so an unchanged
// record with a missing value is not written again and again); with Keep,
// of the fields it keeps.
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
bool SameRecord(const R& a, const R& b, Keep keep = AnyField<R>) {
    for (const auto& f : R::Layout().Fields) {
        if (!keep(f)) continue;
        bool same = std::visit(
            [&](auto member) {
                const auto& x = a.*member;
                const auto& y = b.*member;
                if constexpr (std::is_floating_point_v<std::decay_t<decltype(x)>>)
                    return x == y || (std::isnan(x) && std::isnan(y));
                else
                    return x == y;
            },
            f.Field);
        if (!same) return false;
    }
    return true;
}

// Copies every content and name field (that Keep keeps), leaving the keys.
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
void AssignContent(R& to, const R& from, Keep keep = AnyField<R>) {
    for (const auto& f : R::Layout().Fields)
        if ((f.Role == TFieldRole::Content || f.Role == TFieldRole::Name) && keep(f))
            std::visit([&](auto member) { to.*member = from.*member; }, f.Field);
}

// The streamed content fields in layout order (names and keys excluded).
template <class R>
void WriteRecord(TStream& stream, const R& rec) {
    for (const auto& f : R::Layout().Fields) {
        if (f.Role != TFieldRole::Content || !f.Streamed) continue;
        std::visit(
            [&](auto member) {
                const auto& v = rec.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    stream.WriteInt32(v);
                else if constexpr (std::is_same_v<T, uint8_t>)
                    stream.WriteByte(v);
                else if constexpr (std::is_same_v<T, bool>)
                    stream.WriteBoolean(v);
                else if constexpr (std::is_same_v<T, float>)
                    stream.WriteSingle(v);
                else if constexpr (std::is_same_v<T, double>)
                    stream.WriteDouble(v);
                else
                    stream.WriteString(v);
            },
            f.Field);
    }
}

// Reads what WriteRecord wrote; with Keep, only the fields it keeps (the
// fields an older stream lacks keep their values).
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
void ReadRecord(TStream& stream, R& rec, Keep keep = AnyField<R>) {
    for (const auto& f : R::Layout().Fields) {
        if (f.Role != TFieldRole::Content || !f.Streamed || !keep(f)) continue;
        std::visit(
            [&](auto member) {
                auto& v = rec.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    v = stream.ReadInt32();
                else if constexpr (std::is_same_v<T, uint8_t>)
                    v = stream.ReadByte();
                else if constexpr (std::is_same_v<T, bool>)
                    v = stream.ReadBoolean();
                else if constexpr (std::is_same_v<T, float>)
                    v = stream.ReadSingle();
                else if constexpr (std::is_same_v<T, double>)
                    v = stream.ReadDouble();
                else
                    v = stream.ReadString();
            },
            f.Field);
    }
}

// The stored fields (that Keep keeps) of the current row of a query, read by
// column name.
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
void ReadRow(const TFbQuery& query, R& rec, Keep keep = AnyField<R>) {
    for (const auto& f : R::Layout().Fields) {
        if (!f.Stored || !keep(f)) continue;
        const TFbField& field = query.FieldByName(f.Column);
        std::visit(
            [&](auto member) {
                auto& v = rec.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    v = field.AsInteger();
                else if constexpr (std::is_same_v<T, uint8_t>)
                    v = static_cast<uint8_t>(field.AsInteger());
                else if constexpr (std::is_same_v<T, bool>)
                    v = field.AsBoolean();
                else if constexpr (std::is_same_v<T, float>)
                    v = field.AsFloat();
                else if constexpr (std::is_same_v<T, double>)
                    v = field.AsDouble();
                else
                    v = field.AsString();
            },
            f.Field);
    }
}

// One parameter per stored field (the key only when withKey).
template <class R>
TParamArray RecordParams(const R& rec, bool withKey) {
    TParamArray params;
    for (const auto& f : R::Layout().Fields) {
        if (!f.Stored || (f.Role == TFieldRole::Key && !withKey)) continue;
        std::visit(
            [&](auto member) {
                const auto& v = rec.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>)
                    params.push_back({f.Column, v});
                else if constexpr (std::is_floating_point_v<T>)
                    params.push_back({f.Column, static_cast<double>(v)});
                else
                    params.push_back({f.Column, static_cast<int64_t>(v)});
            },
            f.Field);
    }
    return params;
}

// The data object of a plain table described by R::Layout(). Results follow
// the data-object convention: reads are True when a row was read, an insert
// stores the new key (or -1) in the record, an update or delete is True when
// exactly one row was affected.
template <class R>
class TTableDbObject : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetByID(int32_t ID, R& Rec) {
        return ReadFirst("WHERE " + L().KeyColumn() + " = :" + L().KeyColumn(), {{L().KeyColumn(), int64_t(ID)}}, Rec);
    }

    // By the owner's key (when the layout has an owner) and the name.
    bool GetByName(int32_t OwnerID, const std::string& Name, R& Rec) {
        const auto* name = L().Find(TFieldRole::Name);
        std::string where = "WHERE " + name->Column + " = :" + name->Column;
        TParamArray params{{name->Column, Name}};
        if (const auto* owner = L().Find(TFieldRole::Owner)) {
            where = "WHERE " + owner->Column + " = :" + owner->Column + " AND " + name->Column + " = :" + name->Column;
            params.insert(params.begin(), {owner->Column, int64_t(OwnerID)});
        }
        return ReadFirst(where, params, Rec);
    }

    // Every row of the owner (every row of the table without an owner).
    bool GetAll(int32_t OwnerID, std::vector<R>& Recs) {
        std::string sql = "SELECT * FROM " + L().Table;
        TParamArray params;
        if (const auto* owner = L().Find(TFieldRole::Owner)) {
            sql += " WHERE " + owner->Column + " = :" + owner->Column;
            params.push_back({owner->Column, int64_t(OwnerID)});
        }
        if (!L().OwnerOrder.empty()) sql += " " + L().OwnerOrder;
        Recs.clear();
        for (auto q = OpenQuery(sql, params); !q->Eof(); q->Next()) {
            Recs.emplace_back();
            ReadRow(*q, Recs.back());
        }
        return !Recs.empty();
    }

    bool Insert(R& Rec) {
        TParamArray params = RecordParams(Rec, false);
        std::string columns, values;
        for (const auto& p : params) {
            columns += (columns.empty() ? "" : ", ") + p.Name;
            values += (values.empty() ? ":" : ", :") + p.Name;
        }
        int32_t key = InsertRow(L().Table, "Seq_" + L().Table, L().KeyColumn(),
                                "INSERT INTO " + L().Table + " (" + columns + ") VALUES (" + values + ")", params);
        SetIntField(Rec, L().Find(TFieldRole::Key), key >= 1 ? key : -1);
        return key >= 1;
    }

    bool Update(const R& Rec) {
        TParamArray params = RecordParams(Rec, true);
        std::string sets;
        for (const auto& p : params)
            if (p.Name != L().KeyColumn()) sets += (sets.empty() ? "" : ", ") + p.Name + " = :" + p.Name;
        return ExecSQL("UPDATE " + L().Table + " SET " + sets + " WHERE " + L().KeyColumn() + " = :" + L().KeyColumn(),
                       params) == 1;
    }

    bool Delete(int32_t ID) {
        return ExecSQL("DELETE FROM " + L().Table + " WHERE " + L().KeyColumn() + " = :" + L().KeyColumn(),
                       {{L().KeyColumn(), int64_t(ID)}}) == 1;
    }

private:
    static const TRecordLayout<R>& L() { return R::Layout(); }

    bool ReadFirst(const std::string& where, const TParamArray& params, R& Rec) {
        auto q = OpenQuery("SELECT * FROM " + L().Table + " " + where, params);
        if (q->Eof() || (L().SingleRow && q->RecordCount() != 1)) return false;
        ReadRow(*q, Rec);
        return true;
    }
};

// A business object over one record R (with R::Layout()) and its data object
// D, on one of the four bases. It supplies every operation of the framework:
// Clear resets the record to R's defaults with key -1 and the owner's key;
// LoadByID / LoadByName read through D; Insert and Update follow the base
// rules and write only a changed record; Revert restores the saved record;
// the stream form is the name (named objects) followed by the streamed
// content fields; loading a named object looks its name up first, so that
// streamed values win over the database's.
//
// Entities with child collections override the three child hooks; entities
// with a version tag or a different stream form override the stream pair.
template <class R, class Base, class D = TTableDbObject<R>>
class TRecordObject : public Base {
public:
    using Record = R;

    template <class... Args>
    explicit TRecordObject(Args&&... args) : Base(std::forward<Args>(args)...), Data(this->Connection()) {
        TRecordObject::Clear();  // heirs with children clear them in their own constructor
    }

    R Rec;
    R Saved;
    D Data;

    int32_t GetID() const override { return GetIntField(Rec, L().Find(TFieldRole::Key)); }

    void Clear() override {
        Rec = R{};
        SetIntField(Rec, L().Find(TFieldRole::Key), -1);
        SetIntField(Rec, L().Find(TFieldRole::Owner), OwnerKey());
        ClearChildren();
        Saved = Rec;
    }

    bool LoadByID(int32_t ID) override { return Loaded(Data.GetByID(ID, Rec)); }

    bool Delete() override { return Data.Delete(GetID()); }

    bool Insert() override {
        bool allowed = Base::Insert();
        bool stored = allowed && Data.Insert(Rec);
        Saved = Rec;
        CommitChildren();
        return stored;
    }

    bool Update() override {
        if (SameAsSaved()) {
            CommitChildren();
            return true;
        }
        Saved = Rec;
        bool result = Base::Update() ? Data.Update(Rec) : true;
        CommitChildren();
        return result;
    }

    bool Revert() override {
        Rec = Saved;
        RevertChildren();
        return true;
    }

    void Assign(const TBusinessObject& Other) override {
        if (auto* same = dynamic_cast<const TRecordObject*>(&Other)) AssignContent(Rec, same->Rec);
    }

    void SaveToStream(TStream& Stream, TProgressForm* = nullptr) override {
        if (const auto* name = L().Find(TFieldRole::Name))
            Stream.WriteString(Rec.*std::get<std::string R::*>(name->Field));
        WriteRecord(Stream, Rec);
    }

    void LoadFromStream(TStream& Stream, TProgressForm* = nullptr) override {
        if (L().Find(TFieldRole::Name)) {
            std::string name = Stream.ReadString();
            if (!LoadNamed(name)) SetNameField(name);
        } else {
            Clear();
        }
        ReadRecord(Stream, Rec);
    }

    // Named bases.
    std::string GetName() const { return Rec.*std::get<std::string R::*>(L().Find(TFieldRole::Name)->Field); }
    void SetName(const std::string& Name) { SetNameField(Name); }
    bool LoadByName(const std::string& Name) { return LoadNamed(Name); }
    // Owned bases.
    void SetOwnerID(int32_t ID) { SetIntField(Rec, L().Find(TFieldRole::Owner), ID); }

protected:
    // Whether the record still equals the saved one, so that Update writes
    // nothing; entities whose comparer looks at fewer fields override it.
    virtual bool SameAsSaved() const { return SameRecord(Rec, Saved); }
    virtual void ClearChildren() {}
    // After a successful LoadByID or LoadByName.
    virtual void LoadChildren() {}
    virtual void CommitChildren() {}
    virtual void RevertChildren() {}

    static const TRecordLayout<R>& L() { return R::Layout(); }

    bool Loaded(bool found) {
        if (found) {
            Saved = Rec;
            LoadChildren();
        } else {
            Clear();
        }
        return found;
    }

    // An owned object without owner finds nothing and stays as it is; one
    // whose owner is not stored finds no row (none is asked for).
    bool LoadNamed(const std::string& Name) {
        if constexpr (std::is_base_of_v<TOwnerLink, Base>) {
            if (!this->Owner) return false;
            if (OwnerKey() == -1) return Loaded(false);
        }
        return Loaded(Data.GetByName(OwnerKey(), Name, Rec));
    }

    void SetNameField(const std::string& Name) {
        Rec.*std::get<std::string R::*>(L().Find(TFieldRole::Name)->Field) = Name;
    }

    int32_t OwnerKey() const {
        if constexpr (std::is_base_of_v<TOwnerLink, Base>)
            return this->OwnerID();
        else
            return -1;
    }
};

// The named bases declare GetName, SetName and LoadByName (and the owned ones
// SetOwnerID) as abstract; these forward them to TRecordObject's versions.
template <class R, class D = TTableDbObject<R>>
class TNamedRecordObject : public TRecordObject<R, TNamedBusinessObject, D> {
    using Base = TRecordObject<R, TNamedBusinessObject, D>;

public:
    using Base::Base;
    std::string GetName() const override { return Base::GetName(); }
    void SetName(const std::string& Name) override { Base::SetName(Name); }
    bool LoadByName(const std::string& Name) override { return Base::LoadByName(Name); }
    bool SameAs(const TBusinessObject& Other) const override { return TNamedBusinessObject::SameAs(Other); }
    void Assign(const TBusinessObject& Other) override { Base::Assign(Other); }
};

template <class R, class D = TTableDbObject<R>>
class TOwnedNamedRecordObject : public TRecordObject<R, TOwnedNamedBusinessObject, D> {
    using Base = TRecordObject<R, TOwnedNamedBusinessObject, D>;

public:
    using Base::Base;
    std::string GetName() const override { return Base::GetName(); }
    void SetName(const std::string& Name) override { Base::SetName(Name); }
    bool LoadByName(const std::string& Name) override { return Base::LoadByName(Name); }
    void SetOwnerID(int32_t ID) override { Base::SetOwnerID(ID); }
    bool SameAs(const TBusinessObject& Other) const override { return TOwnedNamedBusinessObject::SameAs(Other); }
    void Assign(const TBusinessObject& Other) override { Base::Assign(Other); }
};

template <class R, class D = TTableDbObject<R>>
class TOwnedRecordObject : public TRecordObject<R, TOwnedBusinessObject, D> {
    using Base = TRecordObject<R, TOwnedBusinessObject, D>;

public:
    using Base::Base;
    void SetOwnerID(int32_t ID) override { Base::SetOwnerID(ID); }
};

}  // namespace kestro
