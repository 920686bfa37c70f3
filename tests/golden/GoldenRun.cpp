// kestro_golden [--update] CASE_FOLDER
// kestro_golden --sample-library
//
// Runs one golden case of the command line (tests/golden/<case>/, described
// in DEVELOPERS.md): the program runs on the case's control file in a folder
// of its own, with a library of its own, and what it prints, its exit status
// and the files it writes are compared with the case's expected/ folder.
// With --update the expected files are written from the run instead.
// --sample-library prints the folder of the sample library that the cases
// copy (Kestro40.fdb and Shapefiles/), made first when this build has none.
//
// Exit status: 0 when the run matches (or the files were updated), 1 when it
// does not, 2 when the case itself cannot be run.
#include <locale.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <ini.h>

#include "objects/db/DbObject.h"
#include "objects/library/CmdGlobals.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

const std::string ProgramName = "kestro";
// The status of a case that this build cannot run (ctest's SKIP_RETURN_CODE).
constexpr int SkippedStatus = 77;
const std::string SettingsName = "Kestro 4.0.ini";

// What case.ini says.
struct TCaseSettings {
    std::vector<std::string> Args{"run.ctl"};
    std::string Library = "none";  // none, schema or sample
    std::map<std::string, std::string> Environment;
    std::set<std::string> Written;  // files the run writes whose content is not compared
    uint64_t AddressSpace = 0;      // bytes; 0: no limit
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

int CaseHandler(void* user, const char* section, const char* name, const char* value) {
    auto& settings = *static_cast<TCaseSettings*>(user);
    const std::string s = section, n = name;
    if (s == "run" && n == "args")
        settings.Args = Words(value);
    else if (s == "run" && n == "library")
        settings.Library = value;
    else if (s == "run" && n == "address-space-mb")
        settings.AddressSpace = std::stoull(value) << 20;
    else if (s == "env")
        settings.Environment[n] = value;
    else if (s == "expect" && n == "written")
        for (const std::string& w : Words(value)) settings.Written.insert(w);
    else
        return 0;
    return 1;
}

TCaseSettings ReadSettings(const fs::path& caseFolder) {
    TCaseSettings settings;
    const fs::path ini = caseFolder / "case.ini";
    if (!fs::exists(ini)) return settings;
    const int line = ini_parse(ini.c_str(), CaseHandler, &settings);
    if (line != 0) throw std::runtime_error(ini.string() + ": line " + std::to_string(line) + " is not understood");
    if (settings.Library != "none" && settings.Library != "schema" && settings.Library != "sample")
        throw std::runtime_error(ini.string() + ": library is none, schema or sample, not " + settings.Library);
    return settings;
}

bool IsBinary(const std::string& bytes) { return bytes.find('\0') != std::string::npos; }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The folders that differ from run to run, with their placeholders, longest first.
struct TPlaceholders {
    std::vector<std::pair<std::string, std::string>> Paths;  // placeholder, path
    std::vector<std::tm> Days;                               // the days the run took

    std::string Substitute(std::string text) const {
        for (const auto& [name, path] : Paths) text = ReplaceAll(text, name, path);
        return text;
    }

    // The paths and the run's dates written back as placeholders.
    std::string Normalize(std::string text) const {
        for (const auto& [name, path] : Paths) text = ReplaceAll(text, path, name);
        for (const std::tm& day : Days) text = std::regex_replace(text, DatePattern(day), "@DATE@");
        return text;
    }

    // The day in the forms the program writes dates in (M/D/YYYY with or
    // without leading zeros, YYYY-MM-DD), with a time after it when there is
    // one (am or pm in either case).
    static std::regex DatePattern(const std::tm& day) {
        const int y = day.tm_year + 1900, m = day.tm_mon + 1, d = day.tm_mday;
        char iso[32];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
        const std::string us = "0?" + std::to_string(m) + "/0?" + std::to_string(d) + "/" + std::to_string(y);
        return std::regex("\\b(" + us + "|" + iso + ")([ T][0-9]{1,2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]+)?)?( ?[AaPp][Mm])?)?");
    }
};

std::tm Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The files below folder, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A folder for LOCPATH that holds the locale name (language_TERRITORY.CHARSET),
// made with localedef when this system has not installed it, so that a case
// run in a locale does not quietly run in "C"; empty when the system has it.
std::string LocaleFolderFor(const std::string& name) {
    if (const locale_t installed = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr)) {
        ::freelocale(installed);
        return {};
    }
    const size_t dot = name.find('.');
    if (dot == std::string::npos || name.find_first_of("/@ ") != std::string::npos)
        throw std::runtime_error("the locale " + name + " is not installed and is not of the form xx_YY.CHARSET");
    const fs::path root = fs::path(kestro::test::BuildFolder()) / "golden-locales";
    fs::create_directories(root);
    FileLock lock((root / "locales.lock").string());
    if (fs::exists(root / name / "LC_NUMERIC")) return root.string();
    TempFolder work("locale", root.string());
    const ProgramOutcome made = RunProgram(
        "localedef", {"-i", name.substr(0, dot), "-f", name.substr(dot + 1), work.File(name)}, root.string());
    if (!fs::exists(work.File(name + "/LC_NUMERIC")))
        throw std::runtime_error("localedef cannot make the locale " + name +
                                 " (the package locales has its sources): " + made.Output + made.Errors);
    fs::rename(work.File(name), root / name);
    return root.string();
}

// Runs the statements of library.sql (each ends with ';' at the end of a
// line; lines that begin with "--" are comments) on the library.
void FillLibrary(const std::string& libraryFolder, const std::string& script) {
    DatabasePath = libraryFolder + "/";
    {
        TDbObject sql(GetDatabaseConnection());
        std::istringstream in(script);
        std::string statement;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("--", 0) == 0) continue;
            statement += line + "\n";
            const size_t end = line.find_last_not_of(" \t\r");
            if (end == std::string::npos || line[end] != ';') continue;
            statement.erase(statement.find_last_of(';'));
            sql.ExecSQL(statement);
            statement.clear();
        }
        if (statement.find_first_not_of(" \t\r\n") != std::string::npos)
            throw std::runtime_error("library.sql: the last statement has no ';'");
    }
    FreeGlobals();  // the program opens the library itself
}

class TGoldenCase {
public:
    TGoldenCase(const fs::path& caseFolder, bool update)
        : FCase(fs::canonical(caseFolder)),
          FUpdate(update),
          FSettings(ReadSettings(FCase)),
          FTemp("golden-" + FCase.filename().string(), GoldenRunsFolder()),
          FRun(FTemp.File("run")),
          FProgramFolder(FTemp.File("program")),
          FLibrary(FTemp.File("library")) {
        FPlaceholders.Paths = {
            {"@LIBRARY@", FLibrary}, {"@PROGRAM@", FProgramFolder}, {"@TEMP@", FRun}, {"@CASE@", FCase.string()}};
    }

    int Run() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers reserve their shadow memory beyond any such limit.
        if (FSettings.AddressSpace > 0) {
            std::cout << "skipped: a limit of address space does not go with the sanitizers\n";
            return SkippedStatus;
        }
#endif
        Prepare();
        FPlaceholders.Days.push_back(Today());
        const ProgramOutcome run = RunProgram(FProgramFolder + "/" + ProgramName, FSettings.Args, FRun,
                                              FSettings.Environment, FSettings.AddressSpace);
        FPlaceholders.Days.push_back(Today());
        std::map<std::string, std::string> actual{
            {"stdout", Normalized(run.Output)},
            {"status", std::to_string(run.Status) + "\n"},
        };
        if (!run.Errors.empty()) actual["stderr"] = Normalized(run.Errors);
        for (const std::string& file : FilesBelow(FRun)) {
            if (FSettings.Written.count(file)) continue;
            if (auto input = FInputs.find(file); input != FInputs.end()) {
                // A run never changes a file it was given (an earlier output the command failed to replace).
                if (ReadWholeFile(FRun + "/" + file) != input->second)
                    FProblems.push_back("the run changed the file " + file + " it was given");
                continue;
            }
            actual[file] = Normalized(ReadWholeFile(FRun + "/" + file));
        }
        for (const std::string& file : FSettings.Written)
            if (!fs::exists(FRun + "/" + file)) FProblems.push_back("the run did not write " + file);
        return FUpdate ? Update(actual) : Compare(actual);
    }

private:
    fs::path FCase;
    bool FUpdate;
    TCaseSettings FSettings;
    TempFolder FTemp;
    std::string FRun, FProgramFolder, FLibrary;
    TPlaceholders FPlaceholders;
    std::map<std::string, std::string> FInputs;  // files copied into the run folder, with their bytes
    std::vector<std::string> FProblems;

    static std::string GoldenRunsFolder() {
        // Beside the program, so that it can be linked rather than copied.
        const fs::path folder = fs::path(kestro::test::BuildFolder()) / "golden-runs";
        fs::create_directories(folder);
        return folder.string();
    }

    fs::path Expected() const { return FCase / "expected"; }

    std::string Normalized(const std::string& bytes) const {
        return IsBinary(bytes) ? bytes : FPlaceholders.Normalize(bytes);
    }

    void Prepare() {
        fs::create_directories(FRun);
        fs::create_directories(FProgramFolder);
        // The case's files, placeholders replaced in the text ones.
        for (const auto& entry : fs::recursive_directory_iterator(FCase)) {
            const fs::path relative = fs::relative(entry.path(), FCase);
            const std::string first = relative.begin()->string();
            if (first == "expected" || first == "case.ini" || first == "library.sql" || first == "settings.ini")
                continue;
            if (entry.is_directory()) {
                fs::create_directories(FRun / relative);
                continue;
            }
            std::string bytes = ReadWholeFile(entry.path().string());
            if (!IsBinary(bytes)) bytes = FPlaceholders.Substitute(bytes);
            WriteFile(FRun / relative, bytes);
            FInputs[relative.string()] = bytes;
        }
        // The program, linked into a folder of its own beside its settings
        // file, which names the case's library.
        const fs::path program = fs::path(kestro::test::BuildFolder()) / ProgramName;
        std::error_code ec;
        fs::create_hard_link(program, fs::path(FProgramFolder) / ProgramName, ec);
        if (ec) fs::copy_file(program, fs::path(FProgramFolder) / ProgramName);
        // The locales the case runs in, made when the system lacks them.
        std::string localeFolder;
        for (const auto& [variable, value] : FSettings.Environment)
            if (variable == "LANG" || variable.rfind("LC_", 0) == 0)
                if (const std::string folder = LocaleFolderFor(value); !folder.empty()) localeFolder = folder;
        if (!localeFolder.empty()) FSettings.Environment.emplace("LOCPATH", localeFolder);
        // The settings file names the case's library, followed by the case's own settings.
        const fs::path caseSettings = FCase / "settings.ini";
        const std::string more =
            fs::exists(caseSettings) ? FPlaceholders.Substitute(ReadWholeFile(caseSettings.string())) : "";
        if (FSettings.Library == "none") {
            if (!more.empty()) WriteFile(fs::path(FProgramFolder) / SettingsName, more);
            return;
        }
        fs::create_directories(FLibrary);
        const std::string source =
            FSettings.Library == "sample" ? SampleLibraryFolder() + "/Kestro40.fdb" : TemplateDatabase();
        fs::copy_file(source, FLibrary + "/Kestro40.fdb");
        if (FSettings.Library == "sample")  // the sample setup's shapefile grid definitions
            fs::copy(SampleLibraryFolder() + "/Shapefiles", fs::path(FProgramFolder) / "Shapefiles");
        if (fs::exists(FCase / "library.sql"))
            FillLibrary(FLibrary, FPlaceholders.Substitute(ReadWholeFile((FCase / "library.sql").string())));
        WriteFile(fs::path(FProgramFolder) / SettingsName, "[Database]\nPath=" + FLibrary + "/\n" + more);
    }

    int Compare(const std::map<std::string, std::string>& actual) {
        std::set<std::string> expected = FilesBelow(Expected());
        for (const auto& [name, bytes] : actual) {
            if (!expected.count(name)) {
                if (name == "status" && bytes == "0\n") continue;
                FProblems.push_back(name == "stdout" || name == "stderr" || name == "status"
                                        ? "expected/" + name + " is missing; the run gave:\n" + bytes
                                        : "the run wrote " + name + ", which the case does not expect");
                continue;
            }
            const std::string want = ReadWholeFile((Expected() / name).string());
            if (want != bytes) FProblems.push_back(Difference(name, want, bytes));
        }
        for (const std::string& name : expected)
            if (!actual.count(name)) FProblems.push_back("the run did not write " + name);
        for (const std::string& problem : FProblems) std::cout << problem << "\n";
        if (!FProblems.empty()) {
            FTemp.Keep();
            std::cout << "(the run is kept in " << FTemp.Path() << ")\n";
        }
        return FProblems.empty() ? 0 : 1;
    }

    int Update(const std::map<std::string, std::string>& actual) {
        fs::remove_all(Expected());
        for (const auto& [name, bytes] : actual) {
            if (name == "status" && bytes == "0\n") continue;
            WriteFile(Expected() / name, bytes);
            std::cout << "wrote expected/" << name << "\n";
        }
        for (const std::string& problem : FProblems) std::cout << problem << "\n";
        return FProblems.empty() ? 0 : 1;
    }

    // The first line where two texts part, with both versions of it.
    static std::string Difference(const std::string& name, const std::string& want, const std::string& got) {
        std::istringstream a(want), b(got);
        std::string x, y;
        for (int line = 1;; ++line) {
            const bool moreA = static_cast<bool>(std::getline(a, x)), moreB = static_cast<bool>(std::getline(b, y));
            if (!moreA && !moreB) break;
            if (moreA && moreB && x == y) continue;
            return name + " differs at line " + std::to_string(line) + "\n  expected: " + (moreA ? x : "(end)") +
                   "\n  actual:   " + (moreB ? y : "(end)") + "\n--- the whole of it:\n" + got;
        }
        return name + " differs (line ends)";
    }
};

}  // namespace
}  // namespace kestro::test

int main(int argc, char** argv) {
    bool update = false, sampleLibrary = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--update")
            update = true;
        else if (arg == "--sample-library")
            sampleLibrary = true;
        else
            folder = arg;
    }
    if (folder.empty() == !sampleLibrary) {
        std::cerr << "usage: kestro_golden [--update] CASE_FOLDER\n       kestro_golden --sample-library\n";
        return 2;
    }
    try {
        kestro::test::UsePrivateLockFolder();
        if (sampleLibrary) {
            std::cout << kestro::test::SampleLibraryFolder() << "\n";
            return 0;
        }
        kestro::test::TGoldenCase golden(folder, update);
        return golden.Run();
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << e.what() << "\n";
        return 2;
    }
}
