#include "cmd/ControlFileParser.h"

#include <charconv>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>


#include "cmd/CommandEntry.h"
#include "cmd/CommandText.h"
#include "cmd/ParameterReader.h"
#include "objects/base/KestroCmdException.h"
#include "objects/base/StringUtilities.h"
#include "platform/IniFile.h"
#include "platform/Interrupt.h"
#include "platform/System.h"

namespace kestro {

namespace {

// Includes nested deeper than this are taken for a loop that the file
// identity test could not see (for example through /proc or /dev/fd).
constexpr size_t MaxIncludeDepth = 64;

// An option value (or a variable's value) longer than this is refused.
constexpr size_t MaxSubstitutedLength = 1 << 20;

// The control file with its includes expanded may not grow beyond these: a
// few includes of includes would otherwise make millions of lines.
constexpr size_t MaxControlLines = 1'000'000;
constexpr size_t MaxControlBytes = size_t(16) << 20;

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

// The first value of the lookup's key in the settings file; a missing file leaves it unfound.
void Look(const std::string& iniFileName, TIniLookup& lookup) {
    ReadIniFile(iniFileName, [&lookup](const char* section, const char* name, const char* value) {
        if (!lookup.Found && SameText(section, lookup.Section) && SameText(name, lookup.Key)) {
            lookup.Value = value;
            lookup.Found = true;
        }
    });
}

}  // namespace

TControlFileParser::TControlFileParser() : FVariables(1) {}

std::string TControlFileParser::ReadDatabasePath(const std::string& iniFileName) {
    TIniLookup lookup{"Database", "Path", {}, false};
    Look(iniFileName, lookup);  // a missing file leaves the default
    return lookup.Value;
}

unsigned TControlFileParser::ReadRunThreads(const std::string& iniFileName) {
    TIniLookup lookup{"Run", "Threads", {}, false};
    Look(iniFileName, lookup);
    if (!lookup.Found) return 0;
    unsigned threads = 0;
    const std::string_view text = Trim(lookup.Value);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    // A number beyond the bound is a slip (a step would start a thread per cell), not a limit.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || threads > MaxSettingsThreads)
        throw EInOutError("The setting Threads of section [Run] in " + iniFileName +
                          " is not a number of threads from 0 (one per core) to " + std::to_string(MaxSettingsThreads) +
                          ": " + lookup.Value);
    return threads;
}

void TControlFileParser::ReadSettings() {
    std::string iniFileName = ExecutableFolder() + "Kestro 4.0.ini";
    FSession.Settings.Path = ReadDatabasePath(iniFileName);
    ReadLibraryCredentials(iniFileName, FSession.Settings);
    // Every command hands it down in its run context, to every parallel step it runs.
    FSession.Settings.Threads = ReadRunThreads(iniFileName);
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
    FReadBytes = 0;
    std::vector<std::string> lines;
    std::vector<std::string> openFiles;
    if (!fileName.empty()) openFiles.push_back(FileIdentity(fileName));
    ReadLinesInto(file, fileName.empty() ? "the control file" : fileName, lines, openFiles);
    return lines;
}

void TControlFileParser::ReadLinesInto(std::istream& file, const std::string& fileName, std::vector<std::string>& lines,
                                       std::vector<std::string>& openFiles) {
    size_t lineNumber = 0;
    bool first = true;
    std::string line;
    auto takeLine = [&] {
        ++lineNumber;
        // A UTF-8 byte-order mark before the first line is no part of it.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        if (line.find('\0') != std::string::npos)
            throw TKestroCmdException("Line " + std::to_string(lineNumber) + " of " + fileName +
                                      " holds a NUL byte; a control file is text.");
        TakeControlLine(line, lines, openFiles);
        line.clear();
    };
    // Lines end with LF, CR LF or a CR alone.
    char buffer[65536];
    bool afterCR = false;
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        std::streamsize count = file.gcount();
        CountControlBytes(static_cast<size_t>(count), fileName);
        for (std::streamsize i = 0; i < count; ++i) {
            char c = buffer[i];
            if (afterCR && c == '\n') {
                afterCR = false;
                continue;
            }
            afterCR = c == '\r';
            if (c == '\r' || c == '\n')
                takeLine();
            else
                line += c;
        }
    }
    if (file.bad()) throw EInOutError("Unable to read " + fileName + ".");
    if (!line.empty()) takeLine();
}

void TControlFileParser::CountControlBytes(size_t count, const std::string& fileName) {
    FReadBytes += count;
    if (FReadBytes > MaxControlBytes)
        throw TKestroCmdException("The control file with its includes is longer than " +
                                  std::to_string(MaxControlBytes) + " bytes (at " + fileName + ").");
}

void TControlFileParser::TakeControlLine(const std::string& line, std::vector<std::string>& lines,
                                         std::vector<std::string>& openFiles) {
    if (Trim(line).empty() || line[0] == '#') return;
    std::string rest(TrimLeft(line));
    if (!StartsWithText(rest, "LOAD")) {
        if (lines.size() >= MaxControlLines)
            throw TKestroCmdException("The control file with its includes has more than " +
                                      std::to_string(MaxControlLines) + " lines.");
        lines.push_back(line);
        return;
    }
    // The file name is everything after the first blank that follows the word.
    ExtractToken(rest, ' ', '\0');
    const std::string& name = rest;
    if (name.empty()) throw EInOutError("The include line \"" + line + "\" names no file.");
    std::string identity = FileIdentity(name);
    for (const auto& open : openFiles)
        if (open == identity) throw TKestroCmdException("The file " + name + " includes itself.");
    if (openFiles.size() >= MaxIncludeDepth) throw TKestroCmdException("Includes nested too deeply at " + name + ".");
    // Only a file of a known end: a device or FIFO could give lines without end.
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw EInOutError("Unable to open include file " + name + ": it is not a regular file.");
    std::ifstream include(name, std::ios::binary);
    if (!include) throw EInOutError("Unable to open include file " + name + ": " + std::strerror(errno));
    openFiles.push_back(identity);
    ReadLinesInto(include, name, lines, openFiles);
    openFiles.pop_back();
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

std::string TControlFileParser::PeekToken(size_t skip) {
    size_t lineIndex = FLineIndex, pos = FPos;
    // A token on the current line is read without keeping a copy of the line.
    if (skip == 0 && SkipSpaces(FCurrentLine, FPos) < FCurrentLine.size()) {
        std::string token = NextToken();
        FPos = pos;
        return token;
    }
    std::string currentLine = FCurrentLine;
    std::string token;
    for (size_t i = 0; i <= skip; ++i) token = NextToken();
    FLineIndex = lineIndex;
    FPos = pos;
    FCurrentLine = std::move(currentLine);
    return token;
}

bool TControlFileParser::AtEnd() const {
    // The lines that ReadControlFile keeps all hold a token.
    return SkipSpaces(FCurrentLine, FPos) >= FCurrentLine.size() && FLineIndex >= FLines.size();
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
        if (value.size() > MaxSubstitutedLength)
            throw TKestroCmdException("The value of variable " + name +
                                      " is too long: " + std::to_string(value.size()) + " characters, at most " +
                                      std::to_string(MaxSubstitutedLength) + ".");
        FVariables.push_back({name, value});
    }
    FindCyclicVariables();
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

    for (std::string token = NextToken(); !FCurrentLine.empty(); token = NextToken()) {
        CheckInterrupt();
        ForgetWrittenFiles();  // an interrupt from here on names only the files of this command
        RunCommand(*this, token);
    }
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
            throw TKestroCmdException("The option " + name + " has no value.");
        if (!reader.SetValue(name, SubstituteVariables(value.Text)))
            WriteLine("Warning: Unknown option " + name + " is ignored.");
    }
}

std::vector<size_t> TControlFileParser::NamedVariables(const std::string& text) const {
    std::vector<size_t> found;
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1))
        for (size_t length : FNameLengths) {
            if (text.size() - i < length || text[i + length - 1] != '%') continue;
            auto it = FNameIndex.find(std::string_view(text).substr(i, length));
            if (it != FNameIndex.end()) found.push_back(it->second);
        }
    return found;
}

void TControlFileParser::FindCyclicVariables() {
    FNameIndex.clear();
    FNameLengths.clear();
    for (size_t i = 1; i < FVariables.size(); ++i) {
        // A name defined twice: the first definition is the one substitution uses.
        FNameIndex.emplace(FVariables[i].Name, i);
        if (std::find(FNameLengths.begin(), FNameLengths.end(), FVariables[i].Name.size()) == FNameLengths.end())
            FNameLengths.push_back(FVariables[i].Name.size());
    }
    // Each value names variables; a walk of these edges (one visit per variable,
    // without recursion) marks every variable that lies on a cycle or leads to one.
    std::vector<std::vector<size_t>> named(FVariables.size());
    for (size_t i = 1; i < FVariables.size(); ++i) named[i] = NamedVariables(FVariables[i].Value);
    enum : char { Unseen, Open, Done };
    std::vector<char> state(FVariables.size(), Unseen);
    FReachesCycle.assign(FVariables.size(), 0);
    for (size_t start = 1; start < FVariables.size(); ++start) {
        if (state[start] != Unseen) continue;
        std::vector<std::pair<size_t, size_t>> stack{{start, 0}};  // variable, next edge
        state[start] = Open;
        while (!stack.empty()) {
            auto& [v, edge] = stack.back();
            if (edge < named[v].size()) {
                size_t w = named[v][edge++];
                if (state[w] == Open || (state[w] == Done && FReachesCycle[w]))
                    FReachesCycle[v] = 1;
                else if (state[w] == Unseen) {
                    state[w] = Open;
                    stack.push_back({w, 0});
                }
                continue;
            }
            state[v] = Done;
            size_t finished = v;
            stack.pop_back();
            if (!stack.empty() && FReachesCycle[finished]) FReachesCycle[stack.back().first] = 1;
        }
    }
}

std::string TControlFileParser::SubstituteVariables(const std::string& text) const {
    auto refersToItself = [&](const std::string& name) {
        return TKestroCmdException("The substitution of variable " + name + " in \"" + text +
                                   "\" does not end; a variable refers to itself.");
    };
    if (FReachesCycle.size() == FVariables.size())
        for (size_t i : NamedVariables(text))
            if (FReachesCycle[i]) throw refersToItself(FVariables[i].Name);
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
            if (result.size() > MaxSubstitutedLength)
                throw TKestroCmdException("The value \"" + text.substr(0, 80) + "\" is too long once " + v.Name +
                                          " is substituted (more than " + std::to_string(MaxSubstitutedLength) +
                                          " characters).");
        }
        if (!changed) return result;
        if (pass >= FVariables.size()) throw refersToItself(changed->Name);
    }
}

}  // namespace kestro
