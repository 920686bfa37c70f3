#pragma once
// The results that the rule of MissingResult.h changed, counted, and the
// words of the warnings that count them.
//
// A step that makes results from others (an aggregation, the national totals,
// a pooling or a valuation pass) holds each to the rule through a
// TNotANumberCounter, which counts per column (a function's, a valuation's,
// a pooling tree's) what the rule changed. Each worker of a pass on several
// threads keeps counts of its own, apart from the others' by more than a
// cache line and written only for a result the rule changed (the rare case):
// no lock, and no worker's writes slow another's. The totals add the workers'
// counts in worker order; they are counts, the same whatever the number of
// threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "impact/results/MissingResult.h"
#include "impact/sampling/ValidDraws.h"

namespace kestro {

// The results of one kind (a function's, a valuation's, a pooling window's)
// that the rule changed: made missing, or kept with some percentiles left out.
struct TNotANumbers {
    int64_t Missing = 0;
    TDrawsLeftOut LeftOut;

    void Note(const TFiguresKept& kept) {
        Missing += kept.Missing ? 1 : 0;
        LeftOut.Cells += kept.LeftOut > 0 ? 1 : 0;
        LeftOut.Draws += kept.LeftOut;
    }
    void Add(const TNotANumbers& other) {
        Missing += other.Missing;
        LeftOut.Cells += other.LeftOut.Cells;
        LeftOut.Draws += other.LeftOut.Draws;
    }
    bool Any() const { return Missing > 0 || LeftOut.Cells > 0; }
};

// Per result column of a step, what the rule changed.
using TNotANumbersByColumn = std::vector<TNotANumbers>;

class TNotANumberCounter {
public:
    // Counts of Columns columns for each of Workers workers; with no column
    // the counter holds results to the rule and counts nothing.
    explicit TNotANumberCounter(size_t columns = 0, unsigned workers = 1);

    // Holds Result, of column Column, to the rule and counts on Worker's
    // counts what it changed (nothing for a column beyond the counter's).
    TFiguresKept Keep(TResult& result, size_t column, unsigned worker = 0);

    // Per column, the workers' counts added in worker order.
    TNotANumbersByColumn Totals() const;

private:
    size_t FColumns;
    size_t FStride;  // the columns and the padding after each worker's counts
    std::vector<TNotANumbers> FCounts;
};

// How the warning of results that came out not a number words what it
// counts. The defaults word cells of draws, as Run CFG counts them.
struct TNotANumberWording {
    // The results counted, one and many, and their draws: "cell", "cells",
    // "draws"; "pooled result", "pooled results", "percentiles". Without One
    // the subject is one result (a national total), which is missing or
    // leaves out some of its draws.
    const char* One = "cell";
    const char* Many = "cells";
    const char* Draws = "draws";
    // What is missing of one result counted and of many: "whose result is",
    // "whose results are". Without MissingOne nothing is said of the missing
    // results beyond their count.
    const char* MissingOne = "whose result is";
    const char* MissingMany = "whose results are";
    // Of a subject that is one result, what follows "it is missing (-345)",
    // and what follows "in 3 of its 20 percentiles".
    const char* AloneMissing = "";
    const char* AloneLeftOut = "";
    // The people of the missing results ("12,880 people"), when not empty.
    std::string People{};
    // The results there are: missing results that are all of them are "every
    // cell" (0: never).
    int64_t All = 0;
    // A clause of another sentence: without "Warning: " before it and the
    // period after it.
    bool Clause = false;
};

// The warning of Subject, which came out not a number in Counts.Missing
// results, now missing, and in some of the Points draws of each of
// Counts.LeftOut.Cells others, worded as Wording says; empty when Counts holds
// neither. "Warning: SUBJECT comes out not a number (NaN or infinite) in 1
// cell (12,880 people), whose result is missing (-345), and in 6 of the 30
// draws of 3 other cells, whose figures come from their other draws."; of a
// subject that is one result, "Warning: SUBJECT comes out not a number (NaN
// or infinite): it is missing (-345) and gives it no weight." or "Warning:
// SUBJECT comes out not a number (NaN or infinite) in 3 of its 20
// percentiles, which its weight leaves out.".
std::string NotANumberWarning(const std::string& subject, const TNotANumbers& counts, int32_t points,
                              const TNotANumberWording& wording = {});

// Adds to Warnings, per column of Counts in order, the warning of
// Subject(column) (nothing for a column the rule left alone).
void AddNotANumberWarnings(std::vector<std::string>& warnings, const TNotANumbersByColumn& counts, int32_t points,
                           const std::function<std::string(size_t column)>& subject, const TNotANumberWording& wording);

}  // namespace kestro
