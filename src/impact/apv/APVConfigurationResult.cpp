/*
 * Holds the results of an APV configuration run and writes and reads them as a structured storage
 * file. A result is made of the configuration, the incidence and aggregated incidence grids, and,
 * for each of the per-window kinds, one result grid per pooling window. The file holds a header
 * stream (version, flag, both seeds, window count), a configuration folder, the two incidence
 * folders and one folder per kind and window. Saving checks that every part is present before
 * writing anything. Loading reads the header, checks the window count against the folders, loads
 * each grid and then the log. BuildResultLayer joins the window grids of a kind into one GIS
 * layer.
 */
#include "impact/apv/APVConfigurationResult.h"

#include <utility>

#include "core/GridAs.h"
#include "impact/cfg/Configuration.h"
#include "objects/base/Progress.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bSetup.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The Flag byte is stored from this version on.
constexpr int32_t FlagVersion = 30002;

// The folder name prefix of a per-window kind, and its text for progress messages.
struct TKindText {
    const char* Folder;
    const char* Grids;  // as the progress texts name them
};

// Per-window kinds 1 to 7, in the order of writing.
constexpr std::array<TKindText, APVWindowKindCount> WindowKinds = {{
    {"PooledIncidenceResults", "pooled incidence results"},
    {"ValuationResults", "valuation results"},
    {"AggregatedValuationResults", "aggregated valuation results"},
    {"PooledValuationResults", "pooled valuation results"},
    {"QALYResults", "QALY results"},
    {"AggregatedQALYResults", "aggregated QALY results"},
    {"PooledQALYResults", "pooled QALY results"},
}};

// Maps kinds 1 to APVWindowKindCount to slots 0 onwards: kind 3 gives slot 2, the
// "AggregatedValuationResults" entry. Any other value raises ERangeError.
size_t KindSlot(TAPVResultKind kind) {
    const int k = static_cast<int>(kind);
    if (k < 1 || k > APVWindowKindCount)
        throw ERangeError(std::to_string(k) + " is not a result kind of a pooling window.");
    return static_cast<size_t>(k - 1);
}

// The inverse of KindSlot: slot 2 gives kind 3.
TAPVResultKind KindOfSlot(size_t slot) { return static_cast<TAPVResultKind>(slot + 1); }

void Announce(TProgressForm* progress, const std::string& text) {
    if (progress) progress->SetStatus(text);
}

// For example, WindowText("Saving", 1, 2) gives "Saving valuation results, tree 2".
std::string WindowText(const char* verb, size_t slot, int32_t window) {
    return std::string(verb) + " " + WindowKinds[slot].Grids + ", tree " + std::to_string(window);
}

}  // namespace

// Aggregated incidence has one folder with no window number. Every other kind appends the window
// to its prefix, so ValuationResults for window 0 becomes "ValuationResults0".
std::string APVResultFolderName(TAPVResultKind kind, int32_t window) {
    if (kind == TAPVResultKind::AggregatedIncidence) return AggregatedIncidenceResultsFolder;
    return std::string(WindowKinds[KindSlot(kind)].Folder) + std::to_string(window);
}

// Every per-kind vector gets treeCount null slots, which the Set calls or the loader fill in.
TAPVConfigurationResult::TAPVConfigurationResult(int32_t treeCount) : FTreeCount(treeCount) {
    if (treeCount < 0) throw ERangeError("A negative number of pooling windows: " + std::to_string(treeCount));
    for (auto& grids : FWindowGrids) grids.resize(static_cast<size_t>(treeCount));
}

TAPVConfigurationResult::~TAPVConfigurationResult() = default;

void TAPVConfigurationResult::SetConfiguration(std::unique_ptr<TApvConfiguration> configuration) {
    FConfiguration = std::move(configuration);
}

void TAPVConfigurationResult::SetIncidenceResults(std::unique_ptr<TResultGrid> grid) {
    FIncidenceResults = std::move(grid);
}

void TAPVConfigurationResult::SetAggregatedIncidenceResults(std::unique_ptr<TResultGrid> grid) {
    FAggregatedIncidenceResults = std::move(grid);
}

// Checks both the kind and the window, then returns the slot by reference, so SetResults can
// assign it and GetResults can read it.
std::unique_ptr<TResultGrid>& TAPVConfigurationResult::Slot(TAPVResultKind kind, int32_t window) {
    auto& grids = FWindowGrids[KindSlot(kind)];
    if (window < 0 || window >= FTreeCount)
        throw ERangeError("Pooling window " + std::to_string(window) + " is out of bounds (" +
                          std::to_string(FTreeCount) + " windows).");
    return grids[static_cast<size_t>(window)];
}

TResultGrid* TAPVConfigurationResult::GetResults(TAPVResultKind kind, int32_t window) const {
    // The const_cast reuses the checks in Slot; the slot is only read here.
    return const_cast<TAPVConfigurationResult*>(this)->Slot(kind, window).get();
}

void TAPVConfigurationResult::SetResults(TAPVResultKind kind, int32_t window, std::unique_ptr<TResultGrid> grid) {
    Slot(kind, window) = std::move(grid);
}

// An index out of range gives an empty name instead of raising.
std::string TAPVConfigurationResult::GetConfigurationResultsFileName(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(FFileNames.size())) return "";
    return FFileNames[static_cast<size_t>(index)];
}

void TAPVConfigurationResult::SetConfigurationResultsFileName(int32_t index, const std::string& name,
                                                              std::unique_ptr<TKestroLog> log) {
    if (index < 0 || index > static_cast<int32_t>(FFileNames.size()))
        throw ERangeError("Configuration results file " + std::to_string(index) + " is out of bounds (" +
                          std::to_string(FFileNames.size()) + " files).");
    // Read now, while the file is the one the run read: by the time the
    // results are saved it may have moved or be the output itself.
    if (!log) log = LoadLogFromFile(name);
    // Both lists grow together, so FFileNames and FFileLogs always stay the same length for
    // UpdateLog to walk in step.
    FFileNames.emplace_back();
    FFileLogs.emplace_back();
    FFileNames[static_cast<size_t>(index)] = name;
    FFileLogs[static_cast<size_t>(index)] = std::move(log);
}

// Starts from the configuration's log, refreshed first, then adds a copy of each configuration
// results file's log as a child under its file name. It stamps the run date and version before the
// base class updates.
void TAPVConfigurationResult::UpdateLog() {
    TKestroLog& log = GetLog();
    if (FConfiguration) {
        FConfiguration->UpdateLog();
        log.Assign(FConfiguration->GetLog());
    }
    for (size_t i = 0; i < FFileNames.size(); ++i)
        if (FFileLogs[i])
            log.SetChild("Configuration Results: " + FFileNames[i], TKestroLog::CreateCopy(*FFileLogs[i]));
    log.SetValue("Run Date", LogDateNow());
    log.SetValue("Version", GetApplicationVersion());
    TKestroLoggingObject::UpdateLog();
}

void TAPVConfigurationResult::SaveToStorage(TStructuredStorage& storage) {
    const auto missing = [&](const std::string& what) {
        return EAPVResultFileError("The APV results cannot be saved to " + storage.PathName() + ": " + what +
                                   " missing.");
    };
    // Everything is checked before the first byte is written.
    if (!FConfiguration) throw missing("the configuration is");
    if (!FIncidenceResults) throw missing("the incidence results are");
    if (!FAggregatedIncidenceResults) throw missing("the aggregated incidence results are");
    // Every window of every kind must hold a grid; the first one missing names its kind and window
    // in the error.
    for (size_t k = 0; k < FWindowGrids.size(); ++k)
        for (int32_t w = 0; w < FTreeCount; ++w)
            if (!FWindowGrids[k][static_cast<size_t>(w)])
                throw missing("the " + std::string(WindowKinds[k].Grids) + " of pooling window " + std::to_string(w) +
                              " are");

    {
        // The header stream is destroyed at the end of this block, before any folder is created.
        std::unique_ptr<TStream> header = storage.CreateStream(APVResultStreamName);
        WriteVersion(CurrentVersionTag, *header);
        header->WriteByte(Flag);
        // The second seed is written before the first; ReadHeader reads them in the same order.
        header->WriteInt32(SecondSeed);
        header->WriteInt32(FirstSeed);
        header->WriteInt32(FTreeCount);
    }
    FConfiguration->SaveToStorage(*storage.CreateFolder(APVResultConfigurationFolder));
    // The progress form comes from the incidence grid and may be null, in which case Announce does
    // nothing.
    TProgressForm* progress = FIncidenceResults->Progress;
    Announce(progress, "Saving incidence results.");
    FIncidenceResults->SaveToStorage(*storage.CreateFolder(IncidenceResultsFolder));
    Announce(progress, "Saving aggregated incidence results.");
    FAggregatedIncidenceResults->SaveToStorage(*storage.CreateFolder(AggregatedIncidenceResultsFolder));
    // Written window by window, all kinds of window 0 first; LoadAPVResult reads in the same
    // order.
    for (int32_t w = 0; w < FTreeCount; ++w)
        for (size_t k = 0; k < FWindowGrids.size(); ++k) {
            Announce(progress, WindowText("Saving", k, w));
            FWindowGrids[k][static_cast<size_t>(w)]->SaveToStorage(
                *storage.CreateFolder(APVResultFolderName(KindOfSlot(k), w)));
        }
    // The log is written last, through the base class.
    TKestroLoggingObject::SaveToStorage(storage);
}

// ---------------------------------------------------------------------------
// Reading

TAPVConfigurationResult::THeader TAPVConfigurationResult::ReadHeader(TStructuredStorage& storage) {
    const auto damaged = [&](const std::string& detail) {
        return EAPVResultFileError("Damaged APVR file " + storage.PathName() + ": " + detail);
    };
    std::unique_ptr<TStream> stream;
    try {
        // A missing header stream becomes an EAPVResultFileError that names the stream, instead of
        // the storage's own error.
        stream = storage.OpenStream(APVResultStreamName);
    } catch (const Exception&) {
        throw damaged("the stream \"" + std::string(APVResultStreamName) + "\" is missing.");
    }
    THeader h;
    try {
        h.Version = ReadVersion(*stream);
        if (h.Version >= FlagVersion) h.Flag = stream->ReadByte();
        h.SecondSeed = stream->ReadInt32();
        h.FirstSeed = stream->ReadInt32();
        h.TreeCount = stream->ReadInt32();
        stream->CheckBytesLeft();
    } catch (const EStreamError& e) {
        throw damaged(e.what());
    }
    // The window count decides how much the readers make: it is bounded by
    // the folders the file holds, since every window has a folder of each kind.
    if (h.TreeCount < 0)
        throw damaged("the stream \"" + std::string(APVResultStreamName) + "\" gives " + std::to_string(h.TreeCount) +
                      " pooling windows.");
    // Only the folder of the last window is probed: a header giving 5 windows needs the
    // PooledIncidence folder of window 4. A huge count with no such folder fails here, before any
    // vector is sized for it.
    if (h.TreeCount > 0) {
        const std::string last = APVResultFolderName(TAPVResultKind::PooledIncidence, h.TreeCount - 1);
        try {
            storage.OpenFolder(last);
        } catch (const Exception&) {
            throw damaged("the stream \"" + std::string(APVResultStreamName) + "\" gives " +
                          std::to_string(h.TreeCount) + " pooling windows but the folder \"" + last + "\" is missing.");
        }
    }
    return h;
}

// Opens the folder and loads the whole grid in it. A missing folder, or a folder whose grid is not
// a result grid (GridAs gives null), raises EAPVResultFileError.
std::unique_ptr<TResultGrid> TAPVConfigurationResult::LoadFolderGrid(TStructuredStorage& storage,
                                                                     const std::string& folder,
                                                                     const TRunContext& source,
                                                                     TProgressForm* progress) {
    TStructuredStorage* gridFolder = nullptr;
    try {
        gridFolder = storage.OpenFolder(folder);
    } catch (const Exception&) {
        throw EAPVResultFileError("The APVR file " + storage.PathName() + " has no folder \"" + folder + "\".");
    }
    auto results = GridAs<TResultGrid>(TGrid::LoadWholeGridFromStorage(*gridFolder, source, progress));
    if (!results)
        throw EAPVResultFileError("Damaged APVR file " + storage.PathName() + ": the folder \"" + folder +
                                  "\" holds no result grid.");
    return results;
}

// Opens the file for this one grid only; the header is not read or checked.
std::unique_ptr<TResultGrid> TAPVConfigurationResult::LoadIncidenceResults(const std::string& fileName,
                                                                           const TRunContext& source,
                                                                           TProgressForm* progress) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    Announce(progress, "Loading incidence results.");
    return LoadFolderGrid(storage, IncidenceResultsFolder, source, progress);
}

std::unique_ptr<TResultGrid> TAPVConfigurationResult::LoadAggregatedIncidenceResults(const std::string& fileName,
                                                                                     const TRunContext& source,
                                                                                     TProgressForm* progress) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    Announce(progress, "Loading aggregated incidence results.");
    return LoadFolderGrid(storage, AggregatedIncidenceResultsFolder, source, progress);
}

// Reading the window count runs ReadHeader's checks too, including the probe of the last window's
// folder.
int32_t TAPVConfigurationResult::ReadWindowCount(const std::string& fileName) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    return ReadHeader(storage).TreeCount;
}

// Aggregated incidence gives a one-element array. Any other kind gives one grid per window, in
// window order.
TResultGridArray TAPVConfigurationResult::LoadResultKind(const std::string& fileName, TAPVResultKind kind,
                                                         const TRunContext& source, TProgressForm* progress) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    const THeader header = ReadHeader(storage);
    TResultGridArray grids;
    if (kind == TAPVResultKind::AggregatedIncidence) {
        Announce(progress, "Loading aggregated incidence results.");
        grids.push_back(LoadFolderGrid(storage, AggregatedIncidenceResultsFolder, source, progress));
        return grids;
    }
    // KindSlot rejects a kind that has no windows before any grid is loaded.
    const size_t slot = KindSlot(kind);
    for (int32_t w = 0; w < header.TreeCount; ++w) {
        Announce(progress, WindowText("Loading", slot, w));
        grids.push_back(LoadFolderGrid(storage, APVResultFolderName(kind, w), source, progress));
    }
    return grids;
}

// The storage lives in the inner block, so it is closed before LoadFromFile opens the file again
// for the log.
std::unique_ptr<TAPVConfigurationResult> TAPVConfigurationResult::LoadAPVResult(const std::string& fileName,
                                                                                const TRunContext& context,
                                                                                TProgressForm* progress) {
    std::unique_ptr<TAPVConfigurationResult> result;
    {
        TStructuredStorage storage(fileName, TStorageMode::Read);
        const THeader header = ReadHeader(storage);
        result = std::make_unique<TAPVConfigurationResult>(header.TreeCount);
        result->FirstSeed = header.FirstSeed;
        result->SecondSeed = header.SecondSeed;
        result->Flag = header.Flag;
        auto configuration = std::make_unique<TApvConfiguration>(context);
        configuration->LoadFromStorage(*storage.OpenFolder(APVResultConfigurationFolder));
        // The header's seeds replace whatever the configuration folder held: the second seed goes
        // to the QALY seed and the first to the main seed.
        configuration->QALYRandomSeed = header.SecondSeed;
        configuration->RandomSeed = header.FirstSeed;
        result->FConfiguration = std::move(configuration);
        Announce(progress, "Loading incidence results.");
        result->FIncidenceResults = LoadFolderGrid(storage, IncidenceResultsFolder, context, progress);
        Announce(progress, "Loading aggregated incidence results.");
        result->FAggregatedIncidenceResults =
            LoadFolderGrid(storage, AggregatedIncidenceResultsFolder, context, progress);
        // Window by window, matching the order in which SaveToStorage writes the folders.
        for (int32_t w = 0; w < header.TreeCount; ++w)
            for (size_t k = 0; k < result->FWindowGrids.size(); ++k) {
                Announce(progress, WindowText("Loading", k, w));
                result->FWindowGrids[k][static_cast<size_t>(w)] =
                    LoadFolderGrid(storage, APVResultFolderName(KindOfSlot(k), w), context, progress);
            }
    }
    try {
        result->LoadFromFile(fileName);
    } catch (const EStreamError& e) {
        throw EAPVResultFileError("Damaged APVR file " + fileName + ": its \"Log\" stream cannot be read: " + e.what());
    }
    return result;
}

// ---------------------------------------------------------------------------
// GIS layers

TGISLayer* TAPVConfigurationResult::BuildResultLayer(TGISViewer& viewer, TAPVResultKind kind,
                                                     const TStringArray* fieldNames) {
    if (kind == TAPVResultKind::AggregatedIncidence)
        return FAggregatedIncidenceResults ? &FAggregatedIncidenceResults->BuildGridLayer(viewer) : nullptr;
    const int k = static_cast<int>(kind);
    // Checked here so that a bad kind gives nullptr instead of KindSlot's ERangeError.
    if (k < 1 || k > APVWindowKindCount) return nullptr;
    std::vector<TResultGrid*> grids;
    for (const auto& grid : FWindowGrids[KindSlot(kind)]) {
        if (!grid) return nullptr;
        grids.push_back(grid.get());
    }
    if (grids.empty()) return nullptr;
    return &BuildResultArrayLayer(viewer, grids, fieldNames);
}

// The given names are used in order across all the grids' columns. With two grids of 3 columns and
// 4 names, grid 0 takes names 0 to 2 and grid 1's first column takes name 3.
TGISLayer& TAPVConfigurationResult::BuildResultArrayLayer(TGISViewer& viewer, const std::vector<TResultGrid*>& grids,
                                                          const TStringArray* fieldNames) {
    if (grids.empty()) throw ERangeError("A result layer needs at least one grid.");
    // The names given, in order over the grids' columns.
    size_t next = 0;
    for (TResultGrid* grid : grids)
        for (int32_t i = 0; i < grid->Infos().Count() && fieldNames && next < fieldNames->size(); ++i)
            grid->Infos().GetItem(i).SetName((*fieldNames)[next++]);
    // Every column its own field.
    std::vector<std::string> taken = {"COL", "ROW"};
    const auto isTaken = [&](const std::string& name) {
        for (const std::string& t : taken)
            if (SameText(t, name)) return true;
        return false;
    };
    for (size_t g = 0; g < grids.size(); ++g)
        for (int32_t i = 0; i < grids[g]->Infos().Count(); ++i) {
            TResultInfo& info = grids[g]->Infos().GetItem(i);
            std::string name = info.GetName();
            // Only grids after the first are renamed; a name clash inside grid 0 is left as it is.
            // In grid 1, a taken "Mean" becomes "Mean_1", then "Mean_1_1", "Mean_1_2", and so on,
            // until SameText finds no match.
            if (g > 0 && isTaken(name)) {
                const std::string base = name;
                for (int n = 0; isTaken(name); ++n)
                    name = base + "_" + std::to_string(g) + (n == 0 ? "" : "_" + std::to_string(n));
                info.SetName(name);
            }
            taken.push_back(name);
        }

    // The layer is built from the first grid, and the others add their fields. Each shape's COL
    // and ROW then find the matching cell in every other grid; a grid with no cell there leaves
    // its fields unset.
    TGISLayer& layer = grids[0]->BuildGridLayer(viewer);
    for (size_t g = 1; g < grids.size(); ++g) grids[g]->AddLayerFields(layer);
    for (int32_t s = 0; s < layer.ShapeCount(); ++s) {
        TGISShape& shape = layer.Shape(s);
        const auto column = static_cast<int32_t>(shape.GetFieldAsNumber("COL"));
        const auto row = static_cast<int32_t>(shape.GetFieldAsNumber("ROW"));
        for (size_t g = 1; g < grids.size(); ++g)
            if (TGridCell* cell = grids[g]->GetCell(column, row)) cell->SetShapeAttributes(shape, stMean, 1);
    }
    return layer;
}

}  // namespace kestro
