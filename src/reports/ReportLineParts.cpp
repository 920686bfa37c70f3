/*
 * Builds the pieces of a CSV report line from a report's field switches, which are read once in
 * the constructor. It makes the header parts per field group, a cell's position, a result's
 * numbers and quoted text. Each piece ends in a comma; HeaderLine and TReportLineCounter::Emit
 * remove the last character, so the pieces can be joined in either grouping order. The object
 * keeps a reference to the report to read Grouping and DecimalDigits later, so the report must
 * outlive it.
 */
#include "reports/ReportLineParts.h"

#include "impact/results/MissingResult.h"
#include "impact/results/Result.h"
#include "platform/TextCompare.h"

namespace kestro {

TReportLineParts::TReportLineParts(const TReportBase& report) : FReport(report) {
    // Result field names map to the value they read, compared in any letter case; a name not in
    // this table maps to None.
    static constexpr std::pair<const char*, TValue> names[] = {
        {"Point Estimate", TValue::PointEstimate},
        {"Population", TValue::Population},
        {"Delta", TValue::Delta},
        {"Mean", TValue::Mean},
        {"Baseline", TValue::Baseline},
        {"Percent of Baseline", TValue::PercentOfBaseline},
        {"Standard Deviation", TValue::StdDev},
        {"Variance", TValue::Variance},
        {"Latin Hypercube Points", TValue::Points},
    };
    for (const TReportField& f : report.GridFields)
        if (f.Enabled) {
            FGridHeader += f.Name + ",";
            // Position writes a number only for the enabled grid fields named Column and Row, in
            // any letter case.
            FWithColumn = FWithColumn || SameText(f.Name, "Column");
            FWithRow = FWithRow || SameText(f.Name, "Row");
        }
    for (const TReportField& f : report.CustomFields)
        if (f.Enabled) FCustomHeader += f.Name + ",";
    for (const TReportField& f : report.ResultFields) {
        if (!f.Enabled) continue;
        TValue value = TValue::None;
        for (const auto& [name, v] : names)
            if (SameText(name, f.Name)) value = v;
        FResultFields.emplace_back(f.Name, value);
    }
}

std::string TReportLineParts::ResultHeader(int32_t points) const {
    std::string text;
    for (const auto& [name, value] : FResultFields) {
        if (value != TValue::Points) {
            text += name + ",";
            continue;
        }
        // Heading k of Points: with Points 2, k=1 gives (1/2 - 1/4) x 100 = 25 and k=2 gives (1 -
        // 1/4) x 100 = 75, the middle of each equal band; Points 0 gives no headings.
        for (int32_t k = 1; k <= points; ++k)
            text += "Percentile " +
                    ReportHeadingNumber((static_cast<long double>(k) / points - 1.0L / (2.0L * points)) * 100) + ",";
    }
    return text;
}

std::string TReportLineParts::HeaderLine(int32_t points) const {
    std::string header = FReport.Grouping == 0 ? FGridHeader + FCustomHeader + ResultHeader(points)
                                               : FCustomHeader + FGridHeader + ResultHeader(points);
    // Removes the final comma; with every field off the header stays empty.
    if (!header.empty()) header.pop_back();
    return header;
}

std::string TReportLineParts::Position(int32_t column, int32_t row) const {
    std::string text;
    if (FWithColumn) text += std::to_string(column) + ",";
    if (FWithRow) text += std::to_string(row) + ",";
    return text;
}

std::string TReportLineParts::Numbers(TResult& result, int32_t points) const {
    std::string text;
    // A missing result (a function's input or its air quality missing in the
    // cell, or no number coming out) is missing in every figure: its mean, percent of baseline,
    // deviation and variance are not made from the missing value.
    const bool missing = IsMissingResult(result);
    // A missing result writes MissingValue for every figure, including the percentiles.
    const auto add = [&](double value) { text += FReport.NumberText(missing ? MissingValue : value) + ","; };
    for (const auto& field : FResultFields) switch (field.second) {
            case TValue::PointEstimate:
                add(result.GetPointEstimate());
                break;
            case TValue::Population:
                add(result.GetPopulation());
                break;
            case TValue::Delta:
                add(result.GetDelta());
                break;
            case TValue::Mean:
                add(result.GetMean());
                break;
            case TValue::Baseline:
                add(result.GetBaseline());
                break;
            case TValue::PercentOfBaseline: {
                // Percent of baseline: mean 1.5 over baseline 10 gives 15; a zero baseline yields
                // an infinite or NaN quotient, which NumberText writes as the missing value. The
                // mean is held as a float before dividing.
                const float mean = result.GetMean();
                add(mean / result.GetBaseline() * 100);
                break;
            }
            case TValue::StdDev:
                add(result.GetStdDev());
                break;
            case TValue::Variance:
                add(result.GetVariance());
                break;
            case TValue::Points:
                // Percentiles 0 to Points-1, one figure for each heading that ResultHeader wrote.
                for (int32_t j = 0; j < points; ++j) add(result.GetPercentile(j));
                break;
            case TValue::None:
                break;
        }
    return text;
}

std::string TReportLineParts::Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Doubles each inner quote, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool TReportLineCounter::Emit(std::string line) {
    // Once MaxLines lines have gone, no further line reaches the sink; MaxLines 0 lets none
    // through.
    if (FLines >= FMaxLines) return false;
    // Drops the trailing comma that every part ends with.
    if (!line.empty()) line.pop_back();
    FSink(line);
    // Returns false right after the MaxLines-th line, so callers stop without another call; with
    // MaxLines 1, one line goes and false comes back.
    return ++FLines < FMaxLines;
}

}  // namespace kestro
