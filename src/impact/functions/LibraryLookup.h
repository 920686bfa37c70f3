#pragma once
// What configurations and their functions look up in the library while they
// are read: the shared connection and the library's population
// configurations. Without a library (no database named) the lookups find
// nothing and print nothing.
#include <string>

namespace kestro {

class TFbConnection;
class TbPopulationConfiguration;

// The shared connection when a library is named; nullptr otherwise or when it
// cannot be opened.
TFbConnection* LibraryConnection();

// The library's population configuration of that name (case ignored);
// nullptr when there is none or no library.
TbPopulationConfiguration* FindPopulationConfiguration(const std::string& name);

}  // namespace kestro
