/*
 * Feeds rows to bulk imports through TDataSet: an in-memory table of text rows, or an open query
 * read forward one row per ReadRow. Helpers find fields by alternative names and turn trimmed
 * field text into numbers. THeldRows keeps one dataset: rows handed in stay pending until imported
 * or freed, otherwise stored rows are opened on demand and cached.
 */
#include "objects/db/HeldRows.h"

#include <charconv>

#include "platform/Exception.h"
#include "platform/QueryDataSet.h"

namespace kestro {

TMemDataSet::TMemDataSet(std::vector<std::string> fieldNames) { Start(std::move(fieldNames)); }

void TMemDataSet::AppendRow(std::vector<std::string> values) {
    // A row needs one value per field; a mismatched count raises rather than shifting values into
    // the wrong columns.
    if (values.size() != static_cast<size_t>(FieldCount()))
        throw Exception("A row of " + std::to_string(values.size()) + " values for a table of " +
                        std::to_string(FieldCount()) + " fields");
    FRows.push_back(std::move(values));
    First();
}

std::string TMemDataSet::Text(int32_t value) { return std::to_string(value); }

std::string TMemDataSet::Text(float value) {
    char buf[32];
    // to_chars without a precision gives the shortest text that reads back as the same float, so
    // 0.1f gives "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// FNext counts the rows handed out, so after the first read this names row 1.
std::string TMemDataSet::RowPlace() const { return "row " + std::to_string(FNext); }

bool TMemDataSet::ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) {
    // False once every row has been handed out; each row is copied out, so it stays for a later
    // pass, and no stored value is null.
    if (FNext >= FRows.size()) return false;
    values = FRows[FNext++];
    nulls.assign(values.size(), 0);
    return true;
}

TQueryDataSet::TQueryDataSet(TFbQuery query) : FQuery(std::move(query)) {
    // ReadRow relies on the query standing on the next row to hand out, so the query starts on its
    // first row.
    FQuery.First();
    FOrigins = QueryFieldOrigins(FQuery);
    Start(FQuery.FieldNames());
}

std::string TQueryDataSet::RowPlace() const { return "row " + std::to_string(FRead); }

bool TQueryDataSet::ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) {
    // The query stands on the row to hand out next.
    if (FQuery.Eof()) return false;
    const auto& names = FQuery.FieldNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const TFbField& f = FQuery.FieldByName(names[i]);
        nulls[i] = static_cast<char>(f.IsNull());
        // A null field hands out empty text, and its flag tells it apart from an empty string.
        values[i] = f.IsNull() ? std::string() : f.AsString();
    }
    FQuery.Next();
    ++FRead;
    return true;
}

int FindFieldOf(const TDataSet& rows, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (int i = rows.FindField(n); i >= 0) return i;
    return -1;
}

// Walks every row to count them, then rewinds to the first row.
size_t CountRows(TDataSet& rows) {
    size_t n = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) ++n;
    rows.First();
    return n;
}

// A missing field (index below 0) or an all-blank one gives empty text; "  12\t" gives "12".
std::string FieldText(const TDataSet& rows, int index) {
    if (index < 0) return "";
    const std::string& s = rows.AsString(index);
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

namespace {

// Whether a field reads 0 for a stream: null or blank, and not the library's
// (whose empty value the number reads raise).
bool ReadsZero(const TDataSet& rows, int index) {
    if (rows.IsNull(index)) return rows.Origin(index).empty();
    return FieldText(rows, index).empty();
}

}  // namespace

float FieldSingle(const TDataSet& rows, int index, float absent) {
    if (index < 0) return absent;
    if (ReadsZero(rows, index)) return 0;
    return static_cast<float>(rows.AsFloat(index));
}

float FieldSingleOr(const TDataSet& rows, int index, float whenEmpty, float absent) {
    // A null field with an origin reads as WhenEmpty; every other case goes on to FieldSingle.
    if (index >= 0 && rows.IsNull(index) && !rows.Origin(index).empty()) return whenEmpty;
    return FieldSingle(rows, index, absent);
}

int32_t FieldInt32(const TDataSet& rows, int index, int32_t absent) {
    if (index < 0) return absent;
    if (ReadsZero(rows, index)) return 0;
    return rows.AsInteger(index);
}

TDataSet* THeldRows::Get(bool stored, const std::function<TFbQuery()>& openStored, bool reread) {
    // Rows handed in and not yet imported always win over the stored ones.
    if (FPending) return FRows.get();
    // Cached stored rows are kept unless Reread asks for a new query.
    if (FRows && !reread) return FRows.get();
    FRows.reset();
    if (stored) FRows = std::make_unique<TQueryDataSet>(openStored());
    return FRows.get();
}

void THeldRows::Set(std::unique_ptr<TDataSet> rows) {
    FRows = std::move(rows);
    // Handing in nullptr clears the rows and leaves nothing pending.
    FPending = FRows != nullptr;
}

void THeldRows::ImportAndFree(const std::function<void(TDataSet&)>& bulkImport) {
    if (!FPending) return;
    try {
        // The rows are freed whether the import succeeds or raises, so a failed import never stays
        // pending.
        bulkImport(*FRows);
    } catch (...) {
        Free();
        throw;
    }
    Free();
}

void THeldRows::TakePending(THeldRows& from) {
    if (!from.FPending) return;
    Set(std::move(from.FRows));
    from.FPending = false;
}

void THeldRows::Free() {
    FRows.reset();
    FPending = false;
}

void THeldRows::FreeStored() {
    // Only cached stored rows are dropped; pending rows wait for their import.
    if (!FPending) FRows.reset();
}

}  // namespace kestro
