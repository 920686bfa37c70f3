#pragma once
// Bulk import through external-file tables: rows are written as fixed-width
// lines (CR LF ends) to a file in the bulk-load folder, the file is declared
// to the database as an external-file table, one INSERT ... SELECT copies and
// converts every line into the target table, and the table and the file go
// again.
//
// Every field is checked against its column before anything in the database
// changes: a value wider than its column, a number the copy cannot convert or
// a line break inside a field raises EBulkImportError naming the value. The
// owner's stored rows are deleted and the new ones copied in one transaction,
// so a copy that fails leaves the stored rows as they were.
#include "objects/db/DbObject.h"
#include "platform/DataAccess.h"
#include "platform/Exception.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro {

class EBulkImportError : public Exception {
public:
    explicit EBulkImportError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EBulkImportError"; }
};

// How the copy converts a field.
enum class TBulkCast { SmallInt, Integer, Float, Text };

struct TBulkColumn {
    std::string Name;
    int Width;
    TBulkCast Cast;
    bool LeftAligned = false;  // padded on the right (text only)
};

// One member of the family: the external-file table over the file of that
// name, the target table with the same columns in the same order, and the
// name of the last column, which takes the CR LF.
struct TBulkTable {
    std::string ExternalTable;
    std::string TargetTable;
    std::vector<TBulkColumn> Columns;
    std::string CrlfColumn;
    int TextLength = 0;  // VARCHAR length of the Text cast
};

extern const TBulkTable BulkPopulationEntries;
extern const TBulkTable BulkPopulationGrowthWeights;
extern const TBulkTable BulkIncidenceEntries;
extern const TBulkTable BulkSetupGeographicVariables;
extern const TBulkTable BulkInflationEntries;
extern const TBulkTable BulkIncomeGrowthAdjFactors;
extern const TBulkTable BulkQALYEntries;
extern const TBulkTable BulkGridDefPercentageEntries;

// The text of a value as the files carry it: decimal integers, and reals in
// the general form with up to 15 significant digits and "." as the point.
std::string BulkInteger(int64_t value);
std::string BulkFloat(double value);

// Receives the rows of one import: each row holds the fields in column order
// (the CR LF column excepted). A blank numeric field is copied as null.
class TBulkRowWriter {
public:
    virtual ~TBulkRowWriter() = default;
    virtual void AddRow(const std::vector<std::string>& fields) = 0;
};

class TBulkImport : public TDbObject {
public:
    // The file goes to the folder the connection was opened to read external
    // files in (the bulk-load folder).
    TBulkImport(TFbConnection* connection, const TBulkTable& table);

    const TBulkTable& Table() const { return FTable; }
    std::string FilePath() const;

    // The whole import. WriteRows hands every row to the writer; it may raise
    // (nothing in the database has changed then). DeleteSQL, when not empty,
    // removes the owner's stored rows in the copy's transaction. Returns the
    // number of rows copied, or -1 when a database step failed (shown as a
    // message; the stored rows are then unchanged).
    int64_t Run(const std::function<void(TBulkRowWriter&)>& writeRows, const std::string& deleteSql = "",
                const TParamArray& deleteParams = {});
    int64_t Run(const std::vector<std::vector<std::string>>& rows, const std::string& deleteSql = "",
                const TParamArray& deleteParams = {});

    // The pieces, for members that need them one by one.
    // Writes the bulk-load file of the rows (each checked first); a failure
    // removes the file and raises.
    void WriteFile(const std::function<void(TBulkRowWriter&)>& writeRows);
    void RemoveFile();
    // Raises EBulkImportError when a field does not fit its column.
    void CheckRow(const std::vector<std::string>& fields) const;
    // One record: the fields formatted to their widths, then CR LF.
    std::string Line(const std::vector<std::string>& fields) const;
    std::string CreateTableSQL() const;
    std::string CopySQL() const;
    // Drops a table left behind, then declares the table over the file.
    bool CreateExternalTable();
    // Drops the table when it exists.
    bool DropExternalTable();

private:
    const TBulkTable& FTable;
    std::string FFolder;
};

// ---------------------------------------------------------------- members
// The row production of the population and incidence members, over the held
// data set of their owner. Each returns what TBulkImport::Run returns, or -1
// when the import stopped on a message (a missing column, a name the
// configuration lacks); nothing in the database has changed then.

// The IDs a population configuration gives its races, ethnicities, genders
// and age ranges, by name (compared without regard to case); -1 when the
// configuration has no such name.
struct TPopulationNameLookup {
    std::function<int32_t(const std::string&)> Race, Ethnicity, Gender, AgeRange;
};

// The entries of population dataset DataSetId: columns "Column" (or "Col"),
// "Row", "Year", "Race", "Gender", "AgeRange" (or "Age Range"), "Population"
// (or "Value") and optionally "Ethnicity", matched without regard to case.
// Rows with an empty population are skipped; empty names stand for "ALL". A
// year that is not a whole number raises Exception "Invalid Year value: ".
int64_t ImportPopulationEntries(TBulkImport& bulkImport, TDataSet& input, int32_t dataSetId,
                                const TPopulationNameLookup& nameLookup);

// The growth weights of population dataset DataSetId: columns "SourceCol"
// (or "SourceColumn"), "SourceRow", "TargetCol" (or "TargetColumn"),
// "TargetRow", "Race", "Population" (or "Value"), optionally "Year" (2010
// when absent or not a whole number) and "Ethnicity" (blank when absent).
int64_t ImportPopulationGrowthWeights(TBulkImport& bulkImport, TDataSet& input, int32_t dataSetId,
                                      const TPopulationNameLookup& nameLookup);

// The entries of incidence rate RateId: the first three fields of each row,
// by position, are the cell column, the cell row and the value.
int64_t ImportIncidenceEntries(TBulkImport& bulkImport, TDataSet& input, int32_t rateId);

}  // namespace kestro
