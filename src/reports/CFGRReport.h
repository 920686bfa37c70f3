#pragma once
// The CSV report of one result grid (a configuration results grid, or the
// incidence grids of an aggregation results file): a header line, then per
// cell and result column the cell's position, the column's descriptive
// values (the result info's keys, quoted) and the numbers of the result.
#include "reports/ReportBase.h"

namespace kestro {

class TResultGrid;

class TCFGRReport : public TReportBase {
public:
    // The base's defaults with the result fields "Point Estimate",
    // "Population", "Delta", "Mean", "Baseline", "Percent of Baseline",
    // "Standard Deviation", "Variance" and "Latin Hypercube Points", and one
    // custom field per result-info key of Grid; all on. Grid stays the caller's.
    explicit TCFGRReport(TResultGrid& grid);

    // Hands the header line, then at most MaxLines data lines, to Sink. A
    // cell with fewer results than the grid has columns raises the result
    // collection's range error.
    void ForEachLine(int32_t maxLines, const TLineSink& sink) override;

private:
    TResultGrid& FGrid;
};

}  // namespace kestro
