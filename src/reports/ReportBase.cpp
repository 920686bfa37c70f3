#include "reports/ReportBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "objects/base/dDefTypes.h"
#include "platform/AtomicFile.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

constexpr int Precision = 15;

// Writes every line that Produce hands its sink to File, each ended by CR LF,
// in blocks of about a megabyte.
void WriteReportLines(TAtomicTextFile& file, const std::function<void(const TLineSink&)>& produce) {
    std::string block;
    produce([&](const std::string& line) {
        block += line;
        block += "\r\n";
        if (block.size() > (1u << 20)) {
            file.Write(block);
            block.clear();
        }
    });
    file.Write(block);
}

}  // namespace

TReportBase::TReportBase()
    : GridFields{{"Column"}, {"Row"}},
      ResultFields{{"Point Estimate"}, {"Mean"}, {"Standard Deviation"}, {"Variance"}, {"Latin Hypercube Points"}} {}

std::vector<std::string> TReportBase::GenerateLines(bool, int32_t maxLines) {
    std::vector<std::string> lines;
    ForEachLine(maxLines, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

void TReportBase::WriteToFile(TAtomicTextFile& file) {
    WriteReportLines(file, [&](const TLineSink& sink) { ForEachLine(std::numeric_limits<int32_t>::max(), sink); });
}

void TReportBase::SetAll(TReportFieldArray& fields, bool enabled) {
    for (TReportField& f : fields) f.Enabled = enabled;
}

void TReportBase::SetEnabled(TReportFieldArray& fields, const std::string& name, bool enabled) {
    bool found = false;
    for (TReportField& f : fields)
        if (SameText(f.Name, name)) {
            f.Enabled = enabled;
            found = true;
        }
    if (!found) throw EReportFieldError("Could not find field by name \"" + name + "\".");
}

TReportField TReportBase::FindField(const TReportFieldArray& fields, const std::string& name) {
    for (auto f = fields.rbegin(); f != fields.rend(); ++f)
        if (SameText(f->Name, name)) return *f;
    throw EReportFieldError("Could not find field by name \"" + name + "\".");
}

std::string TReportBase::NumberText(double value) const { return ReportNumberText(value, DecimalDigits); }

std::string ReportNumberText(double value, int32_t decimals) {
    // A figure that is not a number (NaN or infinite: a share of no baseline, a
    // result of a file an earlier version wrote) is missing, as every figure
    // without a number is: a program that reads the report skips -345.
    if (!std::isfinite(value)) value = MissingValue;
    if (decimals < 0) decimals = 0;
    char text[64];
    // The value at 15 significant digits: d.dddddddddddddde[+-]x.
    std::snprintf(text, sizeof text, "%.*e", Precision - 1, value);
    const char* e = std::strchr(text, 'e');
    const int exponent = std::atoi(e + 1);
    const int whole = exponent + 1;  // digits before the point
    std::string out;
    if (value != 0 && whole > Precision) {
        std::snprintf(text, sizeof text, "%.*E", Precision - 1, value);
        return text;
    }
    if (value == 0 || whole + decimals <= Precision) {
        // Every digit the decimals keep lies within the precision.
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        out = text;
    } else {
        // The 15 digits placed around the point, zeros for the decimals beyond.
        const bool negative = text[0] == '-';
        std::string digits;
        for (const char* c = text + negative; c < e; ++c)
            if (*c != '.') digits += *c;
        out = negative ? "-" : "";
        out += digits.substr(0, static_cast<size_t>(whole));
        if (decimals > 0) {
            std::string fraction = digits.substr(static_cast<size_t>(whole));
            fraction.resize(static_cast<size_t>(decimals), '0');
            out += "." + fraction;
        }
    }
    // A value that rounds to zero carries no sign.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::string ReportHeadingNumber(long double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lg", Precision, value);
    return text;
}

}  // namespace kestro
