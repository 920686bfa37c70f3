#include "objects/library/Library.h"

#include "objects/entities/bEndpointGroup.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"

namespace kestro {

namespace {

// The object held in slot, made on the connection on first use.
template <class T>
T& Lazily(std::unique_ptr<T>& slot, TFbConnection& connection) {
    if (!slot) slot = std::make_unique<T>(&connection);
    return *slot;
}

}  // namespace

TLibrary::TLibrary(TFbConnection& connection) : FConnection(connection) {}

TLibrary::~TLibrary() {
    // The setups (with everything each loaded) go before the collections
    // their items may name.
    FSetups.reset();
    FPopulationConfigurations.reset();
    FEndpointGroups.reset();
    FRaces.reset();
    FGenders.reset();
}

TbSetupCollection& TLibrary::Setups() { return Lazily(FSetups, FConnection); }

TbPopulationConfigurationCollection& TLibrary::PopulationConfigurations() {
    return Lazily(FPopulationConfigurations, FConnection);
}

TbEndpointGroupCollection& TLibrary::EndpointGroups() { return Lazily(FEndpointGroups, FConnection); }

TbRaceCollection& TLibrary::Races() { return Lazily(FRaces, FConnection); }

TbGenderCollection& TLibrary::Genders() { return Lazily(FGenders, FConnection); }

}  // namespace kestro
