/*
 * Tests small shared helpers one at a time: how a packed 64-bit version becomes text, how
 * TVersionInfo reads a version record from an ELF program on disk, where shapefiles are looked
 * for, that no progress window exists, and how a message becomes lines that each begin with
 * "ERROR: ". The version tests build a minimal ELF file in memory, write it to a temporary folder
 * and read it back. They therefore rely only on the layout that SmallProgramWithARecord produces,
 * plus the running program and /bin/true.
 */
#include "objects/base/KestroCmdException.h"
#include "objects/base/Progress.h"
#include "objects/base/VersionInfo.h"
#include "objects/base/dGlobals.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <elf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace kestro;
namespace fs = std::filesystem;

TEST(TVersionInfo, FormatVersionLeavesTheBuildOut) {
    struct Case {
        uint64_t version;
        const char* text;
    };
    // The version packs four 16-bit fields, highest first. FormatVersion prints the top three and
    // drops the lowest, so 0x0004000000410007 still gives "4.0.65" (0x41 is 65), and all-ones in
    // the top three fields gives 65535 for each.
    const Case cases[] = {
        {0x0004000000410000ull, "4.0.65"},
        {0x0004000000410007ull, "4.0.65"},
        {0, "0.0.0"},
        {0xFFFFFFFFFFFF0000ull, "65535.65535.65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(TVersionInfo::FormatVersion(c.version), c.text);
}

TEST(TVersionInfo, ReadsTheRecordOfTheRunningProgram) {
    TVersionInfo info("/proc/self/exe");
    EXPECT_TRUE(info.Valid());
    // The test program itself must carry the record for 4.0.65, the same value as the first
    // FormatVersion case.
    EXPECT_EQ(info.GetFileVersion(), 0x0004000000410000ull);
}

namespace {

// A small ELF file of three sections: the empty one, the names and
// ".kestro_version" with the record of version 1.2.3, build 4. The section
// headers come last, as a linker puts them.
std::string SmallProgramWithARecord() {
    const std::string names = std::string("\0.shstrtab\0.kestro_version\0", 27);
    const char record[16] = {'K', 'E', 'S', 'T', 'R', 'O', 'V', '1', 1, 0, 2, 0, 3, 0, 4, 0};
    // The record sits right after the 64-byte ELF header, at offset 64, and the names follow it at
    // 80.
    const uint64_t recordOffset = sizeof(Elf64_Ehdr), namesOffset = recordOffset + sizeof record;
    // Rounds the end of the names up to a multiple of 8 for the section headers: 80 + 27 = 107,
    // plus 7 is 114, which divides down to 14 and times 8 gives 112.
    const uint64_t headersOffset = (namesOffset + names.size() + 7) / 8 * 8;

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    header.e_shoff = headersOffset;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    // Section 1 holds the section names, so a reader can find ".kestro_version" by name.
    header.e_shstrndx = 1;
    Elf64_Shdr sections[3]{};
    // sh_name is an offset into the names table: ".shstrtab" starts at 1, after the leading NUL,
    // and ".kestro_version" starts at 11, past the nine characters and NUL of the first name.
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = namesOffset;
    sections[1].sh_size = names.size();
    sections[2].sh_name = 11;
    sections[2].sh_type = SHT_PROGBITS;
    sections[2].sh_flags = SHF_ALLOC;
    sections[2].sh_offset = recordOffset;
    sections[2].sh_size = sizeof record;

    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(record, sizeof record);
    bytes += names;
    // Pads with zeros from the end of the names up to the aligned offset where the headers begin.
    bytes.resize(headersOffset, '\0');
    bytes.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return bytes;
}

}  // namespace

TEST(TVersionInfo, ReadsTheRecordOfASmallProgram) {
    test::TempFolder temp("kestro-version");
    const std::string file = temp.Path() + "/small";
    std::ofstream(file, std::ios::binary) << SmallProgramWithARecord();
    TVersionInfo info(file);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.GetFileVersion(), 0x0001000200030004ull);
}

TEST(TVersionInfo, FilesWithoutARecordAreNotValid) {
    // A missing file, a text file, an ELF program without the record, and a
    // program with the record cut short inside its section headers.
    test::TempFolder temp("kestro-version");
    const std::string& dir = temp.Path();
    std::ofstream(dir + "/text") << "not a program";
    const std::string program = SmallProgramWithARecord();
    // The three section headers take 3 * 64 = 192 bytes at the end, so dropping the last 100 bytes
    // cuts inside them while the ELF header and the record stay whole.
    std::ofstream(dir + "/cut", std::ios::binary) << program.substr(0, program.size() - 100);
    // The folder itself comes last, so a path that names no regular file is covered too.
    for (std::string file : {dir + "/missing", dir + "/text", std::string("/bin/true"), dir + "/cut", dir}) {
        TVersionInfo info(file);
        EXPECT_FALSE(info.Valid()) << file;
        // A file without a readable record also reports version 0, not just an invalid state.
        EXPECT_EQ(info.GetFileVersion(), 0u) << file;
    }
}

TEST(GetShapefilePath, FolderBesideTheProgramUnlessFullPath) {
    // canonical resolves the /proc link to the real program path, so the expected folder has its
    // symlinks resolved.
    std::string exeFolder = fs::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(GetShapefileFolder(), exeFolder + "Shapefiles/");
    EXPECT_EQ(GetShapefilePath("Counties", false), exeFolder + "Shapefiles/Counties.shp");
    // With true, the name is taken as it stands; with false, it is joined to the shapefile folder
    // and gets the .shp ending.
    EXPECT_EQ(GetShapefilePath("/data/Counties.shp", true), "/data/Counties.shp");
}

TEST(GetProgressForm, ThereIsNoProgressWindow) { EXPECT_EQ(GetProgressForm(), nullptr); }

TEST(ErrorLines, EveryLineBeginsWithError) {
    struct Case {
        std::string message, lines;
    };
    // A line that already begins with "ERROR: " is kept as it is. Any other line gets the prefix,
    // including one that begins "FATAL ERROR:". A message of several lines is judged line by line,
    // as the third and fourth cases show.
    const Case cases[] = {
        {"ERROR: As it stands.", "ERROR: As it stands."},
        {"FATAL ERROR: Unable to open file: a.aqg.", "ERROR: FATAL ERROR: Unable to open file: a.aqg."},
        {"FATAL ERROR: TStructuredStorage object could not be created.\nERROR: /x/a.aqg: No such file or directory",
         "ERROR: FATAL ERROR: TStructuredStorage object could not be created.\nERROR: /x/a.aqg: No such file or "
         "directory"},
        {"Damaged text table t.csv\nline 3", "ERROR: Damaged text table t.csv\nERROR: line 3"},
        {"std::bad_alloc", "ERROR: std::bad_alloc"},
    };
    for (const auto& c : cases) EXPECT_EQ(AsErrorLines(c.message), c.lines) << c.message;
}
