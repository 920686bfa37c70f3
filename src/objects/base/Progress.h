#pragma once
// The progress window's operations. The command-line program has no window:
// GetProgressForm always yields nullptr, so callers that ask for it skip
// progress, and the operations below do nothing when called on an instance.
// Progress lines the user sees are written to standard output directly.
#include <string>

namespace kestro {

class TProgressForm {
public:
    void ShowProgress() {}
    void HideProgress() {}
    void SetStatus(const std::string&) {}
    void SetMaximum(int) {}
    void Advance() {}
    void AdvanceBy(int) {}
};

// The process's progress window: none in this program.
TProgressForm* GetProgressForm();

}  // namespace kestro
