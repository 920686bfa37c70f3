#pragma once
// Creates an empty database from a DDL script with Firebird's isql-fb, started
// directly (no shell in between).
#include <string>

namespace kestro {

// Creates database (a new file) and runs the script schemaPath on it. The
// command script and isql-fb's messages go to workFolder (an existing folder,
// with a trailing '/'). Raises Exception with isql-fb's messages when it fails.
void CreateDatabaseFromSchema(const std::string& database, const std::string& schemaPath,
                              const std::string& workFolder);

}  // namespace kestro
