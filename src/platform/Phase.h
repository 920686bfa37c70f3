#pragma once
// The wall-clock time of each phase of a command (reading its inputs, its pass, saving),
// for the benchmarks of whole commands. A phase is timed only while a recorder is
// installed; otherwise it costs the load of one pointer.
#include <chrono>
#include <functional>

namespace kestro {

// Receives a phase's name and seconds as the phase ends, on the thread that ran it (phases
// of several threads may end at once). A recorder that finds no memory loses the figure and
// leaves the process short of memory (platform/MemoryShortage.h); one that fails otherwise
// loses the figure alone.
using TPhaseRecorder = std::function<void(const char* phase, double seconds)>;

// Installs Recorder (nullptr: none) for the phases that begin from now on; the recorder must
// outlive them.
void SetPhaseRecorder(const TPhaseRecorder* recorder);

// Times its own life as the phase Name.
class TPhase {
public:
    explicit TPhase(const char* name);
    ~TPhase();
    TPhase(const TPhase&) = delete;
    TPhase& operator=(const TPhase&) = delete;

private:
    const char* FName;
    const TPhaseRecorder* FRecorder;
    std::chrono::steady_clock::time_point FStart;
};

}  // namespace kestro
