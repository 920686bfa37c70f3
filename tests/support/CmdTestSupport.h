#pragma once
// Helpers of the control-file tests: running control text through the parser
// in this process, and running the program itself.
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace kestro::test {

// What a control text printed and the message of the exception that ended it
// (empty when it ran to the end); ErrorClass is that exception's class name.
struct ParseOutcome {
    std::string Output;
    std::string Error;
    std::string ErrorClass;
};
ParseOutcome ProcessText(const std::string& text);

// Standard output, standard error and exit status of a program (a path, or a
// name looked up in PATH) run with args in folder cwd; status 127 when it
// cannot be started.
struct ProgramOutcome {
    std::string Output;
    std::string Errors;
    int Status = -1;
};
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
// The same for build/kestro.
ProgramOutcome RunKestro(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kestro::test
