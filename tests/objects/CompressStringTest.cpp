/*
 * Tests that CompressString wraps any bytes in a zip archive with a single entry named
 * DummyFileName and that UncompressString recovers them. UncompressString throws EZipError on
 * empty, plain or truncated data and on an archive whose entry has another name.
 */
#include <gtest/gtest.h>

#include "objects/base/StringUtilities.h"
#include "platform/Zip.h"

namespace kestro {
namespace {

TEST(CompressStringTest, RoundTripsAnyBytesThroughTheNamedEntry) {
    for (const std::string& s :
         {std::string(), std::string("a,b,c"), std::string("\0\xff\x01", 3), std::string(100000, 'x')}) {
        std::string zipped = CompressString(s);
        EXPECT_NE(zipped.find("DummyFileName"), std::string::npos);
        EXPECT_EQ(UncompressString(zipped), s);
    }
    // 100000 repeated bytes shrink below 1000, which shows the entry is actually compressed.
    EXPECT_LT(CompressString(std::string(100000, 'x')).size(), 1000u);
}

TEST(CompressStringTest, DataThatIsNotSuchAnArchiveRaises) {
    std::string good = CompressString("some text worth keeping");
    for (const std::string& bad :
         {std::string(), std::string("plain text"), good.substr(0, 20), ZipSingleEntry("Other", "x")})
        EXPECT_THROW(UncompressString(bad), EZipError);
}

}  // namespace
}  // namespace kestro
