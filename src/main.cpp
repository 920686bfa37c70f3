#include "cmd/KestroCmd.h"
#include "platform/MemoryPages.h"

int main(int argc, char** argv) {
    kestro::UseHugeMemoryPages(argv);
    return kestro::KestroCmdMain(argc, argv);
}
