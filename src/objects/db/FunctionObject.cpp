/*
 * Formats a function's row for messages: kind "monitor", endpoint "Ozone", no source, column
 * MonitorID and key 3 give the monitor "Ozone" (MonitorID 3).
 */
#include "objects/db/FunctionObject.h"

namespace kestro {

std::string FunctionRowText(const std::string& kind, const std::string& endpoint, const std::string& source,
                            const std::string& keyColumn, int32_t key) {
    return "the " + kind + " \"" + endpoint + "\"" + (source.empty() ? "" : " of " + source) + " (" + keyColumn + " " +
           std::to_string(key) + ")";
}

}  // namespace kestro
