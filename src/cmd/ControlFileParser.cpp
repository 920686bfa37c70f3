#include "cmd/ControlFileParser.h"

#include <charconv>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <ini.h>

#include "cmd/CommandTable.h"
#include "cmd/ParameterReader.h"
#include "cmd/TextUtils.h"
#include "objects/CmdGlobals.h"
#include "objects/KestroCmdException.h"
#include "objects/StringUtilities.h"
#include "platform/System.h"

namespace kestro {

namespace {

// Includes nested deeper than this are taken for a loop that the file
// identity test could not see (for example through /proc or /dev/fd).
constexpr size_t MaxIncludeDepth = 64;

// An option value that substitution makes longer than this is taken for a
// substitution that never ends.
constexpr size_t MaxSubstitutedLength = 1 << 20;

// A file's identity (device and inode), so that one file reached through two
// names counts once.
std::string FileIdentity(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return "name:" + name;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The end of the bare word that starts at position: the next blank or the end of the line.
size_t WordEnd(const std::string& line, size_t position) {
    while (position < line.size() && !IsBlankChar(line[position])) ++position;
    return position;
}

struct TIniLookup {
    const char* Section;
    const char* Key;
    std::string Value;
    bool Found = false;
};

int IniHandler(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<TIniLookup*>(user);
    if (!lookup->Found && SameText(section, lookup->Section) && SameText(name, lookup->Key)) {
        lookup->Value = value;
        lookup->Found = true;
    }
    return 1;
}

}  // namespace

TControlFileParser::TControlFileParser() : FVariables(1) {}

std::string TControlFileParser::ReadDatabasePath(const std::string& iniFileName) {
    TIniLookup lookup{"Database", "Path", {}, false};
    ini_parse(iniFileName.c_str(), IniHandler, &lookup);  // a missing file leaves the default
    return lookup.Value;
}

unsigned TControlFileParser::ReadRunThreads(const std::string& iniFileName) {
    TIniLookup lookup{"Run", "Threads", {}, false};
    ini_parse(iniFileName.c_str(), IniHandler, &lookup);
    if (!lookup.Found) return 0;
    unsigned threads = 0;
    const std::string_view text = Trim(lookup.Value);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw EInOutError("ERROR: The setting Threads of section [Run] in " + iniFileName +
                          " is not a number of threads: " + lookup.Value);
    return threads;
}

void TControlFileParser::ReadSettings() {
    std::string iniFileName = ExecutableFolder() + "Kestro 4.0.ini";
    DatabasePath = ReadDatabasePath(iniFileName);
    ReadDatabaseCredentials(iniFileName);
    FRunThreads = ReadRunThreads(iniFileName);
}

void TControlFileParser::Process(std::istream& file, const std::string& fileName) {
    WriteLine("Processing input file...");
    SetLines(ReadControlFile(file, fileName));
    WriteLine("Loading variables...");
    ParseVariables();
    WriteLine("Processing commands...");
    ParseCommands();
}

std::vector<std::string> TControlFileParser::ReadControlFile(std::istream& file, const std::string& fileName) {
    std::vector<std::string> lines;
    std::vector<std::string> openFiles;
    if (!fileName.empty()) openFiles.push_back(FileIdentity(fileName));
    ReadLinesInto(file, fileName.empty() ? "the control file" : fileName, lines, openFiles);
    return lines;
}

void TControlFileParser::ReadLinesInto(std::istream& file, const std::string& fileName, std::vector<std::string>& lines,
                                       std::vector<std::string>& openFiles) {
    std::string line;
    while (std::getline(file, line)) {
        // A file with CR LF line ends reads like one with LF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Trim(line).empty()) continue;
        if (line[0] == '#') continue;
        std::string rest(TrimLeft(line));
        if (!StartsWithText(rest, "LOAD")) {
            lines.push_back(line);
            continue;
        }
        // The file name is everything after the first blank that follows the word.
        ExtractToken(rest, ' ', '\0');
        const std::string& name = rest;
        if (name.empty()) throw EInOutError("ERROR: The include line \"" + line + "\" names no file.");
        std::string identity = FileIdentity(name);
        for (const auto& open : openFiles)
            if (open == identity) throw TKestroCmdException("ERROR: The file " + name + " includes itself.");
        if (openFiles.size() >= MaxIncludeDepth)
            throw TKestroCmdException("ERROR: Includes nested too deeply at " + name + ".");
        std::ifstream include(name);
        if (!include) throw EInOutError("ERROR: Unable to open include file " + name + ": " + std::strerror(errno));
        openFiles.push_back(identity);
        ReadLinesInto(include, name, lines, openFiles);
        openFiles.pop_back();
    }
    if (file.bad()) throw EInOutError("ERROR: Unable to read " + fileName + ".");
}

void TControlFileParser::SetLines(std::vector<std::string> lines) {
    FLines = std::move(lines);
    FLineIndex = 0;
    FPos = 0;
    FCurrentLine.clear();
}

std::string TControlFileParser::NextLine() {
    FCurrentLine = FLineIndex < FLines.size() ? FLines[FLineIndex] : std::string();
    ++FLineIndex;
    FPos = 0;
    return FCurrentLine;
}

std::string TControlFileParser::PeekLine() const {
    return FLineIndex < FLines.size() ? FLines[FLineIndex] : std::string();
}

size_t TControlFileParser::SkipSpaces(const std::string& line, size_t position) {
    while (position < line.size() && IsBlankChar(line[position])) ++position;
    return position < line.size() ? position : line.size();
}

TToken TControlFileParser::NextTokenEx() {
    FPos = SkipSpaces(FCurrentLine, FPos);
    while (FPos >= FCurrentLine.size()) {
        if (FLineIndex >= FLines.size()) {
            NextLine();  // end of input: the current line becomes empty
            return {};
        }
        NextLine();
        FPos = SkipSpaces(FCurrentLine, FPos);
    }
    TToken token;
    if (FCurrentLine[FPos] == '"') {
        token.Quoted = true;
        size_t close = FCurrentLine.find('"', FPos + 1);
        if (close == std::string::npos) {
            token.Text = FCurrentLine.substr(FPos + 1);
            FPos = FCurrentLine.size();
        } else {
            token.Text = FCurrentLine.substr(FPos + 1, close - FPos - 1);
            FPos = close + 1;
        }
        return token;
    }
    size_t end = WordEnd(FCurrentLine, FPos);
    token.Text = FCurrentLine.substr(FPos, end - FPos);
    FPos = end;
    return token;
}

std::string TControlFileParser::NextToken() { return NextTokenEx().Text; }

std::string TControlFileParser::PeekToken() {
    size_t lineIndex = FLineIndex, pos = FPos;
    std::string currentLine = FCurrentLine;
    std::string token = NextToken();
    FLineIndex = lineIndex;
    FPos = pos;
    FCurrentLine = std::move(currentLine);
    return token;
}

void TControlFileParser::ParseVariables() {
    if (!SameText(Trim(PeekLine()), "Variables")) return;
    NextLine();
    for (;;) {
        if (FLineIndex >= FLines.size()) break;
        std::string line = NextLine();
        if (SameText(Trim(line), "Commands")) {
            --FLineIndex;  // the COMMANDS header is read again by ParseCommands
            break;
        }
        std::string name = NextToken();
        if (name.size() < 2 || name.front() != '%' || name.back() != '%')
            throw TKestroCmdException("Unexpected token in VARIABLES section: " + name);
        std::string value(TrimLeft(std::string_view(FCurrentLine).substr(FPos)));
        FVariables.push_back({name, value});
    }
}

void TControlFileParser::ParseCommands() {
    // The header line ("Commands") is consumed unless the file has none and
    // its first line is already a command.
    std::string header = PeekLine();
    size_t start = SkipSpaces(header, 0);
    if (!IsCommandWord(header.substr(start, WordEnd(header, start) - start))) {
        NextLine();
        FPos = FCurrentLine.size();
    } else {
        FCurrentLine.clear();
        FPos = 0;
    }

    for (std::string token = NextToken(); !FCurrentLine.empty(); token = NextToken()) RunCommand(*this, token);
}

void TControlFileParser::ReadParameters(TParameterReader& reader) {
    for (;;) {
        std::string peek = PeekToken();
        if (peek.empty() || peek[0] != '-') return;
        std::string name = NextToken();
        TToken value = NextTokenEx();
        // A value missing at the end of a command would otherwise swallow the
        // end of input or the next command's first word.
        if (!value.Quoted && (FCurrentLine.empty() || IsCommandStart(*this, value.Text)))
            throw TKestroCmdException("ERROR: The option " + name + " has no value.");
        if (!reader.SetValue(name, SubstituteVariables(value.Text)))
            WriteLine("Warning: Unknown option " + name + " is ignored.");
    }
}

std::string TControlFileParser::SubstituteVariables(const std::string& text) const {
    std::string result = text;
    // Without a cycle every pass but the last resolves at least one more level
    // of variables inside variables, so more passes than variables means a
    // variable refers to itself.
    for (size_t pass = 0;; ++pass) {
        const TNameValuePair* changed = nullptr;
        for (const auto& v : FVariables) {
            if (v.Name.empty() || result.find(v.Name) == std::string::npos) continue;
            result = ReplaceAllText(result, v.Name, v.Value);
            if (!changed) changed = &v;
            if (result.size() > MaxSubstitutedLength) break;
        }
        if (!changed) return result;
        if (pass >= FVariables.size() || result.size() > MaxSubstitutedLength)
            throw TKestroCmdException("ERROR: The substitution of variable " + changed->Name + " in \"" + text +
                                      "\" does not end; a variable refers to itself.");
    }
}

}  // namespace kestro
