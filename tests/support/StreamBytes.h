#pragma once
// The bytes of stream fields as the program writes them (little-endian, strings
// as a 4-byte length and their characters), for tests that build or patch a
// stream by hand.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestro::test {

inline std::string Int32Bytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string SingleBytes(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string StringBytes(const std::string& s) { return Int32Bytes(static_cast<int32_t>(s.size())) + s; }
inline std::string ByteBytes(uint8_t b) { return std::string(1, static_cast<char>(b)); }

// N bytes of a pattern that Seed varies, for streams whose content must come back whole.
inline std::string PatternBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return s;
}

}  // namespace kestro::test
