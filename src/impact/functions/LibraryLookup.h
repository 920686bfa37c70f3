#pragma once
// What configurations and their functions look up in the library of the
// context they were made or read in. Outside a library (a context without
// one) the lookups find nothing and print nothing.
#include <cstdint>
#include <string>

#include "objects/entities/dCRFunction.h"  // UnnamedEndAge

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

// The last age a health impact function runs to in the library: the last age of its
// population age ranges, or UnnamedEndAge in a library without any (or outside one).
// Nobody is older: a function's ages end there whatever its end age says (100, or the
// largest integer, ends at 99 in the sample library), so no table or loop over its ages
// is longer than the library's ages.
int32_t LastFunctionAge(TLibrary* library);

// What keeps a function of ages StartAge to EndAge from running in a library whose ages
// run from 0 to Last (LastFunctionAge): Key is the age at fault ("StartAge" or
// "EndAge"), Message says why; an empty Message when nothing does. The start age is an
// age of the library; the end age lies at or above it, and past Last it is no fault.
struct TFunctionAgesFault {
    const char* Key = "";
    std::string Message;
};
TFunctionAgesFault FunctionAgesFault(int32_t startAge, int32_t endAge, int32_t last);

}  // namespace kestro
