#pragma once
// The draws of a result that are numbers. A draw that came out NaN or
// infinite is no value of the uncertain quantity: it is left out, never
// stored as 0, and the result keeps its fixed number of slots (N, one per
// Latin hypercube point) filled from the M draws that are numbers.
//
// How the slots are formed: the M draws that are numbers are taken as the
// sample they are, each of probability 1/M, and slot i holds the mean of that
// sample over the probability interval [i/N, (i+1)/N), that is the mean of
// the i-th of N bins of equal probability (a draw whose interval straddles
// two bins shares itself between them by the overlap). So the slots are in
// ascending order, their mean is the mean of the draws that are numbers
// (exactly, up to the rounding of each slot to Single), every slot lies
// between the smallest and the largest of them, and with M = N each slot is
// one draw. The mean, standard deviation and variance that a result derives
// from its slots are then those of the draws that are numbers, up to the
// spread within a bin that a bin mean leaves out (none when M divides N).
// The nearest-rank medians of BinMedians (impact/sampling/MedianBinner.h)
// would repeat some draws more often than others when M does not divide N,
// which moves the mean; a bin mean does not.
#include <cstdint>
#include <span>
#include <vector>

namespace kestro {

// The draws left out of the results that kept a number: the results where
// some draws (not all) came out NaN or infinite, and those draws.
struct TDrawsLeftOut {
    int64_t Cells = 0, Draws = 0;
};

// Leaves out the draws of Draws that are NaN or infinite and fills every slot
// of Draws from the others as above; gives the number left out. With none
// left out (the usual case: one test per draw) or all of them, Draws stays as
// it was. Scratch is the caller's buffer, reused from call to call.
int32_t KeepDrawsThatAreNumbers(std::span<float> draws, std::vector<float>& scratch);

// The rule alone: Sorted (ascending, finite, not empty) spread over the slots
// of Slots, each the mean of its bin of equal probability.
void SpreadOverSlots(std::span<const float> sorted, std::span<float> slots);

}  // namespace kestro
