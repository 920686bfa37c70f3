#pragma once
// Creates an empty database from a DDL script with Firebird's isql-fb, and
// sets a database's forced writes with gfix; both started directly (no shell
// in between).
#include <string>

namespace kestro {

// Creates database (a new file) and runs the script schemaPath on it. The
// command script and the tools' messages go to workFolder (an existing folder,
// with a trailing '/'). The script runs with the database's forced writes off
// (with them every page written waits for the disk, three times the work);
// forcedWrites says whether they are on when it is done. Raises Exception with
// the tool's messages when it fails.
void CreateDatabaseFromSchema(const std::string& database, const std::string& schemaPath,
                              const std::string& workFolder, bool forcedWrites = true);

// Switches the forced writes of a database that nobody else has open on or
// off; the setting is kept in the file. gfix's messages go to workFolder as
// above. Raises Exception with them when it fails.
void SetForcedWrites(const std::string& database, bool on, const std::string& workFolder);

}  // namespace kestro
