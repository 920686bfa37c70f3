#include "platform/Phase.h"

#include <atomic>
#include <new>
#include <stdexcept>

#include "platform/MemoryShortage.h"

namespace kestro {

namespace {

std::atomic<const TPhaseRecorder*> Recorder{nullptr};

}  // namespace

void SetPhaseRecorder(const TPhaseRecorder* recorder) { Recorder.store(recorder); }

TPhase::TPhase(const char* name) : FName(name), FRecorder(Recorder.load(std::memory_order_relaxed)) {
    if (FRecorder) FStart = std::chrono::steady_clock::now();
}

TPhase::~TPhase() {
    if (!FRecorder) return;
    try {
        (*FRecorder)(FName, std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count());
    } catch (const std::bad_alloc&) {
        // No memory for the figure: the figure is lost, and the want of memory counts as
        // the process's shortage (platform/MemoryShortage.h) as any other does, whether or
        // not the entry counts every failed allocation so. The destructor raises nothing
        // (it may run while an exception unwinds): the command goes on only as far as it
        // needs the library no more, whose engine is then called no more (a call raises
        // std::bad_alloc, and the run ends for want of memory).
        NoteMemoryShortage();
    } catch (const std::runtime_error&) {
        // Nor does a recorder's failure (a lock, a write) end it.
    }
}

}  // namespace kestro
