#pragma once
// The folder of the schema and of the counties' shapefile (db/ of the source tree),
// which the sample library's maker reads.
#include <string>

namespace kestro::sample {

std::string SourceFolder();

}  // namespace kestro::sample
