#pragma once
// The process's shortage of memory, and the room left under its limit of address space.
//
// Once an allocation has failed the process counts as short of memory for the rest of its
// life. The library's engine (platform/FirebirdDb.h) may then hold structures half made: it
// has crashed tearing them down and hung in an attachment made beside them. So from then on
// the engine is called no more (a call raises std::bad_alloc), no attachment is detached,
// the engine is not shut down at exit, and a program that ends with an error leaves at once
// (LeaveIfShortOfMemory). Which failures count: the engine's own want of memory, a status
// or dispatcher the client library could not make, and, in a program whose entry calls
// CountAllocationFailuresAsShortage, every allocation of the program on any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace kestro {

// Notes the shortage: the one place that sets it.
void NoteMemoryShortage();
// Notes the shortage and raises std::bad_alloc.
[[noreturn]] void RaiseMemoryShortage();
// True once the shortage was noted.
bool MemoryShortageNoted();

// Makes every allocation of the program that finds no memory (operator new, on any thread)
// note the shortage before it raises std::bad_alloc: the run ends for want of memory then,
// and the attachments that its unwinding closes, on whatever thread, are let go without a
// detach. For the programs' entries: it sets the process's new-handler.
void CountAllocationFailuresAsShortage();

// A program that ends with status after the shortage was noted leaves here at once, its
// output flushed, past the exit handlers of the engine's libraries (which would tear the
// engine down); otherwise this returns.
void LeaveIfShortOfMemory(int status);

// The bytes of address space the process may still map under its limit (ulimit -v);
// UINT64_MAX when no limit is set or the process's size cannot be read. Asks for no memory.
uint64_t AddressSpaceLeft();

// The address space that a thread started by the process takes under a limit of it, little of
// which becomes memory: its default stack and guard page, and the heap that the C library
// reserves for a thread that allocates (64 MB).
uint64_t ThreadAddressSpace();

// True when a limit of address space leaves the process too little of it to start a thread
// with the default stack (its stack and guard page): the system then refuses every thread
// that the process, or a library in it, starts so. False with no limit. Asks for no memory.
bool NoRoomForAThread();

// The memory the process can still get, and what bounds it: the least of the room under its
// limit of address space (ulimit -v), under its cgroup's memory limit (memory.max less
// memory.current, at every level of its cgroup) and the machine's available memory
// (MemAvailable); UINT64_MAX with an empty Bound when none of them can be read.
struct TMemoryRoom {
    uint64_t Bytes = UINT64_MAX;
    std::string Bound;  // AddressSpaceBound, "its cgroup's memory limit", "the machine's available memory"
};
inline constexpr char AddressSpaceBound[] = "its address-space limit";
TMemoryRoom MemoryRoom();
// The room that the texts of /proc/meminfo and of the cgroup's levels (each its memory.max and
// memory.current, innermost first) leave beside AddressSpace (the room under the process's limit
// of address space); what MemoryRoom reads them from.
struct TCgroupLevel {
    std::string Max, Current;
};
TMemoryRoom MemoryRoomOf(uint64_t addressSpace, const std::string& meminfo, const std::vector<TCgroupLevel>& cgroup);

// Work that would need more memory than the process can get, refused before anything of it is
// allocated. Not a shortage: nothing failed, the library's engine goes on as it was.
class EMemoryNeed : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EMemoryNeed"; }
};

// Raises EMemoryNeed when Bytes exceed Room: What (the work and what sizes it), then ": it would
// need about <Bytes> of memory, more than the process can get (<what bounds it>)."
void RequireMemory(uint64_t bytes, const TMemoryRoom& room, const std::string& what);

// Bytes as people read them: "512 KB", "3.4 MB", "41.9 GB" (powers of 1,000, three figures).
std::string MemoryText(uint64_t bytes);

}  // namespace kestro
