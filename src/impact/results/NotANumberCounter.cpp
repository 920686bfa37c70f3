/*
 * Counts, for each result column and each worker, what KeepFiguresThatAreNumbers changed, then
 * sums the counts and words the warnings. Each worker writes only its own row of FCounts. Rows lie
 * FStride apart, the padding keeping them off a shared cache line. Totals reads every row without
 * locking, so it belongs after the workers' Keep calls. NotANumberWarning words one column's
 * counts, and AddNotANumberWarnings runs it over each column that has any.
 */
#include "impact/results/NotANumberCounter.h"

#include <algorithm>

#include "objects/base/StringUtilities.h"

namespace kestro {

namespace {

// The counts kept after each worker's, so that no two workers' counts share a
// cache line (64 bytes).
constexpr size_t Padding = (64 + sizeof(TNotANumbers) - 1) / sizeof(TNotANumbers);

}  // namespace

// A zero worker count is taken as one, and zero columns leave FCounts empty. A 16-byte count would
// give Padding 4, so 3 columns with 2 workers take 2 rows of 7 entries.
TNotANumberCounter::TNotANumberCounter(size_t columns, unsigned workers)
    : FColumns(columns), FStride(columns + Padding), FCounts(columns > 0 ? FStride * std::max(workers, 1u) : 0) {}

TFiguresKept TNotANumberCounter::Keep(TResult& result, size_t column, unsigned worker) {
    const TFiguresKept kept = KeepFiguresThatAreNumbers(result);
    // Nothing is written for a result the rule left as it was (the usual case).
    if ((kept.Missing || kept.LeftOut > 0) && column < FColumns) FCounts[worker * FStride + column].Note(kept);
    return kept;
}

TNotANumbersByColumn TNotANumberCounter::Totals() const {
    TNotANumbersByColumn totals(FColumns);
    // Steps row by row at FStride and adds only the first FColumns entries of each row; the
    // padding entries are never written.
    for (size_t first = 0; first < FCounts.size(); first += FStride)
        for (size_t i = 0; i < FColumns; ++i) totals[i].Add(FCounts[first + i]);
    return totals;
}

std::string NotANumberWarning(const std::string& subject, const TNotANumbers& counts, int32_t points,
                              const TNotANumberWording& wording) {
    const int64_t missing = counts.Missing;
    const TDrawsLeftOut& draws = counts.LeftOut;
    if (missing == 0 && draws.Cells == 0) return {};
    std::string text = subject + " comes out not a number (NaN or infinite)";
    // Without One, the subject is a single result: it is either missing or has draws left out, and
    // missing is the case reported.
    if (!wording.One) {
        if (missing > 0)
            text += std::string(": it is missing (-345)") + wording.AloneMissing;
        else
            text += " in " + GroupedCount(draws.Draws) + " of its " + GroupedCount(points) + " " + wording.Draws +
                    wording.AloneLeftOut;
    } else {
        const std::string one = wording.One, many = wording.Many;
        if (missing > 0) {
            // When the missing count equals wording.All, the text says "every" instead of a count.
            text += " in " + (missing == wording.All ? "every " + one : CountText(missing, one.c_str(), many.c_str()));
            if (!wording.People.empty()) text += " (" + wording.People + ")";
            if (wording.MissingOne)
                text +=
                    std::string(", ") + (missing == 1 ? wording.MissingOne : wording.MissingMany) + " missing (-345)";
        }
        if (draws.Cells > 0) {
            const std::string otherOne = "other " + one, otherMany = "other " + many;
            // Cells times points is the number of draws among the results that lost some: 3
            // results with 100 points each give "of the 300".
            text += std::string(missing > 0 ? ", and" : "") + " in " + GroupedCount(draws.Draws) + " of the " +
                    GroupedCount(draws.Cells * points) + " " + wording.Draws + " of " +
                    (missing > 0 ? CountText(draws.Cells, otherOne.c_str(), otherMany.c_str())
                                 : CountText(draws.Cells, one.c_str(), many.c_str())) +
                    (missing > 0 ? ", whose" : "; their") + " figures come from their other " + wording.Draws;
        }
    }
    // A Clause is returned bare, to go inside another sentence; otherwise the text gets the
    // "Warning: " prefix and a closing period.
    return wording.Clause ? text : "Warning: " + text + ".";
}

void AddNotANumberWarnings(std::vector<std::string>& warnings, const TNotANumbersByColumn& counts, int32_t points,
                           const std::function<std::string(size_t column)>& subject,
                           const TNotANumberWording& wording) {
    // Subject is called only for columns that have counts.
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i].Any()) warnings.push_back(NotANumberWarning(subject(i), counts[i], points, wording));
}

}  // namespace kestro
