// The folders of this build, the one file of the benchmarks compiled with their paths
// (CMakeLists.txt).
#include "BenchSupport.h"

namespace kestro::bench {

std::string BuildFolder() { return KESTRO_BENCH_BUILD_DIR; }

std::string SourceFolder() { return KESTRO_BENCH_SOURCE_DIR; }

}  // namespace kestro::bench
