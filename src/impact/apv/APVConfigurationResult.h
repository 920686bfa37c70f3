#pragma once
// The results of an aggregation, pooling and valuation run: the incidence
// results it started from and their aggregation, and per pooling window the
// pooled incidence, valuation, aggregated and pooled valuation and QALY
// grids, with a copy of the configuration that produced them and the seeds
// of the random source. Saved, it is the APV results file (APVR).
//
// APVR file (a compound file; integers 4-byte little-endian):
//   "TApvConfigurationResult"  the version tag, UInt8 Flag (read from
//                              version 30002 on), Int32 SecondSeed, Int32
//                              FirstSeed, Int32 TreeCount;
//   "TAPVConfiguration"        folder: the configuration as in an APV file;
//   "IncidenceResults", "AggregatedIncidenceResults"
//                              folders: each a whole grid file;
//   per window i from 0: the folders "PooledIncidenceResults" + i,
//     "ValuationResults" + i, "AggregatedValuationResults" + i,
//     "PooledValuationResults" + i, "QALYResults" + i,
//     "AggregatedQALYResults" + i and "PooledQALYResults" + i;
//   "Log"                      the audit log.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Grid.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/results/ResultGrid.h"
#include "objects/storage/KestroLog.h"

namespace kestro {

class TProgressForm;

// An APVR file whose content cannot be what this program writes, or results
// that cannot be saved as one.
class EAPVResultFileError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EAPVResultFileError"; }
};

inline constexpr char APVResultStreamName[] = "TApvConfigurationResult";
inline constexpr char APVResultConfigurationFolder[] = "TAPVConfiguration";
inline constexpr char IncidenceResultsFolder[] = "IncidenceResults";
inline constexpr char AggregatedIncidenceResultsFolder[] = "AggregatedIncidenceResults";

// The grids of a results file by kind, as the readers and the layer builder
// name them. The per-window kinds are 1 to 7.
enum class TAPVResultKind : uint8_t {
    AggregatedIncidence = 0,
    PooledIncidence = 1,
    Valuation = 2,
    AggregatedValuation = 3,
    PooledValuation = 4,
    QALY = 5,
    AggregatedQALY = 6,
    PooledQALY = 7,
};
inline constexpr int32_t APVWindowKindCount = 7;

// The folder of a per-window kind's grid of window Window ("PooledIncidenceResults0"),
// and of kind 0 its one folder.
std::string APVResultFolderName(TAPVResultKind kind, int32_t window);

// Grids read from a results file; the caller owns them.
using TResultGridArray = std::vector<std::unique_ptr<TResultGrid>>;

class TAPVConfigurationResult : public TKestroLoggingObject {
public:
    // TreeCount empty entries per window kind; no configuration and no
    // incidence grids; both seeds -1; Flag 0.
    explicit TAPVConfigurationResult(int32_t treeCount);
    ~TAPVConfigurationResult() override;

    int32_t TreeCount() const { return FTreeCount; }

    // The copy of the configuration that was run (owned).
    TApvConfiguration* Configuration() const { return FConfiguration.get(); }
    void SetConfiguration(std::unique_ptr<TApvConfiguration> configuration);

    // The CFGR grid the run worked on and its aggregation (owned).
    TResultGrid* IncidenceResults() const { return FIncidenceResults.get(); }
    void SetIncidenceResults(std::unique_ptr<TResultGrid> grid);
    TResultGrid* AggregatedIncidenceResults() const { return FAggregatedIncidenceResults.get(); }
    void SetAggregatedIncidenceResults(std::unique_ptr<TResultGrid> grid);

    // The grid of a per-window kind (1 to 7: pooled incidence, valuation,
    // aggregated valuation, pooled valuation, QALY, aggregated QALY, pooled
    // QALY) for window Window; nullptr while unset. The setter takes the grid
    // over (a grid it replaces is freed). Kind 0 and a window outside
    // 0..TreeCount-1 raise ERangeError.
    TResultGrid* GetResults(TAPVResultKind kind, int32_t window) const;
    void SetResults(TAPVResultKind kind, int32_t window, std::unique_ptr<TResultGrid> grid);

    // The seed of the random source at the start of the run and the one in
    // force for the QALY step; -1 when created.
    int32_t FirstSeed = -1;
    int32_t SecondSeed = -1;
    // Stored and read back; nothing interprets it.
    uint8_t Flag = 0;

    // The CFGR file names of the run. The getter gives "" for an index
    // outside the list. The setter grows the list by one entry and stores
    // Name at Index (names are set in order from 0) with the file's audit log
    // as it stands now, which the results' log carries when saved: Log when
    // given, else the "Log" stream of the file read at once.
    std::string GetConfigurationResultsFileName(int32_t index) const;
    int32_t ConfigurationResultsFileCount() const { return static_cast<int32_t>(FFileNames.size()); }
    void SetConfigurationResultsFileName(int32_t index, const std::string& name,
                                         std::unique_ptr<TKestroLog> log = nullptr);

    // The configuration's log, then per CFGR file the child "Configuration
    // Results: <name>", "Run Date" and "Version".
    void UpdateLog() override;
    // The header stream, the configuration folder, the two incidence folders,
    // the seven folders of every window, then "Log". Every grid and the
    // configuration must be present: a missing one raises EAPVResultFileError
    // and nothing is written.
    void SaveToStorage(TStructuredStorage& storage) override;

    // Readers of a results file (opened read-only). A missing file raises the
    // storage's "FATAL ERROR: Unable to open file: ..."; a missing folder
    // EAPVResultFileError naming file and folder; a header that cannot be read
    // (or a window count the folders do not bear out) EAPVResultFileError
    // "Damaged APVR file <path>: ...". Grids are read whole with their
    // stored class, in Context (TGrid::LoadGridFromStorage).
    static std::unique_ptr<TResultGrid> LoadIncidenceResults(const std::string& fileName, const TRunContext& context,
                                                             TProgressForm* progress = nullptr);
    static std::unique_ptr<TResultGrid> LoadAggregatedIncidenceResults(const std::string& fileName,
                                                                       const TRunContext& context,
                                                                       TProgressForm* progress = nullptr);
    // Kind 0: the one aggregated incidence grid; kinds 1 to 7: TreeCount
    // grids, window 0 first.
    static TResultGridArray LoadResultKind(const std::string& fileName, TAPVResultKind kind, const TRunContext& context,
                                           TProgressForm* progress = nullptr);
    // The whole object; its configuration's RandomSeed is FirstSeed and
    // QALYRandomSeed SecondSeed, its context Context; its log is the file's.
    // Its grids are read in Context too.
    static std::unique_ptr<TAPVConfigurationResult> LoadAPVResult(const std::string& fileName,
                                                                  const TRunContext& context,
                                                                  TProgressForm* progress = nullptr);
    // The number of pooling windows the file's header gives (0: the file holds
    // the incidence grids alone); raises as the readers do.
    static int32_t ReadWindowCount(const std::string& fileName);

    // A GIS layer "GISLayerProperty" of one kind in Viewer (which owns it):
    // kind 0 is the grid layer of the aggregated incidence grid, kinds 1 to 7
    // the array layer of that kind; nullptr for any other kind or a grid
    // that is not there.
    TGISLayer* BuildResultLayer(TGISViewer& viewer, TAPVResultKind kind, const TStringArray* fieldNames);
    // One shape per cell of Grids[0] (its grid layer) carrying the fields of
    // every grid of the array in order. FieldNames, when given, name the
    // result columns of Grids[0], then of Grids[1] and so on, until either
    // runs out; a later grid's column whose name an earlier grid's column
    // bears already is named with "_" and the grid's index after it, so no
    // window's values overwrite another's. A grid without a cell where
    // Grids[0] has one leaves its fields of that shape empty.
    static TGISLayer& BuildResultArrayLayer(TGISViewer& viewer, const std::vector<TResultGrid*>& grids,
                                            const TStringArray* fieldNames);

private:
    struct THeader {
        int32_t Version = 0;
        uint8_t Flag = 0;
        int32_t SecondSeed = -1;
        int32_t FirstSeed = -1;
        int32_t TreeCount = 0;
    };
    std::unique_ptr<TResultGrid>& Slot(TAPVResultKind kind, int32_t window);
    static THeader ReadHeader(TStructuredStorage& storage);
    static std::unique_ptr<TResultGrid> LoadFolderGrid(TStructuredStorage& storage, const std::string& folder,
                                                       const TRunContext& source, TProgressForm* progress);

    int32_t FTreeCount = 0;
    std::unique_ptr<TApvConfiguration> FConfiguration;
    std::unique_ptr<TResultGrid> FIncidenceResults;
    std::unique_ptr<TResultGrid> FAggregatedIncidenceResults;
    // [kind - 1][window]
    std::array<std::vector<std::unique_ptr<TResultGrid>>, APVWindowKindCount> FWindowGrids;
    TStringArray FFileNames;
    std::vector<std::unique_ptr<TKestroLog>> FFileLogs;
};

}  // namespace kestro
