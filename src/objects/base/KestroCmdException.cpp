/*
 * Builds the command error's message in its ERROR:-prefixed line form.
 */
#include "objects/base/KestroCmdException.h"

namespace kestro {

TKestroCmdException::TKestroCmdException(const std::string& msg) : Exception(AsErrorLines(msg)) {}

}  // namespace kestro
