// kestro_makeconfig DESCRIPTION OUTPUT [LIBRARY_FOLDER]
//
// Writes the configuration file OUTPUT (a CFG file, as Run CFG reads it, or for
// a description with a section [APV] an APV file, as Run APV reads it) from
// the INI description DESCRIPTION (see ConfigurationMaker.h and README.md),
// through the program's own configuration objects. The library is the one in
// LIBRARY_FOLDER, else the one the settings file "Kestro 4.0.ini" beside the
// program names, as for kestro. On any error nothing is written and an
// existing OUTPUT stays as it was.
#include <iostream>

#include "ConfigurationMaker.h"
#include "cmd/ControlFileParser.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/Configuration.h"
#include "objects/base/KestroCmdException.h"
#include "objects/library/CmdGlobals.h"
#include "platform/System.h"

namespace kestro {
namespace {

int Run(const std::string& description, const std::string& output, const std::string& library) {
    struct FreeGlobalsAtEnd {
        ~FreeGlobalsAtEnd() { FreeGlobals(); }
    } freeGlobals;
    const std::string settings = ExecutableFolder() + "Kestro 4.0.ini";
    ReadDatabaseCredentials(settings);
    DatabasePath = library.empty() ? TControlFileParser::ReadDatabasePath(settings) : library;
    const std::vector<TDescriptionSection> sections = ReadDescription(description);
    RequireDatabaseConnection();
    if (IsApvDescription(sections)) {
        std::unique_ptr<TApvConfiguration> apv = MakeApvConfiguration(sections, description);
        apv->SaveToFile(output);
        std::cout << "Wrote " << output << ": " << apv->IncidenceTrees().Count() << " pooling windows over "
                  << apv->StoredCRFunctions().Count() << " health impact functions.\n";
        return 0;
    }
    std::unique_ptr<TConfiguration> configuration = MakeConfiguration(sections, description);
    configuration->SaveToFile(output);
    std::cout << "Wrote " << output << ": " << configuration->CRFunctions().Count() << " health impact functions of "
              << configuration->LogInfo().PollutantName << ".\n";
    return 0;
}

}  // namespace

int RunConfigurationMaker(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) {
        std::cout << "ERROR: Usage: kestro_makeconfig DESCRIPTION OUTPUT [LIBRARY_FOLDER]\n";
        return 1;
    }
    try {
        return Run(args[0], args[1], args.size() == 3 ? args[2] : "");
    } catch (const TKestroCmdException&) {
        // Its message was written when it was made.
    } catch (const std::exception& e) {
        const std::string message = e.what();
        std::cout << (message.rfind("ERROR", 0) == 0 || message.rfind("FATAL ERROR", 0) == 0 ? "" : "ERROR: ")
                  << message << "\n";
    }
    return 1;
}

}  // namespace kestro
