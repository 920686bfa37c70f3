#pragma once
// The control file: reading it (comments, blank lines, LOAD includes), its
// VARIABLES and COMMANDS sections, the token stream, variable substitution in
// option values, and the command loop that hands each command to its handler
// (the commands and their handlers are tables: CommandTable.h).
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmd/CommandSession.h"
#include "platform/Exception.h"

namespace kestro {

class TParameterReader;

// Lets a map of strings be searched with a string_view.
struct TStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A file that cannot be read, or an include line that names none.
class EInOutError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInOutError"; }
};

// One variable: its name with both '%' signs, and its value as written.
struct TNameValuePair {
    std::string Name;
    std::string Value;
};

// One token of the stream; Quoted tells a token written in double quotes,
// which is always a value, from a bare word.
struct TToken {
    std::string Text;
    bool Quoted = false;
};

class TControlFileParser {
public:
    TControlFileParser();

    // The library's settings and the threads a command may use (into the
    // session's settings) from the settings file beside the executable.
    void ReadSettings();
    // Section "Database", key "Path" of the INI file at path; empty when the
    // file, the section or the key is missing.
    static std::string ReadDatabasePath(const std::string& iniFileName);
    // Section "Run", key "Threads" of the INI file: the most threads a run
    // uses; 0 (every core) when the file, the section or the key is missing.
    // A value that is not a whole number from 0 to MaxSettingsThreads raises
    // EInOutError naming it and the bounds.
    static unsigned ReadRunThreads(const std::string& iniFileName);

    // What the commands of this run keep from one to the next: the library
    // the settings name, the active setup and the monitor factors file.
    TCommandSession& Session() { return FSession; }

    // Runs an open control file; fileName (when given) lets includes of the
    // file itself be recognised.
    void Process(std::istream& file, const std::string& fileName = {});

    // The lines of a control file with includes expanded and blank and comment
    // lines dropped.
    std::vector<std::string> ReadControlFile(std::istream& file, const std::string& fileName = {});
    // Takes lines as ReadControlFile returns them and starts at the first.
    void SetLines(std::vector<std::string> lines);

    void ParseVariables();
    void ParseCommands();

    // The tokenizer, which the commands read their words and options through.
    std::string NextLine();
    std::string PeekLine() const;
    std::string NextToken();
    TToken NextTokenEx();
    // The token after the next skip tokens, the stream left where it was.
    std::string PeekToken(size_t skip = 0);
    // True when no token remains.
    bool AtEnd() const;
    void ReadParameters(TParameterReader& reader);
    std::string SubstituteVariables(const std::string& text) const;

    // The first index at or after position that holds neither blank nor tab;
    // the line's length when there is none.
    static size_t SkipSpaces(const std::string& line, size_t position);

    const std::vector<std::string>& Lines() const { return FLines; }
    // The line the tokenizer scans; empty once the input is used up.
    const std::string& CurrentLine() const { return FCurrentLine; }
    // Element 0 is always an empty pair that never matches.
    const std::vector<TNameValuePair>& Variables() const { return FVariables; }

private:
    TCommandSession FSession;
    std::vector<std::string> FLines;
    std::vector<TNameValuePair> FVariables;
    std::string FCurrentLine;
    size_t FLineIndex = 0;  // next line that NextLine returns
    size_t FPos = 0;        // scan position in FCurrentLine, from 0

    // Appends the lines of file, read by the rules of ReadControlFile;
    // openFiles holds the identities of the files being read, outermost first.
    void ReadLinesInto(std::istream& file, const std::string& fileName, std::vector<std::string>& lines,
                       std::vector<std::string>& openFiles);
    // One line read: dropped, kept, or replaced by the lines of the file it includes.
    void TakeControlLine(const std::string& line, std::vector<std::string>& lines, std::vector<std::string>& openFiles);
    // Counts bytes read from the control file and its includes against the limit.
    void CountControlBytes(size_t count, const std::string& fileName);
    size_t FReadBytes = 0;

    // The variables a text names exactly (indices into FVariables).
    std::vector<size_t> NamedVariables(const std::string& text) const;
    // Marks the variables whose substitution would never end.
    void FindCyclicVariables();
    std::unordered_map<std::string, size_t, TStringHash, std::equal_to<>> FNameIndex;
    std::vector<size_t> FNameLengths;
    std::vector<char> FReachesCycle;
};

}  // namespace kestro
