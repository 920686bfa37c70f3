#pragma once
// The rows a dataset object holds besides its own record: either its stored
// rows (a query of the setup library, re-read on request) or rows handed in
// from outside or read from a stream, which wait for the object's next
// Insert or Update to import them through the bulk import.
//
// Both shapes are read through TDataSet: TMemDataSet is an in-memory table
// (what a stream load builds), TQueryDataSet presents a query's rows. Field
// values are texts; numbers in the C locale.
#include "platform/DataAccess.h"
#include "platform/FirebirdDb.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// An in-memory table of named fields, filled row by row.
class TMemDataSet : public TDataSet {
public:
    explicit TMemDataSet(std::vector<std::string> fieldNames);

    // Appends a row (one text per field) and leaves the data set on its
    // first row. Raises Exception when the row has the wrong field count.
    void AppendRow(std::vector<std::string> values);
    size_t RecordCount() const { return FRows.size(); }

    // The texts a value is held as: decimal integers; Singles in their
    // shortest form that reads back to the same Single.
    static std::string Text(int32_t value);
    static std::string Text(float value);

    std::string RowPlace() const override;

protected:
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override;
    void Rewind() override { FNext = 0; }

private:
    std::vector<std::vector<std::string>> FRows;
    size_t FNext = 0;
};

// The rows of a query as a data set (null fields read as empty text).
class TQueryDataSet : public TDataSet {
public:
    explicit TQueryDataSet(TFbQuery query);
    std::string RowPlace() const override;
    std::string Origin(int index) const override { return FOrigins.at(static_cast<size_t>(index)); }

protected:
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override;
    void Rewind() override { FQuery.First(); }

private:
    TFbQuery FQuery;
    std::vector<std::string> FOrigins;
    size_t FRead = 0;
};

// The first field of the data set named like one of names (tried in order,
// without regard to case); -1 when there is none.
int FindFieldOf(const TDataSet& rows, std::initializer_list<const char*> names);

// The number of rows; the data set stands on its first row afterwards.
size_t CountRows(TDataSet& rows);

// A field of the current row for a stream: absent when the field is missing
// (index -1), else the number (EConvertError for a text that is not one). An
// empty value of the library (a null field with an Origin) raises EEmptyValue;
// a null or blank field of rows from anywhere else reads 0 (a stream has no null).
float FieldSingle(const TDataSet& rows, int index, float absent = 0);
int32_t FieldInt32(const TDataSet& rows, int index, int32_t absent = 0);
// The same, WhenEmpty for an empty value of the library: for a column whose
// emptiness has a meaning, which the caller gives here.
float FieldSingleOr(const TDataSet& rows, int index, float whenEmpty, float absent = 0);
// The field's text without blanks around it; empty for a missing field.
std::string FieldText(const TDataSet& rows, int index);

// The held rows of one dataset object and whether they wait for an import.
class THeldRows {
public:
    // Pending rows while there are any. Otherwise the stored rows: with
    // reread the earlier query is dropped and OpenStored runs again, without
    // it a query already held is kept. Nothing (nullptr) while the object is
    // not stored. The object keeps ownership.
    TDataSet* Get(bool stored, const std::function<TFbQuery()>& openStored, bool reread = true);
    // Holds rows from outside (taking ownership) until they are imported.
    void Set(std::unique_ptr<TDataSet> rows);
    // The rows waiting for an import, or nullptr.
    TDataSet* Pending() const { return FPending ? FRows.get() : nullptr; }
    bool IsPending() const { return FPending; }
    // Runs Import over the pending rows, if any, and drops them afterwards,
    // also when Import raises.
    void ImportAndFree(const std::function<void(TDataSet&)>& bulkImport);
    // Takes over the rows that From holds for an import, if any.
    void TakePending(THeldRows& from);
    // Drops whatever is held.
    void Free();
    // Drops the stored rows' query but keeps rows waiting for an import.
    void FreeStored();

private:
    std::unique_ptr<TDataSet> FRows;
    bool FPending = false;
};

}  // namespace kestro
