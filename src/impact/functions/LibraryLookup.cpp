#include "impact/functions/LibraryLookup.h"

#include "objects/entities/bPopulationConfiguration.h"
#include "objects/library/CmdGlobals.h"

namespace kestro {

TFbConnection* LibraryConnection() { return DatabasePath.empty() ? nullptr : GetDatabaseConnection(); }

TbPopulationConfiguration* FindPopulationConfiguration(const std::string& name) {
    if (name.empty() || !LibraryConnection()) return nullptr;
    return GetPopulationConfigurationCollection().FindByName(name);
}

}  // namespace kestro
