#pragma once
// What configurations and their functions look up in the library of the
// context they were made or read in. Outside a library (a context without
// one) the lookups find nothing and print nothing.
#include <string>

namespace kestro {

class TbPopulationConfiguration;
struct TRunContext;

// The context's population configuration of that name (case ignored);
// nullptr when there is none or the context has no library.
TbPopulationConfiguration* FindPopulationConfiguration(const TRunContext& context, const std::string& name);

}  // namespace kestro
