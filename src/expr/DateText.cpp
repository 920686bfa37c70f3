// Dates and times as text, in the program's fixed forms (month/day/year, 24-hour time),
// and the picture formats of FormatDateTime.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"
#include "expr/ParserScanner.h"

namespace kestro {

namespace {

// Indexed by DayOfWeekOf minus 1, so Sunday comes first. The month tables are indexed by month
// minus 1.
const char* const ShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const LongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const ShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// Zero-pads to width digits, so Num(5, 2) gives "05". Wider values are not cut: Num(2024, 2) stays
// "2024".
std::string Num(int value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// True when the value has a fraction, that is, a time of day other than midnight.
bool HasTime(double value) { return value != std::trunc(value); }

// Length of the run of the letter at position i (either case), as far as it matters to a
// format: a longer run of d or m means what one of 6 or 4 does (the rest is read as the
// next run), a character that forms no runs stands alone, and the other letters take their
// whole run. Read no further, so that a format is read in time linear in its length.
size_t RunLength(const std::string& f, size_t i) {
    const char c = LowerAsciiChar(f[i]);
    // For example, "dddddddd" gives a first run of 6, and the last two d are read as a padded day
    // number. "mmmmm" gives 4, then 1.
    size_t cap = 1;
    if (c == 'd')
        cap = 6;
    else if (c == 'm')
        cap = 4;
    else if (std::string_view("yhnszt").find(c) != std::string_view::npos)
        cap = f.size();
    size_t j = i;
    while (j < f.size() && j - i < cap && LowerAsciiChar(f[j]) == c) ++j;
    return j - i;
}

// i must not exceed f.size(), because the length test subtracts unsigned values.
bool StartsWithText(const std::string& f, size_t i, std::string_view word) {
    return f.size() - i >= word.size() && SameText(std::string_view(f).substr(i, word.size()), word);
}

[[noreturn]] void BadText(const std::string& text, const char* what) {
    throw EConvertError("'" + text + "' is not a valid " + what);
}

// Reads an unsigned number of at most maxDigits digits at pos.
bool ReadNumber(const std::string& s, size_t& pos, int& out, int maxDigits = 4) {
    size_t start = pos;
    out = 0;
    // Stops after maxDigits. With the default, "12345" reads 1234 and leaves pos on the 5. With no
    // digit, out is 0 and the result is false.
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) &&
           pos - start < static_cast<size_t>(maxDigits))
        out = out * 10 + (s[pos++] - '0');
    return pos > start;
}

void SkipBlanks(const std::string& s, size_t& pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
}

bool ParseDatePart(const std::string& s, size_t& pos, double& out) {
    int m, d, y;
    if (!ReadNumber(s, pos, m) || pos >= s.size() || s[pos] != '/') return false;
    ++pos;
    if (!ReadNumber(s, pos, d)) return false;
    if (pos < s.size() && s[pos] == '/') {
        ++pos;
        size_t start = pos;
        if (!ReadNumber(s, pos, y)) return false;
        // Years of one or two digits pivot at 50: "3/4/49" gives 2049 and "3/4/50" gives 1950. A
        // four-digit "0049" keeps year 49.
        if (pos - start <= 2) y += y < 50 ? 2000 : 1900;
    } else {
        // Without a year, the current local year is used.
        y = DecodeDateParts(NowValue()).Year;
    }
    return EncodeDateValue(y, m, d, out);
}

bool ParseTimePart(const std::string& s, size_t& pos, double& out) {
    int h, n = 0, sec = 0, ms = 0;
    // Hours need at least a colon and minutes, so "12" alone fails and "12:30" passes.
    // Milliseconds are taken as written, so ".5" means 5 ms.
    if (!ReadNumber(s, pos, h, 2)) return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!ReadNumber(s, pos, n, 2)) return false;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!ReadNumber(s, pos, sec, 2)) return false;
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                if (!ReadNumber(s, pos, ms, 3)) return false;
            }
        }
    } else {
        return false;
    }
    SkipBlanks(s, pos);
    // AM or PM is accepted after optional blanks, for hours 1 to 12 only. 12 AM gives 0, 12 PM
    // stays 12, and 1 PM gives 13.
    if (StartsWithText(s, pos, "AM") || StartsWithText(s, pos, "PM")) {
        if (h < 1 || h > 12) return false;
        bool pm = UpperAsciiChar(s[pos]) == 'P';
        h = h % 12 + (pm ? 12 : 0);
        pos += 2;
    }
    if (h > 23 || n > 59 || sec > 59) return false;
    out = EncodeTimeChecked(h, n, sec, ms);
    return true;
}

// Strips spaces and tabs from both ends. An all-blank string gives an empty one.
std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

// Month and day are unpadded and the year has four digits, so value 2 gives "1/1/1900".
std::string DateText(double value) {
    TDateParts d = DecodeDateParts(value);
    return std::to_string(d.Month) + "/" + std::to_string(d.Day) + "/" + Num(d.Year, 4);
}

std::string TimeText(double value) {
    TTimeParts t = DecodeTimeParts(value);
    return Num(t.Hour, 2) + ":" + Num(t.Minute, 2) + ":" + Num(t.Second, 2);
}

// Appends the 24-hour time only when there is one: 2.5 gives "1/1/1900 12:00:00", while 2 gives
// "1/1/1900".
std::string DateTimeText(double value) {
    std::string text = DateText(value);
    if (HasTime(value)) text += " " + TimeText(value);
    return text;
}

std::string FormatDateTimeText(const std::string& format, double value) {
    if (format.empty()) return DateTimeText(value);
    const TDateParts d = DecodeDateParts(value);
    const TTimeParts t = DecodeTimeParts(value);
    // Scans the whole format once, so an am/pm marker anywhere makes every h use the 12-hour
    // clock, even an h placed before the marker.
    const bool twelveHour = [&] {
        for (size_t i = 0; i < format.size(); ++i)
            if (StartsWithText(format, i, "am/pm") || StartsWithText(format, i, "a/p") ||
                StartsWithText(format, i, "ampm"))
                return true;
        return false;
    }();
    std::string out;
    // Set by h so that a following m or mm is read as minutes, as in "hh:mm". Any m run clears it.
    bool afterHour = false;
    for (size_t i = 0; i < format.size();) {
        // A letter of the format may stand for a text some dozens of characters long: the
        // text stops within the budget of the evaluation that builds it.
        hostrefs::TEvaluationScope::RequireRoom(out.size());
        char c = LowerAsciiChar(format[i]);
        size_t run = RunLength(format, i);
        // Text between matching quotes is copied without interpretation. An unclosed quote copies
        // the rest of the format.
        if (format[i] == '"' || format[i] == '\'') {
            size_t close = format.find(format[i], i + 1);
            if (close == std::string::npos) close = format.size();
            out += format.substr(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        if (StartsWithText(format, i, "am/pm")) {
            // The case of the marker's first letter sets the case of the output. "ampm" always
            // writes upper case.
            bool upper = std::isupper(static_cast<unsigned char>(format[i]));
            out += t.Hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
            i += 5;
            continue;
        }
        if (StartsWithText(format, i, "a/p")) {
            bool upper = std::isupper(static_cast<unsigned char>(format[i]));
            out += t.Hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
            i += 3;
            continue;
        }
        if (StartsWithText(format, i, "ampm")) {
            out += t.Hour < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        // Hours 0 and 12 both map to 12, and 13 gives 1.
        int hour12 = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
        switch (c) {
            case 'c':
                out += DateTimeText(value);
                i += 1;
                continue;
            case 'd':
                // For value 2, a run of six gives "Monday, January 1, 1900". Five gives DateText,
                // four and three give the day name, and one or two give the day number padded to
                // the run.
                if (run >= 6) {
                    out += std::string(LongDays[DayOfWeekOf(value) - 1]) + ", " + LongMonths[d.Month - 1] + " " +
                           std::to_string(d.Day) + ", " + Num(d.Year, 4);
                    run = 6;
                } else if (run == 5) {
                    out += DateText(value);
                } else if (run == 4) {
                    out += LongDays[DayOfWeekOf(value) - 1];
                } else if (run == 3) {
                    out += ShortDays[DayOfWeekOf(value) - 1];
                } else {
                    out += Num(d.Day, static_cast<int>(run));
                }
                i += run;
                continue;
            case 'm':
                // After h, "mm" writes minutes instead of the month. Runs of three or four give
                // the month name.
                if (afterHour && run <= 2) {
                    out += Num(t.Minute, static_cast<int>(run));
                } else if (run >= 4) {
                    out += LongMonths[d.Month - 1];
                    run = 4;
                } else if (run == 3) {
                    out += ShortMonths[d.Month - 1];
                } else {
                    out += Num(d.Month, static_cast<int>(run));
                }
                afterHour = false;
                i += run;
                continue;
            case 'y':
                // A run of two or less gives the last two digits of the year. Any longer run gives
                // all four, so "yyy" prints four digits.
                out += run <= 2 ? Num(d.Year % 100, 2) : Num(d.Year, 4);
                i += run;
                continue;
            case 'h':
                out += Num(twelveHour ? hour12 : t.Hour, run >= 2 ? 2 : 1);
                afterHour = true;
                i += run;
                continue;
            case 'n':
                out += Num(t.Minute, run >= 2 ? 2 : 1);
                i += run;
                continue;
            case 's':
                out += Num(t.Second, run >= 2 ? 2 : 1);
                i += run;
                continue;
            case 'z':
                // Only a run of three or more pads to three digits, so "zz" prints milliseconds
                // unpadded.
                out += Num(t.MSec, run >= 3 ? 3 : 1);
                i += run;
                continue;
            case 't':
                // "t" gives hours and minutes. Two or more give hours, minutes and seconds through
                // TimeText.
                out += run >= 2 ? TimeText(value) : Num(t.Hour, 2) + ":" + Num(t.Minute, 2);
                i += run;
                continue;
            default:
                // Letters and signs with no meaning above are copied as they are.
                out += format[i];
                i += 1;
                continue;
        }
    }
    return out;
}

// The whole trimmed text must be consumed. Otherwise EConvertError quotes the text as given,
// before trimming.
double ParseDateText(const std::string& text) {
    std::string s = Trimmed(text);
    size_t pos = 0;
    double value;
    if (!ParseDatePart(s, pos, value) || pos != s.size()) BadText(text, "date");
    return value;
}

double ParseTimeText(const std::string& text) {
    std::string s = Trimmed(text);
    size_t pos = 0;
    double value;
    if (!ParseTimePart(s, pos, value) || pos != s.size()) BadText(text, "time");
    return value;
}

// Accepts a date, a date followed by blanks and a time such as "3/4/2024 1:05 PM", or a time
// alone, which gets date 0.
double ParseDateTimeText(const std::string& text) {
    std::string s = Trimmed(text);
    size_t pos = 0;
    double date = 0, time = 0;
    size_t save = pos;
    if (ParseDatePart(s, pos, date)) {
        SkipBlanks(s, pos);
        if (pos < s.size() && !ParseTimePart(s, pos, time)) BadText(text, "date and time");
    } else {
        // ParseDatePart may move pos before it fails. With "12:30" it reads 12 and stops at the
        // colon, so the time is read again from the start.
        pos = save;
        date = 0;
        if (!ParseTimePart(s, pos, time)) BadText(text, "date and time");
    }
    if (pos != s.size()) BadText(text, "date and time");
    return CombineDateTime(date, time);
}

}  // namespace kestro
