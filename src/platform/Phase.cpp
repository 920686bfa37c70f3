#include "platform/Phase.h"

#include <atomic>
#include <new>
#include <stdexcept>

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
        // A figure lost: the command goes on.
    } catch (const std::runtime_error&) {
        // Nor does a recorder's failure (a lock, a write) end it.
    }
}

}  // namespace kestro
