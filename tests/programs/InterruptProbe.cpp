// A program of the interrupt tests. It says "ready", then waits for the signal in one of
// these ways:
//   kestro_interrupt_probe LIBRARY             runs one statement that takes minutes on the
//                                              library opened embedded (a count over a
//                                              threefold cross join of a system table)
//   kestro_interrupt_probe hold LIBRARY        holds the library opened embedded, idle
//   kestro_interrupt_probe formula-loop        runs a script loop without end
//   kestro_interrupt_probe commit-after FILE   writes new content for FILE and puts it in
//                                              place once the signal has come
//   kestro_interrupt_probe commit-before FILE  puts new content for FILE in place, then
//                                              waits for the signal
//   kestro_interrupt_probe stall FILE          writes new content for FILE, ends a call
//                                              guarded for 300 ms within its limit, then
//                                              stalls in one that never returns (no signal);
//                                              the guards' sign of a stall always holds, and
//                                              the text each guard was given is overwritten
//                                              and freed once the guard is made
//   kestro_interrupt_probe stall-room FILE     the same under a limit of address space,
//                                              once the probe has left itself too little of
//                                              it for a thread: the guards take the sign of
//                                              the library's attachments (NoRoomForAThread)
// The interrupt must stop each and end the program with the interrupt's status; the
// program says "cancelled" when the interrupt reached it where it waited (a forced stop
// would not) and writes the interrupt's line.
#include <pthread.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "expr/Parser.h"
#include "platform/AtomicFile.h"
#include "platform/FirebirdDb.h"
#include "platform/Interrupt.h"
#include "platform/MemoryShortage.h"
#include "platform/System.h"

namespace {

using namespace kestro;

void Ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

void WaitForSignal() {
    while (!InterruptRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool AlwaysStalled() { return true; }

// Maps address space until less is left under the limit than half a thread's stack.
void UseUpAddressSpace() {
    pthread_attr_t defaults;
    size_t stack = 0;
    pthread_getattr_default_np(&defaults);
    pthread_attr_getstacksize(&defaults, &stack);
    pthread_attr_destroy(&defaults);
    for (uint64_t left; (left = AddressSpaceLeft()) > stack / 2;) {
        const uint64_t take = left - stack / 2;
        if (mmap(nullptr, take, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED) return;
    }
}

void Run(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "formula-loop") {
        TEPRegFuncs functions;
        TExParser parser;
        parser.SetRegFuncs(&functions);
        parser.SetExpressionText("N := 0; WHILE 1 DO N := N + 1");
        Ready();
        parser.Execute();
    } else if ((mode == "commit-after" || mode == "commit-before") && argc > 2) {
        TAtomicTextFile file(argv[2]);
        file.Write("new\n");
        if (mode == "commit-before") file.Commit();
        Ready();
        WaitForSignal();
        if (mode == "commit-after") file.Commit();
        CheckInterrupt();
    } else if ((mode == "stall" || mode == "stall-room") && argc > 2) {
        TAtomicTextFile file(argv[2]);
        file.Write("new\n");
        Ready();
        TStallGuard::TSign stalled = AlwaysStalled;
        if (mode == "stall-room") {
            stalled = NoRoomForAThread;
            UseUpAddressSpace();
        }
        // The caller's text changes and goes while its guard stands: the guard keeps its own.
        auto guarded = [&](const char* message) {
            auto text = std::make_unique<std::string>(message);
            auto guard = std::make_unique<TStallGuard>(std::chrono::milliseconds(300), stalled, *text);
            text->assign(text->size(), 'X');
            text.reset();
            // A text of the same size takes the freed memory and writes over it.
            const std::string after(std::strlen(message), 'Y');
            return guard;
        };
        {
            auto quick = guarded("the quick call stalled");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Past the first guard's limit: it was let go in time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        auto stuck = guarded("the call stalled");
        std::this_thread::sleep_for(std::chrono::seconds(30));
    } else if (mode == "hold" && argc > 2) {
        TFbConnection connection;
        TFbConnectParams params;
        params.Database = argv[2];
        connection.Open(params);
        Ready();
        WaitForSignal();
        CheckInterrupt();
    } else {
        TFbConnection connection;
        TFbConnectParams params;
        params.Database = mode;
        connection.Open(params);
        Ready();
        connection.Query("SELECT COUNT(*) FROM RDB$FIELDS a, RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d");
    }
    std::printf("finished\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestro;
    InstallInterruptHandling();
    if (argc < 2) return 2;
    try {
        Run(argc, argv);
        return 0;
    } catch (const EInterrupted& e) {
        // Only a run that the interrupt reached comes here; a forced stop would not.
        if (TakeInterruptReport()) std::printf("cancelled\n%s\n", AsErrorLines(e.what()).c_str());
        std::fflush(stdout);
        return InterruptExitStatus(e.Signal());
    } catch (const std::exception& e) {
        std::printf("%s\n", AsErrorLines(e.what()).c_str());
        return 2;
    }
}
