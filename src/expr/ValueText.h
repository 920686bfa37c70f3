#pragma once
// Dates, times and numbers as values and as text, in the program's fixed forms and the C
// locale (DateFuncs.cpp, DateText.cpp and ConvFuncs.cpp define them).
#include <cstdint>
#include <string>

namespace kestro {

class Variant;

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
