#pragma once
// The program's own command error. Its message reads as the user sees it,
// each line beginning with "ERROR:"; the entry writes it to standard output
// when the error ends the run (WriteErrorLines, platform/System.h), and
// nothing writes it when it is made. Which failures are command errors:
// platform/Exception.h.
#include "platform/Exception.h"
#include "platform/System.h"

namespace kestro {

// Its message is held as AsErrorLines gives it, so that a message written
// without the prefix reads the same as one written with it.
class TKestroCmdException : public Exception {
public:
    explicit TKestroCmdException(const std::string& msg);
    std::string ClassName() const override { return "TKestroCmdException"; }
};

}  // namespace kestro
