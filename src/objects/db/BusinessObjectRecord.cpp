/*
 * Builds the EDamagedRecord message and tests whether a stored code text names a code.
 */
#include "objects/db/BusinessObjectRecord.h"

#include "platform/TextCompare.h"

namespace kestro {

void DamagedRecord(const std::string& entity, const std::string& name, const std::string& keyColumn, int32_t key,
                   const std::string& what) {
    throw EDamagedRecord(entity + " \"" + name + "\" (" + keyColumn + " " + std::to_string(key) + ") " + what + ".");
}

bool NamesCode(const TCodeText& codes, uint8_t code, const std::string& text) {
    // Empty text counts as naming any code; otherwise the code's own text must match it, ignoring
    // case.
    return text.empty() || SameText(codes.ToText(code), text);
}

}  // namespace kestro
