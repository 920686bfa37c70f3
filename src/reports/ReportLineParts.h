#pragma once
// The parts of a CSV report line that every report builds the same way from
// its field switches: the header texts of the grid, custom and result
// fields, a cell's position, a result's numbers, quoting, and the line
// count against MaxLines. Every part ends with a comma; a line loses its
// last character when it is handed on.
#include <cstdint>
#include <string>
#include <vector>

#include "reports/ReportBase.h"

namespace kestro {

class TResult;

class TReportLineParts {
public:
    // The switches of Report as they stand now.
    explicit TReportLineParts(const TReportBase& report);

    // "Column," and "Row," when on.
    const std::string& GridHeader() const { return FGridHeader; }
    // Each enabled custom field's name and a comma.
    const std::string& CustomHeader() const { return FCustomHeader; }
    // Each enabled result field's name and a comma; "Latin Hypercube Points"
    // stands for Points headings "Percentile " + (k/Points - 1/(2 Points)) x 100.
    std::string ResultHeader(int32_t points) const;
    // The header line: grid, custom and result parts (custom first with
    // Grouping 1), without its final comma.
    std::string HeaderLine(int32_t points) const;

    // The cell's column and row, each with a comma, as the grid fields are on.
    std::string Position(int32_t column, int32_t row) const;
    // The enabled result fields' numbers of Result, each with a comma: its
    // Points percentiles for "Latin Hypercube Points"; a name the report does
    // not know writes nothing.
    std::string Numbers(TResult& result, int32_t points) const;

    // Text in double quotes, inner double quotes doubled.
    static std::string Quoted(const std::string& text);

private:
    enum class TValue : uint8_t {
        PointEstimate,
        Population,
        Delta,
        Mean,
        Baseline,
        PercentOfBaseline,
        StdDev,
        Variance,
        Points,
        None
    };
    const TReportBase& FReport;
    std::string FGridHeader, FCustomHeader;
    std::vector<std::pair<std::string, TValue>> FResultFields;  // the enabled ones, in order
    bool FWithColumn = false, FWithRow = false;
};

// Hands lines on without their final character, stopping after MaxLines
// data lines: Emit says whether more may follow.
class TReportLineCounter {
public:
    TReportLineCounter(int32_t maxLines, const TLineSink& sink) : FMaxLines(maxLines), FSink(sink) {}
    bool Emit(std::string line);

private:
    int32_t FMaxLines;
    int32_t FLines = 0;
    const TLineSink& FSink;
};

}  // namespace kestro
