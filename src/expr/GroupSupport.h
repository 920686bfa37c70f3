#pragma once
// Pieces shared by the optional function groups: type-code lists of native rows, the
// refusal of functions that formulas may not run, and the calendar of date values
// (days since 30 December 1899, the fraction being the time of day).
#include <cstdint>
#include <string>

#include "expr/BuiltinTables.h"
#include "expr/ParserErrors.h"

namespace kestro {

// A function that stays registered (so formulas compile as before) but does not run:
// it would change files or folders, write through a memory address, create an
// automation object or show a message box. Formulas arrive in files that others write.
class EFunctionRefused : public EMathParserError {
public:
    explicit EFunctionRefused(const std::string& name)
        : EMathParserError("Function not allowed in formulas: " + name) {}
    std::string ClassName() const override { return "EFunctionRefused"; }
};

[[noreturn]] inline void RefuseFunction(const char* name) { throw EFunctionRefused(name); }

// Parameter code lists of native rows.
namespace types {
inline constexpr uint8_t None[] = {ntNone};
inline constexpr uint8_t Any[] = {ntOpenArray};
inline constexpr uint8_t S[] = {ntString};
inline constexpr uint8_t SS[] = {ntString, ntString};
inline constexpr uint8_t SSS[] = {ntString, ntString, ntString};
inline constexpr uint8_t SI[] = {ntString, ntInteger};
inline constexpr uint8_t SSI[] = {ntString, ntString, ntInteger};
inline constexpr uint8_t SSSI[] = {ntString, ntString, ntString, ntInteger};
inline constexpr uint8_t SV[] = {ntString, ntVariantRef};
inline constexpr uint8_t SE[] = {ntString, ntExtended};
inline constexpr uint8_t V[] = {ntVariantRef};
inline constexpr uint8_t VI[] = {ntVariantRef, ntInteger};
inline constexpr uint8_t I[] = {ntInteger};
inline constexpr uint8_t II[] = {ntInteger, ntInteger};
inline constexpr uint8_t III[] = {ntInteger, ntInteger, ntInteger};
inline constexpr uint8_t E[] = {ntExtended};
inline constexpr uint8_t EIII[] = {ntExtended, ntInteger, ntInteger, ntInteger};
inline constexpr uint8_t W[] = {ntWord};
inline constexpr uint8_t WWWW[] = {ntWord, ntWord, ntWord, ntWord};
inline constexpr uint8_t B[] = {ntByte};
inline constexpr uint8_t A[] = {ntCardinal};  // an address
inline constexpr uint8_t AAI[] = {ntCardinal, ntCardinal, ntInteger};
inline constexpr uint8_t AIB[] = {ntCardinal, ntInteger, ntByte};
inline constexpr uint8_t IAI[] = {ntInteger, ntCardinal, ntInteger};
inline constexpr uint8_t ISSA[] = {ntInteger, ntString, ntString, ntCardinal};
inline constexpr uint8_t SIIA[] = {ntString, ntInteger, ntInteger, ntCardinal};
}  // namespace types

// ---- Calendar -------------------------------------------------------------------

struct TDateParts {
    int Year = 0, Month = 0, Day = 0;
};
struct TTimeParts {
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Date and time of a date value; the whole part counts days, its absolute fraction the
// time of day.
TDateParts DecodeDateParts(double value);
TTimeParts DecodeTimeParts(double value);
// 1 for Sunday up to 7 for Saturday.
int DayOfWeekOf(double value);
bool IsLeapYearValue(int year);
// Raise EConvertError for a date or time that does not exist.
double EncodeDateChecked(int year, int month, int day);
double EncodeTimeChecked(int hour, int minute, int second, int msec);
// The date with its time of day kept (values before day 0 count their time backwards).
double CombineDateTime(double date, double time);
// Local date and time now.
double NowValue();

// Texts of dates and times in the program's fixed form: m/d/yyyy and hh:nn:ss.
std::string DateText(double value);
std::string TimeText(double value);
std::string DateTimeText(double value);
std::string FormatDateTimeText(const std::string& format, double value);
// Parse the fixed forms; raise EConvertError naming the text when it is not one.
double ParseDateText(const std::string& text);
double ParseTimeText(const std::string& text);
double ParseDateTimeText(const std::string& text);

// File-system date-time stamps (the packed form: seconds in 2-second steps, minutes,
// hours, day, month, years since 1980).
int32_t DateTimeToFileStamp(double value);
bool FileStampToDateTime(int32_t stamp, double& value);
// The stamp of a modification time in seconds since the epoch, in local time.
int32_t FileTimeToStamp(int64_t secondsSinceEpoch);

// ---- Numbers as text ------------------------------------------------------------

// Formatting kinds of FloatToStrF.
enum TFloatFormat { ffGeneral = 0, ffExponent = 1, ffFixed = 2, ffNumber = 3, ffCurrency = 4 };
std::string FloatToText(long double value, int format, int precision, int digits);
std::string FixedText(long double value, int decimals);
// Picture formats: "#,##0.00", "0.###E+00", sections for positive;negative;zero.
std::string FormatFloatPicture(const std::string& picture, long double value);
// The format routine of Format and FmtLoadStr: %[index:][-][width][.precision]type.
std::string FormatArguments(const std::string& format, const Variant* args, int count);
// Parses a number in the C locale, allowing surrounding blanks; false when it is none.
bool TextToReal(const std::string& text, long double& value);
bool TextToInteger(const std::string& text, int32_t& value);

}  // namespace kestro
