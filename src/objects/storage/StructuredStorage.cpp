#include "objects/storage/StructuredStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/CompoundFile.h"
#include "platform/InputFile.h"
#include "platform/Interrupt.h"
#include "platform/System.h"

namespace kestro {

namespace {

const char* const CouldNotCreate = "FATAL ERROR: TStructuredStorage object could not be created.";
// The line above with the path and the reason on it: the one line a user reads names the file.
std::string CouldNotCreateBecause(const std::string& reason) {
    return "FATAL ERROR: TStructuredStorage object could not be created: " + reason;
}
const char* const ReadOnlyMode = "TStructuredStorage object was opened in ReadOnly mode.";

[[noreturn]] void Unable(const char* what, const std::string& name) {
    throw Exception(std::string("TStructuredStorage object: Unable to ") + what + " " + name);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A stream of a file opened for reading. Reads go through a buffer of the
// stream's own: a grid file's records are read a few bytes at a time, and the
// compound file answers every call with a seek of its own. The stream's
// position is that of its reader less the bytes buffered and not yet read.
class TCompoundStream : public TStream {
public:
    TCompoundStream(std::unique_ptr<TCompoundStreamReader> reader, std::string name)
        : FReader(std::move(reader)), FName(std::move(name)), FSize(FReader->Size()) {}
    std::string Name() const override { return FName; }
    int64_t Size() const override { return FSize; }
    int64_t Position() const override { return FStart + static_cast<int64_t>(FNext); }
    void Seek(int64_t position) override {
        // Within the buffer: no call of the reader.
        if (position >= FStart && position <= FStart + static_cast<int64_t>(FEnd)) {
            FNext = static_cast<size_t>(position - FStart);
            return;
        }
        if (!FReader->Seek(position))
            throw EStreamError("Cannot seek to byte " + std::to_string(position) + " of " + FName + " (" +
                               std::to_string(Size()) + " bytes)");
        Restart(position);
    }
    size_t Read(void* buffer, size_t count) override {
        const int64_t origin = Position();
        try {
            return Buffered(static_cast<char*>(buffer), count);
        } catch (const ECompoundFileError&) {
            // Read again from where the caller stands, unbuffered, so that a
            // failure names exactly the bytes asked for.
            if (!FReader->Seek(origin)) Fail("cannot return to byte " + std::to_string(origin));
            Restart(origin);
            size_t n = 0;
            try {
                n = FReader->Read(buffer, count);
            } catch (const ECompoundFileError& e) {
                Fail(e.what());
            }
            Restart(origin + static_cast<int64_t>(n));
            return n;
        }
    }
    void Write(const void*, size_t) override { throw EStreamError(FName + " was opened for reading only"); }

private:
    static constexpr size_t BufferBytes = size_t{64} << 10;

    // Nothing buffered, the reader standing at Position.
    void Restart(int64_t position) {
        FStart = position;
        FNext = FEnd = 0;
    }
    // Count bytes through the buffer; a large read beyond it goes to the
    // caller's memory directly. The reader's failures pass out.
    size_t Buffered(char* to, size_t count) {
        size_t done = 0;
        while (done < count) {
            if (FNext == FEnd) {
                const int64_t at = FStart + static_cast<int64_t>(FEnd);
                if (count - done >= BufferBytes) {
                    const size_t n = FReader->Read(to + done, count - done);
                    Restart(at + static_cast<int64_t>(n));
                    return done + n;
                }
                // No more than the stream holds: most streams are far smaller than the
                // buffer, and a file opens many of them.
                const size_t want =
                    static_cast<size_t>(std::clamp<int64_t>(FSize - at, 1, static_cast<int64_t>(BufferBytes)));
                if (FBuffer.size() < want) FBuffer.resize(want);
                Restart(at);
                FEnd = FReader->Read(FBuffer.data(), want);
                if (FEnd == 0) break;  // the end of the stream
            }
            const size_t n = std::min(count - done, FEnd - FNext);
            std::memcpy(to + done, FBuffer.data() + FNext, n);
            FNext += n;
            done += n;
        }
        return done;
    }

    std::unique_ptr<TCompoundStreamReader> FReader;
    std::string FName;
    int64_t FSize;
    std::vector<char> FBuffer;
    int64_t FStart = 0;          // the stream position of the buffer's first byte
    size_t FNext = 0, FEnd = 0;  // the next byte to read and the bytes held
};

}  // namespace

// What the root object, its folder objects and the streams made share: the file being
// built or the file being read.
struct TStorageFile {
    std::string FileName;
    std::unique_ptr<TCompoundFileWriter> Writer;  // Create mode, until closed or given up
    std::string TempPath;                         // Create mode: the file written before it replaces FileName
    bool Closed = false;

    TCompoundFileWriter& Writing(const std::string& what) {
        if (!Writer) throw EStreamError(what + ": the file was closed or given up");
        return *Writer;
    }
};

namespace {

// A stream of a file being built; freeing it completes it. Until its bytes went to the
// file it can be read and rewritten like a memory stream; then it only grows, its bytes
// gathering in a block that goes to the file when full.
class TCreatedStream : public TStream {
public:
    TCreatedStream(std::shared_ptr<TStorageFile> file, TCompoundNode& node, std::string name)
        : FFile(std::move(file)), FNode(node), FName(std::move(name)) {}
    ~TCreatedStream() override {
        try {
            Flush();
            if (FFile->Writer) FFile->Writer->Release(FNode);
        } catch (const std::exception&) {
            // The writer keeps its error; closing the file reports it.
        }
    }
    std::string Name() const override { return FName; }
    int64_t Size() const override { return std::max(FNode.Size + static_cast<int64_t>(FBlock.size()), FPosition); }
    int64_t Position() const override { return FPosition; }
    void Seek(int64_t position) override {
        if (position == FPosition) return;
        Flush();
        if (position < 0 || position > FNode.Size)
            throw EStreamError("Cannot seek to byte " + std::to_string(position) + " of " + FName + " (" +
                               std::to_string(FNode.Size) + " bytes)");
        if (FNode.InFile) throw EStreamError(FName + " is in its file already and only grows");
        FPosition = position;
    }
    size_t Read(void* buffer, size_t count) override {
        Flush();
        if (FNode.InFile) throw EStreamError(FName + " is in its file already and cannot be read back");
        const size_t n = FNode.ReadHeld(static_cast<size_t>(FPosition), buffer,
                                        std::min<size_t>(count, static_cast<size_t>(FNode.Size - FPosition)));
        FPosition += static_cast<int64_t>(n);
        return n;
    }
    void Write(const void* buffer, size_t count) override {
        if (FNode.InFile) {
            FBlock.append(static_cast<const char*>(buffer), count);
            FPosition += static_cast<int64_t>(count);
            if (FBlock.size() >= BlockBytes) Flush();
            return;
        }
        if (FPosition < FNode.Size) {
            // Over bytes written before: only while they are in memory.
            if (FNode.InFile || FNode.Released) throw EStreamError(FName + " is in its file already and only grows");
            const size_t over = std::min<size_t>(count, static_cast<size_t>(FNode.Size - FPosition));
            FNode.OverwriteHeld(static_cast<size_t>(FPosition), buffer, over);
            FPosition += static_cast<int64_t>(over);
            buffer = static_cast<const char*>(buffer) + over;
            count -= over;
            if (count == 0) return;
        }
        FFile->Writing(FName).Append(FNode, buffer, count);
        FPosition += static_cast<int64_t>(count);
    }

private:
    static constexpr size_t BlockBytes = size_t{64} * 1024;
    void Flush() {
        if (FBlock.empty()) return;
        FFile->Writing(FName).Append(FNode, FBlock.data(), FBlock.size());
        FBlock.clear();
    }
    std::shared_ptr<TStorageFile> FFile;
    TCompoundNode& FNode;
    std::string FName;
    std::string FBlock;
    int64_t FPosition = 0;
};

}  // namespace

std::string TStructuredStorage::ShortPathName() const {
    // A folder's path goes on from the file's name.
    const std::string& file = FFile->FileName;
    const size_t slash = file.rfind('/');
    return FPath.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool TStructuredStorage::LessNoCase::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

TStructuredStorage::TStructuredStorage(const std::string& fileName, TStorageMode mode)
    : FFile(std::make_shared<TStorageFile>()),
      FFileName(fileName),
      FMode(mode),
      FPath(fileName),
      FUncaughtAtCreation(std::uncaught_exceptions()) {
    FFile->FileName = fileName;
    if (mode == TStorageMode::Create) {
        struct stat st;
        if (stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            LastResult = STG_E_ACCESSDENIED;
            throw Exception(CouldNotCreateBecause(fileName + " is a folder."));
        }
        try {
            FFile->TempPath = CreateTemporaryBeside(fileName);
        } catch (const Exception& e) {
            LastResult = STG_E_ACCESSDENIED;
            throw Exception(CouldNotCreateBecause(e.what()));
        }
        try {
            FFile->Writer =
                std::make_unique<TCompoundFileWriter>(FFile->TempPath, TCompoundFileWriter::DirectBytes, fileName);
        } catch (const ECompoundFileError& e) {
            RemoveTemporary(FFile->TempPath);
            LastResult = STG_E_ACCESSDENIED;
            throw Exception(CouldNotCreateBecause(e.what()));
        }
        FNode = &FFile->Writer->Root();
        LastResult = S_OK;
        return;
    }
    if (mode != TStorageMode::Read) throw Exception(CouldNotCreate);
    struct stat st;
    if (stat(fileName.c_str(), &st) != 0) throw Exception("FATAL ERROR: Unable to open file: " + fileName + ".");
    if (S_ISDIR(st.st_mode)) {
        LastResult = STG_E_ACCESSDENIED;
        throw Exception(CouldNotCreateBecause("Cannot open " + fileName + ": it is a folder."));
    }
    try {
        FReader = TCompoundFolderReader::OpenFile(fileName);
    } catch (const ECompoundFileError& e) {
        LastResult = STG_E_ACCESSDENIED;
        throw Exception(CouldNotCreateBecause(e.what()));
    }
    LastResult = S_OK;
}

TStructuredStorage::TStructuredStorage(std::shared_ptr<TStorageFile> file, TStorageMode mode, std::string pathName,
                                       TCompoundNode* node, std::shared_ptr<TCompoundFolderReader> reader)
    : FFile(std::move(file)), FMode(mode), FPath(std::move(pathName)), FNode(node), FReader(std::move(reader)) {}

TStructuredStorage::~TStructuredStorage() {
    if (FFileName.empty() || FMode != TStorageMode::Create || FFile->Closed) return;
    if (std::uncaught_exceptions() > FUncaughtAtCreation) {
        Discard();
        return;
    }
    try {
        Close();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
}

void TStructuredStorage::Discard() {
    if (FFileName.empty() || FMode != TStorageMode::Create || FFile->Closed) return;
    FFile->Closed = true;
    FFile->Writer.reset();
    if (!FFile->TempPath.empty()) RemoveTemporary(FFile->TempPath);
}

void TStructuredStorage::Close() {
    if (FFileName.empty() || FMode != TStorageMode::Create || FFile->Closed) return;
    try {
        FFile->Writer->Finish();
        FFile->Writer.reset();
        RenameIntoPlace(FFile->TempPath, FFile->FileName);
        FFile->Closed = true;
    } catch (const Exception& e) {
        Discard();
        throw Exception(std::string("FATAL ERROR: TStructuredStorage object could not be written: ") + e.what());
    }
}

void TStructuredStorage::RefuseInReadMode() const {
    if (FMode == TStorageMode::Read) throw Exception(ReadOnlyMode);
}

TStructuredStorage* TStructuredStorage::CreateFolder(const std::string& name) {
    RefuseInReadMode();
    if (!IsValidCompoundName(name)) {
        LastResult = STG_E_INVALIDNAME;
        Unable("create folder", name);
    }
    if (FNode->Find(name) || FFolders.count(name)) {
        LastResult = STG_E_FILEALREADYEXISTS;
        Unable("create folder", name);
    }
    TCompoundNode* node = &FFile->Writing(FPath).AddFolder(*FNode, name);
    LastResult = S_OK;
    auto folder =
        std::unique_ptr<TStructuredStorage>(new TStructuredStorage(FFile, FMode, FPath + "/" + name, node, nullptr));
    TStructuredStorage* result = folder.get();
    FFolders.emplace(name, std::move(folder));
    return result;
}

TStructuredStorage* TStructuredStorage::OpenFolder(const std::string& name) {
    auto cached = FFolders.find(name);
    if (cached != FFolders.end()) return cached->second.get();
    std::unique_ptr<TStructuredStorage> folder;
    if (FMode == TStorageMode::Create) {
        TCompoundNode* node = FNode->Find(name);
        if (node && node->IsFolder)
            folder.reset(new TStructuredStorage(FFile, FMode, FPath + "/" + node->Name, node, nullptr));
    } else {
        auto reader = IsValidCompoundName(name) ? FReader->OpenFolder(name) : nullptr;
        if (reader) folder.reset(new TStructuredStorage(FFile, FMode, FPath + "/" + name, nullptr, reader));
    }
    if (!folder) {
        LastResult = STG_E_FILENOTFOUND;
        Unable("open folder", name);
    }
    LastResult = S_OK;
    TStructuredStorage* result = folder.get();
    FFolders.emplace(name, std::move(folder));
    return result;
}

std::unique_ptr<TStream> TStructuredStorage::CreateStream(const std::string& name) {
    RefuseInReadMode();
    if (!IsValidCompoundName(name)) {
        LastResult = STG_E_INVALIDNAME;
        Unable("create stream", name);
    }
    if (FNode->Find(name)) {
        LastResult = STG_E_FILEALREADYEXISTS;
        Unable("create stream", name);
    }
    TCompoundNode& node = FFile->Writing(FPath).AddStream(*FNode, name);
    LastResult = S_OK;
    return std::make_unique<TCreatedStream>(FFile, node, FPath + "/" + name);
}

std::unique_ptr<TStream> TStructuredStorage::OpenStream(const std::string& name) {
    std::unique_ptr<TStream> stream;
    if (FMode == TStorageMode::Create) {
        // A reading copy of what the stream holds; none once its bytes went to the file.
        TCompoundNode* node = FNode->Find(name);
        if (node && !node->IsFolder && !node->InFile && node->HeldSize() == static_cast<size_t>(node->Size))
            stream = std::make_unique<TMemoryStream>(node->HeldBytes(), FPath + "/" + node->Name);
    } else if (IsValidCompoundName(name)) {
        auto reader = FReader->OpenStream(name);
        if (reader) stream = std::make_unique<TCompoundStream>(std::move(reader), FPath + "/" + name);
    }
    LastResult = stream ? S_OK : STG_E_FILENOTFOUND;
    if (!stream) Unable("open stream", name);
    return stream;
}

void CheckShapefileBaseName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw Exception("Invalid shapefile name \"" + name +
                        "\": a shapefile name must be a plain name without folders.");
}

namespace {

std::string WithExtension(const std::string& path, const char* extension) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

const char* const ShapefileExtensions[3] = {".shp", ".shx", ".dbf"};

}  // namespace

void TGIS_LayerSS::SaveShapefileToStream(const std::string& path, TStream& stream) {
    // Read all three files before writing anything, so a missing one leaves
    // the stream as it was.
    std::string blocks[3];
    for (int i = 0; i < 3; ++i) {
        std::string file = WithExtension(path, ShapefileExtensions[i]);
        if (IsNonRegularFile(file))
            throw Exception("Unable to open shapefile file " + file + ": " + NotRegularFileReason);
        std::ifstream in(file, std::ios::binary);
        if (!in) throw Exception("Unable to open shapefile file " + file);
        blocks[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) throw Exception("Unable to read shapefile file " + file);
        if (blocks[i].size() > 0x7fffffffu) throw Exception("Shapefile file too large to embed: " + file);
    }
    for (const auto& block : blocks) stream.WriteString(block);
}

void TGIS_LayerSS::LoadShapefileFromStream(TStream& stream, const std::string& path) {
    std::string blocks[3];
    for (auto& block : blocks) block = stream.ReadString();
    std::string temps[3];
    try {
        for (int i = 0; i < 3; ++i) {
            std::string file = WithExtension(path, ShapefileExtensions[i]);
            try {
                temps[i] = CreateTemporaryBeside(file);
            } catch (const Exception&) {
                throw Exception("Unable to create shapefile file " + file);
            }
            if (const std::string reason = WriteFileContent(temps[i], blocks[i]); !reason.empty())
                throw Exception("Unable to write shapefile file " + file + ": " + reason);
        }
        // One commit: an interrupt puts all three in place or none.
        TCommitSection section;
        if (section.Interrupted()) throw EInterrupted(section.Signal());
        for (int i = 0; i < 3; ++i) {
            RenameIntoPlace(temps[i], WithExtension(path, ShapefileExtensions[i]));
            temps[i].clear();
        }
    } catch (...) {
        for (const auto& t : temps)
            if (!t.empty()) RemoveTemporary(t);
        throw;
    }
}

void TGIS_LayerSS::SkipShapefileInStream(TStream& stream) {
    for (int i = 0; i < 3; ++i) stream.Skip(stream.ReadCount(1, "shapefile block size"));
}

}  // namespace kestro
