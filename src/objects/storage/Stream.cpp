/*
 * Implements the checked reads and the writes of the shared stream encodings over any TStream,
 * plus the memory stream, the version tags and the configuration record. Every typed reader goes
 * through ReadBuffer, which compares the request with Remaining() before calling the stream's
 * Read, and lengths and counts go through ReadCount, so a bad length fails before anything is
 * allocated. Every failure ends in Fail, which adds the stream's name and current position; a
 * reader that rejects a value seeks back first, so the position names the bad field. ReadVersion
 * looks ahead with TStreamPositionSaver and keeps a tag consumed only when it recognises one.
 */
#include "objects/storage/Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/System.h"

namespace kestro {

// Numbers are written and read as raw memory images with no byte swapping, so this check is what
// makes those images the documented little-endian encoding.
static_assert(std::endian::native == std::endian::little,
              "stream encodings are written as the machine's little-endian images");

void TStream::Fail(const std::string& text) const {
    throw EStreamError("Damaged or truncated data in " + Name() + " at byte " + std::to_string(Position()) + ": " +
                       text);
}

void CheckTextRead(const TStream& stream, const std::string& text, const std::string& what) {
    const size_t nul = text.find('\0');
    if (nul == std::string::npos) return;
    // Quotes at most the first 100 characters before the NUL: with a NUL at 250 the message shows
    // 100 characters followed by "...", and with a NUL at 30 it shows all 30 and no ellipsis.
    const size_t shown = std::min<size_t>(nul, 100);
    stream.Fail(what + " runs into NUL bytes after " + std::to_string(nul) + " characters: \"" + text.substr(0, shown) +
                (shown < nul ? "..." : "") + "\".");
}

void TStream::CheckBytesLeft() const {
    const int64_t left = Remaining();
    if (left > 0)
        Fail(left == 1 ? "1 byte follows the end of the data."
                       : std::to_string(left) + " bytes follow the end of the data.");
}

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (count == 0) return;
    // Remaining() is negative when the position lies beyond the end, as when bytes shared with
    // another stream were shortened; the message then reports 0 left instead of a negative count.
    // Checking before Read means a short stream never fills part of the buffer unnoticed.
    int64_t left = Remaining();
    if (left < 0 || static_cast<uint64_t>(left) < count)
        Fail("needs " + std::to_string(count) + " bytes, " + std::to_string(left < 0 ? 0 : left) + " left");
    if (Read(buffer, count) != count) Fail("the stream ended early");
}

void TStream::Skip(int64_t count) {
    // Checking against Remaining() keeps Seek from getting a position beyond the end, and refusing
    // a negative count means Skip never moves backward.
    if (count < 0 || count > Remaining())
        Fail("cannot skip " + std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left");
    Seek(Position() + count);
}

void TStream::WriteInt32(int32_t value) { Write(&value, sizeof value); }
int32_t TStream::ReadInt32() {
    int32_t value;
    ReadBuffer(&value, sizeof value);
    return value;
}

void TStream::WriteByte(uint8_t value) { Write(&value, 1); }
uint8_t TStream::ReadByte() {
    uint8_t value;
    ReadBuffer(&value, 1);
    return value;
}

void TStream::WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
bool TStream::ReadBoolean() {
    uint8_t value = ReadByte();
    if (value > 1) {
        // Stepping back one byte makes the message give the position of the bad Boolean byte, not
        // the position after it.
        Seek(Position() - 1);
        Fail("a Boolean holds " + std::to_string(value));
    }
    return value == 1;
}

void TStream::WriteSingle(float value) { Write(&value, sizeof value); }
float TStream::ReadSingle() {
    float value;
    ReadBuffer(&value, sizeof value);
    return value;
}

void TStream::WriteDouble(double value) { Write(&value, sizeof value); }
double TStream::ReadDouble() {
    double value;
    ReadBuffer(&value, sizeof value);
    return value;
}

void TStream::WriteString(const std::string& value) {
    WriteInt32(static_cast<int32_t>(value.size()));
    Write(value.data(), value.size());
}

std::string TStream::ReadString() {
    // Each character takes one byte, so a length of 10 with 6 bytes left fails here, before a
    // 10-byte string is allocated.
    int32_t n = ReadCount(1, "string length");
    std::string value(static_cast<size_t>(n), '\0');
    ReadBuffer(value.data(), value.size());
    return value;
}

int32_t TStream::ReadCount(size_t minElementBytes, const char* what) {
    int32_t n = ReadInt32();
    int64_t left = Remaining();
    // The product is formed in 64 bits, so a count near 2^31 times 8-byte elements cannot wrap; a
    // minElementBytes of 0 checks only the sign. Example: a count of 3 four-byte values with 8
    // bytes left gives 12 > 8 and fails.
    if (n < 0 || (minElementBytes > 0 && static_cast<uint64_t>(n) * minElementBytes > static_cast<uint64_t>(left))) {
        // Moving back over the four count bytes makes Fail report where the count starts.
        Seek(Position() - 4);
        Fail(std::string("a ") + what + " of " + std::to_string(n) + " does not fit the " + std::to_string(left) +
             " bytes left");
    }
    return n;
}

int32_t TStream::ReadInt32Within(int32_t low, int32_t high, const char* what) {
    const int32_t n = ReadInt32();
    if (n < low || n > high) {
        // As in ReadCount, the position goes back to the start of the out-of-range Int32 before
        // Fail reports it.
        Seek(Position() - 4);
        Fail(std::string("a ") + what + " of " + std::to_string(n) + " lies outside " + std::to_string(low) + " to " +
             std::to_string(high));
    }
    return n;
}

namespace {
template <typename TArray>
void WritePlainArray(TStream& s, const TArray& values) {
    s.WriteInt32(static_cast<int32_t>(values.size()));
    // The elements are copied as one memory block after an Int32 count, the same layout that
    // ReadPlainArray reads back.
    s.Write(values.data(), values.size() * sizeof(typename TArray::value_type));
}

template <typename TArray>
TArray ReadPlainArray(TStream& s) {
    constexpr size_t valueBytes = sizeof(typename TArray::value_type);
    // Passing the element size lets ReadCount refuse a count whose bytes the stream cannot hold,
    // before the array below is sized.
    int32_t n = s.ReadCount(valueBytes, "value count");
    TArray values(static_cast<size_t>(n));
    s.ReadBuffer(values.data(), values.size() * valueBytes);
    return values;
}
}  // namespace

void TStream::WriteSingleArray(const TSingleArray& values) { WritePlainArray(*this, values); }
TSingleArray TStream::ReadSingleArray() { return ReadPlainArray<TSingleArray>(*this); }
void TStream::WriteInt32Array(const TIntegerArray& values) { WritePlainArray(*this, values); }
TIntegerArray TStream::ReadInt32Array() { return ReadPlainArray<TIntegerArray>(*this); }
void TStream::WriteDoubleArray(const TDoubleArray& values) { WritePlainArray(*this, values); }
TDoubleArray TStream::ReadDoubleArray() { return ReadPlainArray<TDoubleArray>(*this); }

void TStream::WriteStringArray(const TStringArray& values) {
    WriteInt32(static_cast<int32_t>(values.size()));
    for (const auto& v : values) WriteString(v);
}

TStringArray TStream::ReadStringArray() {
    // Each string holds at least its four-byte length, hence 4 as the smallest element size.
    int32_t n = ReadCount(4, "string count");
    TStringArray values(static_cast<size_t>(n));
    for (auto& v : values) v = ReadString();
    return values;
}

TStreamPositionSaver::~TStreamPositionSaver() {
    if (FActive) {
        try {
            FStream.Seek(FSaved);
        } catch (const std::runtime_error&) {
            // The position was valid when saved; a stream that cannot return to it
            // (its own error or the system's) reports the problem at its next read.
        }
    }
}

void TMemoryStream::Seek(int64_t position) {
    if (position < 0 || position > Size())
        throw EStreamError("Cannot seek to byte " + std::to_string(position) + " of " + FName + " (" +
                           std::to_string(Size()) + " bytes)");
    FPosition = position;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // Another holder of the bytes may have shortened them.
    size_t size = FBytes->size();
    // FPosition can exceed the current size when another holder of the shared bytes shortened
    // them; then nothing is copied and 0 is returned.
    size_t left = static_cast<size_t>(FPosition) < size ? size - static_cast<size_t>(FPosition) : 0;
    size_t n = count < left ? count : left;
    if (n > 0) std::memcpy(buffer, FBytes->data() + FPosition, n);
    FPosition += static_cast<int64_t>(n);
    return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    size_t end = static_cast<size_t>(FPosition) + count;
    // Growing fills any gap between the old end and FPosition with NUL bytes before the copy.
    if (end > FBytes->size()) FBytes->resize(end);
    std::memcpy(FBytes->data() + FPosition, buffer, count);
    FPosition = static_cast<int64_t>(end);
}

void TMemoryStream::Clear() {
    FBytes->clear();
    FPosition = 0;
}

void WriteStringToStream(const std::string& s, TStream& stream) { stream.WriteString(s); }
void ReadStringFromStream(std::string& s, TStream& stream) { s = stream.ReadString(); }

void WriteVersion(const std::string& tag, TStream& stream) { stream.WriteString(tag); }

namespace {
// Characters 5 to 13 of a 13-character identifier as Int32, when they are an
// optionally signed decimal integer.
bool VersionDigits(const std::string& id, int32_t& value) {
    // ReadVersion passes only 13-character strings, so digits holds nine characters and digits[0]
    // exists; nine digits stay below 10^9, so the 64-bit sum cannot overflow and fits Int32.
    // Example: "X@X@000040004" gives digits "000040004" and the value 40004.
    std::string digits = id.substr(4);
    size_t i = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
    if (i == digits.size()) return false;
    int64_t v = 0;
    for (size_t k = i; k < digits.size(); ++k) {
        if (digits[k] < '0' || digits[k] > '9') return false;
        v = v * 10 + (digits[k] - '0');
    }
    value = static_cast<int32_t>(digits[0] == '-' ? -v : v);
    return true;
}
}  // namespace

int32_t ReadVersion(TStream& stream) {
    // Look ahead at the next string without consuming it; a stream too short to
    // hold a tag is untagged, and its own reader reports the shortage.
    TStreamPositionSaver lookAhead(stream);
    // Returning here lets the saver put the stream back, so the object's own reader meets the
    // shortage and reports it.
    if (stream.Remaining() < 4) return UntaggedVersion;
    int32_t n = stream.ReadInt32();
    // Only lengths 12 and 13 can be tags; checking Remaining() first keeps ReadBuffer from raising
    // on a stream that merely starts with a small count. Example: a string of length 7 gives 20400
    // and the saver rewinds over its count.
    if ((n != 12 && n != 13) || stream.Remaining() < n) return UntaggedVersion;
    std::string id(static_cast<size_t>(n), '\0');
    stream.ReadBuffer(id.data(), id.size());
    if (n == 12) {
        if (id == "X@X@02.04.01") {
            lookAhead.Release();
            return 20401;
        }
        if (id == "X@X@02.04.02") {
            lookAhead.Release();
            return 20402;
        }
        return UntaggedVersion;
    }
    // Only a string starting with "X@X@" stays consumed; for any other 13-character string the
    // saver rewinds to its count on return.
    if (id.compare(0, 4, "X@X@") == 0) lookAhead.Release();
    int32_t version;
    if (!VersionDigits(id, version)) {
        ShowMessage("Invalid Version Identifier: " + id);
        // Stream.h defines 99999 as a version newer than any reader knows, so the caller treats
        // the tag as unreadable rather than old.
        return UnknownVersion;
    }
    return version;
}

void WriteConfigurationLogInfo(const TConfigurationLogInfo& info, TStream& stream) {
    stream.WriteString(info.BaselineAQG);
    stream.WriteString(info.ControlAQG);
    stream.WriteInt32(info.LatinHypercubePoints);
    stream.WriteString(info.PollutantName);
    stream.WriteString(info.PopulationDataSet);
    stream.WriteInt32(info.PopulationYear);
    stream.WriteSingle(info.Threshold);
}

void ReadConfigurationLogInfo(TStream& stream, TConfigurationLogInfo& info) {
    // The record carries no tag of its own; this only looks at the first string
    // unless that string has the form of a tag.
    ReadVersion(stream);
    // The fields go into a local record and are moved out only after all seven are read, so a read
    // that fails leaves info as it was.
    TConfigurationLogInfo read;
    read.BaselineAQG = stream.ReadString();
    read.ControlAQG = stream.ReadString();
    read.LatinHypercubePoints = stream.ReadInt32();
    read.PollutantName = stream.ReadString();
    read.PopulationDataSet = stream.ReadString();
    read.PopulationYear = stream.ReadInt32();
    read.Threshold = stream.ReadSingle();
    info = std::move(read);
}

}  // namespace kestro
