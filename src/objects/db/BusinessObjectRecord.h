#pragma once
// The shape that every entity shares, written once.
//
// An entity describes its row record with a TRecordLayout: the table, and for
// each field its column name (which is also its query parameter name), the
// record member it lives in and its role (key, owner key, name, code or
// content). From that description come
//   - the record comparer (SameRecord), the copy of content (AssignContent),
//   - the stream form of the content (WriteRecord / ReadRecord),
//   - the row read from a query (ReadRow) and the parameters of a statement
//     (RecordParams),
//   - TTableDbObject: the data object of a table (read by key, by owner and
//     name, by owner; keyed insert from "Seq_" + table; update; delete),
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
//   class TbRace : public TNamedRecordObject<TRaceRecord> { ... };
//
// Kinds of one entity: a record whose code field (role Code, a one-byte
// code) says how the rest reads has fields that belong to one code only
// (Code = that code): they are compared, copied, streamed, read and written
// only for a record of that code. Such fields are stored in the code's detail
// table when the layout names one (a table keyed by the same key column, one
// row per record of that code), else in the main table, where two fields of
// different codes may share a column.
//
//   {"HourlyMetricGeneration", &R::HourlyMetricGeneration, TFieldRole::Code},
//   {.Column = "StartHour", .Field = &R::StartHour, .Code = hmgFixedWindow},
//   ... TRecordDetails{"Metric", {{hmgFixedWindow, "FixedWindowMetrics"}, ...}}
#include "objects/db/BusinessObject.h"
#include "objects/db/DbObject.h"
#include "objects/storage/Stream.h"
#include "platform/EmptyValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestro {

// A library row that cannot be what the library's writers store: a row
// without its detail row, of an unknown type code, or whose record names a
// problem (a grid definition of density 0). A command that meets one ends
// with it, rather than going on without the row and reporting success.
class EDamagedRecord : public Exception {
public:
    explicit EDamagedRecord(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EDamagedRecord"; }
};

// Raises EDamagedRecord: "<entity> "<name>" (<key column> <key>) <what>.".
[[noreturn]] void DamagedRecord(const std::string& entity, const std::string& name, const std::string& keyColumn,
                                int32_t key, const std::string& what);

enum class TFieldRole {
    Key,      // the row's key: not streamed, not assigned, not updated
    Owner,    // the owner's key: not streamed, not assigned
    Name,     // the object's name: streamed first by named objects
    Code,     // a one-byte code that says which fields apply; otherwise content
    Content,  // everything else
};

// A field that belongs to the records of every code.
inline constexpr int32_t AnyCode = -1;

// A one-byte code stored as its text (statistics, distributions); see
// dUtils.h for the two the library uses.
struct TCodeText {
    std::string (*ToText)(uint8_t code);
    uint8_t (*FromText)(const std::string& text);
};

// One element of a pair of floats of the record (a point's latitude or longitude).
template <class R>
struct TElementOf {
    std::array<float, 2> R::*Pair;
    size_t Index;
};

// What an empty value of a column (a database null) means for a field that
// holds a number: the field reads Reads, where Holds (given the record read
// whole) says the meaning holds; nullptr: it always does. With Noted the
// record notes that the column was empty (R::EmptyFields, below), for whoever
// takes the record into use to decide, once it knows what reads the field.
template <class R>
struct TEmptyMeaning {
    double Reads = 0;
    bool (*Holds)(const R&) = nullptr;
    bool Noted = false;
};

template <class R>
struct TRecordField {
    using Member =
        std::variant<int32_t R::*, uint8_t R::*, bool R::*, float R::*, double R::*, std::string R::*, TElementOf<R>>;
    std::string Column;
    Member Field;
    TFieldRole Role = TFieldRole::Content;
    bool Stored = true;               // false: not a column of the table
    bool Streamed = true;             // false: not part of the stream form
    int32_t Code = AnyCode;           // the field of the records of this code only
    const TCodeText* Text = nullptr;  // a one-byte code stored as its text
    // Where a stored text that names no code is kept as read (empty when it
    // names one, or is empty), so that what uses the record can refuse it;
    // the code reads as the text's, 0.
    std::string R::*UnknownText = nullptr;
    // What an empty value of the column means for a number. Without a
    // meaning a row that leaves the column empty is refused (ReadRow raises
    // EEmptyValue naming the column and the row). A text reads as empty text,
    // but for one the row must hold: what it holds, for the refusal ("a formula").
    std::optional<TEmptyMeaning<R>> Empty = std::nullopt;
    const char* TextNeeded = nullptr;
};

// Whether Text, stored for a code field, names Code as Codes reads it back
// (letter case aside), or is empty.
bool NamesCode(const TCodeText& codes, uint8_t code, const std::string& text);

// The value a member designates in a record.
template <class R, class M>
decltype(auto) FieldRef(R& rec, M member) {
    if constexpr (std::is_same_v<M, TElementOf<std::remove_const_t<R>>>)
        return ((rec.*member.Pair)[member.Index]);
    else
        return (rec.*member);
}

// The detail tables of a layout with a code field: by code, the table that
// holds the fields of that code.
struct TRecordDetails {
    // The entity's name in the message about a damaged row ("Metric").
    std::string Entity;
    std::vector<std::pair<int32_t, std::string>> Tables;
    // True: a record of a code without detail table is damaged (it neither
    // reads nor writes).
    bool Required = false;
};

template <class R>
struct TRecordLayout {
    TRecordLayout(std::string table, std::vector<TRecordField<R>> fields, std::string ownerOrder = "",
                  bool singleRow = false, TRecordDetails details = {})
        : Table(std::move(table)),
          Fields(std::move(fields)),
          OwnerOrder(std::move(ownerOrder)),
          SingleRow(singleRow),
          Details(std::move(details)) {}

    std::string Table;
    std::vector<TRecordField<R>> Fields;
    // Appended to the query of an owner's rows ("ORDER BY ..."), may be empty.
    std::string OwnerOrder;
    // Reads by key and by name find a row only when exactly one matches
    // (otherwise the first row is taken).
    bool SingleRow = false;
    TRecordDetails Details;

    const TRecordField<R>* Find(TFieldRole role) const {
        for (const auto& f : Fields)
            if (f.Role == role) return &f;
        return nullptr;
    }
    const std::string& KeyColumn() const { return Find(TFieldRole::Key)->Column; }

    // The record's code; AnyCode for a layout without code field.
    int32_t CodeOf(const R& rec) const {
        const TRecordField<R>* code = Find(TFieldRole::Code);
        return code ? rec.*std::get<uint8_t R::*>(code->Field) : AnyCode;
    }
    // Whether the field belongs to a record of that code.
    static bool Applies(const TRecordField<R>& f, int32_t code) { return f.Code == AnyCode || f.Code == code; }
    // The detail table of a code; nullptr for none.
    const std::string* DetailTable(int32_t code) const {
        for (const auto& [c, table] : Details.Tables)
            if (c == code) return &table;
        return nullptr;
    }
    // Whether the field is a column of the main table.
    bool InMainTable(const TRecordField<R>& f) const { return f.Stored && (f.Code == AnyCode || !DetailTable(f.Code)); }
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

// Exact field-by-field comparison of the fields of the records' code (a NaN
// equals a NaN, so an unchanged record with a missing value is not written
// again and again); with Keep, of the fields it keeps.
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
bool SameRecord(const R& a, const R& b, Keep keep = AnyField<R>) {
    const auto& layout = R::Layout();
    const int32_t code = layout.CodeOf(a);
    if (code != layout.CodeOf(b)) return false;
    for (const auto& f : layout.Fields) {
        if (!keep(f) || !layout.Applies(f, code)) continue;
        bool same = std::visit(
            [&](auto member) {
                const auto& x = FieldRef(a, member);
                const auto& y = FieldRef(b, member);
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

// Copies every content, code and name field (that Keep keeps) of from's code,
// leaving the keys.
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
void AssignContent(R& to, const R& from, Keep keep = AnyField<R>) {
    const auto& layout = R::Layout();
    const int32_t code = layout.CodeOf(from);
    for (const auto& f : layout.Fields)
        if (f.Role != TFieldRole::Key && f.Role != TFieldRole::Owner && keep(f) && layout.Applies(f, code))
            std::visit([&](auto member) { FieldRef(to, member) = FieldRef(from, member); }, f.Field);
}

// Which fields of another code the stream forms carry.
enum class TStreamCodes {
    OfTheRecord,  // only the fields of the record's own code
    Every,        // every field, whatever its code
};

namespace detail {

// Whether a field is part of the stream form.
template <class R>
bool InStream(const TRecordField<R>& f) {
    return (f.Role == TFieldRole::Content || f.Role == TFieldRole::Code) && f.Streamed;
}

}  // namespace detail

// The streamed content and code fields in layout order (names and keys
// excluded), those of another code left out.
template <class R>
void WriteRecord(TStream& stream, const R& rec, TStreamCodes codes = TStreamCodes::OfTheRecord) {
    const auto& layout = R::Layout();
    for (const auto& f : layout.Fields) {
        if (!detail::InStream(f) || (codes == TStreamCodes::OfTheRecord && !layout.Applies(f, layout.CodeOf(rec))))
            continue;
        std::visit(
            [&](auto member) {
                const auto& v = FieldRef(rec, member);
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

// Reads what WriteRecord wrote (a field of another code than the one just
// read is not in the stream); with Keep, only the fields it keeps (the fields
// an older stream lacks keep their values).
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
void ReadRecord(TStream& stream, R& rec, Keep keep = AnyField<R>, TStreamCodes codes = TStreamCodes::OfTheRecord) {
    const auto& layout = R::Layout();
    for (const auto& f : layout.Fields) {
        if (!detail::InStream(f) || !keep(f) ||
            (codes == TStreamCodes::OfTheRecord && !layout.Applies(f, layout.CodeOf(rec))))
            continue;
        std::visit(
            [&](auto member) {
                auto& v = FieldRef(rec, member);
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

// The fewest bytes the stream form of one record takes (a string at least
// its length): a bound for counts read from a stream.
template <class R>
int32_t MinimumStreamSize() {
    int32_t size = 0;
    for (const auto& f : R::Layout().Fields) {
        if (!detail::InStream(f) || f.Code != AnyCode) continue;
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(FieldRef(std::declval<R&>(), member))>;
                size += std::is_same_v<T, uint8_t> || std::is_same_v<T, bool> ? 1 : std::is_same_v<T, double> ? 8 : 4;
            },
            f.Field);
    }
    return size;
}

// Reads one field of a record from a row field (a coded text back to its
// code); true when the field is a number the column leaves empty, which then
// reads as its meaning (TRecordField::Empty), or stays as it was without one:
// the caller refuses the row (ReadRow).
template <class R>
bool ReadField(const TRecordField<R>& f, const TFbField& field, R& rec) {
    return std::visit(
        [&](auto member) {
            auto& v = FieldRef(rec, member);
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                v = field.AsString();
                return f.TextNeeded && field.IsNull();
            } else {
                if (field.IsNull() && !(std::is_same_v<T, uint8_t> && f.Text && !f.TextNeeded)) {
                    if (f.Empty) v = static_cast<T>(f.Empty->Reads);
                    return true;
                }
                if constexpr (std::is_same_v<T, uint8_t>) {
                    if (!f.Text) {
                        v = static_cast<uint8_t>(field.AsInteger());
                        return false;
                    }
                    const std::string text = field.AsString();
                    v = f.Text->FromText(text);
                    if (f.UnknownText) rec.*f.UnknownText = NamesCode(*f.Text, v, text) ? std::string() : text;
                } else if constexpr (std::is_same_v<T, int32_t>)
                    v = field.AsInteger();
                else if constexpr (std::is_same_v<T, bool>)
                    v = field.AsBoolean();
                else if constexpr (std::is_same_v<T, float>)
                    v = field.AsFloat();
                else
                    v = field.AsDouble();
                return false;
            }
        },
        f.Field);
}

// The row of a record for a message about it: R::RowText(rec) where the
// record type has one, else its name and key ("State" (GridDefinitionID 2)),
// or its key alone.
template <class R>
std::string RecordRowText(const R& rec) {
    if constexpr (requires {
                      { R::RowText(rec) } -> std::convertible_to<std::string>;
                  }) {
        return R::RowText(rec);
    } else {
        const auto& layout = R::Layout();
        const std::string key =
            layout.KeyColumn() + " " + std::to_string(GetIntField(rec, layout.Find(TFieldRole::Key)));
        const auto* name = layout.Find(TFieldRole::Name);
        return name ? "\"" + rec.*std::get<std::string R::*>(name->Field) + "\" (" + key + ")" : "the row of " + key;
    }
}

// A record type that notes which of its fields the library left empty (for a
// meaning TEmptyMeaning::Noted) has a member "uint64_t EmptyFields", bit I for
// the I-th field of its layout; it is no field of the layout, and neither
// stored, streamed nor compared.
template <class R>
concept NotesEmptyFields = requires(R rec) {
    { rec.EmptyFields } -> std::convertible_to<uint64_t>;
};

// Whether the library left the column empty in the row the record was read
// from, where it notes so (NotesEmptyFields); false for a record that does not.
template <class R>
bool LeftEmpty(const R& rec, const std::string& column) {
    if constexpr (NotesEmptyFields<R>) {
        const auto& fields = R::Layout().Fields;
        for (size_t i = 0; i < fields.size() && i < 64; ++i)
            if (fields[i].Column == column) return (rec.EmptyFields >> i & 1) != 0;
    }
    return false;
}

// The fields of one row that Read reads from Query, by column name (Read
// calls back for each field it reads); then the row is refused, raising
// EEmptyValue naming the first such column and the row (RecordRowText), where
// a column left empty holds a number whose emptiness means nothing for the
// record (TRecordField::Empty).
template <class R, class Read>
void ReadFieldsOfRow(const TFbQuery& query, R& rec, Read read) {
    std::vector<const TRecordField<R>*> empty;
    read([&](const TRecordField<R>& f) {
        if (ReadField(f, query.FieldByName(f.Column), rec)) empty.push_back(&f);
    });
    for (const TRecordField<R>* f : empty) {
        if (!f->Empty || (f->Empty->Holds && !f->Empty->Holds(rec)))
            throw EEmptyValue(query.FieldByName(f->Column).Place(), RecordRowText(rec),
                              f->TextNeeded ? f->TextNeeded : "a number");
        if constexpr (NotesEmptyFields<R>) {
            const size_t i = static_cast<size_t>(f - R::Layout().Fields.data());
            static_assert(sizeof(rec.EmptyFields) * 8 == 64);
            if (f->Empty->Noted && i < 64) rec.EmptyFields |= uint64_t{1} << i;
        }
    }
}

// The value of one field as a statement parameter (a coded field as its text).
template <class R>
TParamValue FieldParam(const TRecordField<R>& f, const R& rec) {
    return std::visit(
        [&](auto member) -> TParamValue {
            const auto& v = FieldRef(rec, member);
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_floating_point_v<T>)
                return static_cast<double>(v);
            else if constexpr (std::is_same_v<T, uint8_t>)
                return f.Text ? TParamValue(f.Text->ToText(v)) : TParamValue(static_cast<int64_t>(v));
            else
                return static_cast<int64_t>(v);
        },
        f.Field);
}

// The main-table fields (that Keep keeps) of the current row of a query, read
// by column name: the fields of every code first, then those of the code read.
// A number the column leaves empty takes its meaning (TRecordField::Empty);
// without one the row is refused (ReadFieldsOfRow).
template <class R, class Keep = bool (*)(const TRecordField<R>&)>
void ReadRow(const TFbQuery& query, R& rec, Keep keep = AnyField<R>) {
    const auto& layout = R::Layout();
    if constexpr (NotesEmptyFields<R>) rec.EmptyFields = 0;
    ReadFieldsOfRow(query, rec, [&](auto readField) {
        for (bool ofCode : {false, true})
            for (const auto& f : layout.Fields)
                if ((f.Code != AnyCode) == ofCode && layout.InMainTable(f) && keep(f) &&
                    layout.Applies(f, layout.CodeOf(rec)))
                    readField(f);
    });
}

// One parameter per column of the main table (the key only when withKey); a
// column that only fields of other codes use is null.
template <class R>
TParamArray RecordParams(const R& rec, bool withKey) {
    const auto& layout = R::Layout();
    TParamArray params;
    for (const auto& f : layout.Fields) {
        if (!layout.InMainTable(f) || (f.Role == TFieldRole::Key && !withKey)) continue;
        auto same = std::find_if(params.begin(), params.end(), [&](const TParam& p) { return p.Name == f.Column; });
        if (same == params.end()) same = params.insert(params.end(), {f.Column, std::monostate{}});
        if (layout.Applies(f, layout.CodeOf(rec))) same->Value = FieldParam(f, rec);
    }
    return params;
}

// The data object of a table described by R::Layout(), with the detail
// tables of its codes. Results follow the data-object convention: reads are
// True when a row was read, an insert stores the new key (or -1) in the
// record, an update or delete is True when exactly one row was affected.
// A record of a code with a detail table reads, inserts and updates its
// detail row with its main row; a row whose detail row is missing or twice
// there is damaged: reading it raises EDamagedRecord naming it.
template <class R>
class TTableDbObject : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetByID(int32_t id, R& rec) {
        return ReadFirst("WHERE " + L().KeyColumn() + " = :" + L().KeyColumn(), {{L().KeyColumn(), int64_t(id)}}, rec);
    }

    // By the owner's key (when the layout has an owner) and the name.
    bool GetByName(int32_t ownerId, const std::string& objectName, R& result) {
        const auto* name = L().Find(TFieldRole::Name);
        std::string where = "WHERE " + name->Column + " = :" + name->Column;
        TParamArray params{{name->Column, objectName}};
        if (const auto* owner = L().Find(TFieldRole::Owner)) {
            where = "WHERE " + owner->Column + " = :" + owner->Column + " AND " + name->Column + " = :" + name->Column;
            params.insert(params.begin(), {owner->Column, int64_t(ownerId)});
        }
        return ReadFirst(where, params, result);
    }

    // Every row of the owner (every row of the table without an owner) that
    // reads whole; True when there is one and none failed to read. A damaged
    // row raises EDamagedRecord (ReadDetail).
    bool GetAll(int32_t ownerId, std::vector<R>& recs) {
        std::string sql = "SELECT * FROM " + L().Table;
        TParamArray params;
        if (const auto* owner = L().Find(TFieldRole::Owner)) {
            sql += " WHERE " + owner->Column + " = :" + owner->Column;
            params.push_back({owner->Column, int64_t(ownerId)});
        }
        if (!L().OwnerOrder.empty()) sql += " " + L().OwnerOrder;
        recs.clear();
        bool whole = true;
        for (auto q = OpenQuery(sql, params); !q.Eof(); q.Next()) {
            recs.emplace_back();
            ReadRow(q, recs.back());
            if (!ReadDetail(recs.back())) {
                recs.pop_back();
                whole = false;
            }
        }
        return whole && !recs.empty();
    }

    bool Insert(R& rec) {
        int32_t key = -1;
        if (HasDetails(rec)) {
            TParamArray params = RecordParams(rec, false);
            std::string columns, values;
            for (const auto& p : params) {
                columns += (columns.empty() ? "" : ", ") + p.Name;
                values += (values.empty() ? ":" : ", :") + p.Name;
            }
            key = InsertRow(L().Table, "Seq_" + L().Table, L().KeyColumn(),
                            "INSERT INTO " + L().Table + " (" + columns + ") VALUES (" + values + ")", params);
        }
        SetIntField(rec, L().Find(TFieldRole::Key), key >= 1 ? key : -1);
        if (key < 1) return false;
        if (const std::string* table = L().DetailTable(L().CodeOf(rec)); table && !InsertDetail(*table, rec)) {
            // A row without its detail row would not read again: it goes.
            DeleteRows(key);
            SetIntField(rec, L().Find(TFieldRole::Key), -1);
            return false;
        }
        return true;
    }

    // The main row, then the detail row of the record's code (written when
    // it is missing); detail rows of other codes go.
    bool Update(const R& rec) {
        if (!HasDetails(rec)) return false;
        TParamArray params = RecordParams(rec, true);
        if (ExecSQL("UPDATE " + L().Table + " SET " + Assignments(params) + " WHERE " + KeyCondition(), params) != 1)
            return false;
        const int32_t code = L().CodeOf(rec);
        bool written = true;
        for (const auto& [c, table] : L().Details.Tables) {
            if (c != code)
                ExecSQL("DELETE FROM " + table + " WHERE " + KeyCondition(), KeyParam(rec));
            else if (TParamArray detail = DetailParams(table, rec);
                     ExecSQL("UPDATE " + table + " SET " + Assignments(detail) + " WHERE " + KeyCondition(), detail) !=
                     1)
                written = InsertDetail(table, rec);
        }
        return written;
    }

    // The row and its detail rows.
    bool Delete(int32_t id) { return DeleteRows(id); }

protected:
    static const TRecordLayout<R>& L() { return R::Layout(); }

    // The first row that where selects, with its detail row.
    bool ReadFirst(const std::string& where, const TParamArray& params, R& result) {
        auto q = OpenQuery("SELECT * FROM " + L().Table + " " + where, params);
        if (q.Eof() || (L().SingleRow && q.RecordCount() != 1)) return false;
        R rec = result;
        ReadRow(q, rec);
        if (!ReadDetail(rec)) return false;
        result = rec;
        return true;
    }

    bool DeleteRows(int32_t id) {
        const TParamArray key{{L().KeyColumn(), int64_t(id)}};
        bool deleted = ExecSQL("DELETE FROM " + L().Table + " WHERE " + KeyCondition(), key) == 1;
        if (deleted)
            for (const auto& detail : L().Details.Tables)
                ExecSQL("DELETE FROM " + detail.second + " WHERE " + KeyCondition(), key);
        return deleted;
    }

private:
    static std::string KeyCondition() { return L().KeyColumn() + " = :" + L().KeyColumn(); }
    static TParamArray KeyParam(const R& rec) {
        return {{L().KeyColumn(), int64_t(GetIntField(rec, L().Find(TFieldRole::Key)))}};
    }
    static std::string Assignments(const TParamArray& params) {
        std::string sets;
        for (const auto& p : params)
            if (p.Name != L().KeyColumn()) sets += (sets.empty() ? "" : ", ") + p.Name + " = :" + p.Name;
        return sets;
    }

    // False for a record of a code without detail table where one is required.
    static bool HasDetails(const R& rec) { return !L().Details.Required || L().DetailTable(L().CodeOf(rec)); }

    // The key and the fields of the record's code in its detail table.
    static TParamArray DetailParams(const std::string& table, const R& rec) {
        TParamArray params = KeyParam(rec);
        for (const auto& f : L().Fields)
            if (f.Stored && f.Code != AnyCode && L().DetailTable(f.Code) == &table)
                params.push_back({f.Column, FieldParam(f, rec)});
        return params;
    }

    bool InsertDetail(const std::string& table, const R& rec) {
        TParamArray params = DetailParams(table, rec);
        std::string columns, values;
        for (const auto& p : params) {
            columns += (columns.empty() ? "" : ", ") + p.Name;
            values += (values.empty() ? ":" : ", :") + p.Name;
        }
        return ExecSQL("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")", params) == 1;
    }

    // The detail row of the record's code, when it has one; False when the
    // query failed (it has said so). A damaged row raises EDamagedRecord: one
    // without its detail row, or one whose record type names a problem with it
    // (R::Problem, where it has one).
    bool ReadDetail(R& rec) {
        if (!ReadDetailRow(rec)) return false;
        if constexpr (requires {
                          { R::Problem(rec) } -> std::convertible_to<std::string>;
                      }) {
            if (const std::string problem = R::Problem(rec); !problem.empty()) DamagedRow(rec, problem);
        }
        return true;
    }

    bool ReadDetailRow(R& rec) {
        const int32_t code = L().CodeOf(rec);
        const std::string* table = L().DetailTable(code);
        if (!table) {
            if (!L().Details.Required) return true;
            DamagedRow(rec, "has the unknown " + L().Find(TFieldRole::Code)->Column + " " + std::to_string(code));
        }
        auto q = OpenQuery("SELECT * FROM " + *table + " WHERE " + KeyCondition(), KeyParam(rec));
        if (q.RecordCount() != 1) {
            // A failed query has said so already.
            if (q.Active())
                DamagedRow(rec, "has " + std::to_string(q.RecordCount()) + " rows in " + *table + " instead of one");
            return false;
        }
        ReadFieldsOfRow(q, rec, [&](auto readField) {
            for (const auto& f : L().Fields)
                if (f.Stored && f.Code == code) readField(f);
        });
        return true;
    }

    [[noreturn]] static void DamagedRow(const R& rec, const std::string& what) {
        const auto* name = L().Find(TFieldRole::Name);
        DamagedRecord(L().Details.Entity, name ? rec.*std::get<std::string R::*>(name->Field) : "", L().KeyColumn(),
                      GetIntField(rec, L().Find(TFieldRole::Key)), what);
    }
};

// What an entity does to its child collections after its own record: Clear
// (also from the base constructor, before an heir has made its children), Load
// after a successful LoadByID or LoadByName, Commit after Insert or Update,
// Revert after Revert.
enum class TChildStep { Clear, Load, Commit, Revert };

// Takes every child collection made so far through step, in the order given;
// an empty slot (a collection not asked for yet) is passed over. A collection
// that has ClearAsChild (the season lists) clears that way.
template <class... C>
void StepChildren(TChildStep step, const std::unique_ptr<C>&... children) {
    auto stepOne = [step](auto* child) {
        if (!child) return;
        switch (step) {
            case TChildStep::Clear:
                if constexpr (requires { child->ClearAsChild(); })
                    child->ClearAsChild();
                else
                    child->Clear();
                break;
            case TChildStep::Load:
                child->Load();
                break;
            case TChildStep::Commit:
                child->Commit();
                break;
            case TChildStep::Revert:
                child->Revert();
                break;
        }
    };
    (stepOne(children.get()), ...);
}

// A business object over one record R (with R::Layout()) and its data object
// D, on one of the four bases. It supplies every operation of the framework:
// Clear resets the record to R's defaults with key -1 and the owner's key;
// LoadByID / LoadByName read through D; Insert and Update follow the base
// rules and write only a changed record; Revert restores the saved record;
// the stream form is the name (named objects) followed by the streamed
// content fields; loading a named object looks its name up first, so that
// streamed values win over the database's.
//
// Entities with child collections override ChildStep; entities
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
        ChildStep(TChildStep::Clear);
        Saved = Rec;
    }

    bool LoadByID(int32_t id) override { return Loaded(Data.GetByID(id, Rec)); }

    // Takes a record its data object read, as a load would: the record and
    // its saved copy, then the children load.
    void TakeLoaded(const R& read) {
        Rec = read;
        Loaded(true);
    }

    bool Delete() override { return Data.Delete(GetID()); }

    bool Insert() override {
        bool allowed = Base::Insert();
        bool stored = allowed && Data.Insert(Rec);
        Saved = Rec;
        ChildStep(TChildStep::Commit);
        return stored;
    }

    bool Update() override {
        if (SameAsSaved()) {
            ChildStep(TChildStep::Commit);
            return true;
        }
        Saved = Rec;
        bool result = Base::Update() ? Data.Update(Rec) : true;
        ChildStep(TChildStep::Commit);
        return result;
    }

    bool Revert() override {
        Rec = Saved;
        ChildStep(TChildStep::Revert);
        return true;
    }

    void Assign(const TBusinessObject& source) override {
        if (auto* same = dynamic_cast<const TRecordObject*>(&source)) AssignContent(Rec, same->Rec);
    }

    void SaveToStream(TStream& stream, TProgressForm* = nullptr) override {
        if (const auto* name = L().Find(TFieldRole::Name))
            stream.WriteString(Rec.*std::get<std::string R::*>(name->Field));
        WriteRecord(stream, Rec);
    }

    void LoadFromStream(TStream& stream, TProgressForm* = nullptr) override {
        if (L().Find(TFieldRole::Name)) {
            std::string name = stream.ReadString();
            if (!LoadNamed(name)) SetNameField(name);
        } else {
            Clear();
        }
        ReadRecord(stream, Rec);
    }

protected:
    // What the named bases' GetName and the owned bases' SetOwnerID do; the heirs
    // below make them the overrides of the bases that declare them.
    std::string RecordName() const { return Rec.*std::get<std::string R::*>(L().Find(TFieldRole::Name)->Field); }
    void SetRecordOwnerID(int32_t id) { SetIntField(Rec, L().Find(TFieldRole::Owner), id); }

    // Whether the record still equals the saved one, so that Update writes
    // nothing; entities whose comparer looks at fewer fields override it.
    virtual bool SameAsSaved() const { return SameRecord(Rec, Saved); }
    // Heirs with child collections pass each step on to them (StepChildren).
    virtual void ChildStep(TChildStep) {}

    static const TRecordLayout<R>& L() { return R::Layout(); }

    bool Loaded(bool found) {
        if (found) {
            Saved = Rec;
            ChildStep(TChildStep::Load);
        } else {
            Clear();
        }
        return found;
    }

    // An owned object without owner finds nothing and stays as it is; one
    // whose owner is not stored finds no row (none is asked for).
    bool LoadNamed(const std::string& name) {
        if constexpr (std::is_base_of_v<TOwnerLink, Base>) {
            if (!this->Owner) return false;
            if (OwnerKey() == -1) return Loaded(false);
        }
        return Loaded(Data.GetByName(OwnerKey(), name, Rec));
    }

    void SetNameField(const std::string& name) {
        Rec.*std::get<std::string R::*>(L().Find(TFieldRole::Name)->Field) = name;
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
    std::string GetName() const override { return Base::RecordName(); }
    void SetName(const std::string& name) override { Base::SetNameField(name); }
    bool LoadByName(const std::string& name) override { return Base::LoadNamed(name); }
    bool SameAs(const TBusinessObject& compared) const override { return TNamedBusinessObject::SameAs(compared); }
    void Assign(const TBusinessObject& source) override { Base::Assign(source); }
};

template <class R, class D = TTableDbObject<R>>
class TOwnedNamedRecordObject : public TRecordObject<R, TOwnedNamedBusinessObject, D> {
    using Base = TRecordObject<R, TOwnedNamedBusinessObject, D>;

public:
    using Base::Base;
    std::string GetName() const override { return Base::RecordName(); }
    void SetName(const std::string& name) override { Base::SetNameField(name); }
    bool LoadByName(const std::string& name) override { return Base::LoadNamed(name); }
    void SetOwnerID(int32_t id) override { Base::SetRecordOwnerID(id); }
    bool SameAs(const TBusinessObject& compared) const override { return TOwnedNamedBusinessObject::SameAs(compared); }
    void Assign(const TBusinessObject& source) override { Base::Assign(source); }
};

template <class R, class D = TTableDbObject<R>>
class TOwnedRecordObject : public TRecordObject<R, TOwnedBusinessObject, D> {
    using Base = TRecordObject<R, TOwnedBusinessObject, D>;

public:
    using Base::Base;
    void SetOwnerID(int32_t id) override { Base::SetRecordOwnerID(id); }
};

}  // namespace kestro
