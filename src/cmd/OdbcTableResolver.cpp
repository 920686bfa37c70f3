/*
 * Finds the table of a file behind an ODBC data source. It tries four connections in turn, using
 * the file's folder as catalog and then the file itself, each first without and then with system
 * tables. It stops at the first that lists any table. A folder catalog picks the table named after
 * the file; a file catalog picks the named table, or the only one. The connection string and table
 * are returned through the reference arguments, the reason through failure.
 */
#include "cmd/OdbcTableResolver.h"

#include "cmd/CommandText.h"
#include "objects/base/KestroCmdException.h"
#include "platform/DataSources.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace kestro {

namespace {

// The folder part of a path without its trailing separators; "/" for a file
// in the root, empty when the path has no folder part.
std::string FolderOf(const std::string& fileName) {
    // For example "/d/x/m.dbf" gives "/d/x", "/m.dbf" gives "/", and "m.dbf" gives "".
    std::string::size_type slash = fileName.rfind('/');
    if (slash == std::string::npos) return "";
    std::string folder = fileName.substr(0, slash);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder.empty() ? "/" : folder;
}

// The listed table named name: an exact match first, else one that differs
// only in letter case; empty when there is none.
std::string FindListed(const std::vector<std::string>& tables, const std::string& name) {
    if (name.empty()) return "";
    // An exact match is tried first, so a table differing only in case never shadows one with the
    // exact name.
    if (std::find(tables.begin(), tables.end(), name) != tables.end()) return name;
    for (const std::string& table : tables)
        if (SameText(table, name)) return table;
    return "";
}

}  // namespace

bool ResolveOdbcTable(std::string& connectionString, const std::string& fileName, const std::string& dsnName,
                      std::string& tableName, std::string* failure) {
    const std::string folder = FolderOf(fileName);
    // Holds references to folder and fileName, which outlive the attempts array.
    struct TAttempt {
        const std::string& Catalog;
        bool SystemTables;
    };
    const TAttempt attempts[] = {{folder, false}, {folder, true}, {fileName, false}, {fileName, true}};

    std::vector<std::string> tables;
    std::string openedConnection, lastError;
    bool folderCatalog = false;
    // An attempt that opens but lists no tables moves on without setting lastError; only
    // exceptions are recorded.
    for (size_t i = 0; i < std::size(attempts) && tables.empty(); ++i) {
        try {
            auto connection = OpenDataConnection(MakeOdbcConnectionString(dsnName, attempts[i].Catalog));
            tables = connection->TableNames(attempts[i].SystemTables);
            openedConnection = connection->ConnectionString();
            // The first two attempts use the folder as catalog.
            folderCatalog = i < 2;
        } catch (const std::exception& e) {
            tables.clear();
            lastError = e.what();
        }
    }

    std::string table;
    if (tables.empty()) {
        connectionString.clear();
    } else if (folderCatalog) {
        // The table is the file itself; the table asked for does not matter.
        std::string name = fileName.substr(fileName.rfind('/') + 1);
        // With a file "/d/m.csv", "m.csv" is tried first and then "m"; a name without a slash is
        // used whole because npos plus one is zero.
        std::string::size_type dot = name.rfind('.');
        table = FindListed(tables, name);
        if (table.empty() && dot != std::string::npos) table = FindListed(tables, name.substr(0, dot));
        // When no listed table matches the file, the connection is discarded as well.
        connectionString = table.empty() ? "" : openedConnection;
    } else {
        // A requested name, or any choice among several tables, must match exactly and
        // case-sensitively, and a miss throws at once.
        if (!tableName.empty() || tables.size() > 1) {
            auto found = std::find(tables.begin(), tables.end(), tableName);
            if (found == tables.end()) throw TKestroCmdException("A table with name " + tableName + " does not exist");
            table = *found;
        } else {
            // With one table and no name asked for, that table is taken.
            table = tables.front();
        }
        connectionString = openedConnection;
    }
    // Overwritten even on failure, leaving tableName empty then.
    tableName = table;
    // Without a DSN the message names the missing option and gives no "could not be opened".
    if (failure) {
        const std::string source =
            dsnName.empty() ? "No data source (-DSNName) was given" : "The data source \"" + dsnName + "\"";
        if (tables.empty())
            *failure =
                source + (dsnName.empty() ? "" : " could not be opened") + (lastError.empty() ? "." : ": " + lastError);
        else if (table.empty())
            *failure = source + " lists no table of the file " + fileName + ".";
        else
            failure->clear();
    }
    // True exactly when a table was chosen, and then connectionString is set.
    return !table.empty();
}

}  // namespace kestro
