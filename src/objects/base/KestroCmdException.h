#pragma once
// The program's own command error. Its message reads as the user sees it,
// each line beginning with "ERROR:"; the entry writes it to standard output
// when the error ends the run (WriteErrorLines), and nothing writes it when
// it is made. Which failures are command errors: platform/Exception.h.
#include "platform/Exception.h"

namespace kestro {

// The message with "ERROR: " before each of its lines that does not already
// begin with "ERROR:" (a "FATAL ERROR: ..." line keeps its text after the prefix).
std::string AsErrorLines(const std::string& message);

// Writes AsErrorLines(message) and a line break to standard output and
// flushes it: how an error that ends the run, or one that is reported and
// passed over, reaches the user.
void WriteErrorLines(const std::string& message);

// Its message is held as AsErrorLines gives it, so that a message written
// without the prefix reads the same as one written with it.
class TKestroCmdException : public Exception {
public:
    explicit TKestroCmdException(const std::string& msg);
    std::string ClassName() const override { return "TKestroCmdException"; }
};

}  // namespace kestro
