#include "platform/ProgressLine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/PseudoTerminal.h"

using namespace kestro;
using namespace std::chrono_literals;

using kestro::test::Drain;
using TTerminal = kestro::test::TPseudoTerminal;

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
        const std::string shown = terminal.Drain();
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
    EXPECT_EQ(terminal.Drain(), "");
}

// Steps side by side or inside one another: the line of the step begun last takes the
// terminal's line when it shows and keeps it until its work ends; the earlier line shows
// again from then on. A counter counts in chunks and counts the rest when it is dropped.
TEST(ProgressLine, LinesOfStepsAtOnceTakeTheTerminalInTurn) {
    TTerminal terminal;
    if (terminal.Slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    TProgressLine population("Reading population", "rows", 0, terminal.Slave, 0s);
    population.Advance(10);
    EXPECT_EQ(terminal.Drain(), "\rReading population: 10 rows\033[K");
    {
        TProgressLine crosswalk("Computing crosswalk", "cells", 8, terminal.Slave, 0s);
        {
            TProgressCounter counter(&crosswalk, 3);
            for (int i = 0; i < 5; ++i) counter.Step();
        }
        std::this_thread::sleep_for(300ms);  // past the population line's next try
        population.Advance(10);
        EXPECT_EQ(terminal.Drain(), "\rComputing crosswalk: 3 of 8 cells (37%)\033[K");
        std::this_thread::sleep_for(300ms);
        crosswalk.Advance(1);
        EXPECT_EQ(terminal.Drain(), "\rComputing crosswalk: 6 of 8 cells (75%)\033[K");
    }
    EXPECT_EQ(terminal.Drain(), "\r\033[K");
    population.Advance(5);
    EXPECT_EQ(terminal.Drain(), "\rReading population: 25 rows\033[K");
}
