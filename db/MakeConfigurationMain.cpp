// The entry of kestro_makeconfig; the program itself is RunConfigurationMaker
// (MakeConfiguration.cpp), which the tests run in their own process.
#include <clocale>

#include "ConfigurationMaker.h"
#include "platform/Interrupt.h"

int main(int argc, char** argv) {
    // Before the database engine starts threads or installs handlers of its own.
    kestro::InstallInterruptHandling();
    std::setlocale(LC_NUMERIC, "C");
    return kestro::RunConfigurationMaker(std::vector<std::string>(argv + 1, argv + argc));
}
