// kestro_makeconfig DESCRIPTION OUTPUT [LIBRARY_FOLDER]
//
// Writes the configuration file OUTPUT (a CFG file, as Run CFG reads it, or for
// a description with a section [APV] an APV file, as Run APV reads it) from
// the INI description DESCRIPTION (see ConfigurationMaker.h and README.md),
// through the program's own configuration objects. The library is the one in
// LIBRARY_FOLDER, else the one the settings file "Kestro 4.0.ini" beside the
// program names, as for kestro. On any error nothing is written and an
// existing OUTPUT stays as it was. SIGINT and SIGTERM stop it as they stop
// kestro (platform/Interrupt.h; its main installs the handling): nothing is
// written, status 130 or 143.
#include <functional>
#include <iostream>

#include "ConfigurationMaker.h"
#include "ToolArguments.h"
#include "cmd/ControlFileParser.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/Configuration.h"
#include "objects/library/CmdGlobals.h"
#include "platform/Interrupt.h"
#include "platform/System.h"

namespace kestro {
namespace {

const char* const Usage =
    "Usage: kestro_makeconfig DESCRIPTION OUTPUT [LIBRARY_FOLDER]\n"
    "Writes the configuration file OUTPUT from the INI description DESCRIPTION:\n"
    "a CFG file for Run CFG, or an APV file for Run APV when the description has\n"
    "an [APV] section (README.md, \"Making configurations\" and \"Making APV\n"
    "configurations\"). Names and library functions come from the library in\n"
    "LIBRARY_FOLDER, else from the one \"Kestro 4.0.ini\" beside the program names.\n"
    "Exit status: 0 written; 1 an error (an ERROR line; nothing written, an\n"
    "existing OUTPUT untouched); 2 a wrong call; 130 or 143 interrupted.\n";

// Makes the configuration file OUTPUT from DESCRIPTION in the library that the
// process-wide connection opens (DatabasePath) and says what it wrote.
void MakeFile(const std::string& description, const std::string& output) {
    const std::vector<TDescriptionSection> sections = ReadDescription(description);
    RequireDatabaseConnection();
    if (IsApvDescription(sections)) {
        std::unique_ptr<TApvConfiguration> apv = MakeApvConfiguration(sections, description);
        CheckInterrupt();
        apv->SaveToFile(output);
        std::cout << "Wrote " << output << ": " << apv->IncidenceTrees().Count() << " pooling windows over "
                  << apv->StoredCRFunctions().Count() << " health impact functions.\n";
        return;
    }
    std::unique_ptr<TConfiguration> configuration = MakeConfiguration(sections, description);
    CheckInterrupt();
    configuration->SaveToFile(output);
    std::cout << "Wrote " << output << ": " << configuration->CRFunctions().Count() << " health impact functions of "
              << configuration->LogInfo().PollutantName << ".\n";
}

void Run(const std::string& description, const std::string& output, const std::string& library) {
    struct FreeGlobalsAtEnd {
        ~FreeGlobalsAtEnd() { FreeGlobals(); }
    } freeGlobals;
    const std::string settings = ExecutableFolder() + "Kestro 4.0.ini";
    ReadDatabaseCredentials(settings);
    DatabasePath = library.empty() ? TControlFileParser::ReadDatabasePath(settings) : library;
    MakeFile(description, output);
}

// The exit status of make: 0 when it returns; else that of the error or the
// interrupt that ended it, whose lines it writes.
int ExitStatusOf(const std::function<void()>& make) {
    try {
        make();
        return 0;
    } catch (const EInterrupted&) {
        // The file in the making removed its temporary while the run unwound.
    } catch (const std::bad_alloc&) {
        if (!InterruptRequested()) {
            WriteErrorLines("Out of memory.");
            return 1;
        }
    } catch (const std::exception& e) {
        // A database statement that the interrupt cancelled fails with an error of its own.
        if (!InterruptRequested()) {
            WriteErrorLines(e.what());
            return 1;
        }
    }
    const int signal = InterruptSignal();
    if (TakeInterruptReport()) WriteErrorLines(EInterrupted(signal).what());
    return InterruptExitStatus(signal);
}

}  // namespace

int RunConfigurationMaker(const std::vector<std::string>& args) {
    if (const int status = CheckToolArguments(args, 2, 3, Usage, std::cout, std::cout); status >= 0) return status;
    return ExitStatusOf([&] { Run(args[0], args[1], args.size() == 3 ? args[2] : ""); });
}

int RunConfigurationMakerInOpenLibrary(const std::string& description, const std::string& output) {
    return ExitStatusOf([&] { MakeFile(description, output); });
}

}  // namespace kestro
