#pragma once
// What the control-file parser asks of the command table (CommandTable.cpp):
// whether a word starts a command, and the run of the command it starts.
#include <string>
#include <string_view>

namespace kestro {

class TControlFileParser;

// True when word is the first word of a command.
bool IsCommandWord(std::string_view word);
// True when token starts a command: a command of one word, or a first word
// that the next token of the stream completes.
bool IsCommandStart(TControlFileParser& parser, const std::string& token);
// Runs the command whose first word was just read; a first or second word
// that names no command ends the run.
void RunCommand(TControlFileParser& parser, const std::string& first);

}  // namespace kestro
