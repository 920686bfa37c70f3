#pragma once
// Ctrl-C (SIGINT) and SIGTERM end a run promptly and cleanly.
//
// InstallInterruptHandling, called first thing in the program, installs a
// handler of both signals that only wakes a watcher thread of its own. The
// embedded database engine installs handlers of its own when it starts, so
// the database layer installs ours again after each attachment
// (ReinstallInterruptHandlers). On a signal the watcher marks the run
// interrupted and cancels the database work in progress through the
// cancellers registered here; the run observes the mark at its checkpoints
// (CheckInterrupt), unwinds (so every unfinished output file removes its
// temporary) and the program exits with status 128 + the signal's number
// (130, 143). A run that has not ended about a second after the signal, or a
// second signal, stops the process at once: the registered temporary files
// are removed first (unless a thread of the run holds their list past a brief
// wait, which is then left alone). Both signals are taken even when the
// program started with them ignored.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace kestro {

// The run was interrupted. Not an Exception of ours: no handler of bad input
// takes it for a bad row or a damaged file.
class EInterrupted : public std::runtime_error {
public:
    explicit EInterrupted(int signal);
    int Signal() const { return FSignal; }
    std::string ClassName() const { return "EInterrupted"; }

private:
    int FSignal;
};

// Installs the handlers and starts the watcher; once per process. Raises
// std::system_error, nothing installed, when the watcher cannot be started.
void InstallInterruptHandling();
// Installs the handlers again (after a library replaced them); nothing when
// InstallInterruptHandling was never called, so a program that does not
// handle interrupts keeps the default behaviour.
void ReinstallInterruptHandlers();

// True once SIGINT or SIGTERM has arrived; cheap enough for any inner loop.
bool InterruptRequested();
// The signal that interrupted the run, 0 when none did.
int InterruptSignal();
// Raises EInterrupted when the run was interrupted.
void CheckInterrupt();

// Work that can be cancelled from another thread (a database statement).
// The watcher calls every canceller when the signal arrives and again while
// the run has not yet ended; a canceller must be safe to call at any time.
// Removing waits for a call in progress to end.
int AddInterruptCanceller(std::function<void()> cancel);
void RemoveInterruptCanceller(int id);

// Temporary files that a forced stop removes before the process ends.
void RegisterTemporaryPath(const std::string& path);
void UnregisterTemporaryPath(const std::string& path);

// Output files are put in place inside a commit section (platform/AtomicFile.h), which a
// forced stop lets end before it ends the process. A run interrupted before the
// outermost section began puts nothing in place: Interrupted() says so, and the caller
// removes its temporaries and raises EInterrupted. A signal that comes while a section
// runs lets it put its files in place. Every file put in place is noted until the next
// command begins, and the interrupt's line names those of the command in progress, so a
// file that was replaced after all is never taken for the previous one.
class TCommitSection {
public:
    TCommitSection();
    ~TCommitSection();
    TCommitSection(const TCommitSection&) = delete;
    TCommitSection& operator=(const TCommitSection&) = delete;
    bool Interrupted() const { return FSignal != 0; }
    int Signal() const { return FSignal; }

private:
    int FSignal = 0;
};
// A file put in place.
void NoteFileWritten(const std::string& path);
// A command begins: the files noted so far belong to commands that ended.
void ForgetWrittenFiles();

// True for the one caller that writes the interrupt's error line (the run's
// own ending or the forced stop, whichever comes first).
bool TakeInterruptReport();

// The exit status of a run that the signal ended.
int InterruptExitStatus(int signal);

// A call that may never return once the system refused the process memory or a
// thread (the embedded database engine, whose attachment then waits forever on a
// thread of its own that never started), and that may as well wait long and
// rightly (for another process that holds what it needs, or while the process
// itself is stopped). Stalled is the sign that tells the stall from the wait: the
// watcher looks at it twice a second while the guard is watched, and once it has
// found the sign at every look for Limit, it ends the process as a forced stop
// does (the registered temporaries removed, the lines written so far out first),
// with the one line "ERROR: " + Message and status 2. A look that does not find
// the sign starts the count again, and a time in which the process was stopped
// (Ctrl-Z, SIGSTOP) holds one look at most. Stalled runs on the watcher's thread
// and must ask for no memory. One guard is watched at a time; one made while
// another is watched is not watched. The guard keeps a copy of Message that lasts
// as long as the process (each text once, however many guards give it), since the
// watcher may write a message it read just before its guard ended: the caller's
// text may change or go once the guard is made. Nothing is watched in a program
// that does not handle interrupts.
class TStallGuard {
public:
    using TSign = bool (*)();
    TStallGuard(std::chrono::milliseconds limit, TSign stalled, const std::string& message);
    ~TStallGuard();
    TStallGuard(const TStallGuard&) = delete;
    TStallGuard& operator=(const TStallGuard&) = delete;

private:
    bool FWatched = false;
};

}  // namespace kestro
