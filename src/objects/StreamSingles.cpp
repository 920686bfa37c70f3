// The two encodings of Single arrays outside the plain stream form.
#include <charconv>
#include <cstring>

#include "objects/Stream.h"
#include "objects/StringUtilities.h"
#include "platform/Zip.h"

namespace kestro {

namespace {
// Both functions must use this one entry name, because reading looks the entry up by name.
const char* const SinglesEntry = "DummyFilename";
}

std::string CompressSingles(const TSingleArray& values) {
    // The floats are stored as their raw bytes in the machine's byte order, four bytes per value.
    std::string bytes(values.size() * sizeof(float), '\0');
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return ZipSingleEntry(SinglesEntry, bytes);
}

void UncompressSingles(const std::string& data, TSingleArray& values) {
    std::string bytes = UnzipEntry(data, SinglesEntry);
    // Trailing bytes short of a whole float are dropped: 10 bytes give 2 values.
    TSingleArray result(bytes.size() / sizeof(float));
    if (!result.empty()) std::memcpy(result.data(), bytes.data(), result.size() * sizeof(float));
    values = std::move(result);
}

void ParseSingles(const std::string& text, TSingleArray& values) {
    TSingleArray result;
    size_t pos = 0;
    // Parsing ends at the first token that ExtractTokenAt returns empty.
    for (std::string token = ExtractTokenAt(text, pos, ',', '"'); !token.empty();
         token = ExtractTokenAt(text, pos, ',', '"')) {
        size_t first = token.find_first_not_of(" \t");
        size_t last = token.find_last_not_of(" \t");
        std::string_view number =
            first == std::string::npos ? std::string_view() : std::string_view(token).substr(first, last - first + 1);
        // A token made only of blanks and tabs, or a lone ".", stands for a missing value.
        if (number.empty() || number == ".") {
            result.push_back(MissingValue);
            continue;
        }
        std::string_view digits = number;
        // from_chars accepts no leading '+', so one is removed here; in "+-5" it is kept, and the
        // parse then fails.
        if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
        double value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Text after the number, as in "1.5x", makes the whole parse raise EConvertError and
        // leaves values unchanged.
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            throw EConvertError("'" + token + "' is not a valid floating point value");
        }
        result.push_back(static_cast<float>(value));
    }
    values = std::move(result);
}

}  // namespace kestro
