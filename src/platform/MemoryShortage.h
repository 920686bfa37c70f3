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

// True when a limit of address space leaves the process too little of it to start a thread
// with the default stack (its stack and guard page): the system then refuses every thread
// that the process, or a library in it, starts so. False with no limit. Asks for no memory.
bool NoRoomForAThread();

}  // namespace kestro
