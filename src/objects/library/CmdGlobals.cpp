#include "objects/library/CmdGlobals.h"

#include "objects/base/KestroCmdException.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bEndpointGroup.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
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

std::string user = DefaultDatabaseUser;
std::string password = "plumbogin";
std::string bulkLoadFolder;
std::string connectionError;
std::unique_ptr<TFbConnection> connection;
std::unique_ptr<TbSetupCollection> setups;
TbSetup* activeSetup = nullptr;  // an item of setups
std::unique_ptr<TbPopulationConfigurationCollection> populationConfigurations;
std::unique_ptr<TbEndpointGroupCollection> endpointGroups;
std::unique_ptr<TConnectedObject> gridDefinitionPercentages;
TGridDefinitionPercentagesFactory gridDefinitionPercentagesFactory = nullptr;
std::unique_ptr<TbRaceCollection> races;
std::unique_ptr<TbGenderCollection> genders;
std::unique_ptr<TClientDataSet> factorsDataSet;

// The object held in slot, made on the shared connection on first use.
template <class T>
T& Lazily(std::unique_ptr<T>& slot) {
    if (!slot) slot = std::make_unique<T>(&RequireDatabaseConnection());
    return *slot;
}

}  // namespace

std::string DatabaseFileSpec() {
    std::string path = DatabasePath;
    if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
    return path + DatabaseFileName;
}

void SetDatabaseCredentials(const std::string& newUser, const std::string& newPassword) {
    user = newUser;
    password = newPassword;
}

const std::string& DatabaseUser() { return user; }

void ReadDatabaseCredentials(const std::string& iniFileName) {
    ReadIniFile(iniFileName, [](const char* section, const char* name, const char* value) {
        if (!SameText(section, "Database")) return;
        if (SameText(name, "User")) user = value;
        if (SameText(name, "Password")) password = value;
    });
}

void SetBulkLoadFolder(const std::string& folder) {
    bulkLoadFolder = folder;
    while (bulkLoadFolder.size() > 1 && bulkLoadFolder.back() == '/') bulkLoadFolder.pop_back();
}

std::string BulkLoadFolder() {
    if (!bulkLoadFolder.empty()) return bulkLoadFolder;
    std::string folder = GetLocalAppDataFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

TFbConnection* GetDatabaseConnection() {
    if (connection) return connection.get();
    try {
        if (DatabasePath.empty()) throw TKestroCmdException("ERROR: Invalid database path.");
        auto c = std::make_unique<TFbConnection>();
        TFbConnectParams params;
        params.Database = DatabaseFileSpec();
        params.User = user;
        params.Password = password;
        params.ExternalFileFolder = BulkLoadFolder();
        c->Open(params);
        connection = std::move(c);
        connectionError.clear();
    } catch (const EInterrupted&) {
        // An attachment that the interrupt cancelled ends the run as the
        // interrupt, not as a library that cannot be opened.
        throw;
    } catch (const std::exception& e) {
        connectionError = e.what();
    }
    return connection.get();
}

TFbConnection& RequireDatabaseConnection() {
    if (!connection && DatabasePath.empty()) throw TKestroCmdException("ERROR: Invalid database path.");
    if (TFbConnection* c = GetDatabaseConnection()) return *c;
    throw TKestroCmdException("ERROR: Cannot open the database " + DatabaseFileSpec() + ": " + connectionError);
}

const std::string& DatabaseConnectionError() { return connectionError; }

TbPopulationConfigurationCollection& GetPopulationConfigurationCollection() { return Lazily(populationConfigurations); }

TbEndpointGroupCollection& GetEndpointGroupCollection() { return Lazily(endpointGroups); }

TbRaceCollection& GetRaceCollection() { return Lazily(races); }

TbGenderCollection& GetGenderCollection() { return Lazily(genders); }

TbSetupCollection& GetSetupCollection() { return Lazily(setups); }

TbSetup* GetActiveSetup() { return activeSetup; }

void SetActiveSetupByID(int32_t SetupID) { activeSetup = GetSetupCollection().FindByID(SetupID); }

void RegisterGridDefinitionPercentages(TGridDefinitionPercentagesFactory factory) {
    gridDefinitionPercentagesFactory = factory;
}

TConnectedObject& GetGridDefinitionPercentagesObject() {
    if (!gridDefinitionPercentages) {
        if (!gridDefinitionPercentagesFactory)
            throw Exception("ERROR: The grid definition crosswalk is not available.");
        gridDefinitionPercentages = gridDefinitionPercentagesFactory(&RequireDatabaseConnection());
    }
    return *gridDefinitionPercentages;
}

TClientDataSet& GetFactorsDataSet() {
    if (!factorsDataSet) {
        factorsDataSet = std::make_unique<TClientDataSet>();
        factorsDataSet->FileName = ExecutableFolder() + "Factors.xml";
    }
    return *factorsDataSet;
}

void FreeGlobals() {
    activeSetup = nullptr;
    setups.reset();
    populationConfigurations.reset();
    endpointGroups.reset();
    gridDefinitionPercentages.reset();
    races.reset();
    genders.reset();
    factorsDataSet.reset();
    connection.reset();
    DatabasePath.clear();
}

}  // namespace kestro
