#pragma once
// Process-level services: the executable's folder, the one-line stand-in
// for a message box and the one writer of error lines.
#include <string>

namespace kestro {

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// Shows a message the way a message box would, as one line on standard error.
// Never waits for an answer; line breaks inside the text are kept as " | ".
void ShowMessage(const std::string& text);

// The message with "ERROR: " before each of its lines that does not already
// begin with "ERROR:" (a "FATAL ERROR: ..." line keeps its text after the
// prefix). The one place that adds the prefix: messages are made without it.
std::string AsErrorLines(const std::string& message);

// Writes AsErrorLines(message) and a line break to standard output and
// flushes it: how an error that ends the run, or one that is reported and
// passed over, reaches the user.
void WriteErrorLines(const std::string& message);

}  // namespace kestro
