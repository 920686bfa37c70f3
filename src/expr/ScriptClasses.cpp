#include "expr/RegFuncs.h"

namespace kestro {
void TEPRegFuncs::RegisterObjectFunctions() {}
void TEPRegFuncs::SetRegClasses(TEPCustomRegClasses* value) { regClasses_ = value; }
}  // namespace kestro
