// Connection strings and the row cursor shared by every source.
#include "platform/DataAccess.h"
#include "platform/EmptyValue.h"
#include "platform/Interrupt.h"

#include "platform/TextCompare.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestro {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks here.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads a value that begins with an opening quote or brace at s[pos]; on
// return pos is just past the closing one. A doubled closing character
// stands for one.
std::string ReadEnclosedValue(std::string_view s, size_t& pos, char close) {
    // For example, with '}' as the closer, "{a}}b};" gives "a}b", and pos ends on the ';'.
    std::string value;
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] != close) {
            value += s[pos];
            continue;
        }
        if (pos + 1 < s.size() && s[pos + 1] == close) {
            value += close;
            ++pos;
            continue;
        }
        ++pos;
        return value;
    }
    // The message names the opening character: '{' for a brace, otherwise the quote itself.
    throw EDataAccessError("The connection string has an unclosed " + std::string(1, close == '}' ? '{' : close) +
                           ": " + std::string(s));
}

}  // namespace

// from_chars accepts no leading '+', so one is removed first. Requiring a digit or '.' after an
// optional '-' rejects "inf" and "nan", which from_chars would take. The whole trimmed text must
// be consumed, so "12abc" fails, and an out-of-range value fails through ec.
bool ParseNumberText(std::string_view text, double& result) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    return ec == std::errc() && end == text.data() + text.size();
}

// ---------------------------------------------------------------------------
// Connection strings

std::string QuoteConnectionValue(std::string_view value) {
    // A value is left bare only when ParseConnectionString would read it back unchanged. Otherwise
    // it is wrapped in braces with each '}' doubled, so "a;b}" becomes "{a;b}}}".
    bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                 (value.empty() ||
                  (!IsBlank(value.front()) && !IsBlank(value.back()) && value.front() != '"' && value.front() != '\''));
    if (plain) return std::string(value);
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    return quoted + "}";
}

std::string MakeOdbcConnectionString(std::string_view dataSource, std::string_view catalog) {
    std::string format = OdbcConnectionFormat;
    std::string result;
    std::string values[] = {QuoteConnectionValue(dataSource), QuoteConnectionValue(catalog)};
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Only the first two "%s" take values, the data source first and then the catalog; any
        // later "%s" is copied as it stands.
        if (format.compare(i, 2, "%s") == 0 && next < 2) {
            result += values[next++];
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

// Segments are separated by ';'. Empty ones, as in ";;" or after a trailing ';', are skipped. For
// example, "A=1; b = {x;y} ;" gives (A, "1") and (b, "x;y"), in the order given.
TConnectionAttributes ParseConnectionString(std::string_view s) {
    TConnectionAttributes attributes;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t equals = s.find_first_of("=;", pos);
        // A segment with no '=' is allowed only when it is blank.
        if (equals == std::string_view::npos || s[equals] == ';') {
            std::string_view segment =
                TrimBlanks(s.substr(pos, equals == std::string_view::npos ? s.npos : equals - pos));
            if (!segment.empty())
                throw EDataAccessError("The connection string has an attribute without a value: " +
                                       std::string(segment));
            pos = equals == std::string_view::npos ? s.size() : equals + 1;
            continue;
        }
        std::string name(TrimBlanks(s.substr(pos, equals - pos)));
        if (name.empty()) throw EDataAccessError("The connection string has a value without a name: " + std::string(s));
        pos = equals + 1;
        while (pos < s.size() && IsBlank(s[pos])) ++pos;
        std::string value;
        if (pos < s.size() && (s[pos] == '{' || s[pos] == '"' || s[pos] == '\'')) {
            // A value that opens with a brace or quote may hold ';' and '='. It must be followed
            // only by blanks, then a ';' or the end.
            value = ReadEnclosedValue(s, pos, s[pos] == '{' ? '}' : s[pos]);
            while (pos < s.size() && IsBlank(s[pos])) ++pos;
            if (pos < s.size() && s[pos] != ';')
                throw EDataAccessError("The connection string has text after the quoted value of " + name);
        } else {
            size_t end = s.find(';', pos);
            if (end == std::string_view::npos) end = s.size();
            // A bare value runs to the next ';' and may hold '=', so "a=b=c" gives "b=c".
            value = TrimBlanks(s.substr(pos, end - pos));
            pos = end;
        }
        if (pos < s.size()) ++pos;  // the ';'
        // Names are compared ignoring letter case, so "Dsn" after "DSN" raises.
        for (const auto& [known, unused] : attributes)
            if (SameText(known, name)) throw EDataAccessError("The connection string gives " + name + " twice");
        attributes.emplace_back(std::move(name), std::move(value));
    }
    return attributes;
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::~TDataSet() = default;

const std::string& TDataSet::FieldName(int index) const {
    if (index < 0 || index >= FieldCount()) throw ERangeError("Field index out of range: " + std::to_string(index));
    return FNames[index];
}

void TDataSet::SetFieldName(int index, std::string name) {
    // Called only for its range check, so a bad index raises ERangeError before anything changes.
    FieldName(index);
    FNames[index] = std::move(name);
}

int TDataSet::FindField(std::string_view name) const {
    for (size_t i = 0; i < FNames.size(); ++i)
        if (SameText(FNames[i], name)) return static_cast<int>(i);
    return -1;
}

int TDataSet::FieldIndex(std::string_view name) const {
    int index = FindField(name);
    if (index < 0) throw EDataAccessError("Field '" + std::string(name) + "' not found");
    return index;
}

void TDataSet::Start(std::vector<std::string> fieldNames) {
    FNames = std::move(fieldNames);
    FValues.assign(FNames.size(), std::string());
    FNulls.assign(FNames.size(), 1);
    FMoved = false;
    // If ReadRow raises, FEof stays true. Readers then see no current row rather than stale or
    // partly filled values.
    FEof = true;  // stays so when the first row is damaged
    FEof = !ReadRow(FValues, FNulls);
}

void TDataSet::Next() {
    if (FEof) return;
    // CheckInterrupt runs before any state changes, so an interruption leaves the current row
    // intact.
    CheckInterrupt();
    FMoved = true;
    FEof = true;  // a damaged row ends the reading
    FEof = !ReadRow(FValues, FNulls);
}

void TDataSet::First() {
    // Nothing is reread while the cursor still sits on the first row it read. Once it has moved,
    // or when the first read found no row, First rewinds and reads again.
    if (!FMoved && !FEof) return;
    Rewind();
    FMoved = false;
    FEof = true;
    FEof = !ReadRow(FValues, FNulls);
}

const std::string& TDataSet::Checked(int index) const {
    FieldName(index);
    if (FEof) throw EDataAccessError("No current row to read field " + FNames[index] + " from");
    return FValues[index];
}

bool TDataSet::IsNull(int index) const {
    Checked(index);
    return FNulls[index] != 0;
}

const std::string& TDataSet::AsString(int index) const { return Checked(index); }

void TDataSet::TakeString(int index, std::string& text) {
    Checked(index);
    // After the swap, the field holds the caller's old text until the next row is read, so each
    // field can be taken only once per row.
    FValues[index].swap(text);
}

std::string TDataSet::Describe(int index) const { return "field " + FNames[index] + ", " + RowPlace(); }

void TDataSet::EmptyField(int index, const char* needed) const {
    // Whoever reads the library's rows knows them by more than their place in the query, and says so.
    if (std::string origin = Origin(index); !origin.empty()) throw EEmptyValue(std::move(origin));
    throw EConvertError("Empty value where " + std::string(needed) + " is needed (" + Describe(index) + ")");
}

double TDataSet::AsFloat(int index) const {
    const std::string& text = Checked(index);
    // Nulls are checked before parsing, so a quoted "" is not null and fails as "not a valid
    // number" instead.
    if (FNulls[index]) EmptyField(index, "a number");
    double value;
    if (!ParseNumberText(text, value))
        throw EConvertError("'" + text + "' is not a valid number (" + Describe(index) + ")");
    return value;
}

int32_t TDataSet::AsInteger(int index) const {
    const std::string& text = Checked(index);
    if (FNulls[index]) EmptyField(index, "an integer");
    std::string_view trimmed = TrimBlanks(text);
    if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
    int32_t whole;
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), whole);
    // The exact 32-bit parse comes first. "2147483648" overflows it and then fails the range test
    // below.
    if (ec == std::errc() && end == trimmed.data() + trimmed.size() && !trimmed.empty()) return whole;
    double value;
    // The fallback accepts "3.0" or "1e3" as whole numbers within range; "3.5" fails the trunc
    // test.
    if (ParseNumberText(text, value) && value == std::trunc(value) && value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(value);
    throw EConvertError("'" + text + "' is not a valid integer (" + Describe(index) + ")");
}

// ---------------------------------------------------------------------------
// Connections

TDataConnection::~TDataConnection() = default;

void TDataConnection::RequireListedTable(const std::string& table) {
    // The match is exact and case-sensitive against the names that TableNames(true) returns.
    std::vector<std::string> tables = TableNames(true);
    if (std::find(tables.begin(), tables.end(), table) == tables.end())
        throw EDataAccessError("The data source has no table named '" + table + "'");
}

}  // namespace kestro
