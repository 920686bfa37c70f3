/*
 * Maps a table and column, matched without regard to case, to the schema's spelling: a map built
 * once from SchemaNames.inc keys each spelled name by its upper-case form, and a lookup falls back
 * to the names as given.
 */
#include "platform/SchemaNames.h"

#include <unordered_map>

#include "platform/TextCompare.h"

namespace kestro {

namespace {

struct TSchemaColumn {
    const char* Table;
    const char* Column;
};

constexpr TSchemaColumn SchemaColumns[] = {
#include "SchemaNames.inc"
};

std::string Key(std::string_view table, std::string_view column) {
    return UpperAscii(std::string(table) + "." + std::string(column));
}

}  // namespace

std::string SchemaColumnName(std::string_view table, std::string_view column) {
    // Built on the first call, and C++ runs this initialization only once even when threads call
    // at the same time.
    static const std::unordered_map<std::string, std::string> spelled = [] {
        std::unordered_map<std::string, std::string> names;
        for (const TSchemaColumn& c : SchemaColumns)
            names.emplace(Key(c.Table, c.Column), std::string(c.Table) + "." + c.Column);
        return names;
    }();
    const auto found = spelled.find(Key(table, column));
    return found != spelled.end() ? found->second : std::string(table) + "." + std::string(column);
}

}  // namespace kestro
