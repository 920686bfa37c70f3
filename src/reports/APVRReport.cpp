#include "reports/APVRReport.h"

#include "impact/results/ResultGrid.h"
#include "platform/AtomicFile.h"
#include "platform/TextCompare.h"
#include "reports/ReportLineParts.h"

namespace kestro {

TAPVRReport::TAPVRReport(std::vector<TResultGrid*> grids) : FGrids(std::move(grids)) {
    if (FGrids.empty()) throw Exception("ERROR: An APVR report needs at least one results grid.");
    for (const TResultGrid* grid : FGrids)
        for (const std::string& key : grid->Infos().GetKeys()) {
            bool listed = false;
            for (const TReportField& f : CustomFields) listed = listed || SameText(f.Name, key);
            if (!listed) CustomFields.push_back({key, true});
        }
}

void TAPVRReport::ForEachLine(int32_t maxLines, const TLineSink& sink) {
    const TReportLineParts parts(*this);
    sink(parts.HeaderLine(FGrids[0]->PercentileCount()));

    // The custom texts of every grid's results: a key the grid lacks is an
    // empty, unquoted value.
    std::vector<std::vector<std::string>> texts(FGrids.size());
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
    const auto line = [&](size_t g, TResultGridCell& cell, int32_t c, int32_t r, int32_t i) {
        const std::string numbers = parts.Numbers(cell.GetResults().GetItem(i), FGrids[g]->PercentileCount());
        const std::string& text = texts[g][static_cast<size_t>(i)];
        return lines.Emit(Grouping == 0 ? parts.Position(c, r) + text + numbers
                                        : text + parts.Position(c, r) + numbers);
    };
    if (Grouping == 0) {
        const TResultGrid& first = *FGrids[0];
        for (int32_t c = 1; c <= first.MaxColumn(); ++c)
            for (int32_t r = 1; r <= first.MaxRow(); ++r)
                for (size_t g = 0; g < FGrids.size(); ++g) {
                    TResultGridCell* cell = FGrids[g]->GetResultCell(c, r);
                    if (!cell) continue;
                    for (int32_t i = 0; i < FGrids[g]->Infos().Count(); ++i)
                        if (!line(g, *cell, c, r, i)) return;
                }
    } else {
        for (size_t g = 0; g < FGrids.size(); ++g)
            for (int32_t i = 0; i < FGrids[g]->Infos().Count(); ++i)
                for (int32_t c = 1; c <= FGrids[g]->MaxColumn(); ++c)
                    for (int32_t r = 1; r <= FGrids[g]->MaxRow(); ++r) {
                        TResultGridCell* cell = FGrids[g]->GetResultCell(c, r);
                        if (cell && !line(g, *cell, c, r, i)) return;
                    }
    }
}

}  // namespace kestro
