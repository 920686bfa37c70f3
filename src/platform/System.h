#pragma once
// Process-level services: the executable's folder and the one-line stand-in
// for a message box.
#include <string>

namespace kestro {

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// Shows a message the way a message box would, as one line on standard error.
// Never waits for an answer; line breaks inside the text are kept as " | ".
void ShowMessage(const std::string& text);

}  // namespace kestro
