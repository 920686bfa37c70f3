// The embedded database engine takes its memory pools from the system in blocks of 64 KiB
// and more (mmap) and gives each back when it is freed (munmap): a test that opens a
// database of its own, prepares a few statements and closes it again maps and unmaps some
// forty of them. Each unmapping flushes the address translations of the process, which on
// a virtual machine costs far more than the block (on the machines the tests run on, more
// than half of the processor time of a short database test). The test programs therefore
// keep the anonymous blocks of those sizes that are unmapped whole and hand them out again,
// zeroed as a new mapping is, to the next request of the same size; a block unmapped in
// part, or anything else, goes to the system as before. Only the test programs link this:
// the programs under test map and unmap as the engine does.
//
// The engine calls mmap64 and munmap through the dynamic linker, which finds the
// definitions of the program before those of the C library (as the loader's dlopen in
// src/platform/EngineRoot.cpp); the C library's own allocator maps its memory directly,
// without these. A build with AddressSanitizer leaves the mappings to the system, where
// the sanitizer sees them.
#ifndef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t SmallestKept = 64 * 1024;
constexpr size_t LargestKept = 4 * 1024 * 1024;
constexpr size_t MostBytesKept = 64 * 1024 * 1024;
constexpr int Slots = 512;

// A block mapped through mmap64 below; Free when it was unmapped whole and is kept.
struct TBlock {
    char* Address = nullptr;
    size_t Length = 0;
    bool Free = false;
};

TBlock blocks[Slots];
size_t bytesKept = 0;
pthread_mutex_t blocksLock = PTHREAD_MUTEX_INITIALIZER;

using TMmap = void* (*)(void*, size_t, int, int, int, off_t);
using TMunmap = int (*)(void*, size_t);

TMmap SystemMmap() {
    static const TMmap mmapOfTheSystem = reinterpret_cast<TMmap>(dlsym(RTLD_NEXT, "mmap64"));
    return mmapOfTheSystem;
}

TMunmap SystemMunmap() {
    static const TMunmap munmapOfTheSystem = reinterpret_cast<TMunmap>(dlsym(RTLD_NEXT, "munmap"));
    return munmapOfTheSystem;
}

bool Keepable(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return address == nullptr && length >= SmallestKept && length <= LargestKept &&
           protection == (PROT_READ | PROT_WRITE) && flags == (MAP_PRIVATE | MAP_ANONYMOUS) && fd == -1 && offset == 0;
}

struct TLocked {
    TLocked() { pthread_mutex_lock(&blocksLock); }
    ~TLocked() { pthread_mutex_unlock(&blocksLock); }
};

// Forgets the blocks that overlap the range: it is unmapped or mapped anew.
void Forget(const char* from, size_t length) {
    for (TBlock& block : blocks)
        if (block.Address && from < block.Address + block.Length && block.Address < from + length) {
            if (block.Free) bytesKept -= block.Length;
            block = {};
        }
}

}  // namespace

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    if (!Keepable(address, length, protection, flags, fd, offset)) {
        if (flags & MAP_FIXED) {
            TLocked locked;
            Forget(static_cast<const char*>(address), length);
        }
        return SystemMmap()(address, length, protection, flags, fd, offset);
    }
    {
        TLocked locked;
        for (TBlock& block : blocks)
            if (block.Address && block.Free && block.Length == length) {
                block.Free = false;
                bytesKept -= length;
                std::memset(block.Address, 0, length);
                return block.Address;
            }
    }
    void* mapped = SystemMmap()(address, length, protection, flags, fd, offset);
    if (mapped == MAP_FAILED) return mapped;
    TLocked locked;
    for (TBlock& block : blocks)
        if (!block.Address) {
            block = {static_cast<char*>(mapped), length, false};
            break;
        }
    return mapped;
}

extern "C" int munmap(void* address, size_t length) noexcept {
    {
        TLocked locked;
        char* const from = static_cast<char*>(address);
        for (TBlock& block : blocks)
            if (block.Address == from && !block.Free && block.Length == length && bytesKept + length <= MostBytesKept) {
                block.Free = true;
                bytesKept += length;
                return 0;
            }
        // A block unmapped in part, or whole when enough is kept, is no longer one of ours.
        Forget(from, length);
    }
    return SystemMunmap()(address, length);
}

#endif  // __SANITIZE_ADDRESS__
