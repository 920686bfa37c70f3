/*
 * Keeps the process-wide library state: the settings, the connection and the library made on it.
 * DatabasePath lives apart from Settings and is merged in by DatabaseSettings, so every reader
 * sees the path as it stands now. The connection opens on first use and the library is made on it
 * on first use; FreeGlobals takes them down in reverse order.
 */
#include "objects/library/CmdGlobals.h"

#include "objects/base/KestroCmdException.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bSetup.h"
#include "objects/library/Library.h"
#include "platform/FirebirdDb.h"
#include "platform/IniFile.h"
#include "platform/Interrupt.h"
#include "platform/System.h"
#include "platform/TextCompare.h"


#include <memory>

namespace kestro {

std::string DatabasePath;

namespace {

// The settings but the path, which is DatabasePath.
TLibrarySettings Settings;
// Kept after a failed attempt so RequireDatabaseConnection can raise with it and
// DatabaseConnectionError can report it.
std::string ConnectionError;
std::unique_ptr<TFbConnection> Connection;
// Declared after Connection, so at exit the library is destroyed before the connection it refers
// to.
std::unique_ptr<TLibrary> Library;  // on Connection

}  // namespace

TLibrarySettings DatabaseSettings() {
    TLibrarySettings settings = Settings;
    settings.Path = DatabasePath;
    return settings;
}

std::string DatabaseFileSpec() { return DatabaseSettings().FileSpec(); }

void SetDatabaseCredentials(const std::string& newUser, const std::string& newPassword) {
    Settings.User = newUser;
    Settings.Password = newPassword;
}

const std::string& DatabaseUser() { return Settings.User; }

void ReadDatabaseCredentials(const std::string& iniFileName) { ReadLibraryCredentials(iniFileName, Settings); }

void SetBulkLoadFolder(const std::string& folder) { Settings.BulkLoadFolder = folder; }

std::string BulkLoadFolder() { return Settings.BulkFolder(); }

TFbConnection* GetDatabaseConnection() {
    if (Connection) return Connection.get();
    // No attempt is made and Connection stays empty, so a later call with a path set can still
    // open it.
    if (DatabasePath.empty()) {
        ConnectionError = AsErrorLines("Invalid database path.");
        WriteErrorLines(ConnectionError);
        return nullptr;
    }
    try {
        Connection = OpenLibraryConnection(DatabaseSettings());
        ConnectionError.clear();
    } catch (const TKestroCmdException& e) {
        ConnectionError = e.what();
    }
    return Connection.get();
}

TFbConnection& RequireDatabaseConnection() {
    // Checked first so an empty path raises here without GetDatabaseConnection also printing the
    // error.
    if (!Connection && DatabasePath.empty()) throw TKestroCmdException("Invalid database path.");
    if (TFbConnection* c = GetDatabaseConnection()) return *c;
    throw TKestroCmdException(ConnectionError);
}

const std::string& DatabaseConnectionError() { return ConnectionError; }

TLibrary& SharedLibrary() {
    if (!Library) Library = std::make_unique<TLibrary>(RequireDatabaseConnection());
    return *Library;
}

TbPopulationConfigurationCollection& GetPopulationConfigurationCollection() {
    return SharedLibrary().PopulationConfigurations();
}

TbEndpointGroupCollection& GetEndpointGroupCollection() { return SharedLibrary().EndpointGroups(); }

TbRaceCollection& GetRaceCollection() { return SharedLibrary().Races(); }

TbGenderCollection& GetGenderCollection() { return SharedLibrary().Genders(); }

TbSetupCollection& GetSetupCollection() { return SharedLibrary().Setups(); }

void FreeGlobals() {
    // The library goes first because it holds a reference to the connection.
    Library.reset();
    Connection.reset();
    DatabasePath.clear();
}

}  // namespace kestro
