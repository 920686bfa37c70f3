#include "impact/functions/LibraryLookup.h"

#include "objects/entities/bPopulationConfiguration.h"
#include "objects/library/Library.h"
#include "objects/library/RunContext.h"

namespace kestro {

TbPopulationConfiguration* FindPopulationConfiguration(const TRunContext& context, const std::string& name) {
    if (name.empty() || !context.Library) return nullptr;
    return context.Library->PopulationConfigurations().FindByName(name);
}

}  // namespace kestro
