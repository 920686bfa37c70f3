#include "core/GridDefinitionPercentages.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "core/Grid.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/BulkImport.h"
#include "objects/entities/bGridDefinition.h"
#include "platform/LayerOverlay.h"
#include "platform/MemoryShortage.h"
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

namespace {

// What the crosswalk takes of memory for each cell it overlays: the cell, its shape in the grid's
// layer, the overlay's geometry of it and the entries it gives (about 740 bytes a cell of a regular
// grid overlaid with 3,000 polygons, bench/CrosswalkBench.cpp, rounded up); the identity of a grid
// with itself takes a cell and its entry.
constexpr uint64_t OverlaidCellBytes = 1000;
constexpr uint64_t IdentityCellBytes = 160;

// The longitudes and latitudes that a grid's cells reach.
struct TReach {
    double West = 0, South = 0, East = 0, North = 0;
};

// A regular definition's whole extent; a shapefile grid's the extent of its shapes (none without
// any).
std::optional<TReach> ReachOf(const TGrid& grid) {
    const TGridDefinitionRecord& rec = grid.GridDefinition()->Rec;
    if (rec.GridType == GridTypeRegular) {
        const double west = rec.StartingPoint[1], south = rec.StartingPoint[0];
        return TReach{west, south, west + static_cast<double>(rec.Columns) / std::max(rec.ColumnsPerLongitude, 1),
                      south + static_cast<double>(rec.Rows) / std::max(rec.RowsPerLatitude, 1)};
    }
    const TGISLayer* layer = grid.ShapefileLayer();
    if (!layer) return std::nullopt;
    std::optional<TReach> reach;
    for (int32_t i = 0; i < layer->ShapeCount(); ++i)
        for (const TGISPoint& p : layer->Shape(i).Points()) {
            if (!reach) reach = TReach{p[0], p[1], p[0], p[1]};
            reach->West = std::min(reach->West, p[0]);
            reach->East = std::max(reach->East, p[0]);
            reach->South = std::min(reach->South, p[1]);
            reach->North = std::max(reach->North, p[1]);
        }
    return reach;
}

// The columns (or rows) of a regular definition, from Start at Density cells a degree, Count of
// them, whose cells can meet the span from Low to High: those around it and one more on either
// side, so that no rounding leaves out a cell that meets it. Empty (First > Last) when none can.
struct TIndexSpan {
    int32_t First = 1, Last = 0;
    int64_t Count() const { return Last >= First ? int64_t{Last} - First + 1 : 0; }
};

TIndexSpan IndexSpan(double start, int32_t density, int32_t count, double low, double high) {
    const double perDegree = std::max(density, 1);
    const double first = std::floor((low - start) * perDegree), last = std::floor((high - start) * perDegree) + 2;
    if (!std::isfinite(first) || !std::isfinite(last)) return {1, count};
    if (last < 1 || first > count) return {};
    return {static_cast<int32_t>(std::max(first, 1.0)), static_cast<int32_t>(std::min<double>(last, count))};
}

// The cells of a grid that the crosswalk with a grid reaching Other overlays: of a regular
// definition those whose columns and rows can meet Other (none when Other reaches nowhere),
// of a shapefile grid each of its shapes.
class TOverlaidCells {
public:
    TOverlaidCells(const TGrid& grid, const std::optional<TReach>& other) : FGrid(grid) {
        const TGridDefinitionRecord& rec = grid.GridDefinition()->Rec;
        if (rec.GridType == GridTypeRegular) {
            FRegular = true;
            if (!other) return;
            FColumns = IndexSpan(rec.StartingPoint[1], rec.ColumnsPerLongitude, rec.Columns, other->West, other->East);
            FRows = IndexSpan(rec.StartingPoint[0], rec.RowsPerLatitude, rec.Rows, other->South, other->North);
        }
    }

    int64_t Count() const {
        if (FRegular) return FColumns.Count() * FRows.Count();
        return FGrid.ShapefileLayer() ? FGrid.ShapefileLayer()->ShapeCount() : 0;
    }

    // Gives Grid (the one counted) a plain cell at each of them.
    void Fill(TGrid& grid) const {
        if (FRegular) {
            for (int32_t c = FColumns.First; c <= FColumns.Last && FRows.Count() > 0; ++c)
                for (int32_t r = FRows.First; r <= FRows.Last; ++r) grid.SetCell(c, r, std::make_unique<TGridCell>());
            return;
        }
        const TGISLayer* layer = grid.ShapefileLayer();
        for (int32_t i = 0; layer && i < layer->ShapeCount(); ++i) {
            const TGISShape& shape = layer->Shape(i);
            const double column = shape.GetFieldAsNumber("COL"), row = shape.GetFieldAsNumber("ROW");
            if (!(std::abs(column) < 2e9 && std::abs(row) < 2e9)) continue;
            const auto c = static_cast<int32_t>(std::llround(column)), r = static_cast<int32_t>(std::llround(row));
            if (grid.IsValidCell(c, r) && !grid.GetCell(c, r)) grid.SetCell(c, r, std::make_unique<TGridCell>());
        }
    }

private:
    const TGrid& FGrid;
    bool FRegular = false;
    TIndexSpan FColumns, FRows;
};

}  // namespace

TPercentageEntryArray TGridDefinitionPercentages::Compute(const TbGridDefinition& source,
                                                          const TbGridDefinition& target) const {
    TPercentageEntryArray entries;
    // The grids only lend their cells to the layers; the definitions stay the caller's.
    auto sourceGrid = std::make_unique<TGrid>(const_cast<TbGridDefinition*>(&source));
    const TMemoryRoom room = MemoryRoom();
    if (CompareGridDefinitions(&source, &target)) {
        const TOverlaidCells cells(*sourceGrid, ReachOf(*sourceGrid));
        RequireMemory(static_cast<uint64_t>(cells.Count()) * IdentityCellBytes, room,
                      "The crosswalk of " + GridDefinitionText(source) + " with itself takes " +
                          GroupedCount(cells.Count()) + " cells");
        cells.Fill(*sourceGrid);
        sourceGrid->ForEachCell([&](TGridCell& cell) {
            entries.push_back({{cell.Column, cell.Row, cell.Column, cell.Row, 1.0f}, 0});
        });
        return entries;
    }
    auto targetGrid = std::make_unique<TGrid>(const_cast<TbGridDefinition*>(&target));
    // A cell of either grid beyond the other's reach overlaps nothing: only the cells within it are made.
    const TOverlaidCells sourceCells(*sourceGrid, ReachOf(*targetGrid)), targetCells(*targetGrid, ReachOf(*sourceGrid));
    const int64_t overlaid = sourceCells.Count() + targetCells.Count();
    RequireMemory(static_cast<uint64_t>(overlaid) * OverlaidCellBytes, room,
                  "The crosswalk from " + GridDefinitionText(source) + " to " + GridDefinitionText(target) +
                      " overlays " + GroupedCount(overlaid) + " of their cells");
    sourceCells.Fill(*sourceGrid);
    targetCells.Fill(*targetGrid);
    TGISViewer viewer;
    TGISLayer& sourceLayer = sourceGrid->BuildGridLayer(viewer);
    sourceLayer.SetName("SourceGridLayer");
    sourceGrid.reset();
    TGISLayer* targetLayer = &targetGrid->BuildGridLayer(viewer);
    targetLayer->SetName("TargetGridLayer");
    targetGrid.reset();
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
    } catch (const EMemoryNeed&) {
        throw;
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
    } catch (const EMemoryNeed&) {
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
