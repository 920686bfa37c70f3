#pragma once
// Base of every exception the program raises itself. It carries the message
// text and the class name that error reports print ("<class> error raised : ...").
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
// with the text of the condition.
class EAssertionFailed : public Exception {
public:
    explicit EAssertionFailed(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EAssertionFailed"; }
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
