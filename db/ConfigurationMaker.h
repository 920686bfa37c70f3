#pragma once
// The configuration maker: a health impact configuration built from a plain
// INI description through the program's own configuration objects, in a
// setup of the library (see README.md, "Making configurations"):
//
//   [Configuration]
//   Setup = North Carolina
//   Pollutant = PM2.5
//   LatinHypercubePoints = 10
//
//   [Function Krewski]
//   FromLibrary = NC Health Impact Functions:1
//   Beta = 0.0058
//
// Every problem is an EDescriptionError whose message names the file, the
// section and the key.
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace kestro {

class TConfiguration;
class TApvConfiguration;

class EDescriptionError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EDescriptionError"; }
};

struct TDescriptionKey {
    std::string Name;
    std::string Value;
};

// One section: its name as written between the brackets and its keys in file order.
struct TDescriptionSection {
    std::string Name;
    std::vector<TDescriptionKey> Keys;
};

// The sections of the description file in file order. A value may continue
// on the following lines that begin with a blank (joined with one blank).
// A line longer than the reader takes, a key outside a section, a key or a
// section given twice, or a line that is neither a section, a key nor a
// comment is an error naming the line.
std::vector<TDescriptionSection> ReadDescription(const std::string& fileName);

// The configuration the sections describe, made in the setup they name of
// the library that the shared connection opens.
std::unique_ptr<TConfiguration> MakeConfiguration(const std::vector<TDescriptionSection>& sections,
                                                  const std::string& fileName);

// True for the description of an APV configuration (it has a section [APV]).
bool IsApvDescription(const std::vector<TDescriptionSection>& sections);

// The aggregation, pooling and valuation configuration the sections
// describe (README.md, "Making APV configurations").
std::unique_ptr<TApvConfiguration> MakeApvConfiguration(const std::vector<TDescriptionSection>& sections,
                                                        const std::string& fileName);

// The program kestro_makeconfig run with args (the words after its name):
// what it writes goes to standard output; returns its exit status. Its main
// calls it, and the tests run it in their own process.
int RunConfigurationMaker(const std::vector<std::string>& args);

// The same for DESCRIPTION and OUTPUT in the library that the process-wide
// connection opens (DatabasePath, or the connection already open), which it
// leaves open: no settings file is read. For a caller that makes many
// configurations in one library (the tests' tables of descriptions), each
// without the attachment and the library's lists that a run makes afresh.
int RunConfigurationMakerInOpenLibrary(const std::string& description, const std::string& output);

}  // namespace kestro
