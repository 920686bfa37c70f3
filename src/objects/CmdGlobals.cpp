#include "objects/CmdGlobals.h"

namespace kestro {

std::string DatabasePath;

}  // namespace kestro
