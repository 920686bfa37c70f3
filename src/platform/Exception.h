#pragma once
// Base of every exception the program raises itself for a failure of its
// input or surroundings (failed assertions excepted, below). It carries the
// message text and the class name that error reports print
// ("<class> error raised : ...").
//
// Which failures are command errors (TKestroCmdException, objects/KestroCmdException.h):
// what the command layer (src/cmd) finds wrong in what the control file asks,
// by its own checks, before it hands anything on: words out of place, a
// required option missing, a word that an option does not know, a name that
// the library does not hold, an input file that does not exist or that its
// data source does not list, a command this build cannot run. The entry ends
// the run with status 1.
//
// Everything the layers below raise while they open, read, write or compute
// passes through with its own class and ends the run with status 2: a file
// that cannot be opened or whose content is damaged (EInOutError for the
// control file and its includes, an include line that names no file among
// them; the grid, model-file and storage errors), a database error, an option
// value that is not a number (EConvertError).
//
// Programming faults (EAssertionFailed, std::logic_error) say that the program
// is wrong, not its input. They are not Exceptions, so no loop that skips bad
// rows counts them; a loader that meets input the program cannot take (a
// statistic for a metric that already holds values) tests for it and reports
// it as bad input before it would fail an assertion.
#include <stdexcept>
#include <string>

namespace kestro {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const std::string Message() const { return what(); }
    virtual std::string ClassName() const { return "Exception"; }
};

// An index or count outside the bounds of an array or list; ends the command.
class ERangeError : public Exception {
public:
    explicit ERangeError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "ERangeError"; }
};

// A condition that the program requires did not hold; the message begins
// with the text of the condition. A fault of the program, not of its input:
// it is a std::logic_error and not an Exception, so that no handler of bad
// input (catch (const Exception&)) takes it for a bad row or a damaged file.
class EAssertionFailed : public std::logic_error {
public:
    explicit EAssertionFailed(const std::string& message) : std::logic_error(message) {}
    std::string ClassName() const { return "EAssertionFailed"; }
};

// A text that does not convert to the number type asked for (an option value,
// a value of a comma-separated list).
class EConvertError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EConvertError"; }
};

// The class name of any exception, for reports that name it.
std::string ExceptionClassName(const std::exception& e);

}  // namespace kestro
