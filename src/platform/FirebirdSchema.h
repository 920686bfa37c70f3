#pragma once
// Creates an empty database through the embedded engine and runs a DDL script
// on it with Firebird's isql-fb, started directly (no shell in between); sets a
// database's forced writes through an attachment.
#include <string>

namespace kestro {

// Creates database (a new file; page size 8192, default character set WIN1252)
// and runs the script schemaPath on it. The command script and the tool's
// messages go to workFolder (an existing folder, with a trailing '/'). The
// script runs with the database's forced writes off (with them every page
// written waits for the disk, three times the work); forcedWrites says whether
// they are on when it is done. Raises Exception with the tool's messages, or
// EFbError, when it fails.
void CreateDatabaseFromSchema(const std::string& database, const std::string& schemaPath,
                              const std::string& workFolder, bool forcedWrites = true);

// Switches the forced writes of a database that nobody else has open on or
// off; the setting is kept in the file. Raises EFbError when it fails.
void SetForcedWrites(const std::string& database, bool on);

}  // namespace kestro
