#pragma once
// Output files that appear under their name only when complete: the content
// goes to a temporary file beside the target, which is renamed into place by
// Commit. A file that is never committed is removed, so a failed write leaves
// neither a half-written target nor a stray temporary, and the previous file of
// that name stays as it was.
#include <cstdio>
#include <string>

namespace kestro {

// A new empty file beside target with a name no other file has. Raises
// Exception naming target when the folder does not let us create one.
std::string CreateTemporaryBeside(const std::string& target);

// Renames from to to; on failure removes from and raises Exception naming to.
void RenameIntoPlace(const std::string& from, const std::string& to);

class TAtomicTextFile {
public:
    explicit TAtomicTextFile(std::string target);
    ~TAtomicTextFile();
    TAtomicTextFile(const TAtomicTextFile&) = delete;
    TAtomicTextFile& operator=(const TAtomicTextFile&) = delete;

    void Write(const std::string& text);
    // Flushes, closes and renames the file into place; raises Exception on any
    // write error met so far.
    void Commit();
    const std::string& Target() const { return FTarget; }

private:
    std::string FTarget;
    std::string FTemp;
    std::FILE* FFile = nullptr;
    bool FFailed = false;
};

}  // namespace kestro
