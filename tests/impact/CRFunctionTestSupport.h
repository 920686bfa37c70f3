#pragma once
// Health impact functions for the engine tests.
#include <memory>
#include <string>

#include "impact/functions/CRFunction.h"

namespace kestro::test {

// A function of one race, ethnicity and gender over ages 0 to 99 on the
// test pollutant's daily metric; the form and baseline form as given.
inline std::unique_ptr<TCRFunction> TestFunction(const std::string& form, const std::string& baseline = "",
                                                 double beta = 0.01) {
    auto f = std::make_unique<TCRFunction>();
    TCRFunctionRecord& r = f->FunctionRecord().Rec;
    r.EndpointGroup = "Mortality", r.Endpoint = "All Cause", r.Reference = "Study 1";
    r.Pollutant = "PM2.5", r.Metric = "D24HourMean";
    r.FunctionalForm = form;
    r.BaselineFunctionalForm = baseline;
    r.Beta = beta;
    f->Race = "ALL", f->Ethnicity = "ALL", f->Gender = "ALL";
    f->StartAge = 0, f->EndAge = 99;
    f->ParseExpressions();
    return f;
}

}  // namespace kestro::test
