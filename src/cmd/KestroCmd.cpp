#include "cmd/KestroCmd.h"

#include <cstdio>
#include <string>

namespace kestro {

int KestroCmdMain(int argc, char** argv) {
    std::string arg = argc > 1 ? argv[1] : "";
    if (arg == "-Version" || arg == "-version" || arg == "-V" || arg == "-v") {
        std::printf("Version 4.0.65 Compiled 10/18/2012\n");
        return 0;
    }
    std::printf("ERROR: File does not exist - %s\n", arg.c_str());
    return 1;
}

}  // namespace kestro
