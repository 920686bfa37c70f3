#pragma once
// Compound files (named folders and byte streams in one file, the Compound
// File Binary format) over libgsf.
//
// Writing builds the whole tree in memory and writes the file in one go, so a
// file is never left half-written by a writer that fails on the way.
// Reading gives random access to each stream without loading the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

typedef struct _GsfInfile GsfInfile;
typedef struct _GsfInput GsfInput;

namespace kestro {

// A compound file that could not be written or read; the message says why.
class ECompoundFileError : public Exception {
public:
    explicit ECompoundFileError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "ECompoundFileError"; }
};

// Element names: 1 to 31 characters, none of "/", "\", ":" or "!".
bool IsValidCompoundName(const std::string& name);
// Names of elements are compared without regard to (ASCII) letter case.
bool SameCompoundName(const std::string& a, const std::string& b);

// One element of a compound file being written: a folder with children, or a
// stream with its bytes (shared with the stream objects that fill them).
struct TCompoundNode {
    std::string Name;
    bool IsFolder = false;
    std::shared_ptr<std::string> Bytes;  // streams only
    std::vector<std::unique_ptr<TCompoundNode>> Children;

    // The child of that name (any letter case), or nullptr.
    TCompoundNode* Find(const std::string& name) const;
};

// Writes the children of root as the compound file path (replacing any file of
// that name). Raises ECompoundFileError.
void WriteCompoundFile(const std::string& path, const TCompoundNode& root);

class TCompoundStreamReader;

// A folder (or the root) of a compound file open for reading. Children are
// found without regard to letter case.
class TCompoundFolderReader : public std::enable_shared_from_this<TCompoundFolderReader> {
public:
    // The root of the compound file path; raises ECompoundFileError when the file
    // cannot be opened or is not a compound file.
    static std::shared_ptr<TCompoundFolderReader> OpenFile(const std::string& path);
    ~TCompoundFolderReader();
    TCompoundFolderReader(const TCompoundFolderReader&) = delete;
    TCompoundFolderReader& operator=(const TCompoundFolderReader&) = delete;

    std::vector<std::string> ChildNames() const;
    // nullptr when there is no folder of that name.
    std::shared_ptr<TCompoundFolderReader> OpenFolder(const std::string& name);
    // nullptr when there is no stream of that name.
    std::unique_ptr<TCompoundStreamReader> OpenStream(const std::string& name);

private:
    explicit TCompoundFolderReader(GsfInfile* infile, std::shared_ptr<TCompoundFolderReader> parent);
    int ChildIndex(const std::string& name) const;
    GsfInfile* Infile;
    std::shared_ptr<TCompoundFolderReader> Parent;  // keeps the file open
};

// One stream of a compound file open for reading, positioned at its start.
class TCompoundStreamReader {
public:
    ~TCompoundStreamReader();
    TCompoundStreamReader(const TCompoundStreamReader&) = delete;
    TCompoundStreamReader& operator=(const TCompoundStreamReader&) = delete;

    int64_t Size() const;
    int64_t Position() const;
    // False when position lies outside 0..Size().
    bool Seek(int64_t position);
    // Up to count bytes; fewer only at the end of the stream. Raises
    // ECompoundFileError when the file cannot deliver bytes it claims to hold.
    size_t Read(void* buffer, size_t count);

private:
    friend class TCompoundFolderReader;
    TCompoundStreamReader(GsfInput* input, std::shared_ptr<TCompoundFolderReader> folder);
    GsfInput* Input;
    std::shared_ptr<TCompoundFolderReader> Folder;
};

}  // namespace kestro
