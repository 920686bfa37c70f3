#pragma once
// The program's own command error. Creating one writes its message and a line
// break to standard output at once, so the message appears even though the
// entry swallows the exception and ends the run quietly. Which failures are
// command errors: platform/Exception.h.
#include "platform/Exception.h"

namespace kestro {

// The message with "ERROR: " before each of its lines that does not already
// begin with "ERROR:" (a "FATAL ERROR: ..." line keeps its text after the prefix).
std::string AsErrorLines(const std::string& message);

// Its message is written as AsErrorLines gives it.
class TKestroCmdException : public Exception {
public:
    explicit TKestroCmdException(const std::string& msg);
    std::string ClassName() const override { return "TKestroCmdException"; }
};

}  // namespace kestro
