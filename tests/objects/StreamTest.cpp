/*
 * Tests TMemoryStream's binary format and error handling, then the version-tag helpers and the
 * encodings of Single arrays as text and as zip blocks. A stream is built either empty for writing
 * or from bytes plus a name, and each read advances a position that Seek, Skip and
 * TStreamPositionSaver can move. Every case of damaged input must surface as an EStreamError whose
 * message carries the stream's name. ReadVersion consumes the first string only when it is a
 * recognised tag, so a caller can otherwise read that string as data.
 */
#include "objects/storage/Stream.h"
#include "platform/Zip.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestro {
namespace {
using test::Int32Bytes;

TEST(StreamTest, PrimitivesRoundTripInOrderWithExactSizes) {
    TMemoryStream s;
    s.WriteInt32(-2);
    s.WriteByte(200);
    s.WriteBoolean(true);
    s.WriteBoolean(false);
    s.WriteSingle(-345.0f);
    s.WriteDouble(0.1);
    s.WriteString("");
    s.WriteString("abc");
    s.WriteSingleArray({1.5f, std::numeric_limits<float>::quiet_NaN()});
    s.WriteInt32Array({7, -8});
    s.WriteDoubleArray({2.25});
    s.WriteStringArray({"x", ""});
    // The expected size adds up each encoding. An Int32 or Single takes 4, a byte or Boolean 1,
    // and a Double 8. A string is its 4-byte length plus its characters (4 for "", 7 for "abc").
    // An array is a 4-byte count plus its elements, so {"x", ""} takes 4 + 5 + 4.
    EXPECT_EQ(s.Size(), 4 + 1 + 1 + 1 + 4 + 8 + 4 + 7 + 12 + 12 + 12 + 4 + 5 + 4);

    s.Seek(0);
    EXPECT_EQ(s.ReadInt32(), -2);
    EXPECT_EQ(s.ReadByte(), 200);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.ReadSingle(), -345.0f);
    EXPECT_EQ(s.ReadDouble(), 0.1);
    EXPECT_EQ(s.ReadString(), "");
    EXPECT_EQ(s.ReadString(), "abc");
    auto singles = s.ReadSingleArray();
    ASSERT_EQ(singles.size(), 2u);
    EXPECT_EQ(singles[0], 1.5f);
    // NaN is checked with isnan because it never compares equal, even to itself; the round trip
    // must keep it a NaN.
    EXPECT_TRUE(std::isnan(singles[1]));
    EXPECT_EQ(s.ReadInt32Array(), (TIntegerArray{7, -8}));
    EXPECT_EQ(s.ReadDoubleArray(), (TDoubleArray{2.25}));
    EXPECT_EQ(s.ReadStringArray(), (TStringArray{"x", ""}));
    // A Remaining of 0 shows the reads consumed exactly what the writes produced.
    EXPECT_EQ(s.Remaining(), 0);
}

TEST(StreamTest, EncodingsAreLittleEndianWithoutTerminators) {
    TMemoryStream s;
    s.WriteInt32(0x01020304);
    s.WriteString("");
    s.WriteString("ab");
    // The Int32 comes out lowest byte first, the empty string is its zero length alone, and "ab"
    // is length 2 followed by its two characters with no NUL.
    EXPECT_EQ(s.Bytes(), std::string("\x04\x03\x02\x01", 4) + std::string(4, '\0') + Int32Bytes(2) + "ab");
}

// Damaged data: each case is the bytes a reader meets; every one must raise a
// stream error naming the stream rather than crash or allocate wildly.
TEST(StreamTest, DamagedDataRaisesAnErrorNamingTheStream) {
    struct Case {
        const char* what;
        std::string bytes;
        void (*read)(TStream&);
    };
    const Case cases[] = {
        {"empty stream, Int32", "", [](TStream& s) { s.ReadInt32(); }},
        {"three bytes, Int32", "abc", [](TStream& s) { s.ReadInt32(); }},
        {"no byte", "", [](TStream& s) { s.ReadByte(); }},
        {"short Double", "1234567", [](TStream& s) { s.ReadDouble(); }},
        {"Boolean not 0 or 1", "\x07", [](TStream& s) { s.ReadBoolean(); }},
        {"negative string length", Int32Bytes(-1), [](TStream& s) { s.ReadString(); }},
        {"huge string length", Int32Bytes(0x7fffffff) + "abc", [](TStream& s) { s.ReadString(); }},
        {"string cut short", Int32Bytes(5) + "abcd", [](TStream& s) { s.ReadString(); }},
        {"Single count past end", Int32Bytes(3) + std::string(8, '\0'), [](TStream& s) { s.ReadSingleArray(); }},
        {"huge Double count", Int32Bytes(0x20000000), [](TStream& s) { s.ReadDoubleArray(); }},
        {"negative Int32 count", Int32Bytes(-5), [](TStream& s) { s.ReadInt32Array(); }},
        {"string count past end", Int32Bytes(2) + Int32Bytes(0), [](TStream& s) { s.ReadStringArray(); }},
        {"skip past end", "ab", [](TStream& s) { s.Skip(3); }},
    };
    for (const auto& c : cases) {
        // Each error message must contain the name given here.
        TMemoryStream s(c.bytes, "grid.aqg/TGrid");
        try {
            c.read(s);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EStreamError& e) {
            EXPECT_NE(std::string(e.what()).find("grid.aqg/TGrid"), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Bytes after a reader's data are damage, however few: no writer leaves any (a compound file keeps a stream's
// exact size), and data that ends before its stream is a count or record read from zeros, say a zeroed sector
// that made one cell's record shorter. Nothing is said of them as a warning.
TEST(StreamTest, BytesLeftOverAreDamage) {
    // Each case stands at position "read" in a stream of "size" zero bytes. Any bytes past that
    // position raise an error giving the position and how many remain, with "byte follows" for one
    // and "bytes follow" otherwise. A stream read to its end, even an empty one, raises nothing.
    const struct {
        int64_t size, read;
        std::string error;  // empty: none
    } cases[] = {
        {100, 100, ""},
        {0, 0, ""},
        {10, 9, "Damaged or truncated data in f/S at byte 9: 1 byte follows the end of the data."},
        {7168, 7152, "Damaged or truncated data in f/S at byte 7152: 16 bytes follow the end of the data."},
        {150, 87, "Damaged or truncated data in f/S at byte 87: 63 bytes follow the end of the data."},
        {4096, 3585, "Damaged or truncated data in f/S at byte 3585: 511 bytes follow the end of the data."},
        {20000, 10, "Damaged or truncated data in f/S at byte 10: 19990 bytes follow the end of the data."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.read) + " read");
        TMemoryStream s(std::string(static_cast<size_t>(c.size), '\0'), "f/S");
        s.Seek(c.read);
        // Stderr is captured to prove that leftover bytes produce only the exception and print no
        // warning.
        testing::internal::CaptureStderr();
        std::string error;
        try {
            s.CheckBytesLeft();
        } catch (const EStreamError& e) {
            error = e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, c.error);
    }
}

TEST(StreamTest, SeekOutsideTheStreamIsRefused) {
    TMemoryStream s(std::string("abcd"), "m");
    EXPECT_THROW(s.Seek(5), EStreamError);
    EXPECT_THROW(s.Seek(-1), EStreamError);
    // Seeking to the size itself is allowed, since that is the end, where a read returns 0 bytes
    // instead of throwing.
    s.Seek(4);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0u);
}

TEST(StreamTest, WritingInsideOverwritesAndBeyondGrows) {
    TMemoryStream s;
    s.WriteString("abcd");
    s.Seek(0);
    s.WriteInt32(2);
    // Overwriting the 4-byte length in place keeps the string's 8-byte size; only writing past the
    // end grows it.
    EXPECT_EQ(s.Size(), 8);
    s.Seek(0);
    // The shortened length of 2 makes the reader take only "ab" of the four characters still
    // stored.
    EXPECT_EQ(s.ReadString(), "ab");
}

TEST(StreamTest, PositionSaverReturnsUnlessReleased) {
    TMemoryStream s(Int32Bytes(1) + Int32Bytes(2), "m");
    {
        TStreamPositionSaver saver(s);
        EXPECT_EQ(s.ReadInt32(), 1);
    }
    // The saver's destructor moved the position back to where it stood at construction.
    EXPECT_EQ(s.Position(), 0);
    {
        TStreamPositionSaver saver(s);
        s.ReadInt32();
        saver.Release();
    }
    // After Release the saver no longer restores the position, so reading goes on with the second
    // value.
    EXPECT_EQ(s.ReadInt32(), 2);
}

TEST(StreamTest, CurrentTagIsSeventeenBytesAndIsConsumed) {
    TMemoryStream s;
    WriteVersion(CurrentVersionTag, s);
    s.WriteInt32(9);
    // The tag is written as a string: the 4-byte length 13 and then 13 characters, 17 bytes in
    // all.
    EXPECT_EQ(s.Bytes().substr(0, 17), Int32Bytes(13) + "X@X@000040004");
    s.Seek(0);
    EXPECT_EQ(ReadVersion(s), 40004);
    // ReadVersion consumed the tag, so the next read meets the Int32 written after it.
    EXPECT_EQ(s.ReadInt32(), 9);
}

TEST(StreamTest, ReadVersionOfEachForm) {
    struct Case {
        std::string first;  // the first string of the stream
        int32_t version;
        bool consumed;
        bool message;
    };
    // 13-character tags with the "X@X@" prefix, and the two dotted 12-character forms listed, are
    // consumed. Any other first string is left for the caller, and 20400 is assumed. A
    // 13-character string without the prefix takes its ending digits as the version, or gives
    // 99999 with a message on stderr when they are not digits. A prefixed tag with a non-digit
    // also gives 99999 and a message, yet is still consumed.
    const Case cases[] = {
        {"X@X@000040004", 40004, true, false},
        {"X@X@02.04.01", 20401, true, false},
        {"X@X@02.04.02", 20402, true, false},
        {"X@X@02.04.03", 20400, false, false},  // other 12-character text: untagged
        {"abcdefghijkl", 20400, false, false},
        {"Ozone", 20400, false, false},
        {"", 20400, false, false},
        {"abcd000012345", 12345, false, false},  // a 13-character name that ends in digits
        {"abcdefghijklm", 99999, false, true},
        {"X@X@0000400x4", 99999, true, true},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        s.WriteString(c.first);
        s.WriteInt32(77);
        s.Seek(0);
        testing::internal::CaptureStderr();
        int32_t version = ReadVersion(s);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(version, c.version) << c.first;
        if (c.consumed) {
            EXPECT_EQ(s.Position(), 4 + static_cast<int64_t>(c.first.size())) << c.first;
        } else {
            EXPECT_EQ(s.Position(), 0) << c.first;
            // When nothing is consumed, the first string must still be readable whole.
            EXPECT_EQ(s.ReadString(), c.first);
        }
        EXPECT_EQ(s.ReadInt32(), 77) << c.first;
        EXPECT_EQ(err.find("Invalid Version Identifier: " + c.first) != std::string::npos, c.message)
            << c.first << ": " << err;
    }
}

TEST(StreamTest, ReadVersionOfAShortStreamConsumesNothing) {
    // Two bytes are too few for a string length, so the default 20400 comes back without the
    // position moving.
    TMemoryStream shortLength(std::string("\x0d\x00", 2), "m");
    EXPECT_EQ(ReadVersion(shortLength), 20400);
    EXPECT_EQ(shortLength.Position(), 0);
    // The length says 13, but only 8 characters follow. ReadVersion falls back to 20400 and
    // restores the position, while a plain ReadString of the same bytes throws.
    TMemoryStream cutTag(Int32Bytes(13) + "X@X@0000", "m");
    EXPECT_EQ(ReadVersion(cutTag), 20400);
    EXPECT_EQ(cutTag.Position(), 0);
    EXPECT_THROW(cutTag.ReadString(), EStreamError);
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST(SinglesEncodingTest, ParseSinglesOfEachForm) {
    struct Case {
        std::string text;
        TSingleArray values;
    };
    // An empty field or a lone "." becomes MissingValue, one trailing comma adds no value, and an
    // empty text gives none. Blanks or double quotes around a number are dropped, and signs and
    // exponents are accepted.
    const Case cases[] = {
        {"1.5,,.,2", {1.5f, MissingValue, MissingValue, 2.0f}},
        {"1,2,", {1.0f, 2.0f}},
        {"", {}},
        {" 3.25 , -1e2,+4", {3.25f, -100.0f, 4.0f}},
        {"\"7\",.", {7.0f, MissingValue}},
    };
    for (const auto& c : cases) {
        // values starts with 99.0f, so each case shows that ParseSingles replaces the array
        // instead of appending to it.
        TSingleArray values{99.0f};
        ParseSingles(c.text, values);
        EXPECT_EQ(values, c.values) << c.text;
    }
    // 250 values check that parsing holds well past a handful of fields.
    TSingleArray many(250, 0.5f);
    std::string text;
    for (size_t i = 0; i < many.size(); ++i) text += (i ? "," : "") + std::string("0.5");
    TSingleArray values;
    ParseSingles(text, values);
    EXPECT_EQ(values, many);
}

TEST(SinglesEncodingTest, ParseSinglesRejectsWhatIsNotANumber) {
    // Not finite or beyond a Single: by the fast road (bare), in blanks and in quotes.
    for (const char* text : {"1,abc", "1,2x", "1,2.5.1", "1,0x10", "1,1e999", "1,nan", "inf,1", "1,Infinity", "1,-nan",
                             "1,1e39", "1,-1e39", "1, inf ", "1,\"NaN\""}) {
        TSingleArray values;
        // 1e39 is beyond the largest Single (about 3.4e38), so it is refused like inf and nan,
        // whether bare, padded with blanks or quoted.
        EXPECT_THROW(ParseSingles(text, values), EConvertError) << text;
    }
}

TEST(SinglesEncodingTest, CompressedSinglesRoundTrip) {
    const TSingleArray cases[] = {{}, {1.0f, MissingValue, -0.0f}, TSingleArray(5000, 3.5f)};
    for (const auto& values : cases) {
        // Each block is a zip archive, starting with the "PK" signature, holding one entry named
        // DummyFilename.
        std::string block = CompressSingles(values);
        EXPECT_EQ(block.substr(0, 2), "PK");
        EXPECT_NE(block.find("DummyFilename"), std::string::npos);
        // back starts with a value, so the empty case shows the result replaces the array rather
        // than adding to it.
        TSingleArray back{1.0f};
        UncompressSingles(block, back);
        EXPECT_EQ(back, values);
    }
}

TEST(SinglesEncodingTest, TrailingBytesThatMakeNoValueAreIgnored) {
    TSingleArray back;
    // The entry holds six bytes. The first four make the one expected Single, and the two after
    // them are too few for another, so they are dropped without error.
    UncompressSingles(ZipSingleEntry("DummyFilename", std::string("\0\0\x80\x3f\x01\x02", 6)), back);
    EXPECT_EQ(back, TSingleArray{1.0f});
}

TEST(SinglesEncodingTest, DamagedBlocksRaiseAndLeaveTheValues) {
    const std::string good = CompressSingles(TSingleArray(100, 2.0f));
    // The empty text, plain text, half a block and an archive whose entry has another name give
    // four inputs that hold no proper block.
    std::vector<std::string> bad = {"", "not a zip archive", good.substr(0, good.size() / 2),
                                    ZipSingleEntry("Other", "abcd")};
    // Every seventh byte of a good block has one bit flipped, with a separate copy for each flip.
    for (size_t i = 0; i < good.size(); i += 7) {
        std::string flipped = good;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
        bad.push_back(flipped);
    }
    size_t refused = 0;
    for (const auto& data : bad) {
        TSingleArray values{9.0f};
        try {
            UncompressSingles(data, values);
            // Some flips touch only fields a reader may ignore; the values must then be right.
            EXPECT_EQ(values, TSingleArray(100, 2.0f));
        } catch (const EZipError&) {
            // A refused block must leave the caller's array exactly as it was.
            EXPECT_EQ(values, TSingleArray{9.0f});
            ++refused;
        }
    }
    // Some flips may be tolerated, so only a lower bound on refusals is checked.
    EXPECT_GE(refused, 4u);
}

}  // namespace
}  // namespace kestro
