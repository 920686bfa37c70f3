#pragma once
// ODBC data sources through unixODBC's C API.
#include "platform/DataAccess.h"

namespace kestro {

// Connects to the data source name dsn with catalog as its database
// ("DSN=<dsn>;Database=<catalog>", values quoted when they need it). The
// catalog must name an existing file or folder: the connection never creates
// one. Raises EDataAccessError with the driver's diagnostics when the
// connection fails.
std::unique_ptr<TDataConnection> OpenOdbcDataSource(const std::string& connectionString, const std::string& dsn,
                                                    const std::string& catalog);

}  // namespace kestro
