#include "platform/ProgressLine.h"

#include <algorithm>
#include <mutex>

namespace kestro {

namespace {

// Rewrites per second at most.
constexpr auto ShowEvery = std::chrono::milliseconds(250);

void WriteAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) return;  // a terminal that went away: progress is not worth an error
        written += static_cast<size_t>(n);
    }
}

// The terminal's one progress line, which the lines of steps that run side by side or
// inside one another take in turn: what writes to it, the line that holds it (none: free)
// and the order of its beginning, and the order the next line takes. The terminal is the
// process's, so this is too.
struct TTerminalLine {
    std::mutex Writing;
    const TProgressLine* Holder = nullptr;
    uint64_t HolderOrder = 0, NextOrder = 0;
};

TTerminalLine& TerminalLine() {
    static TTerminalLine line;
    return line;
}

}  // namespace

TProgressLine::TProgressLine(std::string what, std::string unit, size_t total, int fd, TClock::duration delay)
    : FWhat(std::move(what)), FUnit(std::move(unit)), FTotal(total), FFd(fd), FActive(isatty(fd) == 1) {
    FNextShow = (TClock::now() + delay).time_since_epoch().count();
    if (!FActive) return;
    TTerminalLine& terminal = TerminalLine();
    std::lock_guard lock(terminal.Writing);
    FOrder = terminal.NextOrder++;
}

TProgressLine::~TProgressLine() {
    if (!FActive) return;
    TTerminalLine& terminal = TerminalLine();
    std::lock_guard lock(terminal.Writing);
    if (terminal.Holder != this) return;  // never shown, or a later step's line shows
    WriteAll(FFd, "\r\033[K");
    terminal.Holder = nullptr;
}

void TProgressLine::Show(size_t done, int64_t now) {
    TTerminalLine& terminal = TerminalLine();
    std::unique_lock lock(terminal.Writing, std::try_to_lock);
    if (!lock.owns_lock() || now < FNextShow.load(std::memory_order_relaxed)) return;  // another thread shows it
    FNextShow.store(now + std::chrono::duration_cast<TClock::duration>(ShowEvery).count(), std::memory_order_relaxed);
    if (terminal.Holder && terminal.HolderOrder > FOrder) return;  // a later step's line: tried again later
    terminal.Holder = this;
    terminal.HolderOrder = FOrder;
    done = std::max(done, FDone.load(std::memory_order_relaxed));
    std::string line = "\r" + FWhat + ": ";
    if (FTotal > 0) {
        done = std::min(done, FTotal);
        line += std::to_string(done) + " of " + std::to_string(FTotal) + " " + FUnit + " (" +
                std::to_string(done * 100 / FTotal) + "%)";
    } else {
        line += std::to_string(done) + " " + FUnit;
    }
    WriteAll(FFd, line + "\033[K");
}

}  // namespace kestro
