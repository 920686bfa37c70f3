#pragma once
// The error of a grid file whose content cannot be what a writer of this
// program produced, such as an unknown class code.
#include <string>

#include "platform/Exception.h"

namespace kestro {

class EGridFileError : public Exception {
public:
    explicit EGridFileError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EGridFileError"; }
};

}  // namespace kestro
