#pragma once
// A pseudo-terminal for tests of what the program shows on a terminal: the
// program side (Slave) is a terminal, the other side (Master) reads what it shows.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace kestro::test {

// What is waiting to be read on fd, without blocking once it is drained.
inline std::string Drain(int fd) {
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

struct TPseudoTerminal {
    int Master = -1, Slave = -1;
    TPseudoTerminal() {
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
        Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    }
    ~TPseudoTerminal() {
        if (Slave >= 0) close(Slave);
        if (Master >= 0) close(Master);
    }
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    // What the terminal has shown since the last Drain.
    std::string Drain() const { return test::Drain(Master); }
};

}  // namespace kestro::test
