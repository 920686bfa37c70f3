#pragma once
// Small shared services: the texts of the program's enumerations and the two
// parsers back from text, sorts and a binary search over value arrays, the
// translation of legacy grid definition names, a file search, the program's
// version text and the per-user data folder.
//
// The record comparers (SamePollutantRecord and the rest) live beside the
// records they compare, in the entity's data unit.
#include <cstdint>
#include <span>
#include <string>

#include "objects/base/dDefTypes.h"

namespace kestro {

// Enumeration texts. Statistic, grid type and VNA interpolation type raise
// kestro::Exception ("Invalid Statistic value: 6") for a code outside their
// table; distribution gives "None" and the others an empty text.
std::string StatisticToText(uint8_t code);
std::string GridTypeToText(uint8_t code);
std::string DistributionToText(uint8_t code);
std::string InterpolationMethodToText(uint8_t code);
std::string RollbackMethodToText(uint8_t code);
std::string ObservationTypeToText(uint8_t code);
std::string PoolingMethodToText(uint8_t code);
std::string AdvancedPoolingMethodToText(uint8_t code);
std::string VNAInterpolationTypeToText(uint8_t code);

// "NONE" 0 .. "SUM" 5 after ASCII upper-casing; anything else (blanks around
// the word included) gives 0.
uint8_t TextToStatistic(const std::string& text);
// The sixteen distribution texts without regard to case; anything else gives 0.
uint8_t TextToDistribution(const std::string& text);

// The two pairs above for record fields stored as their text (BusinessObjectRecord.h).
struct TCodeText;
extern const TCodeText StatisticText;
extern const TCodeText DistributionText;

// Sorted becomes a sorted copy of values (descending when ascending is false);
// values is left as it was.
void SortSingles(const TSingleArray& values, bool ascending, TSingleArray& sorted);
// Sorts the values ascending in place, into the order SortSingles gives them.
void SortSinglesInPlace(std::span<float> values);
void SortIntegers(const TIntegerArray& values, bool ascending, TIntegerArray& sorted);

// Sort values[lo..hi] ascending in place; nothing happens when lo >= hi.
// lo and hi must lie within the array when lo < hi.
void QuickSortSingleArray(TSingleArray& values, int32_t lo, int32_t hi);
void QuickSortIntegerArray(TIntegerArray& values, int32_t lo, int32_t hi);

// Index of value in the ascending array, -1 when it is not there.
int32_t BinarySearchInteger(const TIntegerArray& values, int32_t value);
// The same within values[lo..hi].
int32_t BinarySearchIntegerRange(const TIntegerArray& values, int32_t value, int32_t lo, int32_t hi);

// The current name of a grid definition known by an older name (compared
// exactly); any other name comes back unchanged.
std::string TranslateLegacyGridName(const std::string& name);

// Every directory entry (files, folders and hidden entries alike, but not
// "." and "..") whose name matches the last part of mask, where '*' and '?'
// are the only wildcards; each as the folder part of mask followed by the
// name, in the order the file system lists them. Empty when nothing matches
// or the folder cannot be read.
TStringArray FindFiles(const std::string& mask);

// The program's version as "major.minor.release", "0.0.0" when the program
// file carries no version record.
std::string GetApplicationVersion();

// The user's data folder for this program: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share, followed by "Kestro/"; created when
// missing. It always ends with '/', so a file name is appended directly.
// Raises kestro::Exception when it cannot be created.
std::string GetLocalAppDataFolder();

}  // namespace kestro
