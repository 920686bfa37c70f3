/*
 * Holds the process-wide database settings and the one database connection, which is opened
 * lazily. The credentials and bulk-load folder kept here are read only when GetDatabaseConnection
 * opens the connection, so they must be set before its first call. Once open, the same connection
 * is returned until FreeGlobals resets it. A failed open leaves no connection and records its
 * message for DatabaseConnectionError, and the next call tries again.
 */
#include "objects/CmdGlobals.h"

#include "objects/KestroCmdException.h"
#include "objects/dUtils.h"
#include "platform/FirebirdDb.h"

#include <ini.h>

#include <memory>
#include <strings.h>

namespace kestro {

std::string DatabasePath;

namespace {

std::string user = "sysdba";
std::string password = "plumbogin";
std::string bulkLoadFolder;
std::string connectionError;
std::unique_ptr<TFbConnection> connection;

}  // namespace

std::string DatabaseFileSpec() {
    std::string path = DatabasePath;
    // A path ending in '/' or ':' gets no separator added: "/data" becomes "/data/" before the
    // file name, while "/data/" is kept as it is.
    if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
    return path + DatabaseFileName;
}

void SetDatabaseCredentials(const std::string& newUser, const std::string& newPassword) {
    user = newUser;
    password = newPassword;
}

const std::string& DatabaseUser() { return user; }

void ReadDatabaseCredentials(const std::string& iniFileName) {
    auto handler = [](void*, const char* section, const char* name, const char* value) -> int {
        // Keys outside the Database section are skipped, and section and key names match in any
        // case. Keys that are absent leave the current values, and returning 1 lets parsing go on.
        if (strcasecmp(section, "Database") != 0) return 1;
        if (strcasecmp(name, "User") == 0) user = value;
        if (strcasecmp(name, "Password") == 0) password = value;
        return 1;
    };
    ini_parse(iniFileName.c_str(), handler, nullptr);
}

void SetBulkLoadFolder(const std::string& folder) {
    bulkLoadFolder = folder;
    while (bulkLoadFolder.size() > 1 && bulkLoadFolder.back() == '/') bulkLoadFolder.pop_back();
}

std::string BulkLoadFolder() {
    if (!bulkLoadFolder.empty()) return bulkLoadFolder;
    std::string folder = GetLocalAppDataFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

TFbConnection* GetDatabaseConnection() {
    if (connection) return connection.get();
    try {
        if (DatabasePath.empty()) throw TKestroCmdException("ERROR: Invalid database path.");
        auto c = std::make_unique<TFbConnection>();
        TFbConnectParams params;
        params.Database = DatabaseFileSpec();
        params.User = user;
        params.Password = password;
        params.ExternalFileFolder = BulkLoadFolder();
        c->Open(params);
        // The connection is stored only after Open succeeds, so a failure leaves it null and the
        // next call retries.
        connection = std::move(c);
        connectionError.clear();
    } catch (const std::exception& e) {
        connectionError = e.what();
    }
    return connection.get();
}

TFbConnection& RequireDatabaseConnection() {
    // This is checked first so that an unset path reports the path error rather than the "Cannot
    // open" message.
    if (!connection && DatabasePath.empty()) throw TKestroCmdException("ERROR: Invalid database path.");
    if (TFbConnection* c = GetDatabaseConnection()) return *c;
    throw TKestroCmdException("ERROR: Cannot open the database " + DatabaseFileSpec() + ": " + connectionError);
}

const std::string& DatabaseConnectionError() { return connectionError; }

void FreeGlobals() {
    // The shared collections of the library are freed here, before the
    // connection, once they exist.
    connection.reset();
    DatabasePath.clear();
}

}  // namespace kestro
