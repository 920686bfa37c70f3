#include "objects/base/VersionInfo.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <elf.h>

#ifndef KESTRO_VERSION_MAJOR
#error "The build passes the project's version as KESTRO_VERSION_MAJOR, _MINOR and _PATCH"
#endif

namespace kestro {

namespace {

constexpr char VersionSection[] = ".kestro_version";
constexpr char VersionTag[8] = {'K', 'E', 'S', 'T', 'R', 'O', 'V', '1'};

// The version record as it lies in the section: a tag, then major, minor,
// release and build as little-endian 16-bit numbers.
struct TVersionRecord {
    char Tag[8];
    uint16_t Parts[4];
};

// This program's own record. "used" keeps it although nothing refers to it;
// every program that links this unit carries it.
[[gnu::used, gnu::section(".kestro_version")]] const TVersionRecord ProgramVersion = {
    {'K', 'E', 'S', 'T', 'R', 'O', 'V', '1'}, {KESTRO_VERSION_MAJOR, KESTRO_VERSION_MINOR, KESTRO_VERSION_PATCH, 0}};

// Upper bounds that keep a damaged file from asking for absurd reads.
constexpr uint64_t MaxSections = 1u << 20;
constexpr uint64_t MaxNamesSize = 64u << 20;

bool ReadAt(std::ifstream& in, uint64_t offset, void* buffer, uint64_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<uint64_t>(in.gcount()) == size;
}

// Reads the version record of a little-endian 64-bit ELF file.
bool ReadVersionRecord(const std::string& fileName, TVersionRecord& record) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    Elf64_Ehdr header;
    if (!ReadAt(in, 0, &header, sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shoff == 0 || header.e_shentsize < sizeof(Elf64_Shdr))
        return false;

    auto sectionHeader = [&](uint64_t index, Elf64_Shdr& section) {
        return ReadAt(in, header.e_shoff + index * header.e_shentsize, &section, sizeof section);
    };
    Elf64_Shdr first;
    if (!sectionHeader(0, first)) return false;
    // Files with very many sections keep the real count and name-table index
    // in the first section header.
    uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    if (count > MaxSections || namesIndex >= count) return false;

    Elf64_Shdr namesSection;
    if (!sectionHeader(namesIndex, namesSection) || namesSection.sh_size > MaxNamesSize) return false;
    std::vector<char> names(namesSection.sh_size + 1, '\0');
    if (!ReadAt(in, namesSection.sh_offset, names.data(), namesSection.sh_size)) return false;

    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr section;
        if (!sectionHeader(i, section)) return false;
        if (section.sh_name >= namesSection.sh_size || std::strcmp(&names[section.sh_name], VersionSection) != 0)
            continue;
        if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof record) return false;
        if (!ReadAt(in, section.sh_offset, &record, sizeof record)) return false;
        return std::memcmp(record.Tag, VersionTag, sizeof VersionTag) == 0;
    }
    return false;
}

}  // namespace

TVersionInfo::TVersionInfo(const std::string& fileName) {
    TVersionRecord record;
    if (!ReadVersionRecord(fileName, record)) return;
    FFileVersion = 0;
    for (uint16_t part : record.Parts) FFileVersion = (FFileVersion << 16) | part;
    FValid = true;
}

std::string TVersionInfo::FormatVersion(uint64_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>((version >> 48) & 0xFFFF),
                  static_cast<unsigned>((version >> 32) & 0xFFFF), static_cast<unsigned>((version >> 16) & 0xFFFF));
    return text;
}

}  // namespace kestro
