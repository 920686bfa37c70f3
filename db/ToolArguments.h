#pragma once
// The command line of the library tools (kestro_makedb, kestro_makeconfig):
// "--help" or "-h" alone prints the usage and ends with status 0; an
// argument that begins with "-" is no file or folder name here, so it and a
// wrong number of arguments end with an ERROR line, the usage and status 2.
#include <ostream>
#include <string>
#include <vector>

#include "platform/System.h"

namespace kestro {

// The exit status of a wrong call.
constexpr int ExitWrongCall = 2;

// -1 when the arguments (the words after the program's name) may run: from
// Least to Most of them and none beginning with "-"; otherwise the exit status
// after the usage went to Out (--help) or the ERROR line and the usage to Errors.
inline int CheckToolArguments(const std::vector<std::string>& args, int least, int most, const std::string& usage,
                              std::ostream& out, std::ostream& errors) {
    const int given = static_cast<int>(args.size());
    if (given == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usage;
        return 0;
    }
    for (const std::string& a : args)
        if (!a.empty() && a[0] == '-') {
            errors << AsErrorLines("Unknown option \"" + a + "\" (no file or folder name begins with \"-\"; write ./" +
                                   a + " for one that does).")
                   << "\n"
                   << usage;
            return ExitWrongCall;
        }
    if (given < least || given > most) {
        errors << AsErrorLines(
                      std::to_string(given) + (given == 1 ? " argument" : " arguments") + " given; the program takes " +
                      (least == most ? std::to_string(least) : std::to_string(least) + " or " + std::to_string(most)) +
                      ".")
               << "\n"
               << usage;
        return ExitWrongCall;
    }
    return -1;
}

}  // namespace kestro
