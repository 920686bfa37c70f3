#pragma once
// A folder of data sources for the data-access tests: text tables, SQLite
// database files, and an odbc.ini that defines the data source name
// OdbcTestDsn over SQLite's ODBC driver. Creating one points unixODBC at that
// odbc.ini (ODBCINI and ODBCSYSINI) for the rest of the process.
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace kestro::test {

inline constexpr const char* OdbcTestDsn = "Kestro Test SQLite";

class OdbcTestFolder : public TempFolder {
public:
    OdbcTestFolder();
    // Makes the SQLite database name inside the folder by running the
    // statements, and returns its full path.
    std::string MakeSqlite(const std::string& name, const std::vector<std::string>& statements) const;
};

}  // namespace kestro::test
