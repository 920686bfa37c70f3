#pragma once
// Values that travel between the program and the setup database: the value of
// a query parameter or of a result field, and the named parameter list.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestro {

// Binary content of a BLOB parameter or field.
struct TBlobValue {
    std::string Bytes;
    bool operator==(const TBlobValue&) const = default;
};

// The value of a query parameter: null, integer, floating point, string or BLOB.
// Booleans travel as the integers 0 and 1.
using TParamValue = std::variant<std::monostate, int64_t, double, std::string, TBlobValue>;

// The kind of value a TParamValue holds: its index(), named.
enum TParamKind : size_t { pkNull = 0, pkInteger = 1, pkFloat = 2, pkText = 3, pkBlob = 4 };
static_assert(std::is_same_v<std::variant_alternative_t<pkNull, TParamValue>, std::monostate>);
static_assert(std::is_same_v<std::variant_alternative_t<pkInteger, TParamValue>, int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<pkFloat, TParamValue>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<pkText, TParamValue>, std::string>);
static_assert(std::is_same_v<std::variant_alternative_t<pkBlob, TParamValue>, TBlobValue>);

// One named query parameter: the name after the colon in the SQL, or a column
// name for a row insert.
struct TParam {
    std::string Name;
    TParamValue Value;
};
using TParamArray = std::vector<TParam>;

}  // namespace kestro
