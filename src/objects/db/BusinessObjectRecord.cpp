#include "objects/db/BusinessObjectRecord.h"

namespace kestro {

void DamagedRecord(const std::string& entity, const std::string& name, const std::string& keyColumn, int32_t key,
                   const std::string& what) {
    throw EDamagedRecord(entity + " \"" + name + "\" (" + keyColumn + " " + std::to_string(key) + ") " + what + ".");
}

}  // namespace kestro
