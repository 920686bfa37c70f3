#pragma once
// The reference library as a run reads it: the connection it is opened on and
// its shared collections (setups, population configurations, endpoint groups,
// races, genders). Each collection is made on the connection and loaded on its
// first call, then the same object on every later call; the library owns them
// and frees them with itself, the setups first. It does not own the
// connection, which must outlive it.
#include <memory>

namespace kestro {

class TFbConnection;
class TbSetupCollection;
class TbPopulationConfigurationCollection;
class TbEndpointGroupCollection;
class TbRaceCollection;
class TbGenderCollection;

class TLibrary {
public:
    explicit TLibrary(TFbConnection& connection);
    ~TLibrary();
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    TFbConnection& Connection() const { return FConnection; }

    // Every setup of the library (they also serve their population datasets).
    TbSetupCollection& Setups();
    TbPopulationConfigurationCollection& PopulationConfigurations();
    TbEndpointGroupCollection& EndpointGroups();
    TbRaceCollection& Races();
    TbGenderCollection& Genders();

private:
    TFbConnection& FConnection;
    std::unique_ptr<TbSetupCollection> FSetups;
    std::unique_ptr<TbPopulationConfigurationCollection> FPopulationConfigurations;
    std::unique_ptr<TbEndpointGroupCollection> FEndpointGroups;
    std::unique_ptr<TbRaceCollection> FRaces;
    std::unique_ptr<TbGenderCollection> FGenders;
};

}  // namespace kestro
