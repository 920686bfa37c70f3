#pragma once
// Failures of the data grids of a health impact run (population, growth
// weights, incidence, setup variables): input that cannot make a grid, such as
// a population table without a required column, age ranges with a gap, a
// county the forecasts lack or a gridded variable that cannot be carried to
// the run's grid. The message begins with "ERROR:" and names what is wrong.
#include "platform/Exception.h"

namespace kestro {

class EDataGridError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EDataGridError"; }
};

}  // namespace kestro
