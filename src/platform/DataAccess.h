#pragma once
// Data access for model and monitor inputs: the interface every data source
// implements (a connection that lists its tables and reads a whole table as
// rows of named fields) and the connection strings that name a source.
// platform/DataSources.h opens the source a connection string names.
#include "platform/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

// A data source that cannot be opened or read, or damaged input.
class EDataAccessError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EDataAccessError"; }
};

// The format of the connection strings that name a data source and its
// catalog; the first "%s" is the data source name, the second the catalog.
inline constexpr const char* OdbcConnectionFormat =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=%s;Initial Catalog=%s";

// The data source name that stands for the native text source.
inline constexpr const char* TextFilesDataSource = "Text Files";

// A number in the C locale with optional blanks around it and an optional
// sign; no infinities, NaNs or hexadecimal forms. False for any other text.
bool ParseNumberText(std::string_view text, double& value);

// A value as it may stand in a connection string: unchanged when it is
// plain; otherwise in braces with every '}' doubled, so that no value can add
// or change an attribute.
std::string QuoteConnectionValue(std::string_view value);

// The connection string of OdbcConnectionFormat with both values quoted.
std::string MakeOdbcConnectionString(std::string_view dataSource, std::string_view catalog);

// The attributes of a connection string in order, names and values without
// surrounding blanks and quoting. Values may be plain, in braces ("}}" is a
// '}') or in double or single quotes (a doubled quote is one quote). Raises
// EDataAccessError for an unclosed quote or brace, an attribute without '='
// or an attribute given twice (names compared without regard to case).
using TConnectionAttributes = std::vector<std::pair<std::string, std::string>>;
TConnectionAttributes ParseConnectionString(std::string_view connectionString);

// A forward-only cursor over the rows of one table. It opens at the first
// row (or at Eof for an empty table) and holds one row at a time, so a table
// of any size is read in constant memory.
class TDataSet {
public:
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    int FieldCount() const { return static_cast<int>(FNames.size()); }
    // Field names as the source gives them; a field may be renamed for the
    // lookups that follow (the name in the source is not touched).
    const std::string& FieldName(int index) const;
    void SetFieldName(int index, std::string name);
    // Index of the first field of that name, compared without regard to
    // case; -1 when there is none.
    int FindField(std::string_view name) const;
    // The same; raises EDataAccessError when there is none.
    int FieldIndex(std::string_view name) const;

    bool Eof() const { return FEof; }
    // Moves to the next row; at the end Eof becomes true. Damaged input
    // raises EDataAccessError naming the place.
    void Next();
    // Back to the first row (reads the table again).
    void First();

    // Fields of the current row. A null field reads as empty text.
    bool IsNull(int index) const;
    const std::string& AsString(int index) const;
    // The text of the field moved into text (whose own text the field takes in exchange):
    // for a reader that keeps long texts row after row without copying them. The field
    // is not to be read again on this row.
    void TakeString(int index, std::string& text);
    // Numbers in the C locale, blanks around them allowed. A null field or a
    // text that is not such a number raises EConvertError naming the field
    // and the row; a null field of a library column (Origin) raises
    // EEmptyValue naming the column (its reader describes the row: ReadingRow).
    // AsInteger also takes a whole number written with a fraction or exponent
    // ("12.0") and rejects values outside Int32.
    double AsFloat(int index) const;
    int32_t AsInteger(int index) const;

    // Where the current row is, for messages ("model.csv, line 12").
    virtual std::string RowPlace() const = 0;
    // The library column a field is read from, as the schema spells it
    // ("Monitors.Latitude"); empty for a source that is not the library.
    virtual std::string Origin(int /*index*/) const { return {}; }

protected:
    TDataSet() = default;
    // Called by the source once its fields are known: reads the first row.
    void Start(std::vector<std::string> fieldNames);
    // Fills the next row into values and nulls (both sized FieldCount());
    // false at the end of the table.
    virtual bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) = 0;
    // Positions the source before its first row again.
    virtual void Rewind() = 0;

private:
    const std::string& Checked(int index) const;
    std::string Describe(int index) const;
    // Raises for a null field where a number (Needed) is read.
    [[noreturn]] void EmptyField(int index, const char* needed) const;

    std::vector<std::string> FNames;
    std::vector<std::string> FValues;
    std::vector<char> FNulls;
    bool FEof = true;
    bool FMoved = false;
};

// An open data source.
class TDataConnection {
public:
    virtual ~TDataConnection();
    TDataConnection(const TDataConnection&) = delete;
    TDataConnection& operator=(const TDataConnection&) = delete;

    // The connection string the source was opened with.
    const std::string& ConnectionString() const { return FConnectionString; }

    // Names of the source's tables and views, in the source's order; with
    // systemTables also its system tables.
    virtual std::vector<std::string> TableNames(bool systemTables) = 0;

    // Reads the whole table ("SELECT * FROM [table]"). The name must be one
    // that TableNames(true) lists, exactly; it is quoted the source's way.
    // The data set stays usable after the connection is freed.
    virtual std::unique_ptr<TDataSet> OpenTable(const std::string& table) = 0;

protected:
    explicit TDataConnection(std::string connectionString) : FConnectionString(std::move(connectionString)) {}
    // Raises EDataAccessError unless TableNames(true) holds table exactly.
    void RequireListedTable(const std::string& table);

private:
    std::string FConnectionString;
};

}  // namespace kestro
