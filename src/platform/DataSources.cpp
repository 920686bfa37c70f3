// The choice of source for a connection string.
#include "platform/DataSources.h"

#include "platform/CsvTable.h"
#include "platform/OdbcConnection.h"
#include "platform/TextCompare.h"

namespace kestro {

std::unique_ptr<TDataConnection> OpenDataConnection(const std::string& connectionString) {
    std::string dataSource, catalog;
    // Each attribute appears at most once, since the parser raises for repeats; Provider and any
    // other names are ignored here.
    for (const auto& [name, value] : ParseConnectionString(connectionString)) {
        if (SameText(name, "Data Source"))
            dataSource = value;
        else if (SameText(name, "Initial Catalog"))
            catalog = value;
    }
    if (dataSource.empty()) throw EDataAccessError("The connection string names no data source: " + connectionString);
    // An empty catalog names the current folder for both kinds of source.
    if (catalog.empty()) catalog.push_back('.');  // the current folder
    // Any letter case of the text source name selects the native reader; every other name goes to
    // ODBC.
    if (SameText(dataSource, TextFilesDataSource)) return OpenTextFolder(connectionString, catalog);
    return OpenOdbcDataSource(connectionString, dataSource, catalog);
}

std::unique_ptr<TDataSet> OpenDataTable(const std::string& connectionString, const std::string& table) {
    return OpenDataConnection(connectionString)->OpenTable(table);
}

}  // namespace kestro
