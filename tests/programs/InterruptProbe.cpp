// A program of the interrupt tests: it opens the library named on its command
// line embedded, says "ready", and runs one statement that takes minutes (a
// count over a threefold cross join of a system table). An interrupt must
// cancel the statement and end the program with the interrupt's status.
#include <cstdio>

#include "platform/FirebirdDb.h"
#include "platform/Interrupt.h"

int main(int argc, char** argv) {
    using namespace kestro;
    InstallInterruptHandling();
    if (argc < 2) return 2;
    try {
        TFbConnection connection;
        TFbConnectParams params;
        params.Database = argv[1];
        connection.Open(params);
        std::printf("ready\n");
        std::fflush(stdout);
        connection.Query("SELECT COUNT(*) FROM RDB$FIELDS a, RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d");
        std::printf("finished\n");
        return 0;
    } catch (const EInterrupted& e) {
        // Only a statement that was cancelled comes here; a forced stop would not.
        if (TakeInterruptReport()) std::printf("cancelled\n");
        std::fflush(stdout);
        return InterruptExitStatus(e.Signal());
    } catch (const std::exception& e) {
        std::printf("ERROR: %s\n", e.what());
        return 2;
    }
}
