#pragma once
// Compound-file storage: every grid, configuration and result file is one
// compound file of named folders and streams. TStructuredStorage is such a file
// or one folder inside it.
//
// A file created for writing (TStorageMode::Create) is written to a temporary file
// beside the target as it is built (TCompoundFileWriter: the first open stream goes
// straight to the file once it holds more than a megabyte, the elements after it wait
// in memory until it is released), and finished when the root object is closed; the
// temporary file replaces the target only once it is complete. An object that is
// destroyed while an exception unwinds past it writes nothing and leaves the previous
// file as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "objects/storage/Stream.h"

namespace kestro {

struct TCompoundNode;
class TCompoundFolderReader;
struct TStorageFile;

// Results of the storage calls, as LastResult keeps them.
constexpr int32_t S_OK = 0;
constexpr int32_t STG_E_FILENOTFOUND = static_cast<int32_t>(0x80030002u);
constexpr int32_t STG_E_ACCESSDENIED = static_cast<int32_t>(0x80030005u);
constexpr int32_t STG_E_FILEALREADYEXISTS = static_cast<int32_t>(0x80030050u);
constexpr int32_t STG_E_INVALIDNAME = static_cast<int32_t>(0x800300FCu);

// How a compound file is opened: read as it is, or created anew.
enum class TStorageMode : uint8_t { Read = 0, Create = 1 };

class TStructuredStorage {
public:
    // Create makes the compound file FileName (replacing any file of that name
    // when the object is closed); Read opens an existing one for reading.
    // Raises "FATAL ERROR: Unable to open file: <name>." for a missing file to
    // read and "FATAL ERROR: TStructuredStorage object could not be created: "
    // followed by the file and the reason, on the same line, for any other
    // failure (a folder, no regular file, damaged or not a compound file, the
    // system's reason).
    TStructuredStorage(const std::string& fileName, TStorageMode mode);
    // A root object of Create mode that was not closed is closed here, unless an
    // exception is unwinding: then nothing is written.
    ~TStructuredStorage();
    TStructuredStorage(const TStructuredStorage&) = delete;
    TStructuredStorage& operator=(const TStructuredStorage&) = delete;

    // Creating or opening an element that cannot be created or opened raises
    // an error naming it (LastResult keeps the code), so no caller is left with
    // nothing to write to or read from. In Read mode every create raises
    // "TStructuredStorage object was opened in ReadOnly mode.".

    // A new sub-folder, owned by this object. Raises "TStructuredStorage object:
    // Unable to create folder <name>" for a name that is taken or invalid.
    TStructuredStorage* CreateFolder(const std::string& name);
    // The folder object of that name (any letter case), opened and cached on
    // first use. Raises "TStructuredStorage object: Unable to open folder <name>".
    TStructuredStorage* OpenFolder(const std::string& name);
    // A new stream for writing, complete when the object returned is freed. Raises
    // "TStructuredStorage object: Unable to create stream <name>" when the
    // folder already holds an element of that name (which stays as it was) or the
    // name is invalid.
    std::unique_ptr<TStream> CreateStream(const std::string& name);
    // An existing stream positioned at its start. Raises "TStructuredStorage
    // object: Unable to open stream <name>" when there is none.
    // In Create mode a stream is opened for reading, as written so far, unless its
    // bytes went to the file already (a stream that grew past a megabyte).
    std::unique_ptr<TStream> OpenStream(const std::string& name);

    // Create mode, root object: writes the file and puts it in place. Raises
    // "FATAL ERROR: TStructuredStorage object could not be written: <reason>"
    // when it cannot; the previous file then stays as it was. Nothing to do in
    // Read mode, for folder objects or when closed before.
    void Close();
    // Root object of Create mode: gives up the file being built; nothing is written
    // and the previous file stays as it was.
    void Discard();

    const std::string& FileName() const { return FFileName; }
    // The file name and the folder path inside it, for messages.
    const std::string& PathName() const { return FPath; }
    // PathName with the file's folder left out ("results.apvr/IncidenceResults"), for a
    // line of progress.
    std::string ShortPathName() const;
    TStorageMode Mode() const { return FMode; }
    int32_t LastResult = S_OK;

private:
    TStructuredStorage(std::shared_ptr<TStorageFile> file, TStorageMode mode, std::string pathName, TCompoundNode* node,
                       std::shared_ptr<TCompoundFolderReader> reader);
    void RefuseInReadMode() const;

    std::shared_ptr<TStorageFile> FFile;
    std::string FFileName;  // empty for a folder object
    TStorageMode FMode = TStorageMode::Read;
    std::string FPath;
    TCompoundNode* FNode = nullptr;                  // Create mode
    std::shared_ptr<TCompoundFolderReader> FReader;  // Read mode
    struct LessNoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::unique_ptr<TStructuredStorage>, LessNoCase> FFolders;
    int FUncaughtAtCreation = 0;
};

// A shapefile's three files (.shp, .shx, .dbf) carried inside a stream: each
// as an Int32 byte count and the bytes of that file exactly as on disk.
class TGIS_LayerSS {
public:
    // Writes the three blocks of the shapefile Path (the .shp file; the others
    // share its path with the extensions .shx and .dbf).
    void SaveShapefileToStream(const std::string& path, TStream& stream);
    // Creates Path and its .shx and .dbf from the three blocks. All three blocks
    // are read and checked first; each file is written beside its target and
    // renamed into place.
    void LoadShapefileFromStream(TStream& stream, const std::string& path);
    // Moves the stream past the three blocks.
    static void SkipShapefileInStream(TStream& stream);
};

// A shapefile name read from a file is used as a file name: it must be a plain
// base name (not empty, no "/" or "\", not "." or ".."); raises Exception otherwise.
void CheckShapefileBaseName(const std::string& name);

}  // namespace kestro
