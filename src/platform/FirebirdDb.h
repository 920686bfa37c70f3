#pragma once
// The setup database's client: Firebird through its own client library.
//
// A database name without a host ("/folder/Kestro40.fdb") is opened by the
// embedded engine inside this process; "host:/folder/Kestro40.fdb" talks to a
// Firebird server. Statements use dialect 3 and may name their parameters
// (":Name"); every statement runs in its own transaction and commits itself.
#include "platform/DbValue.h"
#include "platform/Exception.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// An error reported by the database or by this layer.
class EFbError : public Exception {
public:
    explicit EFbError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EFbError"; }
};

// The user an attachment names when the settings name none.
inline constexpr const char* DefaultDatabaseUser = "SYSDBA";

// What an attachment needs.
struct TFbConnectParams {
    std::string Database;  // file path, or "host:path" for a server
    std::string User = DefaultDatabaseUser;
    std::string Password;
    // Folder the engine may read and write external-file tables in; empty
    // leaves external files switched off. Applies to the embedded engine of
    // this process only (no configuration file is touched).
    std::string ExternalFileFolder;
    // Forced writes (every page written waits for the disk) to keep in the
    // database from this attachment on, a setting of the file that its owner
    // may change; unset leaves them as they are.
    std::optional<bool> ForcedWrites = std::nullopt;
};

// What a new database is made with.
struct TFbDatabaseForm {
    int32_t PageSize = 8192;
    std::string CharacterSet = "WIN1252";  // the default character set of its text columns
};

// True when the database name names a server ("host:path"); a single drive
// letter is not taken for a host.
bool FbNameHasHost(const std::string& database);

// One field of a result row. Integers and Booleans hold int64_t, FLOAT and
// DOUBLE PRECISION hold double, text (CHAR with its trailing blanks trimmed,
// VARCHAR, text BLOBs, dates) holds std::string, binary BLOBs hold TBlobValue;
// an empty value (null) holds none of them.
class TFbField {
public:
    TFbField() = default;
    TFbField(std::string name, TParamValue value, const std::string* origin = nullptr)
        : Name(std::move(name)), Value(std::move(value)), Origin(origin) {}
    std::string Name;
    TParamValue Value;
    // The column of a table the value was read from, as the schema spells it
    // ("CRFunctions.Beta"); nullptr for a value the query computed or the
    // program made.
    const std::string* Origin = nullptr;

    bool IsNull() const { return Value.index() == pkNull; }
    // Where the value is, for a message: its column, else its name.
    const std::string& Place() const { return Origin ? *Origin : Name; }
    // The value as a number or Boolean. An empty value is no number: it raises
    // EEmptyValue naming Place() (platform/EmptyValue.h).
    int64_t AsInt64() const;
    int32_t AsInteger() const;
    double AsDouble() const;
    float AsFloat() const { return static_cast<float>(AsDouble()); }
    bool AsBoolean() const;
    // The same, WhenEmpty for an empty value: for a column whose emptiness has
    // a meaning, which the caller gives here.
    int64_t AsInt64Or(int64_t whenEmpty) const { return IsNull() ? whenEmpty : AsInt64(); }
    int32_t AsIntegerOr(int32_t whenEmpty) const { return IsNull() ? whenEmpty : AsInteger(); }
    double AsDoubleOr(double whenEmpty) const { return IsNull() ? whenEmpty : AsDouble(); }
    float AsFloatOr(float whenEmpty) const { return IsNull() ? whenEmpty : AsFloat(); }
    bool AsBooleanOr(bool whenEmpty) const { return IsNull() ? whenEmpty : AsBoolean(); }
    // Text; an empty value is empty text.
    std::string AsString() const;
    // The bytes of a BLOB (or of a text value).
    std::string AsBytes() const;
};

// The rows of a query or of a selectable procedure, all fetched when it
// opened. A closed query (one that failed) has no rows and is at Eof.
class TFbQuery {
public:
    TFbQuery() = default;
    // An open query of those rows.
    TFbQuery(std::vector<std::string> names, std::vector<std::vector<TFbField>> rows) {
        Open(std::move(names), std::move(rows));
    }

    bool Active() const { return FActive; }
    bool Eof() const { return FRow >= FRows.size(); }
    void Next() {
        if (FRow < FRows.size()) ++FRow;
    }
    void First() { FRow = 0; }
    size_t RecordCount() const { return FRows.size(); }
    void Close();

    // Field of the current row by name, compared without regard to case.
    // Raises EFbError when the query has no such field or no current row.
    const TFbField& FieldByName(const std::string& name) const;
    // The same, or nullptr.
    const TFbField* FindField(const std::string& name) const;
    const std::vector<std::string>& FieldNames() const { return FNames; }

    // Filled with the rows given.
    void Open(std::vector<std::string> names, std::vector<std::vector<TFbField>> rows);

private:
    bool FActive = false;
    size_t FRow = 0;
    std::vector<std::string> FNames;
    std::vector<std::vector<TFbField>> FRows;
};

// The positions of ":Name" parameters in a statement. Text is the statement
// with each of them replaced by '?'; Names lists the names in order (a name
// used twice is listed twice), Marks the place of each '?' in Text. Quoted
// strings, quoted identifiers and comments are left alone.
struct TFbTranslatedSql {
    std::string Text;
    std::vector<std::string> Names;
    std::vector<size_t> Marks;
};
TFbTranslatedSql TranslateNamedParams(const std::string& sql);

// True for a plain SQL name: a letter, then letters, digits, '_' or '$'.
bool IsPlainSqlName(const std::string& name);

class TProgressLine;

// The rows of a large SELECT, read one at a time, so that a table of any
// size is read in constant memory. Its reading transaction stays open until
// the cursor is freed, which must happen before its connection closes. A
// cursor whose query failed is at Eof at once. A SELECT of numbers alone
// (integers, FLOAT, DOUBLE PRECISION, BOOLEAN; numeric parameters) comes
// from the engine in blocks of rows, which costs far less per row than one
// row per fetch; the cursor hands the rows out one at a time all the same.
class TFbCursor {
public:
    TFbCursor();
    ~TFbCursor();
    TFbCursor(TFbCursor&&) noexcept;
    TFbCursor& operator=(TFbCursor&&) noexcept;

    bool Eof() const;
    void Next();
    const std::vector<std::string>& FieldNames() const;
    // Index of a field by name without regard to case, -1 when none.
    int FieldIndex(const std::string& name) const;
    // Fields of the current row; EFbError when there is none.
    const TFbField& Field(int index) const;
    const TFbField& FieldByName(const std::string& name) const;
    const TFbField* FindField(const std::string& name) const;
    // Counts the rows fetched from here on (those at hand too) into Progress, a block at a
    // time where the rows come in blocks.
    void CountRowsInto(TProgressLine& progress);

    struct State;
    explicit TFbCursor(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> FState;
};

// One statement with its named parameters.
struct TFbStatement {
    std::string SQL;
    TParamArray Params;
};

class TFbTransaction;

// How long an embedded attachment that the engine has not made may find no room to start a
// thread under the process's limit of address space before the run ends with an error line:
// 30 seconds, which the program keeps. A test program shortens it before its first
// attachment, so that a test outlasts it in seconds; nothing a user sets reaches it.
void SetAttachmentStallLimit(std::chrono::seconds limit);

class TFbConnection {
public:
    TFbConnection();
    ~TFbConnection();
    TFbConnection(const TFbConnection&) = delete;
    TFbConnection& operator=(const TFbConnection&) = delete;

    void Open(const TFbConnectParams& params);
    // Creates the database params.Database (a file that does not exist yet) in
    // the given form and opens the connection to it.
    void Create(const TFbConnectParams& params, const TFbDatabaseForm& form);
    void Close();
    // Another attachment to the same database, opened with the same
    // parameters: for a reader on a thread of its own beside this one (an
    // attachment serves one thread at a time). EFbError when it cannot open.
    std::unique_ptr<TFbConnection> OpenAnother() const;
    bool Connected() const;
    const std::string& DatabaseName() const { return FDatabase; }
    // The folder this connection was opened to read external-file tables
    // in (the bulk-load folder); empty when external files are off.
    const std::string& ExternalFileFolder() const { return FExternalFileFolder; }

    // Runs a SELECT (named parameters) and returns all its rows.
    TFbQuery Query(const std::string& sql, const TParamArray& params = {});
    // Opens a SELECT (named parameters) for reading row by row.
    TFbCursor OpenCursor(const std::string& sql, const TParamArray& params = {});
    // Runs any other statement (named parameters) and returns the rows it affected.
    int64_t Execute(const std::string& sql, const TParamArray& params = {});
    // Runs the statements in order in one transaction: all of them take
    // effect or, when one fails, none. Returns the rows each affected; on a
    // failure *failed (when given) holds the index of the failing statement.
    std::vector<int64_t> ExecuteTogether(const std::vector<TFbStatement>& statements, size_t* failed = nullptr);
    // Runs a statement exactly as written, without looking for parameters
    // (DDL with procedure bodies).
    void ExecuteImmediate(const std::string& sql);
    // Runs an executable procedure with the parameters matched by name to its
    // declared inputs (inputs not given are null); a parameter that is no
    // input of the procedure may be the name of one of its outputs. Returns
    // the output row.
    TFbQuery ExecuteProcedure(const std::string& name, const TParamArray& params);
    // Opens a selectable procedure with the parameters matched as above.
    TFbQuery SelectProcedure(const std::string& name, const TParamArray& params);

    struct Impl;  // the client library's objects, private to FirebirdDb.cpp

private:
    friend class TFbTransaction;
    void Attach(const TFbConnectParams& params, const TFbDatabaseForm* form);
    std::unique_ptr<Impl> FImpl;
    std::string FDatabase;
    std::string FExternalFileFolder;
    TFbConnectParams FParams;  // of the attachment open
};

// A writing transaction that stays open across several statements, for work
// that must take effect all or none while other work runs between its
// statements. It reads committed data and waits for locks other transactions
// hold: a row another transaction inserted under the same unique key makes
// Execute wait until that transaction ends (and then fail when it committed).
// Statements raise EFbError; a transaction not committed is rolled back when
// it is freed, which must happen before its connection closes.
class TFbTransaction {
public:
    explicit TFbTransaction(TFbConnection& connection);
    ~TFbTransaction();
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    // As TFbConnection's, inside this transaction.
    TFbQuery Query(const std::string& sql, const TParamArray& params = {});
    int64_t Execute(const std::string& sql, const TParamArray& params = {});
    // Ends the transaction; further statements raise EFbError.
    void Commit();
    void Rollback();
    bool Active() const;

    struct State;

private:
    std::unique_ptr<State> FState;
};

}  // namespace kestro
