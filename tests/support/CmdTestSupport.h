#pragma once
// Helpers of the control-file tests: running control text through the parser
// in this process. (The program itself runs in the golden cases, tests/golden.)
#include <string>

#include "support/TestSupport.h"

namespace kestro::test {

// What a control text printed and the error that ended it as the user reads
// it, each line beginning with "ERROR:" (empty when it ran to the end);
// ErrorClass is that exception's class name.
struct ParseOutcome {
    std::string Output;
    std::string Error;
    std::string ErrorClass;
    // The name of the setup active when the text ended; empty when none was chosen.
    std::string ActiveSetup;
};
// The text runs with the test library's settings (DatabaseSettings) and the
// threads given there (0: one per core), as the settings file would give them.
ParseOutcome ProcessText(const std::string& text, unsigned threads = 0);

}  // namespace kestro::test
