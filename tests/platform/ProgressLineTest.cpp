#include "platform/ProgressLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using namespace kestro;
using namespace std::chrono_literals;

namespace {

// What is waiting to be read on fd, without blocking once it is drained.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A pseudo-terminal: the program side is a terminal, the other side reads what it shows.
struct TTerminal {
    int Master = -1, Slave = -1;
    TTerminal() {
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
        Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    }
    ~TTerminal() {
        if (Slave >= 0) close(Slave);
        if (Master >= 0) close(Master);
    }
};

}  // namespace

TEST(ProgressLine, ShownOnATerminalAndClearedAtTheEnd) {
    TTerminal terminal;
    if (terminal.Slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    struct Case {
        const char* what;
        size_t total;
        std::string first;  // the first line shown after the first step (of 50)
    };
    const Case cases[] = {
        {"known total", 200, "\rCells done: 50 of 200 cells (25%)\033[K"},
        {"total not known", 0, "\rCells done: 50 cells\033[K"},
    };
    for (const auto& c : cases) {
        {
            TProgressLine progress("Cells done", "cells", c.total, terminal.Slave, 0s);
            EXPECT_TRUE(progress.Active());
            progress.Advance(50);
            progress.Advance(150);
        }
        const std::string shown = Drain(terminal.Master);
        EXPECT_TRUE(shown.starts_with(c.first)) << c.what << ": " << shown;
        EXPECT_TRUE(shown.ends_with("\r\033[K")) << c.what << ": " << shown;
    }
}

TEST(ProgressLine, NothingOnAPipeOrForShortWork) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    {
        TProgressLine progress("Cells done", "cells", 200, pipeEnds[1], 0s);
        EXPECT_FALSE(progress.Active());
        for (int i = 0; i < 200; ++i) progress.Advance();
    }
    close(pipeEnds[1]);
    EXPECT_EQ(Drain(pipeEnds[0]), "");
    close(pipeEnds[0]);

    // Work that ends before the delay shows nothing even on a terminal.
    TTerminal terminal;
    if (terminal.Slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    {
        TProgressLine progress("Cells done", "cells", 200, terminal.Slave, 1h);
        for (int i = 0; i < 200; ++i) progress.Advance();
    }
    EXPECT_EQ(Drain(terminal.Master), "");
}

// Steps side by side or inside one another: the line of the step begun last takes the
// terminal's line when it shows and keeps it until its work ends; the earlier line shows
// again from then on. A counter counts in chunks and counts the rest when it is dropped.
TEST(ProgressLine, LinesOfStepsAtOnceTakeTheTerminalInTurn) {
    TTerminal terminal;
    if (terminal.Slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    TProgressLine population("Reading population", "rows", 0, terminal.Slave, 0s);
    population.Advance(10);
    EXPECT_EQ(Drain(terminal.Master), "\rReading population: 10 rows\033[K");
    {
        TProgressLine crosswalk("Computing crosswalk", "cells", 8, terminal.Slave, 0s);
        {
            TProgressCounter counter(&crosswalk, 3);
            for (int i = 0; i < 5; ++i) counter.Step();
        }
        std::this_thread::sleep_for(300ms);  // past the population line's next try
        population.Advance(10);
        EXPECT_EQ(Drain(terminal.Master), "\rComputing crosswalk: 3 of 8 cells (37%)\033[K");
        std::this_thread::sleep_for(300ms);
        crosswalk.Advance(1);
        EXPECT_EQ(Drain(terminal.Master), "\rComputing crosswalk: 6 of 8 cells (75%)\033[K");
    }
    EXPECT_EQ(Drain(terminal.Master), "\r\033[K");
    population.Advance(5);
    EXPECT_EQ(Drain(terminal.Master), "\rReading population: 25 rows\033[K");
}
