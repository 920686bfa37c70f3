// The one file of the sample library's maker compiled with the path of the source
// tree (CMakeLists.txt): on the command line of the others, it would make them compile
// differently in every clone, out of reach of the compiler cache.
#include "SourceFolder.h"

namespace kestro::sample {

std::string SourceFolder() { return KESTRO_DB_SOURCE_DIR; }

}  // namespace kestro::sample
