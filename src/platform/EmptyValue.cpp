/*
 * Builds the message of EEmptyValue from its place, row and need, and derives new errors whose row
 * description grows as callers add what holds the row or reads it.
 */
#include "platform/EmptyValue.h"

namespace kestro {

namespace {

std::string EmptyValueMessage(const std::string& place, const std::string& row, const std::string& needed) {
    return place + " is empty in the library" + (row.empty() ? "" : " for " + row) + ": " + needed +
           " is needed there.";
}

}  // namespace

EEmptyValue::EEmptyValue(std::string place, std::string row, std::string needed)
    : Exception(EmptyValueMessage(place, row, needed)),
      FPlace(std::move(place)),
      FRow(std::move(row)),
      FNeeded(std::move(needed)) {}

EEmptyValue EEmptyValue::Of(const std::string& outer) const {
    if (outer.empty()) return *this;
    // Row "function X" and outer "dataset Y" give "function X of dataset Y".
    return EEmptyValue(FPlace, FRow.empty() ? outer : FRow + " of " + outer, FNeeded);
}

EEmptyValue EEmptyValue::ReadBy(const std::string& reader) const {
    return EEmptyValue(FPlace, FRow + (FRow.empty() ? "" : ", ") + "which " + reader + " reads", FNeeded);
}

}  // namespace kestro
