#pragma once
// Results that could not be computed. A health impact run marks the result
// of a function whose inputs a cell lacks, or that comes out not a number
// there, with MissingValue in every figure (point estimate, percentiles,
// baseline, population and delta). The steps
// that build on results keep that mark: a sum leaves such results out and
// stays missing when all it had were missing, and a result made from a
// missing one (pooled, valued) is missing itself.
//
// The results those steps make follow the rule of the health impact run (see
// impact/functions/CRFunctions.h): a figure that is NaN or infinite, or beyond
// single precision, the precision the results file stores, has no number, and
// is never stored. A result whose point estimate or baseline has none, or none
// of whose percentiles has one, is missing; one where only some percentiles
// have none keeps its number, those percentiles left out and the others
// filling their places (KeepDrawsThatAreNumbers, impact/sampling/ValidDraws.h).
// A population or delta without a number (the delta of a sum over no people)
// is missing on its own.
#include <cstdint>
#include <memory>
#include <string>

#include "impact/results/Result.h"
#include "impact/sampling/ValidDraws.h"

namespace kestro {

// Point estimate and every percentile MissingValue.
bool IsMissingResult(const TResult& result);
// Every figure of Result becomes MissingValue.
void MarkMissing(TResult& result);
// A new result of Percentiles percentiles, every figure MissingValue.
std::unique_ptr<TPopulationResult> CreateMissingResult(int32_t percentiles);

// Whether a figure has a number as the results file stores it: finite and
// within single precision.
bool IsSingleNumber(double value);

// What the rule did to a result: made it missing, or left out LeftOut of its
// percentiles (neither: its figures were all numbers, or it was missing
// already).
struct TFiguresKept {
    bool Missing = false;
    int32_t LeftOut = 0;
};

// Holds a result made from others to the rule above. A result without a
// figure that is not a number pays one look at each figure.
TFiguresKept KeepFiguresThatAreNumbers(TResult& result);

// The results of one kind (a function's, a valuation's, a pooling window's)
// that the rule changed: made missing, or kept with some percentiles left out.
struct TNotANumbers {
    int64_t Missing = 0;
    TDrawsLeftOut LeftOut;

    // Writes nothing for a result the rule left as it was (the usual case, on
    // counts that the threads of a pass keep side by side).
    void Note(const TFiguresKept& kept) {
        if (!kept.Missing && kept.LeftOut == 0) return;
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

// How a warning names what it counts: a cell (or a result) and its draws,
// and what is missing of one or many of them.
struct TNotANumberNouns {
    const char* One = "cell";
    const char* Many = "cells";
    const char* Draws = "draws";
    const char* MissingOne = "whose result is";
    const char* MissingMany = "whose results are";
};

// The warning of Subject, which came out not a number in Counts.Missing
// results, now missing (People, when not empty, are theirs: "12,880
// people"), and in some of the Points draws of each of Counts.LeftOut.Cells
// others: "Warning: SUBJECT comes out not a number (NaN or infinite) in 1
// cell (12,880 people), whose result is missing (-345), and in 6 of the 30
// draws of 3 other cells, whose figures come from their other draws."; empty
// when Counts holds neither.
std::string NotANumberWarning(const std::string& subject, const TNotANumbers& counts, int32_t points,
                              const std::string& people = "", const TNotANumberNouns& nouns = {});

}  // namespace kestro
