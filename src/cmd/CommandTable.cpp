#include "cmd/CommandTable.h"

#include "cmd/CommandText.h"
#include "objects/entities/bSetup.h"

#include <optional>
#include <vector>

namespace kestro {

namespace {

const TCommand* const CommandList[] = {
    &SetActiveSetupCommand, &CreateAQGCommand,      &RunCFGCommand,
    &RunAPVCommand,         &GenerateReportCommand, &GenerateShapefileCommand,
};

// The command that first names, with the word that nextWord gives for the
// commands of two words (asked for once, and only when first begins one).
template <class TNextWord>
const TCommand* FindCommand(std::string_view first, TNextWord nextWord) {
    std::optional<std::string> second;
    for (const TCommand* command : CommandList) {
        if (!SameText(command->First, first)) continue;
        if (!command->Second.Word) return command;
        if (!second) second = nextWord();
        if (SameText(command->Second.Word, *second)) return command;
    }
    return nullptr;
}

// The command error of a word that begins no command (the second word when the
// first began one), with the lines that list what the place takes: before, then
// the commands.
[[noreturn]] void UnexpectedCommandWord(const std::string& word, const std::string& before) {
    throw TKestroCmdException("Unexpected token in COMMANDS section: " + word + "\n" + before + CommandsLine());
}

}  // namespace

void ReadCommandOptions(TControlFileParser& parser, const TCommandOptions& options, TParameterReader& reader) {
    for (TOptionTable table : options.Tables) reader.AddParameters(table);
    parser.ReadParameters(reader);
    if (options.Check) options.Check(reader);
    for (const TRequiredOption& required : options.Required) reader.Require(required.Name, required.Message);
}

std::span<const TCommand* const> Commands() { return CommandList; }

bool IsCommandWord(std::string_view word) {
    for (const TCommand* command : Commands())
        if (SameText(command->First, word)) return true;
    return false;
}

bool IsCommandStart(TControlFileParser& parser, const std::string& token) {
    return FindCommand(token, [&] { return parser.PeekToken(); }) != nullptr;
}

std::string CommandsLine() {
    std::vector<std::string> choices;
    for (const TCommand* known : CommandList)
        choices.push_back(known->Second.Word ? std::string(known->First) + " " + known->Second.Word : known->First);
    return ChoicesLine("commands", choices);
}

void RunCommand(TControlFileParser& parser, const std::string& first) {
    std::optional<std::string> second;
    const TCommand* command = FindCommand(first, [&] { return *(second = parser.NextToken()); });
    // The word that did not fit: the second when the first began a command.
    if (!command) UnexpectedCommandWord(second.value_or(first), "");
    RunCommandWord(parser, command->Second);
}

void RequireCommandEnd(TControlFileParser& parser, const std::string& wordsLine) {
    if (parser.AtEnd()) return;
    const std::string first = parser.PeekToken();
    std::optional<std::string> second;
    if (FindCommand(first, [&] { return *(second = parser.PeekToken(1)); })) return;
    UnexpectedCommandWord(second.value_or(first), wordsLine + "\n");
}

TbSetup& RequireActiveSetup(TControlFileParser& parser) {
    TbSetup* setup = parser.Session().ActiveSetup();
    if (!setup) throw TKestroCmdException("No active setup. Choose one with SetActiveSetup first.");
    return *setup;
}

TRunContext RequireRunContext(TControlFileParser& parser) {
    TbSetup& setup = RequireActiveSetup(parser);
    return {setup.Connection(), &setup, &parser.Session().Library(), parser.Session().Settings.Threads};
}

void CommandNotAvailable(const std::string& command) {
    throw TKestroCmdException("The command " + command + " is not available in this build.");
}

}  // namespace kestro
