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

// The class name of any exception, for reports that name it.
std::string ExceptionClassName(const std::exception& e);

}  // namespace kestro
