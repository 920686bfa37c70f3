#pragma once
// Byte streams that objects write their content to and read it back from.
//
// Encodings shared by every persisted object: little-endian, no padding, no
// field names. Int32 for integers, counts and IDs; one byte for codes and
// Booleans; IEEE Single and Double; a string is an Int32 length and that many
// 8-bit characters; an array is an Int32 count and the elements.
//
// Every reader checks what it is about to read against what the stream still
// holds: a negative or oversized length or count, or a stream that ends early,
// raises EStreamError naming the stream, never a huge allocation or a misread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objects/base/dDefTypes.h"
#include "platform/Exception.h"

namespace kestro {

// A damaged or truncated stream, or a stream used in a way it does not allow.
class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EStreamError"; }
};

class TStream {
public:
    virtual ~TStream() = default;

    // What error messages call the stream: a file name and stream path, or a
    // description for memory streams.
    virtual std::string Name() const = 0;
    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    // Moves to an absolute position, 0..Size(); anything else raises EStreamError.
    virtual void Seek(int64_t position) = 0;
    // Reads up to count bytes at the position and moves past them; returns how
    // many were read (fewer only at the end of the stream).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes count bytes at the position (growing the stream) and moves past them.
    virtual void Write(const void* buffer, size_t count) = 0;

    int64_t Remaining() const { return Size() - Position(); }

    // Exactly count bytes, or EStreamError naming the stream.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count) { Write(buffer, count); }
    // Moves forward count bytes; count must be within what the stream holds.
    void Skip(int64_t count);

    void WriteInt32(int32_t value);
    int32_t ReadInt32();
    void WriteByte(uint8_t value);
    uint8_t ReadByte();
    void WriteBoolean(bool value);
    bool ReadBoolean();  // 0 or 1; any other byte is damage
    void WriteSingle(float value);
    float ReadSingle();
    void WriteDouble(double value);
    double ReadDouble();
    void WriteString(const std::string& value);
    std::string ReadString();

    // An Int32 count of elements that take at least minElementBytes each; raises
    // EStreamError when it is negative or the stream cannot hold that many.
    // what names the item in the message ("value count", "cell count").
    int32_t ReadCount(size_t minElementBytes, const char* what);
    // An Int32 that must lie from low to high; raises EStreamError naming what
    // ("Monte Carlo iteration count") when it does not.
    int32_t ReadInt32Within(int32_t low, int32_t high, const char* what);

    void WriteSingleArray(const TSingleArray& values);
    TSingleArray ReadSingleArray();
    void WriteInt32Array(const TIntegerArray& values);
    TIntegerArray ReadInt32Array();
    void WriteDoubleArray(const TDoubleArray& values);
    TDoubleArray ReadDoubleArray();
    void WriteStringArray(const TStringArray& values);
    TStringArray ReadStringArray();

    // Raises EStreamError with the stream's name, the position and the text.
    [[noreturn]] void Fail(const std::string& text) const;

    // A reader that has read everything a stream holds calls this: bytes left
    // over after the end of its data are damage (data that ends before its
    // stream, as a zeroed count or record reads), EStreamError. No writer of
    // these files leaves any: a stream holds its data and nothing after it,
    // and a compound file keeps each stream's exact size, whatever its sectors.
    void CheckBytesLeft() const;
};

// Raises the stream's damage (EStreamError) when Text, just read from it as What ("the formula"),
// holds a NUL byte: no writer of these files puts one in a text, while a sector of the file that
// was zeroed reads so. The message quotes the text up to the NUL.
void CheckTextRead(const TStream& stream, const std::string& text, const std::string& what);

// Remembers a stream's position and returns to it when it goes out of scope,
// so that a reader can look ahead without consuming anything. Release() keeps
// the stream where the look-ahead left it.
class TStreamPositionSaver {
public:
    explicit TStreamPositionSaver(TStream& stream) : FStream(stream), FSaved(stream.Position()) {}
    ~TStreamPositionSaver();
    TStreamPositionSaver(const TStreamPositionSaver&) = delete;
    TStreamPositionSaver& operator=(const TStreamPositionSaver&) = delete;
    void Release() { FActive = false; }

private:
    TStream& FStream;
    int64_t FSaved;
    bool FActive = true;
};

// A stream over bytes held in memory.
class TMemoryStream : public TStream {
public:
    explicit TMemoryStream(std::string name = "memory stream")
        : FName(std::move(name)), FBytes(std::make_shared<std::string>()) {}
    TMemoryStream(std::string bytes, std::string name)
        : FName(std::move(name)), FBytes(std::make_shared<std::string>(std::move(bytes))) {}
    // A stream over bytes that others hold too (each stream has its own position).
    TMemoryStream(std::shared_ptr<std::string> bytes, std::string name)
        : FName(std::move(name)), FBytes(std::move(bytes)) {}

    std::string Name() const override { return FName; }
    int64_t Size() const override { return static_cast<int64_t>(FBytes->size()); }
    int64_t Position() const override { return FPosition; }
    void Seek(int64_t position) override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;

    const std::string& Bytes() const { return *FBytes; }
    void Clear();

private:
    std::string FName;
    std::shared_ptr<std::string> FBytes;
    int64_t FPosition = 0;
};

// The string encoding under the names callers know it by.
void WriteStringToStream(const std::string& s, TStream& stream);
void ReadStringFromStream(std::string& s, TStream& stream);

// The tag that versioned objects write first, and the version it stands for.
inline const std::string CurrentVersionTag = "X@X@000040004";
constexpr int32_t CurrentVersion = 40004;
// Streams written before tags existed.
constexpr int32_t UntaggedVersion = 20400;
// A tag whose digits do not convert: newer than any version a reader knows.
constexpr int32_t UnknownVersion = 99999;

// Writes Tag as a string; callers pass CurrentVersionTag.
void WriteVersion(const std::string& tag, TStream& stream);
// The version of the object that starts at the stream's position. Consumes
// the tag when there is one and leaves the stream where it was otherwise:
// "X@X@" and nine digits give their value; the legacy "X@X@02.04.01" and
// "X@X@02.04.02" give 20401 and 20402; anything else is untagged (20400).
// A 13-character "X@X@" tag or 13-character string whose last nine characters
// are not a number shows "Invalid Version Identifier: " and gives 99999.
int32_t ReadVersion(TStream& stream);

// Single arrays as a zipped block: an archive built in memory holding the one
// entry "DummyFilename" with the 4-byte little-endian image of each value.
std::string CompressSingles(const TSingleArray& values);
// The values of such a block; trailing bytes that make no whole value are
// ignored. Raises EZipError for data that is not such an archive.
void UncompressSingles(const std::string& data, TSingleArray& values);

// The values of a comma-separated text (fields may be quoted): "." or an empty
// field gives MissingValue; anything else is a number in the C locale, blanks
// around it allowed. A field that is not a number raises EConvertError.
// The numbers are read in place (no text per field), into an array sized once.
void ParseSingles(std::string_view text, TSingleArray& values);

// A number read by some other way (a numeric column, a statistic field) as a Single:
// NaN, an infinity or a number beyond the range of a Single raises EConvertError
// "'RAW' is not a finite floating point value", as ParseSingles does.
float FiniteSingle(double value, std::string_view raw);
// The same for values of a binary image: the position (from 0) of the first that
// is NaN or infinite, -1 when every value is finite.
int64_t FirstNonFinite(const TSingleArray& values);

// Stream form of TConfigurationLogInfo: the seven fields in declaration order,
// no version tag of its own.
void WriteConfigurationLogInfo(const TConfigurationLogInfo& info, TStream& stream);
void ReadConfigurationLogInfo(TStream& stream, TConfigurationLogInfo& info);

}  // namespace kestro
