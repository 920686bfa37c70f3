/*
 * Turns one result grid into CSV lines. The constructor sets the field switches, adding one custom
 * field per result-info key of the grid. ForEachLine then takes a TReportLineParts snapshot of
 * those switches, hands on the header, and sends one line per cell and result column through a
 * TReportLineCounter. That counter drops each line's trailing comma and stops at MaxLines.
 * Switches changed while a run is going are not seen by that run.
 */
#include "reports/CFGRReport.h"

#include "impact/results/ResultGrid.h"
#include "platform/AtomicFile.h"
#include "reports/ReportLineParts.h"

namespace kestro {

TCFGRReport::TCFGRReport(TResultGrid& grid) : FGrid(grid) {
    ResultFields = {{"Point Estimate"},
                    {"Population"},
                    {"Delta"},
                    {"Mean"},
                    {"Baseline"},
                    {"Percent of Baseline"},
                    {"Standard Deviation"},
                    {"Variance"},
                    {"Latin Hypercube Points"}};
    // One custom field per key, in key order, so the custom part of the header follows the info's
    // key order.
    for (const std::string& key : grid.Infos().GetKeys()) CustomFields.push_back({key, true});
}

void TCFGRReport::ForEachLine(int32_t maxLines, const TLineSink& sink) {
    const int32_t points = FGrid.PercentileCount();
    const int32_t columns = FGrid.Infos().Count();
    const TReportLineParts parts(*this);
    sink(parts.HeaderLine(points));

    // The quoted texts of every column.
    std::vector<std::string> texts(static_cast<size_t>(columns));
    // A column's descriptive text is the same for every cell, so it is built once; the key
    // "Author" with value Krewski gives "\"Krewski\",".
    for (int32_t i = 0; i < columns; ++i)
        for (const TReportField& f : CustomFields)
            if (f.Enabled)
                texts[static_cast<size_t>(i)] +=
                    TReportLineParts::Quoted(FGrid.Infos().GetItem(i).GetValue(f.Name)) + ",";

    TReportLineCounter lines(maxLines, sink);
    // Result i of a cell belongs to result column i; Grouping 0 puts the position before the
    // descriptive text and Grouping 1 after it, matching HeaderLine's order.
    const auto line = [&](TResultGridCell& cell, int32_t c, int32_t r, int32_t i) {
        const std::string numbers = parts.Numbers(cell.GetResults().GetItem(i), points);
        const std::string& text = texts[static_cast<size_t>(i)];
        return lines.Emit(Grouping == 0 ? parts.Position(c, r) + text + numbers
                                        : text + parts.Position(c, r) + numbers);
    };
    // The cells in column order, then row order (the grid's own order).
    bool more = true;
    if (Grouping == 0) {
        FGrid.ForEachCell([&](TGridCell& cell) {
            // ForEachCell cannot be stopped, so once the counter refuses a line the loop
            // conditions skip every remaining column of every remaining cell.
            for (int32_t i = 0; i < columns && more; ++i)
                more = line(static_cast<TResultGridCell&>(cell), cell.Column, cell.Row, i);
        });
    } else {
        // Grouping 1 walks all cells once per column: with two cells and two columns the order is
        // (cell 1, column 0), (cell 2, column 0), (cell 1, column 1), (cell 2, column 1).
        for (int32_t i = 0; i < columns && more; ++i)
            FGrid.ForEachCell([&](TGridCell& cell) {
                if (more) more = line(static_cast<TResultGridCell&>(cell), cell.Column, cell.Row, i);
            });
    }
}

}  // namespace kestro
