#pragma once
// Finds, for a model or monitor input file and its data source name, the
// connection string that opens the data and the table to read.
#include <string>

namespace kestro {

// Tries up to four sources, each only while none has listed a table yet:
// the file's folder as catalog (user tables, then with system tables), then
// the file itself as catalog (the same two). With the folder as catalog the
// table is the file itself: the listed table whose name is the file name
// with its extension, else without it (an exact match first, then one in
// another letter case). With the file as catalog the table is the one named
// tableName (exact match), or the only table when tableName is empty; a name
// the file does not hold raises TKestroCmdException
// "A table with name <tableName> does not exist".
//
// Returns true with connectionString and tableName set. Returns false with
// both empty when no source listed a table, or when the folder's tables do
// not include the file. Errors while connecting only lead to the next try;
// failure (when given) then says why: the data source named, and the error
// of its last connection or the table it does not list.
bool ResolveOdbcTable(std::string& connectionString, const std::string& fileName, const std::string& dsnName,
                      std::string& tableName, std::string* failure = nullptr);

}  // namespace kestro
