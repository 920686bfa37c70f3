#pragma once
// The CSV report of one result kind of an APV results file: the grids of
// that kind for every pooling window under one header. Windows pool with
// different level names, so the custom columns are the union of every
// grid's result-info keys; a grid without one of them leaves that column
// empty (a lone comma).
#include <vector>

#include "reports/ReportBase.h"

namespace kestro {

class TResultGrid;

class TAPVRReport : public TReportBase {
public:
    // The base's defaults; custom fields: the keys of Grids[0] in key order,
    // then each key of Grids[1], Grids[2], ... not listed yet (any letter
    // case), all on. The grids stay the caller's; there must be at least one.
    explicit TAPVRReport(std::vector<TResultGrid*> grids);

    // Hands the header line (percentile headings of Grids[0]), then at most
    // MaxLines data lines, to Sink: by cell, over the columns and rows of
    // Grids[0], each grid in order that has the cell, each of its results
    // (Grouping 0); or by grid, result and cell (Grouping 1).
    void ForEachLine(int32_t maxLines, const TLineSink& sink) override;

private:
    std::vector<TResultGrid*> FGrids;
};

}  // namespace kestro
