#include "platform/Zip.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestro {
namespace {

TEST(ZipTest, EntryFoundInAnyLetterCaseAndMissingEntryNamed) {
    std::string archive = ZipSingleEntry("DummyFilename", "abc");
    EXPECT_EQ(UnzipEntry(archive, "dummyfilename"), "abc");
    try {
        UnzipEntry(archive, "Other");
        ADD_FAILURE();
    } catch (const EZipError& e) {
        EXPECT_NE(std::string(e.what()).find("Other"), std::string::npos);
    }
}

// An entry whose header claims far more bytes than its compressed data can
// hold is refused before memory is set aside for it.
TEST(ZipTest, ClaimedSizeBeyondWhatDeflateCanHoldIsRefused) {
    std::string archive = ZipSingleEntry("DummyFilename", std::string(64, 'a'));
    // Uncompressed size fields: local header offset 22, central directory entry offset 24.
    auto central = archive.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    const uint32_t huge = 0xF0000000u;
    std::memcpy(archive.data() + 22, &huge, 4);
    std::memcpy(archive.data() + central + 24, &huge, 4);
    EXPECT_THROW(UnzipEntry(archive, "DummyFilename"), EZipError);
}

TEST(ZipTest, CorruptedContentFailsItsCheck) {
    std::string content(4000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
    std::string archive = ZipSingleEntry("DummyFilename", content);
    // Flip a byte in the middle of the compressed data (after the 43-byte local header).
    std::string bad = archive;
    bad[43 + 100] = static_cast<char>(bad[43 + 100] ^ 0x55);
    EXPECT_THROW(UnzipEntry(bad, "DummyFilename"), EZipError);
}

}  // namespace
}  // namespace kestro

// The archive does not depend on when it was made: the entry's date (bytes
// 12-13 of the local header) lies in 1980, the format's first year.
TEST(ZipSingleEntryBytes, EntryTimeIsFixed) {
    const std::string archive = kestro::ZipSingleEntry("DummyFilename", std::string(1000, 'x'));
    ASSERT_GT(archive.size(), 30u);
    const unsigned date = static_cast<unsigned char>(archive[12]) | (static_cast<unsigned char>(archive[13]) << 8);
    EXPECT_EQ(date >> 9, 0u) << "year field " << (date >> 9);
}
