#include "core/GridDefinitionPercentages.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <string_view>

#include "core/Grid.h"
#include "objects/db/BulkImport.h"
#include "objects/entities/bGridDefinition.h"
#include "platform/LayerOverlay.h"
#include "platform/ProgressLine.h"

namespace kestro {

namespace {

// The cell position each shape of a grid layer carries.
struct TPosition {
    int32_t Column = 0;
    int32_t Row = 0;
};

// The layer of a grid holds shapes only where the grid has cells.
std::vector<TPosition> Positions(const TGISLayer& layer) {
    std::vector<TPosition> positions;
    positions.reserve(static_cast<size_t>(layer.ShapeCount()));
    for (int32_t i = 0; i < layer.ShapeCount(); ++i) {
        const TGISShape& shape = layer.Shape(i);
        positions.push_back({static_cast<int32_t>(std::llround(shape.GetFieldAsNumber("COL"))),
                             static_cast<int32_t>(std::llround(shape.GetFieldAsNumber("ROW")))});
    }
    return positions;
}

bool BySourceThenTarget(const TColRowPct& a, const TColRowPct& b) {
    if (a.SourceCol != b.SourceCol) return a.SourceCol < b.SourceCol;
    if (a.SourceRow != b.SourceRow) return a.SourceRow < b.SourceRow;
    if (a.TargetCol != b.TargetCol) return a.TargetCol < b.TargetCol;
    return a.TargetRow < b.TargetRow;
}

// The entries of one state and of state 0, in the order the library gives them.
TColRowPctArray InState(const TPercentageEntryArray& entries, uint8_t state) {
    TColRowPctArray result;
    for (const TPercentageEntry& e : entries)
        if (e.NormalizationState == state || e.NormalizationState == 0) result.push_back(e);
    std::sort(result.begin(), result.end(), BySourceThenTarget);
    return result;
}

// A library grid and itself: its crosswalk is the identity, made from the definition
// alone, never read from the library nor stored there.
bool IsOneLibraryGrid(const TbGridDefinition& source, const TbGridDefinition& target) {
    return source.Rec.GridDefinitionID >= 0 && source.Rec.GridDefinitionID == target.Rec.GridDefinitionID &&
           CompareGridDefinitions(&source, &target);
}

std::string QuotedDefinition(const TbGridDefinition& definition) { return "\"" + definition.Rec.GridDefinitionName + "\""; }

// What a progress line of the crosswalk says it works on.
std::string CrosswalkText(const TbGridDefinition& source, const TbGridDefinition& target) {
    return "the crosswalk from \"" + source.GetName() + "\" to \"" + target.GetName() + "\"";
}

// The text of a value in the bulk-load file: the Single survives the copy's
// conversion exactly.
std::string PercentageText(float percentage) {
    return percentage == 1.0f ? std::string("1.0") : BulkFloat(static_cast<double>(percentage));
}

// Writes the bulk-load file of the entries of the set ID.
void WriteEntries(TBulkImport& load, const std::string& id, std::span<const TPercentageEntry> entries) {
    load.WriteFile([&](TBulkRowWriter& rows) {
        for (const TPercentageEntry& e : entries)
            rows.AddRow({id, BulkInteger(e.SourceCol), BulkInteger(e.SourceRow), BulkInteger(e.TargetCol),
                         BulkInteger(e.TargetRow), PercentageText(e.Percentage), BulkInteger(e.NormalizationState)});
    });
}

// The rows of one bulk load of a crosswalk's entries: a new crosswalk goes to the
// library in blocks, each copied by a statement of its own, so that its progress line
// moves on within a second (a national crosswalk holds a million rows or more).
constexpr size_t StoredBlockRows = 32768;

// The bulk loads of the blocks of a crosswalk: each block has an external table and a
// file of its own (named after the set, so that generations of other pairs may run at
// the same time), which go again when the storing ends, as the last holder of them is
// dropped (after the transaction that read them).
class TBlockLoads {
public:
    TBlockLoads(TFbConnection* connection, int32_t percentageId)
        : FConnection(connection), FName("extGridDefPct" + std::to_string(percentageId)) {}
    ~TBlockLoads() {
        for (const auto& load : FImports) {
            try {
                load->DropExternalTable();
            } catch (const std::runtime_error&) {
                // The library's error or an interrupt: the declaration stays (it holds nothing
                // of the library's), and the file goes all the same.
            } catch (const std::bad_alloc&) {
                // No memory for the statement: likewise.
            }
            load->RemoveFile();
        }
    }
    TBlockLoads(const TBlockLoads&) = delete;
    TBlockLoads& operator=(const TBlockLoads&) = delete;

    // The bulk load of the next block.
    TBulkImport& Next() {
        auto table = std::make_unique<TBulkTable>(BulkGridDefPercentageEntries);
        table->ExternalTable = FName + "_" + std::to_string(FTables.size());
        FTables.push_back(std::move(table));
        FImports.push_back(std::make_unique<TBulkImport>(FConnection, *FTables.back()));
        return *FImports.back();
    }

private:
    TFbConnection* const FConnection;
    const std::string FName;
    std::vector<std::unique_ptr<TBulkTable>> FTables;  // each load refers to its own
    std::vector<std::unique_ptr<TBulkImport>> FImports;
};

}  // namespace

TGridDefinitionPercentages::TGridDefinitionPercentages(TFbConnection* connection, unsigned threads)
    : TConnectedObject(connection), FThreads(threads), FData(connection) {}

void TGridDefinitionPercentages::Failed(const TbGridDefinition& source, const TbGridDefinition& target,
                                        const std::string& reason) {
    throw EGridCrosswalkError("Cannot make the crosswalk from grid definition " + QuotedDefinition(source) +
                              " to grid definition " + QuotedDefinition(target) + ": " + reason);
}

void TGridDefinitionPercentages::FillAllCells(TGrid& grid) {
    const TbGridDefinition* definition = grid.GridDefinition();
    if (!definition) return;
    for (int32_t c = 1; c <= definition->Rec.Columns; ++c)
        for (int32_t r = 1; r <= definition->Rec.Rows; ++r)
            if (grid.IsValidCell(c, r)) grid.SetCell(c, r, std::make_unique<TGridCell>());
}

TPercentageEntryArray TGridDefinitionPercentages::Compute(const TbGridDefinition& source,
                                                          const TbGridDefinition& target) const {
    TPercentageEntryArray entries;
    // The grids only lend their cells to the layers; the definitions stay the caller's.
    auto sourceGrid = std::make_unique<TGrid>(const_cast<TbGridDefinition*>(&source));
    FillAllCells(*sourceGrid);
    if (CompareGridDefinitions(&source, &target)) {
        sourceGrid->ForEachCell([&](TGridCell& cell) {
            entries.push_back({{cell.Column, cell.Row, cell.Column, cell.Row, 1.0f}, 0});
        });
        return entries;
    }
    TGISViewer viewer;
    TGISLayer& sourceLayer = sourceGrid->BuildGridLayer(viewer);
    sourceLayer.SetName("SourceGridLayer");
    sourceGrid.reset();
    TGISLayer* targetLayer = nullptr;
    {
        TGrid targetGrid(const_cast<TbGridDefinition*>(&target));
        FillAllCells(targetGrid);
        targetLayer = &targetGrid.BuildGridLayer(viewer);
        targetLayer->SetName("TargetGridLayer");
    }
    const std::vector<TPosition> from = Positions(sourceLayer), to = Positions(*targetLayer);
    const std::vector<TSourceOverlaps> overlaps = OverlayLayers(sourceLayer, *targetLayer, FThreads, [&](size_t pairs) {
        return std::make_unique<TProgressLine>("Computing " + CrosswalkText(source, target), "cell pairs", pairs);
    });
    std::vector<float> percentages;
    for (size_t s = 0; s < overlaps.size(); ++s) {
        const TSourceOverlaps& o = overlaps[s];
        const TPosition& cell = from[s];
        if (o.IsPoint) {
            for (const TShapeOverlap& t : o.Targets)
                entries.push_back({{cell.Column, cell.Row, to[t.Target].Column, to[t.Target].Row, 1.0f}, 0});
            continue;
        }
        double covered = 0;
        percentages.clear();
        for (const TShapeOverlap& t : o.Targets) {
            percentages.push_back(static_cast<float>(t.Area / o.SourceArea));
            covered += t.Area;
        }
        if (!(covered > 0)) continue;
        const double ratio = o.SourceArea / covered;
        const bool whole = std::abs(ratio - 1) < 0.0001;
        for (size_t k = 0; k < o.Targets.size(); ++k) {
            const TPosition& other = to[o.Targets[k].Target];
            const float p = percentages[k];
            if (whole) {
                entries.push_back({{cell.Column, cell.Row, other.Column, other.Row, p}, 0});
                continue;
            }
            entries.push_back(
                {{cell.Column, cell.Row, other.Column, other.Row, static_cast<float>(static_cast<double>(p) * ratio)},
                 1});
            entries.push_back({{cell.Column, cell.Row, other.Column, other.Row, p}, 2});
        }
    }
    return entries;
}

void TGridDefinitionPercentages::Generate(const TbGridDefinition& source, const TbGridDefinition& target,
                                          TGridDefinitionPercentageRecord& set) {
    set.PercentageID = -1;
    set.SourceGridDefinitionID = source.Rec.GridDefinitionID;
    set.TargetGridDefinitionID = target.Rec.GridDefinitionID;
    TFbConnection* connection = Connection();
    if (!connection) Failed(source, target, "there is no database connection.");
    try {
        TGridDefinitionPercentageRecord mine = set;
        mine.PercentageID = FData.NewPercentageID();
        TBlockLoads loads(connection, mine.PercentageID);
        // The header row first: the pair is unique, so a process generating
        // the same pair holds us here until it ends; when it stored its set,
        // our insert fails and that set serves.
        TFbTransaction transaction(*connection);
        try {
            TdGridDefinitionPercentages::InsertPercentageSet(transaction, mine);
        } catch (const EFbError&) {
            transaction.Rollback();
            if (FData.GetPercentageSet(set.SourceGridDefinitionID, set.TargetGridDefinitionID, set)) return;
            throw;
        }
        const TPercentageEntryArray entries = Compute(source, target);
        if (entries.empty()) Failed(source, target, "no cell of the one overlaps a cell of the other.");
        const std::string id = BulkInteger(mine.PercentageID);
        TProgressLine progress("Storing " + CrosswalkText(source, target), "rows", entries.size());
        int64_t copied = 0;
        for (size_t first = 0; first < entries.size(); first += StoredBlockRows) {
            const size_t last = std::min(entries.size(), first + StoredBlockRows);
            TBulkImport& load = loads.Next();
            WriteEntries(load, id, std::span(entries).subspan(first, last - first));
            if (!load.CreateExternalTable()) Failed(source, target, "the bulk-load table cannot be declared.");
            copied += TdGridDefinitionPercentages::InsertPercentageEntries(transaction, load);
            progress.Advance(last - first);
        }
        if (copied != static_cast<int64_t>(entries.size()))
            Failed(
                source, target,
                "the library took " + std::to_string(copied) + " of " + std::to_string(entries.size()) + " entries.");
        transaction.Commit();
        set = mine;
    } catch (const EGridCrosswalkError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;  // a want of memory is said as such, not as a fault of this crosswalk
    } catch (const std::exception& e) {
        Failed(source, target, e.what());
    }
}

TColRowPctArray TGridDefinitionPercentages::GetPercentages(const TbGridDefinition& source,
                                                           const TbGridDefinition& target, uint8_t normalizationState) {
    TColRowPctArray result;
    try {
        if (source.Rec.GridDefinitionID < 0 || target.Rec.GridDefinitionID < 0 || IsOneLibraryGrid(source, target)) {
            // Not a library grid: its ID says nothing about its cells, so the
            // crosswalk is never shared through the library. A library grid and
            // itself need no library either.
            result = InState(Compute(source, target), normalizationState);
            if (result.empty()) Failed(source, target, "no cell of the one overlaps a cell of the other.");
            return result;
        }
        if (!Connection()) Failed(source, target, "there is no database connection.");
        TGridDefinitionPercentageRecord set;
        if (!FData.GetPercentageSet(source.Rec.GridDefinitionID, target.Rec.GridDefinitionID, set))
            Generate(source, target, set);
        result = ReadEntries(set.PercentageID, normalizationState, source, target);
    } catch (const EGridCrosswalkError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        Failed(source, target, e.what());
    }
    if (result.empty()) Failed(source, target, "the library holds no entries for it.");
    return result;
}

TColRowPctArray TGridDefinitionPercentages::ReadEntries(int32_t percentageId, uint8_t normalizationState,
                                                        const TbGridDefinition& source,
                                                        const TbGridDefinition& target) {
    TColRowPctArray result;
    TProgressLine progress("Reading " + CrosswalkText(source, target), "rows", 0);
    auto rows = FData.GetPercentageEntries(percentageId, normalizationState);
    rows.CountRowsInto(progress);
    const int sc = rows.FieldIndex("SourceColumn"), sr = rows.FieldIndex("SourceRow"),
              tc = rows.FieldIndex("TargetColumn"), tr = rows.FieldIndex("TargetRow"),
              pct = rows.FieldIndex("Percentage");
    for (; !rows.Eof(); rows.Next())
        result.emplace_back(rows.Field(sc).AsInteger(), rows.Field(sr).AsInteger(), rows.Field(tc).AsInteger(),
                            rows.Field(tr).AsInteger(), rows.Field(pct).AsFloat());
    return result;
}

bool TGridDefinitionPercentages::ReadStoredPercentages(const TbGridDefinition& source, const TbGridDefinition& target,
                                                       uint8_t normalizationState, TColRowPctArray& entries) {
    entries.clear();
    if (IsOneLibraryGrid(source, target)) {
        entries = InState(Compute(source, target), normalizationState);
        return !entries.empty();
    }
    if (source.Rec.GridDefinitionID < 0 || target.Rec.GridDefinitionID < 0 || !Connection()) return false;
    TGridDefinitionPercentageRecord set;
    if (!FData.FindPercentageSet(source.Rec.GridDefinitionID, target.Rec.GridDefinitionID, set)) return false;
    entries = ReadEntries(set.PercentageID, normalizationState, source, target);
    return !entries.empty();
}

TGridDefinitionPercentages LibraryCrosswalk(const TRunContext& context) {
    return TGridDefinitionPercentages(context.Connection, context.Threads);
}

}  // namespace kestro
