#pragma once
// Process-wide state of a run: the database folder named by the settings file,
// the one database connection and the shared collections of the library.
#include <string>

namespace kestro {

// The database folder from the settings file ("Database", "Path"); the file
// name Kestro40.fdb is appended to it. Empty until the settings are read.
extern std::string DatabasePath;

}  // namespace kestro
