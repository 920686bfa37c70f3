#pragma once
// Exceptions that a script's EXCEPT part is handling. ExceptObject hands out a number
// for the innermost one and RaiseExcept raises an exception only by such a number, so
// no value a script passes can reach memory.
#include <cstdint>
#include <exception>

namespace kestro {

class THandledException {
public:
    explicit THandledException(std::exception_ptr e);
    ~THandledException();
    THandledException(const THandledException&) = delete;
    THandledException& operator=(const THandledException&) = delete;
};

// Reference of the exception being handled, 0 when none.
int32_t CurrentExceptionRef();
// Raises the handled exception with that reference; any other value raises
// EMathParserError "Invalid object reference".
[[noreturn]] void RaiseExceptionRef(int32_t ref);

}  // namespace kestro
