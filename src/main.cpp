/*
 * Hands the command line unchanged to KestroCmdMain and returns its exit status.
 */
#include "cmd/KestroCmd.h"

int main(int argc, char** argv) { return kestro::KestroCmdMain(argc, argv); }
