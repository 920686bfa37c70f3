#pragma once
// The version record of a program file. Every program built with this
// library carries one record in its ELF section ".kestro_version", written by
// the build from the project's version; TVersionInfo reads it back from any
// file, so the version of a program file can be asked without running it.
#include <cstdint>
#include <string>

namespace kestro {

class TVersionInfo {
public:
    // Reads the version record of fileName; a file that cannot be read, is no
    // ELF file or carries no record leaves the object not valid.
    explicit TVersionInfo(const std::string& fileName);

    bool Valid() const { return FValid; }

    // Major, minor, release and build as four 16-bit parts, major in the top
    // bits; 0 when not valid.
    uint64_t GetFileVersion() const { return FValid ? FFileVersion : 0; }

    // "major.minor.release" from bits 48-63, 32-47 and 16-31; the build part
    // is left out.
    static std::string FormatVersion(uint64_t version);

private:
    bool FValid = false;
    uint64_t FFileVersion = 0;
};

}  // namespace kestro
