#include "objects/db/BusinessObjectRecord.h"

#include "platform/System.h"

namespace kestro {

void ShowDamagedRecord(const std::string& entity, const std::string& name, const std::string& keyColumn, int32_t key,
                       const std::string& what) {
    ShowMessage(
        AsErrorLines(entity + " \"" + name + "\" (" + keyColumn + " " + std::to_string(key) + ") " + what + "."));
}

}  // namespace kestro
