#include "reports/CFGRReport.h"

#include <limits>

#include "impact/ResultGrid.h"
#include "platform/AtomicFile.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

enum class TResultValue {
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

struct TResultFieldName {
    const char* Name;
    TResultValue Value;
};

constexpr TResultFieldName ResultFieldNames[] = {
    {"Point Estimate", TResultValue::PointEstimate},
    {"Population", TResultValue::Population},
    {"Delta", TResultValue::Delta},
    {"Mean", TResultValue::Mean},
    {"Baseline", TResultValue::Baseline},
    {"Percent of Baseline", TResultValue::PercentOfBaseline},
    {"Standard Deviation", TResultValue::StdDev},
    {"Variance", TResultValue::Variance},
    {"Latin Hypercube Points", TResultValue::Points},
};

TResultValue ValueOf(const std::string& name) {
    for (const TResultFieldName& f : ResultFieldNames)
        if (SameText(f.Name, name)) return f.Value;
    return TResultValue::None;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void DropLastCharacter(std::string& line) {
    if (!line.empty()) line.pop_back();
}

}  // namespace

TCFGRReport::TCFGRReport(TResultGrid& grid) : FGrid(grid) {
    ResultFields.clear();
    for (const TResultFieldName& f : ResultFieldNames) ResultFields.push_back({f.Name, true});
    for (const std::string& key : grid.Infos().GetKeys()) CustomFields.push_back({key, true});
}

void TCFGRReport::ForEachLine(int32_t maxLines, const TLineSink& sink) {
    const int32_t points = FGrid.PercentileCount();
    const int32_t columns = FGrid.Infos().Count();

    std::string grid, custom, results;
    for (const TReportField& f : GridFields)
        if (f.Enabled) grid += f.Name + ",";
    for (const TReportField& f : CustomFields)
        if (f.Enabled) custom += f.Name + ",";
    std::vector<TResultValue> values;
    for (const TReportField& f : ResultFields) {
        if (!f.Enabled) continue;
        values.push_back(ValueOf(f.Name));
        if (values.back() != TResultValue::Points) {
            results += f.Name + ",";
            continue;
        }
        for (int32_t k = 1; k <= points; ++k)
            results += "Percentile " +
                       ReportHeadingNumber((static_cast<long double>(k) / points - 1.0L / (2.0L * points)) * 100) + ",";
    }
    std::string header = Grouping == 0 ? grid + custom + results : custom + grid + results;
    DropLastCharacter(header);
    sink(header);

    // The quoted texts of every column.
    std::vector<std::string> texts(static_cast<size_t>(columns));
    for (int32_t i = 0; i < columns; ++i)
        for (const TReportField& f : CustomFields)
            if (f.Enabled) texts[static_cast<size_t>(i)] += Quoted(FGrid.Infos().GetItem(i).GetValue(f.Name)) + ",";
    bool withColumn = false, withRow = false;
    for (const TReportField& f : GridFields)
        if (f.Enabled) {
            withColumn = withColumn || SameText(f.Name, "Column");
            withRow = withRow || SameText(f.Name, "Row");
        }

    auto resultText = [&](TResult& result) {
        std::string text;
        for (TResultValue value : values) switch (value) {
                case TResultValue::PointEstimate:
                    text += NumberText(result.GetPointEstimate()) + ",";
                    break;
                case TResultValue::Population:
                    text += NumberText(result.GetPopulation()) + ",";
                    break;
                case TResultValue::Delta:
                    text += NumberText(result.GetDelta()) + ",";
                    break;
                case TResultValue::Mean:
                    text += NumberText(result.GetMean()) + ",";
                    break;
                case TResultValue::Baseline:
                    text += NumberText(result.GetBaseline()) + ",";
                    break;
                case TResultValue::PercentOfBaseline: {
                    const float mean = result.GetMean();
                    text += NumberText(mean / result.GetBaseline() * 100) + ",";
                    break;
                }
                case TResultValue::StdDev:
                    text += NumberText(result.GetStdDev()) + ",";
                    break;
                case TResultValue::Variance:
                    text += NumberText(result.GetVariance()) + ",";
                    break;
                case TResultValue::Points:
                    for (int32_t j = 0; j < points; ++j) text += NumberText(result.GetPercentile(j)) + ",";
                    break;
                case TResultValue::None:
                    break;
            }
        return text;
    };
    auto position = [&](int32_t c, int32_t r) {
        std::string text;
        if (withColumn) text += std::to_string(c) + ",";
        if (withRow) text += std::to_string(r) + ",";
        return text;
    };

    int32_t lines = 0;
    auto emit = [&](std::string line) {
        if (lines >= maxLines) return false;
        DropLastCharacter(line);
        sink(line);
        return ++lines < maxLines;
    };
    if (Grouping == 0) {
        for (int32_t c = 1; c <= FGrid.MaxColumn(); ++c)
            for (int32_t r = 1; r <= FGrid.MaxRow(); ++r) {
                TResultGridCell* cell = FGrid.GetResultCell(c, r);
                if (!cell) continue;
                for (int32_t i = 0; i < columns; ++i)
                    if (!emit(position(c, r) + texts[static_cast<size_t>(i)] +
                              resultText(cell->GetResults().GetItem(i))))
                        return;
            }
    } else {
        for (int32_t i = 0; i < columns; ++i)
            for (int32_t c = 1; c <= FGrid.MaxColumn(); ++c)
                for (int32_t r = 1; r <= FGrid.MaxRow(); ++r) {
                    TResultGridCell* cell = FGrid.GetResultCell(c, r);
                    if (!cell) continue;
                    if (!emit(texts[static_cast<size_t>(i)] + position(c, r) +
                              resultText(cell->GetResults().GetItem(i))))
                        return;
                }
    }
}

std::vector<std::string> TCFGRReport::GenerateLines(bool, int32_t maxLines) {
    std::vector<std::string> lines;
    ForEachLine(maxLines, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

void TCFGRReport::WriteToFile(TAtomicTextFile& file) {
    std::string block;
    ForEachLine(std::numeric_limits<int32_t>::max(), [&](const std::string& line) {
        block += line;
        block += "\r\n";
        if (block.size() > (1u << 20)) {
            file.Write(block);
            block.clear();
        }
    });
    file.Write(block);
}

}  // namespace kestro
