/*
 * Reaches the library database only when a database path is set; without a path, both the
 * connection and any name lookup give nullptr.
 */
#include "impact/LibraryLookup.h"

#include "objects/CmdGlobals.h"
#include "objects/bPopulationConfiguration.h"

namespace kestro {

TFbConnection* LibraryConnection() { return DatabasePath.empty() ? nullptr : GetDatabaseConnection(); }

TbPopulationConfiguration* FindPopulationConfiguration(const std::string& name) {
    // An empty name returns nullptr before the database is touched.
    if (name.empty() || !LibraryConnection()) return nullptr;
    return GetPopulationConfigurationCollection().FindByName(name);
}

}  // namespace kestro
