#pragma once
// Process-wide library state of the programs that keep one library for the
// whole process (the library makers, the tests and the benchmarks): the
// database folder named by the settings, the one database connection and the
// shared collections of the library. The command-line program keeps its own
// in the command layer's session (cmd/CommandSession.h).
#include <cstdint>
#include <memory>
#include <string>

#include "objects/library/LibrarySettings.h"

namespace kestro {

class TFbConnection;
class TbPopulationConfigurationCollection;
class TbEndpointGroupCollection;
class TbRaceCollection;
class TbGenderCollection;
class TbSetupCollection;
class TLibrary;

// The database folder from the settings file ("Database", "Path"); the file
// name Kestro40.fdb is appended to it. Empty until the settings are read.
// A folder on a Firebird server is written "host:/folder/".
extern std::string DatabasePath;

// DatabasePath joined with the file name; a missing separator is added.
std::string DatabaseFileSpec();
// The settings in force: DatabasePath, the credentials and the bulk-load
// folder set below.
TLibrarySettings DatabaseSettings();

// User and password of the connection ("Database", "User" and "Password" of
// the settings file). The built-in values hold until this is called.
void SetDatabaseCredentials(const std::string& user, const std::string& password);
const std::string& DatabaseUser();
// Takes "User" and "Password" of section "Database" from the settings file
// when present (a missing file or key keeps the value in force).
void ReadDatabaseCredentials(const std::string& iniFileName);

// Folder where the bulk loads write their files (no trailing separator); the
// database may read external files there and nowhere else. Defaults to the
// user's local application-data folder; must be set before the connection
// opens to take effect.
void SetBulkLoadFolder(const std::string& folder);
std::string BulkLoadFolder();

// The shared connection, opened on the first call. Empty DatabasePath: prints
// "ERROR: Invalid database path." and gives nullptr. A database that cannot
// be opened gives nullptr (the reason is kept, see below); the next call
// tries again. An interrupt during the attachment raises EInterrupted.
TFbConnection* GetDatabaseConnection();

// The same for code that cannot go on without the library: raises
// TKestroCmdException naming the database and the reason when no connection
// can be opened.
TFbConnection& RequireDatabaseConnection();

// Why the last attempt to open the connection failed; empty after a success.
const std::string& DatabaseConnectionError();

// The library on the shared connection, made on the first call; the same
// object on every later call; callers never free it. Raises
// TKestroCmdException (as RequireDatabaseConnection) when no connection can
// be opened.
TLibrary& SharedLibrary();

// The shared collections of that library (TLibrary: each loaded on its first
// call, the same object on every later call); callers never free them. Each
// raises TKestroCmdException (as RequireDatabaseConnection) when no
// connection can be opened.
TbPopulationConfigurationCollection& GetPopulationConfigurationCollection();
TbEndpointGroupCollection& GetEndpointGroupCollection();
TbRaceCollection& GetRaceCollection();
TbGenderCollection& GetGenderCollection();

// Every setup of that library, as the collections above. The setup a run
// works in is the command layer's choice (cmd/CommandSession.h).
TbSetupCollection& GetSetupCollection();

// Frees the process-wide objects in their shutdown order: the library (its
// setups with what each loaded, then its other collections) and the
// connection; then clears DatabasePath. Safe to call more than once.
void FreeGlobals();

}  // namespace kestro
