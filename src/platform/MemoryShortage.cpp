#include "platform/MemoryShortage.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

namespace kestro {

namespace {

std::atomic<bool> ShortOfMemory{false};

}  // namespace

void NoteMemoryShortage() { ShortOfMemory = true; }

void RaiseMemoryShortage() {
    NoteMemoryShortage();
    throw std::bad_alloc();
}

bool MemoryShortageNoted() { return ShortOfMemory.load(); }

void CountAllocationFailuresAsShortage() { std::set_new_handler(RaiseMemoryShortage); }

void LeaveIfShortOfMemory(int status) {
    if (!ShortOfMemory) return;
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace kestro
