// Date group (1) and the calendar of date values. A date value counts days since
// 30 December 1899; its fraction is the time of day.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "expr/GroupSupport.h"

namespace kestro {

namespace {

// Milliseconds in one day. The fractional part of a date value times this gives the time of day in
// milliseconds.
constexpr double MSecsPerDay = 86400000.0;
constexpr long Day0FromCivilEpoch = -25569;  // 30 December 1899 counted from 1 January 1970

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
long DaysFromCivil(long y, unsigned m, unsigned d) {
    // Counts the year from March, so February and its leap day fall at the end of the shifted
    // year. January and February are counted in the previous year.
    y -= m <= 2;
    // An era is a 400-year block of 146097 days. Subtracting 399 first makes the division round
    // down for negative years.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Reverses DaysFromCivil: it splits z into eras and days within the era, then recovers the year,
// the March-based month and the day. It moves the year forward again for January and February, so
// z = 0 gives 1970, 1, 1.
TDateParts CivilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

long WholeDays(double value) { return static_cast<long>(std::trunc(value)); }

}  // namespace

bool IsLeapYearValue(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Rejects NaN, infinities and magnitudes above 3e6 days before any integer arithmetic. For
// example, value 2 gives day -25567 from 1970, which is 1 January 1900.
TDateParts DecodeDateParts(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 3e6) throw EConvertError("Invalid date value");
    return CivilFromDays(WholeDays(value) + Day0FromCivilEpoch);
}

// Uses only the absolute fraction, so 1.75 and -1.75 both decode to 18:00:00.000. Rounding to
// whole milliseconds can reach a full day; that is clamped to 23:59:59.999 instead of rolling
// over.
TTimeParts DecodeTimeParts(double value) {
    if (!std::isfinite(value)) throw EConvertError("Invalid date value");
    double ms = std::round(std::fabs(value - std::trunc(value)) * MSecsPerDay);
    if (ms >= MSecsPerDay) ms = MSecsPerDay - 1;
    long t = static_cast<long>(ms);
    return {static_cast<int>(t / 3600000), static_cast<int>(t / 60000 % 60), static_cast<int>(t / 1000 % 60),
            static_cast<int>(t % 1000)};
}

// Returns 1 for Sunday through 7 for Saturday, and the added 7 undoes C++'s negative remainder.
// For value 0, days is -25569, -25569 % 7 = -5, (-5+7+4)%7 = 6, and the result is 7, a Saturday.
int DayOfWeekOf(double value) {
    long days = WholeDays(value) + Day0FromCivilEpoch;   // 1 January 1970 was a Thursday
    long w = ((days % 7) + 7 + 4) % 7;                   // 0 Sunday
    return static_cast<int>(w) + 1;
}

double EncodeDateChecked(int year, int month, int day) {
    double out;
    if (!EncodeDateValue(year, month, day, out)) throw EConvertError("Invalid argument to date encode");
    return out;
}

// Checks every range before encoding. For example, 12:00:00.000 gives 43200000 / 86400000 = 0.5.
double EncodeTimeChecked(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
}

// Keeps the whole part of date and the absolute fraction of time. On a negative date the time is
// subtracted: date -1 with time 0.25 gives -1.25, which DecodeTimeParts reads back as 0.25.
double CombineDateTime(double date, double time) {
    double d = std::trunc(date);
    double t = std::fabs(time - std::trunc(time));
    return d < 0 ? d - t : d + t;
}

// Builds the value from local calendar fields, so the result follows the local time zone.
double NowValue() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    double date =
        static_cast<double>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - Day0FromCivilEpoch);
    // A leap second reported as 60 is clamped to 59, because EncodeTimeChecked rejects seconds
    // above 59.
    int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
    return date + EncodeTimeChecked(local.tm_hour, local.tm_min, sec, static_cast<int>(ts.tv_nsec / 1000000));
}

// Packs the fields into 32 bits: years since 1980 from bit 25, month from bit 21, day from bit 16,
// hour from bit 11, minute from bit 5, and seconds halved in the low 5 bits. For example, 1
// January 1980 at midnight gives 2162688.
int32_t DateTimeToFileStamp(double value) {
    TDateParts d = DecodeDateParts(value);
    TTimeParts t = DecodeTimeParts(value);
    // Seven bits hold years 0 to 127 past 1980, so any date outside 1980 to 2107 yields 0.
    if (d.Year < 1980 || d.Year > 2107) return 0;
    uint32_t stamp = (static_cast<uint32_t>(d.Year - 1980) << 25) | (static_cast<uint32_t>(d.Month) << 21) |
                     (static_cast<uint32_t>(d.Day) << 16) | (static_cast<uint32_t>(t.Hour) << 11) |
                     (static_cast<uint32_t>(t.Minute) << 5) | static_cast<uint32_t>(t.Second / 2);
    return static_cast<int32_t>(stamp);
}

// Unpacks the layout that DateTimeToFileStamp writes, and leaves value untouched when it returns
// false. A seconds field of 31 gives 62 and is rejected. Invalid date fields fail through
// EncodeDateValue.
bool FileStampToDateTime(int32_t stamp, double& value) {
    uint32_t s = static_cast<uint32_t>(stamp);
    int year = static_cast<int>(s >> 25) + 1980, month = static_cast<int>((s >> 21) & 15),
        day = static_cast<int>((s >> 16) & 31);
    int hour = static_cast<int>((s >> 11) & 31), minute = static_cast<int>((s >> 5) & 63),
        second = static_cast<int>(s & 31) * 2;
    double date;
    if (!EncodeDateValue(year, month, day, date) || hour > 23 || minute > 59 || second > 59) return false;
    value = date + EncodeTimeChecked(hour, minute, second, 0);
    return true;
}

// Returns -1 when localtime_r cannot convert the seconds. Returns 0, through DateTimeToFileStamp,
// for years outside 1980 to 2107. Milliseconds are dropped.
int32_t FileTimeToStamp(int64_t secondsSinceEpoch) {
    time_t t = static_cast<time_t>(secondsSinceEpoch);
    tm local{};
    if (!localtime_r(&t, &local)) return -1;
    double value =
        static_cast<double>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - Day0FromCivilEpoch) +
        EncodeTimeChecked(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0);
    return DateTimeToFileStamp(value);
}

// ---- Date group -----------------------------------------------------------------

namespace {

inline double DateArg(const TParserOperation& n, int i) { return static_cast<double>(n.Args[i]->ToReal()); }
// Keeps only the low 16 bits, so a negative year such as -1 would be stored as 65535.
inline void SetWord(Variant& v, int x) { v.SetInt(x & 0xFFFF); }

void BuiltinDate(TParserOperation& n) { n.Result->SetDate(std::trunc(NowValue())); }
void BuiltinEncodeDate(TParserOperation& n) {
    n.Result->SetDate(EncodeDateChecked(n.Arg(0).ToInt32(), n.Arg(1).ToInt32(), n.Arg(2).ToInt32()));
}
void BuiltinDayOfWeek(TParserOperation& n) { SetWord(*n.Result, DayOfWeekOf(DateArg(n, 0))); }
void BuiltinExtractDay(TParserOperation& n) { SetWord(*n.Result, DecodeDateParts(DateArg(n, 0)).Day); }
void BuiltinExtractMonth(TParserOperation& n) { SetWord(*n.Result, DecodeDateParts(DateArg(n, 0)).Month); }
void BuiltinExtractYear(TParserOperation& n) { SetWord(*n.Result, DecodeDateParts(DateArg(n, 0)).Year); }

// Writes year, month and day into arguments 1 to 3 in place and leaves the result unset.
// DecodeTime does the same with arguments 1 to 4.
void BuiltinDecodeDate(TParserOperation& n) {
    TDateParts d = DecodeDateParts(DateArg(n, 0));
    SetWord(n.Arg(1), d.Year);
    SetWord(n.Arg(2), d.Month);
    SetWord(n.Arg(3), d.Day);
}

void BuiltinDecodeTime(TParserOperation& n) {
    TTimeParts t = DecodeTimeParts(DateArg(n, 0));
    SetWord(n.Arg(1), t.Hour);
    SetWord(n.Arg(2), t.Minute);
    SetWord(n.Arg(3), t.Second);
    SetWord(n.Arg(4), t.MSec);
}

// Overwrites argument 0. It keeps its own time of day and takes its whole days from argument 1.
// ReplaceTime does the reverse.
void BuiltinReplaceDate(TParserOperation& n) { n.Arg(0).SetDate(CombineDateTime(DateArg(n, 1), DateArg(n, 0))); }
void BuiltinReplaceTime(TParserOperation& n) { n.Arg(0).SetDate(CombineDateTime(DateArg(n, 0), DateArg(n, 1))); }

void BuiltinEncodeTime(TNativeCall& c) {
    c.Result.SetDate(
        EncodeTimeChecked(c.Args[0]->IntValue(), c.Args[1]->IntValue(), c.Args[2]->IntValue(), c.Args[3]->IntValue()));
}

// Counts months from year 0 and clamps the day to the target month's length. For example, 31
// January 2024 plus 1 gives 2024*12+1 months, which is February 2024, day 29. The original time of
// day is carried over.
void BuiltinIncMonth(TNativeCall& c) {
    double value = static_cast<double>(c.Args[0]->ToReal());
    TDateParts d = DecodeDateParts(value);
    long months = static_cast<long>(d.Year) * 12 + (d.Month - 1) + c.Args[1]->IntValue();
    int year = static_cast<int>(months / 12), month = static_cast<int>(months % 12) + 1;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = monthDays[month - 1] + (month == 2 && IsLeapYearValue(year) ? 1 : 0);
    double date = EncodeDateChecked(year, month, d.Day > last ? last : d.Day);
    c.Result.SetDate(CombineDateTime(date, value));
}

void BuiltinIsLeapYear(TNativeCall& c) { c.Result.SetBool(IsLeapYearValue(c.Args[0]->IntValue())); }
void BuiltinNow(TNativeCall& c) { c.Result.SetDate(NowValue()); }
// now is positive, so subtracting its whole part leaves a time of day between 0 and 1.
void BuiltinTime(TNativeCall& c) {
    double now = NowValue();
    c.Result.SetDate(now - std::trunc(now));
}

using namespace types;

// Node rows give the argument count in the fourth column. Native rows leave the node handler null
// and the count 0, and put the native handler after the text.
const TBuiltinRow DateTable[] = {
    {"DATE", bfNodeIfAbsent, BuiltinDate, 0, fct_Date, "Returns current date"},
    {"ENCODEDATE", bfNodeIfAbsent, BuiltinEncodeDate, 3, fct_Date, "Returns Date for the YY, MM, DD"},
    {"DAYOFWEEK", bfNodeIfAbsent, BuiltinDayOfWeek, 1, fct_Date, "Returns day of the week for the date in D"},
    {"EXTRACTDAY", bfNodeIfAbsent, BuiltinExtractDay, 1, fct_Date, "Returns day value of the date in D"},
    {"EXTRACTMONTH", bfNodeIfAbsent, BuiltinExtractMonth, 1, fct_Date, "Returns month value of the date in D"},
    {"EXTRACTYEAR", bfNodeIfAbsent, BuiltinExtractYear, 1, fct_Date, "Returns year value of the date in D"},
    {"DecodeDate", bfNode, BuiltinDecodeDate, 4, fct_Date, "Returns Year, Month, and Day values for a TDateTime value"},
    {"DecodeTime", bfNode, BuiltinDecodeTime, 5, fct_Date,
     "Breaks a TDateTime value into hours, minutes, seconds, and milliseconds"},
    {"EncodeTime", bfNative, nullptr, 0, fct_Date, "Returns a TDateTime value for a specified Hour, Min, Sec, and MSec",
     BuiltinEncodeTime, WWWW, ntVariantRef},
    {"IncMonth", bfNative, nullptr, 0, fct_Date, "Returns a date shifted by a specified number of months",
     BuiltinIncMonth, VI, ntVariantRef},
    {"IsLeapYear", bfNative, nullptr, 0, fct_Date, "Indicates whether a specified year is a leap year",
     BuiltinIsLeapYear, W, ntBool},
    {"Now", bfNative, nullptr, 0, fct_Date, "Returns the current date and time", BuiltinNow, None, ntVariantRef},
    {"Time", bfNative, nullptr, 0, fct_Date, "Returns the current time", BuiltinTime, None, ntVariantRef},
    {"ReplaceDate", bfNode, BuiltinReplaceDate, 2, fct_Date,
     "Replaces the date portion of a TDateTime value with a specified date"},
    {"ReplaceTime", bfNode, BuiltinReplaceTime, 2, fct_Date,
     "Replaces the time portion of a TDateTime value with a specified time"},
};

}  // namespace

std::span<const TBuiltinRow> DateRows() { return DateTable; }

}  // namespace kestro
