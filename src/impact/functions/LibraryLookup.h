#pragma once
// What configurations and their functions look up in the library of the
// context they were made or read in. Outside a library (a context without
// one) the lookups find nothing and print nothing.
#include <cstdint>
#include <string>

namespace kestro {

class TbPopulationConfiguration;
class TLibrary;
struct TRunContext;

// The context's population configuration of that name (case ignored);
// nullptr when there is none or the context has no library.
TbPopulationConfiguration* FindPopulationConfiguration(const TRunContext& context, const std::string& name);

// The last age of the library's population age ranges (their highest end age); -1 when
// there is no library or it has no age range.
int32_t LastLibraryAge(TLibrary* library);

}  // namespace kestro
