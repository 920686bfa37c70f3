#include "platform/MemoryShortage.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>

namespace kestro {

namespace {

std::atomic<bool> ShortOfMemory{false};

// The process's size in pages (the first figure of /proc/self/statm, the size that its limit
// of address space holds), read without asking for memory; false when it cannot be read.
bool ReadProcessPages(uint64_t& pages) {
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char text[128];
    const ssize_t size = ::read(file, text, sizeof text);
    ::close(file);
    return size > 0 && std::from_chars(text, text + size, pages).ec == std::errc();
}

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

uint64_t AddressSpaceLeft() {
    constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    uint64_t pages = 0;
    if (!ReadProcessPages(pages)) return unlimited;
    const uint64_t size = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return size >= limit.rlim_cur ? 0 : limit.rlim_cur - size;
}

bool NoRoomForAThread() {
    const uint64_t left = AddressSpaceLeft();
    if (left == std::numeric_limits<uint64_t>::max()) return false;
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) != 0) return false;
    size_t stack = 0, guard = 0;
    ::pthread_attr_getstacksize(&defaults, &stack);
    ::pthread_attr_getguardsize(&defaults, &guard);
    ::pthread_attr_destroy(&defaults);
    return left < uint64_t{stack} + guard;
}

}  // namespace kestro
