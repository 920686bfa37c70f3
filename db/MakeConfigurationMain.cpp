// The entry of kestro_makeconfig; the program itself is RunConfigurationMaker
// (MakeConfiguration.cpp), which the tests run in their own process.
#include <clocale>
#include <system_error>

#include "ConfigurationMaker.h"
#include "platform/Interrupt.h"
#include "platform/MemoryShortage.h"
#include "platform/System.h"

int main(int argc, char** argv) {
    // Before the database engine starts threads or installs handlers of its own.
    try {
        kestro::InstallInterruptHandling();
    } catch (const std::system_error& e) {
        kestro::WriteErrorLines(e.what());
        return 1;
    }
    kestro::CountAllocationFailuresAsShortage();
    std::setlocale(LC_NUMERIC, "C");
    const int status = kestro::RunConfigurationMaker(std::vector<std::string>(argv + 1, argv + argc));
    if (status != 0) kestro::LeaveIfShortOfMemory(status);
    return status;
}
