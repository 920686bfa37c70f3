/*
 * Reads settings files in INI form and loads variables, aliases and user functions from them.
 * PrepareText strips leading blanks and protects semicolons inside key lines, ReadIniText parses
 * the result, and OnKey keeps the keys of one section in file order with their semicolons
 * restored. The loaders walk a section's keys in order: a plain key starts an item and gives its
 * count, and "@Name.Suffix" keys set that item's description, type, value or numbered formula
 * lines. StrToValue turns a stored value text into an integer, real, Boolean or string.
 */
#include "expr/ParserIni.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "expr/EngineText.h"
#include "expr/EvalObj.h"
#include "expr/GroupSupport.h"
#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"
#include "platform/IniFile.h"
#include "platform/InputFile.h"
#include "platform/System.h"

namespace kestro {

namespace {

// Stands in for ";" while the reader sees the text: a ";" inside a value (a statement
// separator of a script line) must not be taken for the start of a comment.
constexpr char Semicolon = '\x01';

// The section sought and the key/value pairs collected from it, in the order the file gives them.
struct TReadState {
    std::string Section;
    TIniSection Keys;
};

void OnKey(TReadState& state, const char* section, const char* name, const char* value) {
    // Section names match without regard to case; the keys of every other section are dropped.
    if (!SameText(section, state.Section)) return;
    std::string key = name, text = value;
    for (char& c : key)
        if (c == Semicolon) c = ';';
    for (char& c : text)
        if (c == Semicolon) c = ';';
    state.Keys.emplace_back(std::move(key), std::move(text));
}

// Leading blanks go (they would make a line continue the previous value), and every
// ";" of a key line is protected; comment lines stay as they are.
std::string PrepareText(const std::string& path) {
    if (IsNonRegularFile(path)) throw EMathParserError("Cannot open settings file: " + path + ": " + NotRegularFileReason);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EMathParserError("Cannot open settings file: " + path);
    std::string out, line;
    while (std::getline(in, line)) {
        // Drops the CR of a CRLF line so it does not end up in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? "" : line.substr(start);
        // Blank lines, comment lines starting with ";" or "#", and section headings pass
        // unchanged, so the reader still sees them as comments and section starts.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') {
            out += line + "\n";
            continue;
        }
        for (char& c : line)
            if (c == ';') c = Semicolon;
        out += line + "\n";
    }
    return out;
}

// "@Name.Suffix" split; false for keys of another form.
bool SplitSettingKey(const std::string& key, std::string& name, std::string& suffix) {
    // Needs "@", a name of at least one character and a dot. The last dot splits: "@A.B.3" gives
    // name "A.B" and suffix "3", while "@.x" is rejected.
    if (key.size() < 3 || key[0] != '@') return false;
    size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot < 2) return false;
    name = key.substr(1, dot - 1);
    suffix = key.substr(dot + 1);
    return true;
}

// The count of a plain key; any text that is not an integer counts 0.
int CountOf(const std::string& text) {
    int32_t n;
    return TextToInteger(text, n) ? n : 0;
}

// Only plain decimal digits, from 1 up, are accepted: "0", "+3" and "" are not line numbers.
bool LineNumber(const std::string& suffix, int& n) {
    int32_t v;
    if (suffix.empty() || suffix.find_first_not_of("0123456789") != std::string::npos || !TextToInteger(suffix, v))
        return false;
    n = v;
    return n >= 1;
}

// Ends an update bracket also when loading fails.
template <class T>
struct TUpdateBracket {
    T& Target;
    explicit TUpdateBracket(T& t) : Target(t) { Target.BeginUpdate(); }
    ~TUpdateBracket() { Target.EndUpdate(); }
};

}  // namespace

// A name containing "/" is used as the path; any other name is looked for in the executable's
// folder.
std::string IniFilePath(const std::string& fileName) {
    return fileName.find('/') != std::string::npos ? fileName : ExecutableFolder() + fileName;
}

TIniSection ReadIniSection(const std::string& path, const std::string& section) {
    TReadState state{section, {}};
    const std::string text = PrepareText(path);
    int rc = ReadIniText(text, [&state](const char* heading, const char* name, const char* value) {
        OnKey(state, heading, name, value);
    });
    if (rc != 0)
        throw EMathParserError("Cannot read settings file: " + path + " (line " + std::to_string(rc) +
                               " is too long or not a key)");
    // The keys are returned in file order, duplicates included.
    return std::move(state.Keys);
}

Variant StrToValue(const std::string& text) {
    long double number;
    if (TextToReal(text, number)) {
        // Whole only if integral and written without a dot: "3" gives the integer 3, while "3.0"
        // gives the real 3.0. Since the bound is strict, 2147483647 itself stays a real.
        bool whole = number == std::trunc(number) && text.find('.') == std::string::npos;
        if (whole && std::fabs(number) < 2147483647.0L) return Variant::FromInt(static_cast<int32_t>(number));
        return Variant::FromDouble(static_cast<double>(number));
    }
    // Numbers are tried first, so a numeric text never becomes a Boolean; TRUE and FALSE match in
    // any case.
    if (SameText(text, "TRUE")) return Variant::FromBool(true);
    if (SameText(text, "FALSE")) return Variant::FromBool(false);
    // Texts of "$" and one to eight hex digits are tried as integers; those TextToInteger refuses,
    // and every other text, stay strings.
    if (text.size() >= 2 && text.size() <= 9 && text[0] == '$' &&
        text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        int32_t v;
        if (TextToInteger(text, v)) return Variant::FromInt(v);
    }
    return Variant::FromString(text);
}

// ---- Variables ------------------------------------------------------------------

void LoadVariablesFromIniFile(TEPVars& vars, const std::string& fileName) {
    // A missing file leaves the holder untouched, and the section is read before the holder is
    // cleared, so a file that cannot be read throws with the old variables still in place.
    if (!IniFileExists(fileName)) return;
    const TIniSection section = ReadIniSection(IniFilePath(fileName), "Variables");
    vars.ClearVariables();
    // The bracket begins after clearing; its destructor ends the update also when loading throws.
    TUpdateBracket<TEPVars> bracket(vars);
    LoadVariablesFromIni(vars, section);
}

void LoadVariablesFromIni(TEPVars& vars, const TIniSection& section) {
    TVariable* current = nullptr;
    int count = 0;
    TStringLines lines;
    bool pending = false;
    // Hands the gathered lines to the current variable's evaluator only if a numbered line arrived
    // since the last flush, then starts empty.
    auto flush = [&] {
        if (current && pending) current->Evaluator().AssignLines(lines);
        lines.clear();
        pending = false;
    };
    for (const auto& [key, value] : section) {
        if (key.empty()) continue;
        // A plain key completes the previous variable and adds a new one, with the key's value as
        // its line count.
        if (key[0] != '@') {
            flush();
            current = nullptr;
            try {
                current = vars.AddVariable(key, "");
            } catch (const EMathParserError&) {
                current = nullptr;  // a name the holder does not take is skipped
            }
            count = CountOf(value);
            continue;
        }
        std::string name, suffix;
        // Settings that come before any variable, or that name a variable other than the current
        // one, are ignored.
        if (!current || !SplitSettingKey(key, name, suffix) || !SameText(name, current->VarName())) continue;
        const std::string setting = UpperAscii(suffix);
        int n;
        if (setting == "DESCR") {
            current->SetDescr(value);
        } else if (setting == "TYPE") {
            int type = CountOf(value);
            // Only codes from vvValue to vvOnEvent are taken; any other number leaves the type as
            // it is.
            if (type >= vvValue && type <= vvOnEvent) current->SetValueType(static_cast<TVarValueType>(type));
        } else if (setting == "VALUE") {
            current->Cell() = StrToValue(value);
        } else if (setting == "DATASOURCE" || setting == "RESULTSOURCE") {
            // This program has no data-source components for a name to resolve to.
            if (!value.empty()) throw EMathParserError("Wrong DataSource component: " + value.substr(0, 70));
        } else if (setting == "DATAFIELD" || setting == "RESULTFIELD") {
            // Fields belong to a data source, which no variable here can have.
        } else if (setting == "SAVERESULT") {
            // Either "TRUE" in any case or a non-zero integer turns it on.
            current->SetSaveResult(SameText(value, "TRUE") || CountOf(value) != 0);
        } else if (LineNumber(suffix, n)) {
            if (n == 1) lines.clear();
            if (static_cast<int>(lines.size()) < n) lines.resize(static_cast<size_t>(n));
            lines[static_cast<size_t>(n) - 1] = value;
            pending = true;
            if (n >= count - 8) flush();
        }
    }
    // The last variable's lines are handed over after the loop.
    flush();
}

// ---- User functions and aliases -------------------------------------------------

void LoadUserLibFromIniFile(TEPUserLib& lib, const std::string& fileName) {
    // Both sections are read before either list is cleared, so an unreadable file throws with the
    // library unchanged.
    if (!IniFileExists(fileName)) return;
    const std::string path = IniFilePath(fileName);
    const TIniSection aliases = ReadIniSection(path, "Aliases");
    const TIniSection functions = ReadIniSection(path, "Functions");
    lib.Aliases().Clear();
    lib.UserFuncs().Clear();
    TUpdateBracket<TEPUserLib> bracket(lib);
    LoadExprListFromIni(lib.Aliases(), aliases);
    LoadExprListFromIni(lib.UserFuncs(), functions);
}

void LoadExprListFromIni(TEPExprList& list, const TIniSection& section) {
    std::string name, descr;
    int count = 0;
    TStringLines lines;
    bool open = false;
    // Adds the open item once; open is cleared before Add, so a failing Add is not retried by a
    // later call.
    auto create = [&] {
        if (!open) return;
        open = false;
        try {
            TEvalObj* item = list.Add(name, lines);
            item->Descr = descr;
        } catch (const Exception&) {
            // an item that cannot be created is skipped
        }
    };
    for (const auto& [key, value] : section) {
        if (key.empty()) continue;
        // A plain key completes the open item and opens a new one, with its value as the line
        // count.
        if (key[0] != '@') {
            create();
            name = key;
            descr.clear();
            lines.clear();
            count = CountOf(value);
            open = true;
            continue;
        }
        std::string itemName, suffix;
        // "@" keys before any item, or naming another item, are ignored; DESCR matches in any
        // case.
        if (!open || !SplitSettingKey(key, itemName, suffix) || !SameText(itemName, name)) continue;
        int n;
        if (SameText(suffix, "DESCR")) {
            descr = value;
        } else if (LineNumber(suffix, n)) {
            if (static_cast<int>(lines.size()) < n) lines.resize(static_cast<size_t>(n));
            lines[static_cast<size_t>(n) - 1] = value;
            if (n >= count - 1) create();
        }
    }
    // Completes the item still open when the section ends.
    create();
}

}  // namespace kestro
