#pragma once
// Zip archives built and read in memory (libzip), for value blocks that are
// stored as one zipped entry.
#include <string>

#include "platform/Exception.h"

namespace kestro {

// Bytes that are not a zip archive, lack the entry asked for, or fail to inflate.
class EZipError : public Exception {
public:
    explicit EZipError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EZipError"; }
};

// The bytes of a zip archive (deflate) holding content as its one entry entryName.
std::string ZipSingleEntry(const std::string& entryName, const std::string& content);

// The content of the entry entryName (any letter case) of the archive held in
// archive. Raises EZipError when archive is not such an archive or the entry
// is damaged.
std::string UnzipEntry(const std::string& archive, const std::string& entryName);

}  // namespace kestro
