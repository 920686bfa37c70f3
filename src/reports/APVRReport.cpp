/*
 * Writes the CSV lines of several result grids under one header. The constructor gathers the
 * custom columns once, and ForEachLine first builds each grid's custom text per result, then emits
 * data lines in the order Grouping picks. All of them pass through a line counter whose refusal
 * stops both loops.
 */
#include "reports/APVRReport.h"

#include <algorithm>
#include <utility>

#include "impact/results/ResultGrid.h"
#include "platform/AtomicFile.h"
#include "platform/TextCompare.h"
#include "reports/ReportLineParts.h"

namespace kestro {

// Keys are compared in any letter case, so "Level" in one grid and "LEVEL" in another give one
// column, named as first met.
TAPVRReport::TAPVRReport(std::vector<TResultGrid*> grids) : FGrids(std::move(grids)) {
    if (FGrids.empty()) throw Exception("An APVR report needs at least one results grid.");
    for (const TResultGrid* grid : FGrids)
        for (const std::string& key : grid->Infos().GetKeys()) {
            bool listed = false;
            for (const TReportField& f : CustomFields) listed = listed || SameText(f.Name, key);
            if (!listed) CustomFields.push_back({key, true});
        }
}

void TAPVRReport::ForEachLine(int32_t maxLines, const TLineSink& sink) {
    const TReportLineParts parts(*this);
    // The header takes its percentile headings from the first grid only.
    sink(parts.HeaderLine(FGrids[0]->PercentileCount()));

    // The custom texts of every grid's results: a key the grid lacks is an
    // empty, unquoted value.
    std::vector<std::vector<std::string>> texts(FGrids.size());
    // Each result's custom text is built once here rather than once per cell: with fields A and B
    // on, a grid that has only B gives a lone comma, then B's quoted value and a comma.
    for (size_t g = 0; g < FGrids.size(); ++g) {
        const TResultInfoCollection& infos = FGrids[g]->Infos();
        texts[g].resize(static_cast<size_t>(infos.Count()));
        for (int32_t i = 0; i < infos.Count(); ++i)
            for (const TReportField& f : CustomFields)
                if (f.Enabled)
                    texts[g][static_cast<size_t>(i)] +=
                        infos.HasKey(f.Name) ? TReportLineParts::Quoted(infos.GetItem(i).GetValue(f.Name)) + "," : ",";
    }

    TReportLineCounter lines(maxLines, sink);
    // Grouping 0 puts the position before the custom texts; any other value puts it after them.
    const auto line = [&](size_t g, TResultGridCell& cell, int32_t c, int32_t r, int32_t i) {
        const std::string numbers = parts.Numbers(cell.GetResults().GetItem(i), FGrids[g]->PercentileCount());
        const std::string& text = texts[g][static_cast<size_t>(i)];
        return lines.Emit(Grouping == 0 ? parts.Position(c, r) + text + numbers
                                        : text + parts.Position(c, r) + numbers);
    };
    bool more = true;
    if (Grouping == 0) {
        // The positions within the first grid's columns and rows that any grid holds a cell
        // at, in column order, then row order.
        const TResultGrid& first = *FGrids[0];
        std::vector<std::pair<int32_t, int32_t>> positions;
        for (const TResultGrid* grid : FGrids)
            grid->ForEachCell([&](TGridCell& cell) {
                // Cells beyond the first grid's largest column or row are left out of the report.
                if (cell.Column <= first.MaxColumn() && cell.Row <= first.MaxRow())
                    positions.emplace_back(cell.Column, cell.Row);
            });
        // Pairs sort by column, then row; unique then drops a position that several grids hold.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (const auto& [c, r] : positions)
            for (size_t g = 0; g < FGrids.size() && more; ++g) {
                // A grid that has no cell at this position adds no lines for it.
                TResultGridCell* cell = FGrids[g]->GetResultCell(c, r);
                if (!cell) continue;
                for (int32_t i = 0; i < FGrids[g]->Infos().Count() && more; ++i) more = line(g, *cell, c, r, i);
            }
    } else {
        for (size_t g = 0; g < FGrids.size(); ++g)
            for (int32_t i = 0; i < FGrids[g]->Infos().Count() && more; ++i)
                FGrids[g]->ForEachCell([&](TGridCell& cell) {
                    if (more) more = line(g, static_cast<TResultGridCell&>(cell), cell.Column, cell.Row, i);
                });
    }
}

}  // namespace kestro
