/*
 * Sets up a private ODBC configuration for tests and builds SQLite databases through the SQLite
 * ODBC driver. The folder's constructor writes odbcinst.ini and odbc.ini into the temporary folder
 * and points ODBCINI and ODBCSYSINI at them, so the test DSN resolves to the driver found on disk.
 * MakeSqlite connects by driver path, runs the statements in order and throws with the driver's
 * first diagnostic when one fails.
 */
#include "OdbcTestSupport.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kestro::test {

namespace fs = std::filesystem;

namespace {

std::string SqliteDriverPath() {
    // The first folder that holds the driver wins; when none does, the throw below fires.
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                               "/usr/lib64", "/usr/lib"}) {
        fs::path driver = fs::path(folder) / "libsqlite3odbc.so";
        if (fs::exists(driver)) return driver.string();
    }
    throw std::runtime_error("SQLite's ODBC driver (libsqliteodbc) is not installed");
}

void Require(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    if (SQL_SUCCEEDED(result)) return;
    // The state buffer holds the five-character SQLSTATE plus its terminator. Only the first
    // diagnostic record is appended, and when there is none the text is just what.
    SQLCHAR state[6], message[512];
    SQLINTEGER native;
    SQLSMALLINT length;
    std::string text = what;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        text += ": " + std::string(reinterpret_cast<char*>(message));
    throw std::runtime_error(text);
}

}  // namespace

OdbcTestFolder::OdbcTestFolder() : TempFolder("kestro_odbc") {
    // The driver stays loaded once used (DontDLClose), so that leak reports
    // can still name it.
    Write("odbcinst.ini", "[Kestro SQLite]\nDriver=" + SqliteDriverPath() + "\nDontDLClose=1\n");
    std::string ini = Write("odbc.ini", "[" + std::string(OdbcTestDsn) + "]\nDriver=Kestro SQLite\n");
    // The final argument 1 overwrites any existing values, so these files take the place of the
    // system's.
    setenv("ODBCINI", ini.c_str(), 1);
    setenv("ODBCSYSINI", Path().c_str(), 1);
}

std::string OdbcTestFolder::MakeSqlite(const std::string& name, const std::vector<std::string>& statements) const {
    std::string file = File(name);
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // The driver is named by path rather than by the ini's driver name.
    std::string connect = "Driver=" + SqliteDriverPath() + ";Database=" + file;
    Require(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT),
            SQL_HANDLE_DBC, dbc, "cannot make " + file);
    // Each statement is copied because SQLExecDirect takes a non-const SQLCHAR pointer.
    for (std::string sql : statements) {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLRETURN result = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
        // SQL_NO_DATA is accepted because ODBC 3 returns it for a statement that affects no rows.
        if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA) Require(result, SQL_HANDLE_STMT, stmt, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return file;
}

}  // namespace kestro::test
