// ODBC data sources: connect, list tables, read a whole table row by row.
#include "platform/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Long values are read in pieces of this size, so nothing is cut at the
// column size the driver declares.
constexpr SQLLEN PieceSize = SQLLEN{64} * 1024;

// Joins every diagnostic record of the handle with "; ", reading records numbered from 1 until
// SQLGetDiagRec stops succeeding; a handle with no records gives "no diagnostics".
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    SQLCHAR state[6];
    SQLCHAR message[1024];
    SQLINTEGER nativeError;
    SQLSMALLINT length;
    for (SQLSMALLINT i = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &nativeError, message, sizeof message, &length)); ++i) {
        if (!text.empty()) text += "; ";
        text += reinterpret_cast<const char*>(message);
    }
    return text.empty() ? "no diagnostics" : text;
}

void CheckOdbc(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    // SQL_SUCCESS_WITH_INFO passes as well, because SQL_SUCCEEDED accepts it.
    if (!SQL_SUCCEEDED(result)) throw EDataAccessError(what + ": " + Diagnostics(type, handle));
}

// The environment and connection handles; shared by the connection and the
// data sets it opened, so the connection outlives them.
struct TOdbcHandles {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    bool Connected = false;

    // Tears down in order: disconnect, then free the connection, then the environment, each only
    // if it was reached. A constructor that failed part way thus frees just what it made.
    ~TOdbcHandles() {
        if (Connected) SQLDisconnect(Dbc);
        if (Dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        if (Env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
};

// A statement handle, freed with its owner.
class TStatement {
public:
    // The shared handles keep the connection alive as long as the statement. A failed allocation
    // reports the connection's diagnostics, since no statement handle exists yet.
    explicit TStatement(const std::shared_ptr<TOdbcHandles>& handles) : FHandles(handles) {
        CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, handles->Dbc, &FStmt), SQL_HANDLE_DBC, handles->Dbc,
                  "Cannot make an ODBC statement");
    }
    ~TStatement() { SQLFreeHandle(SQL_HANDLE_STMT, FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    SQLHSTMT Handle() const { return FStmt; }
    void Check(SQLRETURN result, const std::string& what) const { CheckOdbc(result, SQL_HANDLE_STMT, FStmt, what); }

    // Reads column (from 1) of the current row as text, piece by piece.
    // Returns false for null.
    bool GetText(SQLUSMALLINT column, std::string& text, std::vector<char>& piece) const {
        text.clear();
        for (;;) {
            SQLLEN indicator = 0;
            // The full PieceSize is passed as the buffer length, so piece must hold at least that
            // many bytes; the callers size it so.
            SQLRETURN result = SQLGetData(FStmt, column, SQL_C_CHAR, piece.data(), PieceSize, &indicator);
            if (result == SQL_NO_DATA) return true;
            Check(result, "Cannot read column " + std::to_string(column));
            if (indicator == SQL_NULL_DATA) return false;
            if (result == SQL_SUCCESS) {
                // On the last piece the indicator is the count of bytes left; for example a
                // 100,000 byte value arrives as 65,535 bytes, then 34,465.
                text.append(piece.data(), static_cast<size_t>(indicator));
                return true;
            }
            // More to come: this piece is full but for its terminating zero.
            text.append(piece.data(), static_cast<size_t>(PieceSize - 1));
        }
    }

private:
    std::shared_ptr<TOdbcHandles> FHandles;
    SQLHSTMT FStmt = SQL_NULL_HSTMT;
};

class TOdbcDataSet : public TDataSet {
public:
    // Runs the query first, so the column names come from the result set; Start then hands them to
    // TDataSet.
    TOdbcDataSet(const std::shared_ptr<TOdbcHandles>& handles, std::string table, std::string sql)
        : FStatement(handles), FTable(std::move(table)), FSql(std::move(sql)), FPiece(PieceSize) {
        Execute();
        SQLSMALLINT columns = 0;
        FStatement.Check(SQLNumResultCols(FStatement.Handle(), &columns), "Cannot read the columns of " + FTable);
        std::vector<std::string> names;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            std::vector<SQLCHAR> name(256);
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            for (;;) {
                FStatement.Check(
                    SQLDescribeCol(FStatement.Handle(), c, name.data(), static_cast<SQLSMALLINT>(name.size()), &length,
                                   &type, &size, &digits, &nullable),
                    "Cannot describe column " + std::to_string(c) + " of " + FTable);
                // length is the name's full length. If it reaches the buffer size the name was
                // cut, so the buffer grows to length plus its zero and the column is described
                // again.
                if (static_cast<size_t>(length) < name.size()) break;
                name.resize(static_cast<size_t>(length) + 1);
            }
            names.emplace_back(reinterpret_cast<const char*>(name.data()), static_cast<size_t>(length));
        }
        Start(std::move(names));
    }

    std::string RowPlace() const override { return "table " + FTable + ", row " + std::to_string(FRow); }

protected:
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override {
        SQLRETURN result = SQLFetch(FStatement.Handle());
        if (result == SQL_NO_DATA) return false;
        // The row is counted before the check, so an error names the row that failed; if the third
        // fetch fails, the error reports row 3.
        ++FRow;
        FStatement.Check(result, "Cannot read " + RowPlace());
        for (size_t i = 0; i < values.size(); ++i) {
            SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
            bool present = FStatement.GetText(column, values[i], FPiece);
            // nulls holds one char per column, with 1 for SQL NULL; it needs as many slots as
            // values.
            nulls[i] = static_cast<char>(!present);
        }
        return true;
    }

    void Rewind() override {
        // The open cursor is closed before the same statement runs again; the result of closing it
        // is ignored.
        SQLCloseCursor(FStatement.Handle());
        Execute();
    }

private:
    void Execute() {
        // Row numbering restarts with each execution, so RowPlace counts from 1 again after a
        // Rewind.
        FRow = 0;
        FStatement.Check(SQLExecDirect(FStatement.Handle(), reinterpret_cast<SQLCHAR*>(FSql.data()), SQL_NTS),
                         "Cannot read the table " + FTable);
    }

    TStatement FStatement;
    std::string FTable;
    std::string FSql;
    std::vector<char> FPiece;
    int64_t FRow = 0;
};

bool IsPlainIdentifier(const std::string& name) {
    // A name that starts with a letter or underscore and goes on with letters, digits and
    // underscores can stand unquoted; "9lives" or "my table" cannot.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

class TOdbcConnection : public TDataConnection {
public:
    TOdbcConnection(const std::string& connectionString, const std::string& dsn, const std::string& catalog)
        : TDataConnection(connectionString), FHandles(std::make_shared<TOdbcHandles>()) {
        std::error_code ec;
        // The path is checked before any ODBC handle is made; an error from exists (ec set) also
        // counts as not existing.
        if (!std::filesystem::exists(catalog, ec))
            throw EDataAccessError("The data file or folder " + catalog + " does not exist");
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FHandles->Env)))
            throw EDataAccessError("Cannot start ODBC");
        // ODBC 3 behaviour is set on the environment before a connection handle is allocated from
        // it.
        CheckOdbc(SQLSetEnvAttr(FHandles->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_HANDLE_ENV, FHandles->Env, "Cannot start ODBC");
        CheckOdbc(SQLAllocHandle(SQL_HANDLE_DBC, FHandles->Env, &FHandles->Dbc), SQL_HANDLE_ENV, FHandles->Env,
                  "Cannot start ODBC");
        std::string driverString = "DSN=" + QuoteConnectionValue(dsn) + ";Database=" + QuoteConnectionValue(catalog);
        SQLSMALLINT outLength = 0;
        CheckOdbc(SQLDriverConnect(FHandles->Dbc, nullptr, reinterpret_cast<SQLCHAR*>(driverString.data()), SQL_NTS,
                                   nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, FHandles->Dbc, "Cannot connect to the data source " + dsn + " with " + catalog);
        // Set only after a successful connect, so the destructor disconnects only a connection
        // that was made.
        FHandles->Connected = true;
    }

    std::vector<std::string> TableNames(bool systemTables) override {
        TStatement statement(FHandles);
        // Null patterns ask for every catalog, schema, table and type.
        statement.Check(SQLTables(statement.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                        "Cannot list the tables");
        std::vector<std::string> names;
        std::string name, type;
        std::vector<char> piece(PieceSize);
        SQLRETURN result;
        while ((result = SQLFetch(statement.Handle())) != SQL_NO_DATA) {
            statement.Check(result, "Cannot list the tables");
            // Columns 3 and 4 of the SQLTables result are TABLE_NAME and TABLE_TYPE. Their null
            // results are not looked at, so a null reads as empty text.
            statement.GetText(3, name, piece);
            statement.GetText(4, type, piece);
            // Keeps tables and views, and system tables only when asked for.
            if (SameText(type, "TABLE") || SameText(type, "VIEW") ||
                (systemTables && SameText(type, "SYSTEM TABLE")))
                names.push_back(name);
        }
        return names;
    }

    std::unique_ptr<TDataSet> OpenTable(const std::string& table) override {
        // RequireListedTable runs before the name is put into SQL.
        RequireListedTable(table);
        return std::make_unique<TOdbcDataSet>(FHandles, table, "SELECT * FROM " + QuotedName(table));
    }

private:
    // The table name in the driver's identifier quotes, inner quotes doubled.
    std::string QuotedName(const std::string& table) {
        // Zeroed, so a driver that writes nothing leaves an empty string.
        char quote[8] = {};
        SQLSMALLINT length = 0;
        CheckOdbc(SQLGetInfo(FHandles->Dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length), SQL_HANDLE_DBC,
                  FHandles->Dbc, "Cannot ask the data source for its quote character");
        std::string q(quote);
        // A driver that reports no quote character or a blank one cannot quote, so only plain
        // names go through, unquoted.
        if (q.empty() || q == " ") {
            if (!IsPlainIdentifier(table))
                throw EDataAccessError("The data source cannot quote the table name '" + table + "'");
            return table;
        }
        std::string quoted = q;
        for (size_t i = 0; i < table.size(); ++i) {
            // Each occurrence of the quote, even one of several characters, is doubled; with the
            // quote " the name a"b becomes "a""b".
            if (table.compare(i, q.size(), q) == 0) {
                quoted += q + q;
                // Skips the rest of the matched quote; the loop's ++i moves past its first
                // character.
                i += q.size() - 1;
            } else {
                quoted += table[i];
            }
        }
        return quoted + q;
    }

    std::shared_ptr<TOdbcHandles> FHandles;
};

}  // namespace

std::unique_ptr<TDataConnection> OpenOdbcDataSource(const std::string& connectionString, const std::string& dsn,
                                                    const std::string& catalog) {
    return std::make_unique<TOdbcConnection>(connectionString, dsn, catalog);
}

}  // namespace kestro
