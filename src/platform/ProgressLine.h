#pragma once
// Progress of long work for a user watching a terminal: one line on standard error,
// "<what>: <done> of <total> <unit> (<p>%)" (or "<what>: <done> <unit>" when the total is
// not known),
// rewritten in place a few times a second once the work has run for a second, and cleared
// when the work ends. Where the stream is not a terminal (a file, a pipe, a test) nothing
// at all is written and Advance costs one test.
// Steps that run side by side (a run reads its population, rates and grids at once) or
// inside one another (a crosswalk made while rates are read) each have a line of their own,
// and the terminal has one line for them: the line of the step begun last that has shown
// keeps it until its work ends, then an earlier one shows again.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

namespace kestro {

class TProgressLine {
public:
    using TClock = std::chrono::steady_clock;

    // total 0: not known. Shown on fd (standard error) only when it is a terminal, and only
    // once delay has passed since the work began.
    TProgressLine(std::string what, std::string unit, size_t total, int fd = STDERR_FILENO,
                  TClock::duration delay = std::chrono::seconds(1));
    // Clears the line when one was shown.
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // count more pieces done; any thread may call it.
    void Advance(size_t count = 1) {
        if (!FActive) return;
        const size_t done = FDone.fetch_add(count, std::memory_order_relaxed) + count;
        const int64_t now = TClock::now().time_since_epoch().count();
        if (now >= FNextShow.load(std::memory_order_relaxed)) Show(done, now);
    }

    bool Active() const { return FActive; }

private:
    void Show(size_t done, int64_t now);

    const std::string FWhat, FUnit;
    const size_t FTotal;
    const int FFd;
    bool FActive = false;
    uint64_t FOrder = 0;  // of its beginning among the lines shown on a terminal
    std::atomic<size_t> FDone{0};
    std::atomic<int64_t> FNextShow{0};  // clock ticks
};

// Counts the pieces of a tight loop into a progress line (none: nothing) a chunk at a time,
// so that the loop pays one increment per piece; the rest is counted when it is dropped.
class TProgressCounter {
public:
    explicit TProgressCounter(TProgressLine* line, size_t chunk = 4096)
        : FLine(line && line->Active() ? line : nullptr), FChunk(FLine ? chunk : SIZE_MAX) {}
    ~TProgressCounter() { Flush(); }
    TProgressCounter(const TProgressCounter&) = delete;
    TProgressCounter& operator=(const TProgressCounter&) = delete;

    void Step() {
        if (++FPending == FChunk) Flush();
    }
    void Flush() {
        if (FLine && FPending > 0) FLine->Advance(FPending);
        FPending = 0;
    }

private:
    TProgressLine* const FLine;
    const size_t FChunk;
    size_t FPending = 0;
};

}  // namespace kestro
