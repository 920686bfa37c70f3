#pragma once
// The program's pseudo-random source: a 32-bit linear congruential generator
// of its own, so that a stored seed gives the same draws on every machine and
// with every standard library. Every draw first advances the seed,
//     seed := seed x 134775813 + 1 (modulo 2^32),
// and then reads the new seed: an integer below n is the upper 32 bits of the
// 64-bit product of the seed and n, a real is the seed / 2^32.
//
// There is no sequence of the process: the APV run owns one source, seeded
// from its RandomSeed (or the clock), and hands it to what draws (the pooling
// by sampling, the independent combination of results, the QALY valuation)
// in program order, so a seed reproduces a run only with the same order of
// draws. The source is not safe to share between threads: work spread over
// threads gives each thread a source of its own, moved on with Skip to where
// the single sequence would stand.
#include <cstdint>

namespace kestro {

class TRandomSource {
public:
    explicit TRandomSource(int32_t seed = 0) : FSeed(static_cast<uint32_t>(seed)) {}

    // The seed in force: the value the last draw left (or the one set).
    int32_t Seed() const { return static_cast<int32_t>(FSeed); }
    void SetSeed(int32_t seed) { FSeed = static_cast<uint32_t>(seed); }

    // Advances the seed and returns it as an unsigned number.
    uint32_t Next() {
        FSeed = FSeed * 134775813u + 1u;
        return FSeed;
    }

    // Moves the seed on as Count draws would, in O(log Count) steps, so that
    // work split over threads can take the numbers a single sequence would
    // have given it.
    void Skip(uint64_t count);

    // A uniform integer from 0 to n - 1 (n >= 1); a count below 1 is a range
    // error and draws nothing.
    int32_t Below(int32_t n);

    // A uniform real in [0, 1).
    double Real() { return static_cast<double>(Next()) / 4294967296.0; }

    // A uniform integer from a up to but excluding b (a < b); a = b or a > b
    // is a range error and draws nothing.
    int32_t Range(int32_t a, int32_t b);

private:
    uint32_t FSeed;
};

}  // namespace kestro
