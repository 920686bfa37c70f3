/*
 * Each command exception prints its message and a newline to standard output, flushed, as soon as
 * it is constructed.
 */
#include "objects/KestroCmdException.h"

#include <cstdio>

namespace kestro {

TKestroCmdException::TKestroCmdException(const std::string& msg) : Exception(msg) {
    std::fwrite(msg.data(), 1, msg.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace kestro
