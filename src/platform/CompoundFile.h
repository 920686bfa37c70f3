#pragma once
// Compound files (named folders and byte streams in one file, the Compound
// File Binary format) over libgsf.
//
// Writing goes to a file that the caller renames into place once it is complete,
// so a file is never left half-written by a writer that fails on the way; the
// elements go to it as they are made (TCompoundFileWriter), or all at once from a
// tree in memory (WriteCompoundFile), with the same bytes either way.
// Reading gives random access to each stream without loading the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/LargeBlock.h"

typedef struct _GsfInfile GsfInfile;
typedef struct _GsfInput GsfInput;
typedef struct _GsfOutfile GsfOutfile;
typedef struct _GsfOutput GsfOutput;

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
// stream with its bytes.
struct TCompoundNode {
    std::string Name;
    bool IsFolder = false;
    std::vector<std::unique_ptr<TCompoundNode>> Children;
    // Streams: the bytes held in memory (for a stream written by TCompoundFileWriter,
    // those not in the file yet), the size so far, whether more bytes may come and
    // whether they go straight to the file. Bytes held by Hold fill Bytes up to
    // FirstBytes, then Blocks of BlockBytes each, a huge page of the program's own
    // (platform/LargeBlock.h): a large stream waiting in memory is never copied as it
    // grows, and comes in a huge page at a time.
    struct THeldBlock {
        TLargeBlock Memory;
        size_t Used = 0;  // of BlockBytes
        char* Data() const { return reinterpret_cast<char*>(Memory.get()); }
    };
    std::string Bytes;
    std::vector<THeldBlock> Blocks;
    int64_t Size = 0;
    bool Released = false;
    bool InFile = false;
    static constexpr size_t FirstBytes = size_t{64} << 10;
    static constexpr size_t BlockBytes = HugePageBytes;

    // The child of that name (any letter case), or nullptr.
    TCompoundNode* Find(const std::string& name) const;
    // The bytes held in memory: Bytes, then Blocks.
    size_t HeldSize() const;
    // Count bytes at the end of those held.
    void Hold(const void* data, size_t count);
    // Copies up to count held bytes from position on; returns how many.
    size_t ReadHeld(size_t position, void* buffer, size_t count) const;
    // Replaces held bytes from position on; the range must lie within those held.
    void OverwriteHeld(size_t position, const void* data, size_t count);
    // All the bytes held, in one string.
    std::string HeldBytes() const;
    // Lets go of the bytes held.
    void DropHeld();
};

// Writes the children of root, with each stream's Bytes, as the compound file
// path (replacing any file of that name). Raises ECompoundFileError.
void WriteCompoundFile(const std::string& path, const TCompoundNode& root);

// A compound file written while it is being built, with the bytes that
// WriteCompoundFile gives for the finished tree. Elements reach the file in the
// order they were made, a folder's elements right after the folder. The first
// stream in that order that is still open goes straight to the file once it holds
// more than DirectBytes (so small streams can be read back while open); every
// stream after it waits in memory until it is released. Raises ECompoundFileError;
// after an error, or when abandoned, the file is left for the caller to remove.
// Every byte is checked on its way to the file, those the library writes at the end
// (its block tables and header) too: Finish succeeds only when all of them are in the
// file and it is closed, and an error gives the system's reason (a full disk). Errors
// name target, the file the caller puts path in place of, or path when it is empty.
class TCompoundFileWriter {
public:
    static constexpr size_t DirectBytes = 1 << 20;
    explicit TCompoundFileWriter(const std::string& path, size_t directBytes = DirectBytes,
                                 const std::string& target = {});
    ~TCompoundFileWriter();
    TCompoundFileWriter(const TCompoundFileWriter&) = delete;
    TCompoundFileWriter& operator=(const TCompoundFileWriter&) = delete;

    TCompoundNode& Root() { return FRoot; }
    // A new element after the folder's other children.
    TCompoundNode& AddFolder(TCompoundNode& folder, const std::string& name);
    TCompoundNode& AddStream(TCompoundNode& folder, const std::string& name);
    // Bytes at the end of an open stream.
    void Append(TCompoundNode& stream, const void* data, size_t count);
    // The stream is complete.
    void Release(TCompoundNode& stream);
    // Every element not in the file yet (open streams with what they hold), then
    // the file's directory. Nothing may be added or appended afterwards.
    void Finish();

private:
    struct TFrame {
        TCompoundNode* Folder;
        size_t Next;
        GsfOutfile* Out;
    };
    void Advance(bool finishing);
    void WriteOut(GsfOutput* out, const std::string& what, const void* data, size_t count);
    void WriteHeldOut(const TCompoundNode& stream);  // the bytes it holds, to the current stream's output
    void CloseCurrent();
    [[noreturn]] void Fail(const std::string& reason);

    std::string FPath;  // the name errors give
    size_t FDirectBytes;
    TCompoundNode FRoot;
    GsfOutput* FSink = nullptr;
    GsfOutfile* FOle = nullptr;
    std::vector<TFrame> FFrames;        // the folders being written, innermost last
    TCompoundNode* FCurrent = nullptr;  // the open stream being written
    GsfOutput* FCurrentOut = nullptr;
    bool FFinished = false;
    std::string FError;  // set once writing failed
};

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
    GsfInfile* FInfile;
    std::shared_ptr<TCompoundFolderReader> FParent;  // keeps the file open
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
    GsfInput* FInput;
    std::shared_ptr<TCompoundFolderReader> FFolder;
};

}  // namespace kestro
