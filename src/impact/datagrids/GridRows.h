#pragma once
// Reading the library's rows into the data grids: columns found by name, and
// field values read without mistaking a bad value for a database failure
// (a bad value makes a row to skip and count; a failure of the database ends
// the load with its own error).
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class TFbCursor;
class TFbField;

// The position of the column Name among Names, compared without regard to
// case after trimming blanks from both; -1 when there is none.
int FindColumn(const std::vector<std::string>& names, const std::string& name);

// The field as an Int32 (an integer, or a whole number held as a float or
// text); false for null or anything else.
bool ReadInteger(const TFbField& field, int32_t& value);
// The field as a finite number; false for null, text that is no number, NaN
// or an infinity.
bool ReadNumber(const TFbField& field, double& value);

// "C1, C2" of the required columns missing from Names, empty when none is.
std::string MissingColumns(const std::vector<std::string>& names, const std::vector<std::string>& required);

}  // namespace kestro
