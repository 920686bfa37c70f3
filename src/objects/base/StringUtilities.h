#pragma once
// Token splitting of comma-separated text, zipping a string in memory, and the
// general text form of a number.
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// True for the blank and the tab character only.
bool IsBlankChar(char c);

// Cuts the first field off s. A field that begins with quote runs to the
// closing quote (a doubled quote stands for one); an empty field comes back as
// a single blank. quote == '\0' means fields are never quoted. Raises
// Exception("No ,") when a closing quote is followed by anything but delimiter.
std::string ExtractToken(std::string& s, char delimiter, char quote);
// The same without changing s: the token at pos, after which pos stands at the
// rest (s.size() when nothing is left), so a whole text splits in one pass.
std::string ExtractTokenAt(const std::string& s, size_t& pos, char delimiter, char quote);

// ExtractToken(s, ',', '"').
std::string ExtractCSVToken(std::string& s);

// Ascending years as messages list them: "2010, 2020", a run of three or more
// consecutive years as "2000 to 2030"; "none" for no years.
std::string YearsText(const std::vector<int32_t>& years);

// The general text form of a number that audit logs use: up to 15 significant
// digits of the value, trailing zeros dropped, '.' as decimal separator; fixed
// notation for decimal exponents from -5 to 14, else a mantissa, "E" and the
// exponent ("1E-6", "2.5E20"). NaN and infinities give "NAN", "INF", "-INF".
// A Single passed here is formatted from its exact value (0.1f gives
// 0.100000001490116).
std::string FloatToStr(long double value);

// A Single as the shortest text that reads back as it ("33.8", not the 33.7999992370605 it holds as a
// Double), for messages that name the numbers of a file.
std::string SingleText(float value);

// A whole text (blanks around it allowed, a leading '+' too) as a number in
// the C locale; anything else raises EConvertError ("'x' is not a valid
// integer value", "... floating point value").
int32_t TextToInt32(const std::string& text);
double TextToDouble(const std::string& text);

// A number with "," between groups of three digits and Digits decimals,
// rounded once to at most Precision significant digits and Digits decimals
// (FormatNumber(1234.5, 15, 6) gives "1,234.500000", FormatNumber(1 / 3.0L,
// 4, 6) "0.333300"); a value with more than Precision digits before the
// point, NaN and the infinities in the general form of FloatToStr.
std::string FormatNumber(long double value, int precision, int digits);
// FormatNumber's text put at the end of Text, without a string of its own.
void AppendFormattedNumber(std::string& text, long double value, int precision, int digits);
// A whole number with its thousands grouped ("3,120,455"), and the same
// followed by the noun it counts ("1 cell", "2,041 cells").
std::string GroupedCount(int64_t count);
std::string CountText(int64_t count, const char* one, const char* many);

// A zip archive built in memory with the one entry "DummyFileName" holding s.
std::string CompressString(const std::string& s);
// The content of the entry "DummyFileName" of the archive s.
std::string UncompressString(const std::string& s);

}  // namespace kestro
