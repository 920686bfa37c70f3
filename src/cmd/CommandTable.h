#pragma once
// The commands of the control file as tables.
//
// A command, a grid type of Create AQG, a report kind and a section of a
// command are each declared by a TCommandOptions: the option tables its
// reader is made of, a check of the options beyond their presence, and the
// options it requires, each with the message of the command error raised
// without it. The steps shared by every command (make the reader, read the
// options from the stream, check them) run before its handler, which only
// does the command's own work.
//
// Adding a command: declare its TCommandOptions and write its handler in the
// unit of its group (AQGCommands.cpp, RunCommands.cpp, ReportCommands.cpp),
// then add an entry to the group's word table or, for a new first word, a
// TCommand to Commands().
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/CommandEntry.h"
#include "cmd/CommandText.h"
#include "cmd/ControlFileParser.h"
#include "cmd/ParameterReader.h"
#include "objects/base/KestroCmdException.h"
#include "objects/library/RunContext.h"
#include "platform/TextCompare.h"

namespace kestro {

class TbSetup;

using TOptionTable = std::span<const TParameterRecord>;

// An option that a command requires, and the message of the command error
// raised when the control file does not give it.
struct TRequiredOption {
    const char* Name;
    const char* Message;
};

struct TCommandOptions {
    // The option tables, in the order they are added to the reader.
    std::span<const TOptionTable> Tables;
    // The options the command requires, tested in this order after Check.
    std::span<const TRequiredOption> Required = {};
    // What presence alone does not express (a word that only some values of
    // an option allow, one of two options); runs first.
    void (*Check)(const TParameterReader& options) = nullptr;
};

// The names a collection holds, quoted, in its order, separated by ", ".
template <class TCollection>
std::string QuotedNames(const TCollection& collection) {
    std::string names;
    for (int32_t i = 0; i < collection.Count(); ++i) names += (i ? ", \"" : "\"") + collection.Get(i)->GetName() + "\"";
    return names;
}

// The line that follows an error about a name the library does not hold:
// "The <kind>s that exist: <names>." ("none" when there are none).
inline std::string NamesThatExistLine(const std::string& kind, const std::string& names) {
    return "The " + kind + "s that exist: " + (names.empty() ? "none" : names) + ".";
}

// The command error of a name the library does not hold: Message, which says
// so, and the line listing the names of that kind it holds (NamesThatExistLine).
[[noreturn]] inline void NameNotHeld(const std::string& message, const std::string& kind, const std::string& names) {
    throw TKestroCmdException(message + "\n" + NamesThatExistLine(kind, names));
}

// The command error of a name the library does not hold: "ERROR: The <kind>:
// <name> does not exist." and a second line listing the names it holds
// (quoted, in the collection's order).
template <class TCollection>
[[noreturn]] void NameDoesNotExist(const std::string& kind, const std::string& name, const TCollection& collection) {
    NameNotHeld("The " + kind + ": " + name + " does not exist.", kind, QuotedNames(collection));
}

// Adds the tables to reader, reads the options from the stream and checks them.
void ReadCommandOptions(TControlFileParser& parser, const TCommandOptions& options, TParameterReader& reader);

// A word of the command stream, the options that follow it (none for a word
// that further words follow) and the handler that does the work.
template <class THandler>
struct TCommandWord {
    const char* Word;
    const TCommandOptions* Options;
    THandler Handler;
};

// A place of the command stream that takes one of the words of a table, and
// what the line of the choices calls those words.
template <class THandler>
struct TCommandWords {
    const char* Kind;
    std::span<const TCommandWord<THandler>> Words;
};

template <class THandler>
const TCommandWord<THandler>* FindCommandWord(const TCommandWords<THandler>& place, std::string_view word) {
    for (const auto& entry : place.Words)
        if (SameText(entry.Word, word)) return &entry;
    return nullptr;
}

// The line that follows an error about a word the place does not take:
// "The <Kind>: <word>, <word>, ... (any letter case)."
template <class THandler>
std::string ChoicesLine(const TCommandWords<THandler>& place) {
    std::vector<std::string> words;
    for (const auto& entry : place.Words) words.emplace_back(entry.Word);
    return ChoicesLine(place.Kind, words);
}

// The entry of the next word of the stream; a word that no entry has ends the
// run with a command error: unknown followed by the word, then the line of
// the place's choices.
template <class THandler>
const TCommandWord<THandler>& NextCommandWord(TControlFileParser& parser, const TCommandWords<THandler>& place,
                                              const std::string& unknown) {
    std::string word = parser.NextToken();
    const TCommandWord<THandler>* entry = FindCommandWord(place, word);
    if (!entry) throw TKestroCmdException(unknown + word + "\n" + ChoicesLine(place));
    return *entry;
}

// Reads the entry's options into a reader of its own and runs its handler
// with them (and with args, for handlers that take more).
template <class THandler, class... TArgs>
decltype(auto) RunCommandWord(TControlFileParser& parser, const TCommandWord<THandler>& entry, TArgs&&... args) {
    TParameterReader reader;
    if (entry.Options) ReadCommandOptions(parser, *entry.Options, reader);
    return entry.Handler(parser, reader, std::forward<TArgs>(args)...);
}

using TCommandHandler = void (*)(TControlFileParser& parser, const TParameterReader& options);

// A command of the COMMANDS section: its first word, then its second word
// (Second.Word is nullptr for a command of one word), options and handler.
struct TCommand {
    const char* First;
    TCommandWord<TCommandHandler> Second;
};

// The commands, each defined in the unit of its group.
extern const TCommand SetActiveSetupCommand, CreateAQGCommand;          // AQGCommands.cpp
extern const TCommand RunCFGCommand, RunAPVCommand;                     // RunCommands.cpp
extern const TCommand GenerateReportCommand, GenerateShapefileCommand;  // ReportCommands.cpp

// Every command, in the order the command loop tries them.
std::span<const TCommand* const> Commands();

// The line that follows an error about a word that begins no command:
// "The commands: SetActiveSetup, Create AQG, ... (any letter case)."
std::string CommandsLine();

// For a command that optional words may end (the sections of MonitorRollback):
// unless the input ends at the next word or a command begins there, ends the
// run before the command does its work, with the error that the command loop
// gives that word, the line of the words the place also takes (wordsLine) and
// the line of the commands.
void RequireCommandEnd(TControlFileParser& parser, const std::string& wordsLine);

// The setup that SetActiveSetup chose in this run; a command error before the
// first one.
TbSetup& RequireActiveSetup(TControlFileParser& parser);
// The context a command hands to what it runs: the active setup (as
// RequireActiveSetup), the library connection it was read from, the
// session's library and the threads its settings allow.
TRunContext RequireRunContext(TControlFileParser& parser);

// Ends a command whose work this program cannot do yet.
[[noreturn]] void CommandNotAvailable(const std::string& command);

}  // namespace kestro
