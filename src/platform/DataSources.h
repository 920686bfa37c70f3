#pragma once
// The data sources behind the interface of platform/DataAccess.h, chosen by
// the connection string that names one:
// - an ODBC data source name, reached through unixODBC (platform/OdbcConnection.h);
// - the data source "Text Files" (any letter case), read natively: the folder
//   is the catalog and every .csv or .txt file in it is a table, listed under
//   its file name with extension (platform/CsvTable.h).
//
// Sources are opened with a connection string of the form
//   Provider=MSDASQL.1;Persist Security Info=False;Data Source=<name>;Initial Catalog=<catalog>
// where the catalog is a folder or a data file. For an ODBC data source the
// catalog is handed to the driver as its database ("Database="); it must name
// an existing file or folder, so that reading never creates one. An empty
// catalog means the current folder.
#include "platform/DataAccess.h"

#include <memory>
#include <string>

namespace kestro {

// Opens the source a connection string names (see the top of this file).
// Raises EDataAccessError when the string is damaged, names no source, or the
// source cannot be opened.
std::unique_ptr<TDataConnection> OpenDataConnection(const std::string& connectionString);

// Opens the source and reads one of its tables.
std::unique_ptr<TDataSet> OpenDataTable(const std::string& connectionString, const std::string& table);

}  // namespace kestro
