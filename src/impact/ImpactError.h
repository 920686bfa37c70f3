#pragma once
// The error of a health impact or valuation run about what it was asked to
// combine: a function that asks for a metric its grid lacks, grids on two grid
// definitions, a population dataset whose configuration, grid definition or
// forecast data its setup does not hold. Bad input, not a fault of the
// program: a command error, which the entry writes and ends the run with
// status 1, as it does any TKestroCmdException.
#include "objects/base/KestroCmdException.h"

namespace kestro {

class EImpactError : public TKestroCmdException {
public:
    using TKestroCmdException::TKestroCmdException;
    std::string ClassName() const override { return "EImpactError"; }
};

}  // namespace kestro
