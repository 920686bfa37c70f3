#pragma once
// Files the program reads are regular files. A FIFO keeps its reader waiting for a
// writer without end and a device such as /dev/zero never ends (a reader that trusts
// its size asks for gigabytes), so every reader of a named file refuses anything else
// at once, with its own error naming the file and this reason. An output may still be
// a device such as /dev/null (platform/AtomicFile.h).
#include <cstdio>
#include <string>

namespace kestro {

// Why a file is refused as an input.
inline constexpr const char* NotRegularFileReason = "it is not a regular file";

// True when path names something that exists and is no regular file (a FIFO, a
// device, a socket, a folder); a symbolic link counts as what it leads to. A name that
// does not exist is false: its reader reports that as it always did.
bool IsNonRegularFile(const std::string& path);

// Opens path for reading (binary): nullptr with reason set when it cannot be opened
// (the system's reason) or is no regular file (NotRegularFileReason). A FIFO is
// refused without waiting for a writer.
std::FILE* OpenRegularFile(const std::string& path, std::string& reason);

// The same as a file descriptor; -1 with reason set.
int OpenRegularFileDescriptor(const std::string& path, std::string& reason);

}  // namespace kestro
