#pragma once
// Helpers of the control-file tests: a temporary folder, running control text
// through the parser in this process, and running the program itself.
#include <string>
#include <vector>

namespace kestro::test {

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& name);

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return FPath; }
    // Writes text to the file name inside the folder and returns its full path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::string FPath;
};

// What a control text printed and the message of the exception that ended it
// (empty when it ran to the end); ErrorClass is that exception's class name.
struct ParseOutcome {
    std::string Output;
    std::string Error;
    std::string ErrorClass;
};
ParseOutcome ProcessText(const std::string& text);

// Standard output, standard error and exit status of build/kestro run with
// args in folder cwd.
struct ProgramOutcome {
    std::string Output;
    std::string Errors;
    int Status = -1;
};
ProgramOutcome RunKestro(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kestro::test
