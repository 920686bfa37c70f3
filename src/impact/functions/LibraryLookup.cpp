/*
 * Finds population configurations and age limits in a context's library. LastLibraryAge scans
 * every configuration's age ranges for the highest end age, LastFunctionAge falls back to
 * UnnamedEndAge when that scan finds nothing, and FunctionAgesFault checks a function's ages
 * against that last age.
 */
#include "impact/functions/LibraryLookup.h"

#include "objects/entities/bPopulationConfiguration.h"
#include "objects/library/Library.h"
#include "objects/library/RunContext.h"

#include <algorithm>

namespace kestro {

TbPopulationConfiguration* FindPopulationConfiguration(const TRunContext& context, const std::string& name) {
    // An empty name returns before any search.
    if (name.empty() || !context.Library) return nullptr;
    return context.Library->PopulationConfigurations().FindByName(name);
}

int32_t LastLibraryAge(TLibrary* library) {
    // -1 survives when there is no library, no configuration or no age range; LastFunctionAge
    // tests for it.
    int32_t last = -1;
    if (!library) return last;
    TbPopulationConfigurationCollection& configurations = library->PopulationConfigurations();
    for (int32_t i = 0; i < configurations.Count(); ++i) {
        const TbAgeRangeCollection& ranges = configurations.Get(i)->AgeRanges();
        for (int32_t j = 0; j < ranges.Count(); ++j) last = std::max(last, ranges.Get(j)->EndAge());
    }
    return last;
}

int32_t LastFunctionAge(TLibrary* library) {
    const int32_t last = LastLibraryAge(library);
    return last >= 0 ? last : UnnamedEndAge;
}

TFunctionAgesFault FunctionAgesFault(int32_t startAge, int32_t endAge, int32_t last) {
    // With Last 99, StartAge 100 fails here and StartAge 5 with EndAge 3 fails below; an EndAge of
    // 150 passes.
    if (startAge < 0 || startAge > last)
        return {"StartAge", "the start age " + std::to_string(startAge) +
                                " is not an age of the library: its ages run from 0 to " + std::to_string(last) +
                                ", the last age of its population age ranges."};
    if (endAge < startAge)
        return {"EndAge", "the end age " + std::to_string(endAge) + " lies below the start age " +
                              std::to_string(startAge) + "."};
    return {};
}

}  // namespace kestro
