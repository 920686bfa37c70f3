#pragma once
// The file a compound file goes to, as the compound-file library's output. Every byte the
// library writes passes through the sink, which checks what the system made of it and keeps
// the first failure with the system's reason. The library does not check every write of its
// own (those of its block tables at the end among them), and its own way through a failed
// write can take long, so the sink answers every write as taken, as a buffer would, and a
// save asks the sink, not the library, whether all its bytes reached the file. After a
// failure the bytes go nowhere. They gather in a buffer that goes to the file when full, at
// a seek and at the close, whose own failure counts too.
#include <gsf/gsf-output.h>

#include <string>

namespace kestro {

// The sink over the file path (made, or emptied), named path; nullptr, with errno set,
// when the file cannot be opened. The caller lets it go (g_object_unref).
GsfOutput* OpenFileSink(const std::string& path);

// The system's reason the sink's file did not get every byte written to it, or its close
// failed; empty while every byte went through.
std::string FileSinkFailure(GsfOutput* sink);

}  // namespace kestro
