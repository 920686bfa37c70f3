/*
 * Runs control text through a parser set to the test library's settings and the given thread
 * count, capturing standard output meanwhile. An exception that ends the run becomes the
 * user-facing error lines plus its class name. Output and the active setup are collected either
 * way.
 */
#include "support/CmdTestSupport.h"

#include <sstream>

#include <gtest/gtest.h>

#include "cmd/ControlFileParser.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "platform/System.h"

namespace kestro::test {

ParseOutcome ProcessText(const std::string& text, unsigned threads) {
    ParseOutcome outcome;
    TControlFileParser parser;
    // The library of the test (tests/support/TestDatabase.h).
    parser.Session().Settings = DatabaseSettings();
    parser.Session().Settings.Threads = threads;
    std::istringstream in(text);
    testing::internal::CaptureStdout();
    try {
        parser.Process(in);
    } catch (const std::exception& e) {
        outcome.Error = AsErrorLines(e.what());
        outcome.ErrorClass = ExceptionClassName(e);
    }
    // This sits after the try so the capture started above is always ended, including when Process
    // throws.
    outcome.Output = testing::internal::GetCapturedStdout();
    if (const TbSetup* setup = parser.Session().ActiveSetup()) outcome.ActiveSetup = setup->GetName();
    return outcome;
}

}  // namespace kestro::test
