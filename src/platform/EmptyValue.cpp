#include "platform/EmptyValue.h"

namespace kestro {

namespace {

std::string EmptyValueMessage(const std::string& place, const std::string& row) {
    return place + " is empty in the library" + (row.empty() ? "" : " for " + row) + ": a number is needed there.";
}

}  // namespace

EEmptyValue::EEmptyValue(std::string place, std::string row)
    : Exception(EmptyValueMessage(place, row)), FPlace(std::move(place)), FRow(std::move(row)) {}

EEmptyValue EEmptyValue::Of(const std::string& outer) const {
    if (outer.empty()) return *this;
    return EEmptyValue(FPlace, FRow.empty() ? outer : FRow + " of " + outer);
}

EEmptyValue EEmptyValue::ReadBy(const std::string& reader) const {
    return EEmptyValue(FPlace, FRow + (FRow.empty() ? "" : ", ") + "which " + reader + " reads");
}

}  // namespace kestro
