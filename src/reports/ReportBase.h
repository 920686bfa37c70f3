#pragma once
// What the CSV reports share: three ordered groups of fields (grid fields,
// custom fields, result fields), each field switched on or off, the order of
// the lines (by cell or by result column) and the number of decimals of the
// numbers. A report writes a header line and one line per cell and result.
//
// Number texts: fixed point with DecimalDigits decimals at 15 significant
// digits ('.' as the decimal point, no grouping), scientific beyond 15 digits
// before the point, "INF" and "NAN" (with "-" for a set sign bit) for the
// values that are not finite.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace kestro {

class TAtomicTextFile;

struct TReportField {
    std::string Name;
    bool Enabled = true;
};
using TReportFieldArray = std::vector<TReportField>;

// A field name that no field of the group bears.
class EReportFieldError : public Exception {
public:
    using Exception::Exception;
};

// Receives each line of a report, without its line break.
using TLineSink = std::function<void(const std::string& line)>;

class TReportBase {
public:
    // Grid fields "Column" and "Row", no custom fields, result fields
    // "Point Estimate", "Mean", "Standard Deviation", "Variance" and
    // "Latin Hypercube Points"; all on; lines by cell; 4 decimals.
    TReportBase();
    virtual ~TReportBase() = default;

    TReportFieldArray GridFields, CustomFields, ResultFields;
    uint8_t Grouping = 0;  // 0: lines ordered by cell; 1: by result column
    int32_t DecimalDigits = 4;

    void EnableGridFields() { SetAll(GridFields, true); }
    void DisableGridFields() { SetAll(GridFields, false); }
    void DisableCustomFields() { SetAll(CustomFields, false); }
    void EnableResultFields() { SetAll(ResultFields, true); }
    void DisableResultFields() { SetAll(ResultFields, false); }
    // Switches every field of the group named Name (any letter case);
    // EReportFieldError "Could not find field by name "NAME"." when
    // none is.
    void SetGridFieldEnabled(const std::string& name, bool enabled) { SetEnabled(GridFields, name, enabled); }
    void SetCustomFieldEnabled(const std::string& name, bool enabled) { SetEnabled(CustomFields, name, enabled); }
    void SetResultFieldEnabled(const std::string& name, bool enabled) { SetEnabled(ResultFields, name, enabled); }
    // A copy of the last grid field named Name; EReportFieldError when none is.
    TReportField GetGridField(const std::string& name) const { return FindField(GridFields, name); }

    // The header line, then at most MaxLines data lines.
    std::vector<std::string> GenerateLines(bool formatted, int32_t maxLines);
    // Every line, each ended by CR LF.
    void WriteToFile(TAtomicTextFile& file);
    // Hands the header line, then at most MaxLines data lines, to Sink.
    virtual void ForEachLine(int32_t maxLines, const TLineSink& sink) = 0;

    // The number as the reports write it.
    std::string NumberText(double value) const;

protected:
    static TReportField FindField(const TReportFieldArray& fields, const std::string& name);

private:
    static void SetAll(TReportFieldArray& fields, bool enabled);
    static void SetEnabled(TReportFieldArray& fields, const std::string& name, bool enabled);
};

// The report number form on its own: fixed point with Decimals decimals at
// 15 significant digits, scientific beyond; a value that is not a number (NaN
// or infinite) is written as the missing value, -345.
std::string ReportNumberText(double value, int32_t decimals);

// A percentile heading number: the general form with 15 significant digits.
std::string ReportHeadingNumber(long double value);

}  // namespace kestro
