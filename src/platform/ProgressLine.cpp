#include "platform/ProgressLine.h"

#include <algorithm>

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

}  // namespace

TProgressLine::TProgressLine(std::string what, std::string unit, size_t total, int fd, TClock::duration delay)
    : FWhat(std::move(what)), FUnit(std::move(unit)), FTotal(total), FFd(fd), FActive(isatty(fd) == 1) {
    FNextShow = (TClock::now() + delay).time_since_epoch().count();
}

TProgressLine::~TProgressLine() {
    std::lock_guard lock(FWriting);
    if (FShown) WriteAll(FFd, "\r\033[K");
}

void TProgressLine::Show(size_t done, int64_t now) {
    std::unique_lock lock(FWriting, std::try_to_lock);
    if (!lock.owns_lock() || now < FNextShow.load(std::memory_order_relaxed)) return;  // another thread shows it
    FNextShow.store(now + std::chrono::duration_cast<TClock::duration>(ShowEvery).count(), std::memory_order_relaxed);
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
    FShown = true;
}

}  // namespace kestro
