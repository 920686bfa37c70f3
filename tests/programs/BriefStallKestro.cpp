// The program as it is but for the limit of an embedded attachment that finds no room to
// start a thread: one second rather than 30, so that a test of runs paused past that limit
// takes seconds. Its arguments are those of kestro.
#include <chrono>

#include "cmd/KestroCmd.h"
#include "platform/FirebirdDb.h"

int main(int argc, char** argv) {
    kestro::SetAttachmentStallLimit(std::chrono::seconds(1));
    return kestro::KestroCmdMain(argc, argv);
}
