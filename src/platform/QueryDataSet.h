#pragma once
// The rows of a setup-database query read through the row cursor of
// platform/DataAccess.h, so that a loader of input tables also reads library
// rows. Every field reads as text: numbers in their shortest exact form (a
// Single or Double reads back as the same value), BLOBs as their bytes, null
// as empty text.
#include <memory>
#include <string>
#include <vector>

#include "platform/DataAccess.h"
#include "platform/FirebirdDb.h"

namespace kestro {

// A cursor over the query's rows from its first; name is what row places
// call the rows ("monitor dataset X" gives "monitor dataset X, row 3").
std::unique_ptr<TDataSet> MakeQueryDataSet(TFbQuery query, std::string name);

// The library column of each field of the query (TFbField::Origin), read off
// the row it stands on; empty for a field that is no column of a table, and
// for every field of a query without rows (which reads no value).
std::vector<std::string> QueryFieldOrigins(const TFbQuery& query);

}  // namespace kestro
