// How the entry ends a run that an error stopped: the error's lines written
// once, each beginning with "ERROR:", and the exit status of its kind.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "cmd/KestroCmd.h"
#include "impact/ImpactError.h"
#include "objects/base/KestroCmdException.h"
#include "platform/Exception.h"

namespace kestro::test {
namespace {

TEST(RunEnd, EachErrorIsWrittenOnceWithTheStatusOfItsKind) {
    struct Case {
        std::exception_ptr error;
        std::string output;
        int status;
    };
    // Every line of a message gets "ERROR: " unless it already starts with it; command and impact
    // errors give ExitCommandError, and every other kind gives ExitOtherError.
    const Case cases[] = {
        {std::make_exception_ptr(
             TKestroCmdException("The Setup: Nowhere does not exist.\nThe Setups that exist: none.")),
         "ERROR: The Setup: Nowhere does not exist.\nERROR: The Setups that exist: none.\n", ExitCommandError},
        {std::make_exception_ptr(TKestroCmdException("ERROR:  To Run a CFG, you must provide a CFGFilename.")),
         "ERROR:  To Run a CFG, you must provide a CFGFilename.\n", ExitCommandError},
        {std::make_exception_ptr(EImpactError("base.aqg holds no air quality grid.")),
         "ERROR: base.aqg holds no air quality grid.\n", ExitCommandError},
        {std::make_exception_ptr(ERangeError("ERROR: Damaged grid file g.aqg: truncated")),
         "ERROR: Damaged grid file g.aqg: truncated\n", ExitOtherError},
        {std::make_exception_ptr(Exception("FATAL ERROR: Unable to open file: a.")),
         "ERROR: FATAL ERROR: Unable to open file: a.\n", ExitOtherError},
        {std::make_exception_ptr(EAssertionFailed("count == values.size()")),
         "ERROR: internal: count == values.size()\n", ExitOtherError},
        {std::make_exception_ptr(std::bad_alloc()), "ERROR: Out of memory.\n", ExitOtherError},
        {std::make_exception_ptr(42), "ERROR: Unknown error.\n", ExitOtherError},
    };
    for (const Case& c : cases) {
        // Capture starts anew for each case, so each expected output is compared with only that
        // case's printing.
        testing::internal::CaptureStdout();
        const int status = EndRunWithError(c.error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(status, c.status) << c.output;
    }
}

TEST(RunEnd, RaisingACommandErrorWritesNothing) {
    testing::internal::CaptureStdout();
    // Building the exception must print nothing, since only EndRunWithError writes the lines.
    const TKestroCmdException error("The file run.ctl includes itself.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // what() already carries the "ERROR: " prefix, yet the first case above shows that the written
    // output holds it only once.
    EXPECT_STREQ(error.what(), "ERROR: The file run.ctl includes itself.");
    EXPECT_EQ(EImpactError("x").ClassName(), "EImpactError");
}

}  // namespace
}  // namespace kestro::test
