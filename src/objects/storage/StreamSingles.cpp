// The two encodings of Single arrays outside the plain stream form.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "objects/base/StringUtilities.h"
#include "objects/storage/Stream.h"
#include "platform/Zip.h"

namespace kestro {

namespace {
const char* const SinglesEntry = "DummyFilename";
}

std::string CompressSingles(const TSingleArray& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return ZipSingleEntry(SinglesEntry, bytes);
}

void UncompressSingles(const std::string& data, TSingleArray& values) {
    std::string bytes = UnzipEntry(data, SinglesEntry);
    TSingleArray result(bytes.size() / sizeof(float));
    if (!result.empty()) std::memcpy(result.data(), bytes.data(), result.size() * sizeof(float));
    values = std::move(result);
}

namespace {

// NaN, infinities and numbers beyond the range of a Single are no values.
bool IsSingle(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

// One field of a value list: blanks around it dropped, "." or nothing a gap, "+" before a
// number allowed; a number is read as a double and kept as a Single. Raw is the field as
// written, for the message.
float FieldValue(std::string_view field, std::string_view raw) {
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string_view::npos) return MissingValue;
    field = field.substr(first, field.find_last_not_of(" \t") - first + 1);
    if (field == ".") return MissingValue;
    if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        throw EConvertError("'" + std::string(raw) + "' is not a valid floating point value");
    return FiniteSingle(value, raw);
}

}  // namespace

float FiniteSingle(double value, std::string_view raw) {
    if (!IsSingle(value)) throw EConvertError("'" + std::string(raw) + "' is not a finite floating point value");
    return static_cast<float>(value);
}

int64_t FirstNonFinite(const TSingleArray& values) {
    for (size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i])) return static_cast<int64_t>(i);
    return -1;
}

void ParseSingles(std::string_view text, TSingleArray& values) {
    // Lists come in series of equal length: the last one's length sizes the array.
    thread_local size_t lastCount = 0;
    TSingleArray result;
    result.reserve(lastCount);
    std::string unquoted;  // a quoted field with its doubled quotes made single
    const char* const end = text.data() + text.size();
    const char* p = text.data();
    while (p < end) {
        if (*p != '"') {
            // The common field: a number and nothing else.
            double value;
            auto [next, ec] = std::from_chars(p, end, value);
            if (ec == std::errc() && next > p && (next == end || *next == ',') && IsSingle(value)) {
                result.push_back(static_cast<float>(value));
                p = next + 1;
                continue;
            }
            const char* stop = p;
            while (stop < end && *stop != ',') ++stop;
            const std::string_view field(p, static_cast<size_t>(stop - p));
            result.push_back(FieldValue(field, field.empty() ? std::string_view(" ") : field));
            p = stop + 1;
            continue;
        }
        unquoted.clear();
        const char* q = p + 1;
        bool closed = false;
        while (q < end) {
            if (*q == '"') {
                if (q + 1 < end && q[1] == '"') {
                    unquoted += '"';
                    q += 2;
                    continue;
                }
                closed = true;
                break;
            }
            unquoted += *q++;
        }
        result.push_back(FieldValue(unquoted, unquoted.empty() ? std::string_view(" ") : std::string_view(unquoted)));
        if (!closed || q + 1 >= end) break;
        if (q[1] != ',') throw Exception("No ,");
        p = q + 2;
    }
    lastCount = result.size();
    if (result.capacity() > result.size()) result.shrink_to_fit();  // the values are kept: no room left over
    values = std::move(result);
}

}  // namespace kestro
