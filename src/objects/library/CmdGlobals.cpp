#include "objects/library/CmdGlobals.h"

#include "objects/base/KestroCmdException.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bSetup.h"
#include "objects/library/Library.h"
#include "platform/ClientDataSet.h"
#include "platform/FirebirdDb.h"
#include "platform/IniFile.h"
#include "platform/Interrupt.h"
#include "platform/System.h"
#include "platform/TextCompare.h"


#include <memory>

namespace kestro {

std::string DatabasePath;

namespace {

std::string User = DefaultDatabaseUser;
std::string Password = "plumbogin";
std::string ChosenBulkLoadFolder;
std::string ConnectionError;
std::unique_ptr<TFbConnection> Connection;
std::unique_ptr<TLibrary> Library;  // on Connection
std::unique_ptr<TClientDataSet> FactorsDataSet;

}  // namespace

std::string DatabaseFileSpec() {
    std::string path = DatabasePath;
    if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
    return path + DatabaseFileName;
}

void SetDatabaseCredentials(const std::string& newUser, const std::string& newPassword) {
    User = newUser;
    Password = newPassword;
}

const std::string& DatabaseUser() { return User; }

void ReadDatabaseCredentials(const std::string& iniFileName) {
    ReadIniFile(iniFileName, [](const char* section, const char* name, const char* value) {
        if (!SameText(section, "Database")) return;
        if (SameText(name, "User")) User = value;
        if (SameText(name, "Password")) Password = value;
    });
}

void SetBulkLoadFolder(const std::string& folder) {
    ChosenBulkLoadFolder = folder;
    while (ChosenBulkLoadFolder.size() > 1 && ChosenBulkLoadFolder.back() == '/') ChosenBulkLoadFolder.pop_back();
}

std::string BulkLoadFolder() {
    if (!ChosenBulkLoadFolder.empty()) return ChosenBulkLoadFolder;
    std::string folder = GetLocalAppDataFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

TFbConnection* GetDatabaseConnection() {
    if (Connection) return Connection.get();
    if (DatabasePath.empty()) {
        ConnectionError = AsErrorLines("Invalid database path.");
        WriteErrorLines(ConnectionError);
        return nullptr;
    }
    try {
        auto c = std::make_unique<TFbConnection>();
        TFbConnectParams params;
        params.Database = DatabaseFileSpec();
        params.User = User;
        params.Password = Password;
        params.ExternalFileFolder = BulkLoadFolder();
        c->Open(params);
        Connection = std::move(c);
        ConnectionError.clear();
    } catch (const EInterrupted&) {
        // An attachment that the interrupt cancelled ends the run as the
        // interrupt, not as a library that cannot be opened.
        throw;
    } catch (const std::exception& e) {
        ConnectionError = e.what();
    }
    return Connection.get();
}

TFbConnection& RequireDatabaseConnection() {
    if (!Connection && DatabasePath.empty()) throw TKestroCmdException("Invalid database path.");
    if (TFbConnection* c = GetDatabaseConnection()) return *c;
    throw TKestroCmdException("Cannot open the database " + DatabaseFileSpec() + ": " + ConnectionError);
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

TClientDataSet& GetFactorsDataSet() {
    if (!FactorsDataSet) {
        FactorsDataSet = std::make_unique<TClientDataSet>();
        FactorsDataSet->FileName = ExecutableFolder() + "Factors.xml";
    }
    return *FactorsDataSet;
}

void FreeGlobals() {
    Library.reset();
    FactorsDataSet.reset();
    Connection.reset();
    DatabasePath.clear();
}

}  // namespace kestro
