#pragma once
// The names of the library's tables and columns as db/schema.sql spells them.
// The engine keeps them in upper case ("INFLATIONENTRIES"); a message that
// names a column for the user names it as the schema and the README write it.
#include <string>
#include <string_view>

namespace kestro {

// "Table.Column" as the schema spells them ("InflationEntries.AllGoodsIndex"),
// the names compared without regard to case; the names as given, joined by a
// dot, for a column the schema does not hold (a table a user added).
std::string SchemaColumnName(std::string_view table, std::string_view column);

}  // namespace kestro
