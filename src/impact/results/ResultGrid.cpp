#include "impact/results/ResultGrid.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <typeinfo>
#include <unordered_map>

#include "core/GridDefinitionPercentages.h"
#include "core/GridFileError.h"
#include "impact/results/MissingResult.h"
#include "impact/results/NotANumberCounter.h"
#include "impact/results/Uncertainty.h"
#include "objects/base/dDefTypes.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"
#include "platform/LargeBlock.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

namespace {

[[maybe_unused]] const bool RegisteredResultGrid = [] {
    TGrid::RegisterGridClass<TResultGrid>(TGridClassCode::ResultGrid);
    TGrid::RegisterCellClass<TResultGridCell>(TCellClassCode::ResultGridCell);
    return true;
}();

// Crosswalk entries whose shares of each source cell add up to 1.
constexpr uint8_t NormalizedShares = 1;

// The stream form of a result: three Singles, the count, the baseline.
constexpr size_t MinResultBytes = 20;

// Sorts the result's percentiles ascending in place.
void SortPercentilesOf(TResult& result) {
    TSingleArray values(static_cast<size_t>(result.GetPercentileCount()));
    for (int32_t j = 0; j < result.GetPercentileCount(); ++j) values[static_cast<size_t>(j)] = result.GetPercentile(j);
    TSingleArray sorted;
    SortSingles(values, true, sorted);
    for (int32_t j = 0; j < result.GetPercentileCount(); ++j) result.SetPercentile(j, sorted[static_cast<size_t>(j)]);
}

// Each result's delta becomes delta / population (the population-weighted
// mean of the summed population x delta; NaN or infinite for no population, which the rule of
// MissingResult.h then makes missing).
void DivideDeltas(TResultCollection& results) {
    for (int32_t i = 0; i < results.Count(); ++i) {
        TResult& r = results.GetItem(i);
        r.SetDelta(r.GetDelta() / r.GetPopulation());
    }
}

// What a sum of results has taken in: no term, only missing results (it
// stays missing), or at least one computed result.
enum class TSumState : uint8_t { NoTerm, OnlyMissing, Computed };

// Notes Term in State; True when the term is to be added (not missing).
bool NoteTerm(TSumState& state, const TResult& term) {
    if (IsMissingResult(term)) {
        if (state == TSumState::NoTerm) state = TSumState::OnlyMissing;
        return false;
    }
    state = TSumState::Computed;
    return true;
}

void MarkMissingSums(std::span<TPopulationResult* const> sums, std::span<const TSumState> states) {
    for (size_t i = 0; i < sums.size(); ++i)
        if (states[i] == TSumState::OnlyMissing) MarkMissing(*sums[i]);
}

// The progress line of results of Cells cells carried onto Definition, which counts the cells.
TProgressLine AggregatingLine(const TbGridDefinition& definition, int32_t cells) {
    return {"Aggregating results onto \"" + definition.GetName() + "\"", "cells",
            static_cast<size_t>(std::max(cells, 0))};
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells

TResultCollection& TResultGridCell::GetResults() {
    if (!FResults) {
        FResults = std::make_unique<TResultCollection>();
        if (TResultGrid* grid = FOwner) FResults->SetResultInfoCollection(&grid->Infos());
    }
    return *FResults;
}

void TResultGridCell::BindResults(const TResultInfoCollection* infos) {
    if (!FResults) FResults = std::make_unique<TResultCollection>();
    FResults->SetResultInfoCollection(infos);
}

std::unique_ptr<TResult> TResultGridCell::NewResult() const {
    // An heir of the cell reads a result class of its own and says which.
    if (typeid(*this) != typeid(TResultGridCell))
        throw EAssertionFailed(
            "typeid(*this) == typeid(TResultGridCell): a result cell class without its own results.");
    return TPopulationResult::Create();
}

void TResultGridCell::Write(TGridStreams& streams) {
    TStream& s = streams[ResultGridStreamName];
    const int32_t count = FResults ? FResults->Count() : 0;
    s.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) FResults->GetItem(i).Write(s);
    TGridCell::Write(streams);
}

void TResultGridCell::Read(TGridStreams& streams) {
    TStream& s = streams[ResultGridStreamName];
    TResultGrid* grid = FOwner;
    BindResults(grid ? &grid->Infos() : nullptr);
    const int32_t count = s.ReadCount(MinResultBytes, "result count");
    const int32_t columns = grid ? grid->Infos().Count() : 0;
    if (count > columns)
        throw EGridFileError("a cell holds " + std::to_string(count) + " results for " + std::to_string(columns) +
                             " result columns.");
    // The results of a plain result cell go into the grid's arena: a file of a
    // million results is read without a heap allocation for each. An heir's
    // results are of its own class, made by NewResult.
    const bool inArena = grid && typeid(*this) == typeid(TResultGridCell);
    FResults->Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TResult> owned = inArena ? nullptr : NewResult();
        TResult& result = inArena ? grid->ReadArena().NewResult(0) : *owned;
        result.Read(s);
        // Every result has the grid's percentiles: the reports make that many columns.
        if (grid && result.GetPercentileCount() != grid->PercentileCount())
            s.Fail("a result of " + std::to_string(result.GetPercentileCount()) + " percentiles in a grid of " +
                   std::to_string(grid->PercentileCount()) + ".");
        if (owned)
            FResults->Add(std::move(owned));
        else
            FResults->AddLent(result);
    }
    TGridCell::Read(streams);
}

void TResultGridCell::SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) {
    TGridCell::SetShapeAttributes(shape, statistic, n);
    const TResultGrid* grid = FOwner;
    if (!grid || !FResults) return;
    const bool population = grid->HasPopulationFields();
    const int32_t count = std::min(FResults->Count(), grid->Infos().Count());
    for (int32_t i = 0; i < count; ++i) {
        TResult& r = FResults->GetItem(i);
        shape.SetField(grid->Infos().GetItem(i).GetName(),
                       r.GetPercentileCount() == 0 ? r.GetPointEstimate() : static_cast<double>(r.GetMean()));
        if (population) {
            shape.SetField("POP" + std::to_string(i), r.GetPopulation());
            shape.SetField("DELTA" + std::to_string(i), r.GetDelta());
        }
    }
}

// ---------------------------------------------------------------------------
// Grid

TResultGrid::TResultGrid(TbGridDefinition* gridDefinition) : TGrid(gridDefinition) {}

// The cells go before the columns they are bound to and the arenas of their results.
TResultGrid::~TResultGrid() { ClearCells(); }

// Every cell the grid holds is a result cell: SetResultCell and NewStoredCell
// are the only ways in.
TResultGridCell* TResultGrid::GetResultCell(int32_t column, int32_t row) const {
    return static_cast<TResultGridCell*>(GetCell(column, row));
}

void TResultGrid::SetResultCell(int32_t column, int32_t row, std::unique_ptr<TResultGridCell> cell) {
    TResultGridCell* placed = cell.get();
    if (placed) {
        placed->FOwner = this;
        placed->BindResults(&FInfos);
    }
    SetCell(column, row, std::move(cell));
}

std::unique_ptr<TGridCell> TResultGrid::NewStoredCell(TCellClassCode code) {
    if (code != TCellClassCode::ResultGridCell)
        throw EGridFileError("cell class code " + std::to_string(static_cast<unsigned>(code)) +
                             " in a result grid, whose cells are of class code " +
                             std::to_string(static_cast<unsigned>(TCellClassCode::ResultGridCell)) + ".");
    auto cell = std::make_unique<TResultGridCell>();
    cell->FOwner = this;
    return cell;
}

TResultGridCell& TResultGrid::CellAt(int32_t column, int32_t row) {
    if (TResultGridCell* cell = GetResultCell(column, row)) return *cell;
    SetResultCell(column, row, std::make_unique<TResultGridCell>());
    TResultGridCell* cell = GetResultCell(column, row);
    if (!cell)
        throw ERangeError("Column " + std::to_string(column) + ", row " + std::to_string(row) +
                          " is not a cell of the grid definition.");
    return *cell;
}

void TResultGrid::ForEachResultCell(const std::function<void(TResultGridCell&)>& visit) const {
    ForEachCell([&visit](TGridCell& cell) { visit(static_cast<TResultGridCell&>(cell)); });
}

std::unique_ptr<TResultCollection> TResultGrid::NationalTotals(unsigned threads,
                                                               TNotANumbersByColumn* notANumbers) const {
    auto totals = std::make_unique<TResultCollection>();
    totals->SetResultInfoCollection(&FInfos);
    // The cells in column order, then row order; the totals of every column
    // the cells hold.
    std::vector<TResultCollection*> cells;
    std::vector<TPopulationResult*> sums;
    ForEachResultCell([&](TResultGridCell& cell) {
        if (!cell.HasResults()) return;
        cells.push_back(&cell.GetResults());
        while (totals->Count() < cells.back()->Count()) {
            auto total = TPopulationResult::CreateWithCount(FPercentileCount);
            sums.push_back(total.get());
            totals->Add(std::move(total));
        }
    });
    // One column per task: each total adds the cells in the same order
    // whatever the number of threads. Missing results add nothing; a column
    // of missing results only has a missing total.
    std::vector<TSumState> states(sums.size(), TSumState::NoTerm);
    ParallelFor(sums.size(), threads, [&](size_t i, unsigned) {
        for (TResultCollection* results : cells)
            if (static_cast<size_t>(results->Count()) > i) {
                const TResult& term = results->GetItem(static_cast<int32_t>(i));
                if (NoteTerm(states[i], term)) sums[i]->AddToTotal(term);
            }
    });
    DivideDeltas(*totals);
    MarkMissingSums(sums, states);
    TNotANumberCounter counter(notANumbers ? static_cast<size_t>(FInfos.Count()) : 0);
    for (size_t i = 0; i < sums.size(); ++i) counter.Keep(*sums[i], i);
    if (notANumbers) *notANumbers = counter.Totals();
    return totals;
}

TResultArena& TResultGrid::ReadArena() {
    if (!FReadArena) {
        auto arena = std::make_unique<TResultArena>();
        FReadArena = arena.get();
        KeepArena(std::move(arena));
    }
    return *FReadArena;
}

std::unique_ptr<TResultGrid> TResultGrid::CreateEmpty(TbGridDefinition* definition) const {
    return std::make_unique<TResultGrid>(definition);
}

std::unique_ptr<TResultGrid> TResultGrid::NewGridLike(TbGridDefinition* definition) const {
    std::unique_ptr<TResultGrid> grid = CreateEmpty(definition);
    grid->FInfos.Append(FInfos);
    grid->FPercentileCount = FPercentileCount;
    grid->Progress = Progress;
    CopySettingsTo(*grid);
    return grid;
}

std::unique_ptr<TResultGrid> TResultGrid::Regrid(TbGridDefinition* definition, bool sortPercentiles,
                                                 const TRunContext& context, TNotANumbersByColumn* notANumbers) {
    if (CompareGridDefinitions(GridDefinition(), definition))
        return CopyCells(definition, sortPercentiles, notANumbers);
    const TColRowPctArray entries =
        LibraryCrosswalk(context).GetPercentages(*GridDefinition(), *definition, NormalizedShares);
    return RegridThrough(definition, entries, sortPercentiles, context.Threads, notANumbers);
}

std::unique_ptr<TResultGrid> TResultGrid::CopyCells(TbGridDefinition* definition, bool sortPercentiles,
                                                    TNotANumbersByColumn* notANumbers) {
    std::unique_ptr<TResultGrid> grid = NewGridLike(definition);
    TProgressLine progress = AggregatingLine(*definition, CellCount());
    TProgressCounter counter(&progress);
    TNotANumberCounter kept(notANumbers ? static_cast<size_t>(FInfos.Count()) : 0);
    ForEachResultCell([&](TResultGridCell& cell) {
        counter.Step();
        TResultGridCell& target = grid->CellAt(cell.Column, cell.Row);
        if (!cell.HasResults()) return;
        TResultCollection& results = cell.GetResults();
        for (int32_t i = 0; i < results.Count(); ++i) {
            TResult& source = results.GetItem(i);
            if (sortPercentiles) SortPercentilesOf(source);
            // A copy holds figures of a file, which one an earlier version wrote may
            // hold without a number.
            std::unique_ptr<TResult> copy = source.CreateCopy(source);
            kept.Keep(*copy, static_cast<size_t>(i));
            target.GetResults().Add(std::move(copy));
        }
    });
    if (notANumbers) *notANumbers = kept.Totals();
    return grid;
}

std::unique_ptr<TResultGrid> TResultGrid::RegridThrough(TbGridDefinition* definition, const TColRowPctArray& entries,
                                                        bool sortPercentiles, unsigned threads,
                                                        TNotANumbersByColumn* notANumbers) {
    std::unique_ptr<TResultGrid> grid = NewGridLike(definition);
    TProgressLine progress = AggregatingLine(*definition, CellCount());
    TProgressCounter counter(&progress);
    // The entries of each source cell in their given order, source cells in
    // ascending column, then row.
    std::vector<const TColRowPct*> order;
    order.reserve(entries.size());
    for (const TColRowPct& e : entries) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [](const TColRowPct* a, const TColRowPct* b) {
        return a->SourceCol != b->SourceCol ? a->SourceCol < b->SourceCol : a->SourceRow < b->SourceRow;
    });

    // First every target cell with its results, and per target the shares
    // it receives in that order; then the sources' percentiles are sorted
    // (with SortPercentiles) and the targets sum their shares, each source
    // and each target on its own, so the sums do not depend on the number
    // of threads.
    struct TSource {
        TResultCollection* Results;
        // With SortPercentiles: result i's percentiles sorted at Sorted + i x Stride.
        size_t Sorted, Stride;
    };
    struct TShare {
        size_t Source;
        long double Share;
    };
    // A national grid has a hundred thousand sources, each target a few
    // dozen shares: the lists lie in the program's own blocks on huge pages.
    struct TTarget {
        TResultCollection* Results;
        std::vector<TPopulationResult*, TSmallBlockAllocator<TPopulationResult*>> Sums;
        std::vector<TShare, TSmallBlockAllocator<TShare>> Shares;
        std::vector<TSumState, TSmallBlockAllocator<TSumState>> States;
    };
    std::vector<TSource, TLargeBlockAllocator<TSource>> sources;
    sources.reserve(static_cast<size_t>(std::max(CellCount(), 0)));
    std::vector<TTarget, TLargeBlockAllocator<TTarget>> targets;
    std::unordered_map<int64_t, size_t> targetAt;
    size_t sortedValues = 0;
    for (size_t k = 0; k < order.size();) {
        const int32_t sourceCol = order[k]->SourceCol, sourceRow = order[k]->SourceRow;
        size_t end = k;
        while (end < order.size() && order[end]->SourceCol == sourceCol && order[end]->SourceRow == sourceRow) ++end;
        counter.Step();
        TResultGridCell* cell = GetResultCell(sourceCol, sourceRow);
        if (!cell || !cell->HasResults()) {
            k = end;
            continue;
        }
        TSource& source = sources.emplace_back(TSource{&cell->GetResults(), sortedValues, 0});
        const int32_t count = source.Results->Count();
        if (sortPercentiles) {
            for (int32_t i = 0; i < count; ++i)
                source.Stride =
                    std::max(source.Stride, static_cast<size_t>(source.Results->GetItem(i).GetPercentileCount()));
            sortedValues += source.Stride * static_cast<size_t>(count);
        }
        for (; k < end; ++k) {
            const TColRowPct& e = *order[k];
            if (!grid->IsValidCell(e.TargetCol, e.TargetRow)) continue;
            const int64_t key = static_cast<int64_t>(e.TargetCol) << 32 | static_cast<uint32_t>(e.TargetRow);
            auto [at, added] = targetAt.try_emplace(key, targets.size());
            if (added) targets.push_back({&grid->CellAt(e.TargetCol, e.TargetRow).GetResults(), {}, {}, {}});
            TTarget& target = targets[at->second];
            while (target.Results->Count() < count) {
                auto sum = TPopulationResult::CreateWithCount(FPercentileCount);
                target.Sums.push_back(sum.get());
                target.Results->Add(std::move(sum));
            }
            target.Shares.push_back({sources.size() - 1, e.Percentage});
        }
    }

    // The sorted percentiles of every source, in one piece of memory that an
    // arena takes on huge pages and frees when the sums are done; the threads
    // that sort the sources touch its pages first.
    TResultArena scratch;
    float* sorted =
        sortedValues ? static_cast<float*>(scratch.allocate(sortedValues * sizeof(float), alignof(float))) : nullptr;
    if (sorted)
        ParallelFor(sources.size(), threads, [&](size_t at, unsigned) {
            const TSource& source = sources[at];
            std::vector<float> copied;  // for a result that keeps no array of its own
            for (int32_t i = 0; i < source.Results->Count(); ++i) {
                const TResult& result = source.Results->GetItem(i);
                float* values = sorted + source.Sorted + static_cast<size_t>(i) * source.Stride;
                const auto count = static_cast<size_t>(result.GetPercentileCount());
                std::copy_n(PercentileData(result, copied), count, values);
                SortSinglesInPlace(std::span<float>(values, count));
            }
        });
    TNotANumberCounter kept(notANumbers ? static_cast<size_t>(FInfos.Count()) : 0,
                            WorkerCount(threads, targets.size()));
    ParallelFor(targets.size(), threads, [&](size_t t, unsigned worker) {
        TTarget& target = targets[t];
        target.States.assign(target.Sums.size(), TSumState::NoTerm);
        for (const TShare& share : target.Shares) {
            const TSource& source = sources[share.Source];
            for (int32_t i = 0; i < source.Results->Count(); ++i) {
                const TResult& term = source.Results->GetItem(i);
                if (NoteTerm(target.States[static_cast<size_t>(i)], term))
                    target.Sums[static_cast<size_t>(i)]->AddShare(
                        term, share.Share,
                        sorted ? sorted + source.Sorted + static_cast<size_t>(i) * source.Stride : nullptr);
            }
        }
        DivideDeltas(*target.Results);
        MarkMissingSums(target.Sums, target.States);
        for (size_t i = 0; i < target.Sums.size(); ++i) kept.Keep(*target.Sums[i], i, worker);
    });
    if (notANumbers) *notANumbers = kept.Totals();
    return grid;
}

std::unique_ptr<TResultGrid> TResultGrid::Merge(const TResultGrid& other) const {
    std::unique_ptr<TResultGrid> grid = NewGridLike(GridDefinition());
    const std::vector<std::string>& keys = grid->FInfos.GetKeys();
    const std::vector<std::string>& otherKeys = other.FInfos.GetKeys();
    if (otherKeys.size() > keys.size())
        throw EAssertionFailed("other.Infos().GetKeys().size() <= Infos().GetKeys().size(): a merge of a grid of " +
                               std::to_string(keys.size()) + " keys with one of " + std::to_string(otherKeys.size()) +
                               ".");
    for (int32_t i = 0; i < other.FInfos.Count(); ++i) {
        const TResultInfo& source = other.FInfos.GetItem(i);
        TResultInfo& info = grid->FInfos.AddNew();
        for (size_t j = 0; j < otherKeys.size(); ++j) info.SetValue(keys[j], source.GetValue(otherKeys[j]));
    }
    ForEachResultCell([&](TResultGridCell& mine) {
        TResultGridCell* theirs = other.GetResultCell(mine.Column, mine.Row);
        if (!theirs) return;
        TResultCollection& target = grid->CellAt(mine.Column, mine.Row).GetResults();
        for (TResultGridCell* cell : {&mine, theirs}) {
            if (!cell->HasResults()) continue;
            TResultCollection& results = cell->GetResults();
            for (int32_t i = 0; i < results.Count(); ++i) {
                TResult& source = results.GetItem(i);
                target.Add(source.CreateCopy(source));
            }
        }
    });
    return grid;
}

void TResultGrid::AddLayerFields(TGISLayer& layer) {
    TGrid::AddLayerFields(layer);
    for (int32_t i = 0; i < FInfos.Count(); ++i) {
        const std::string name = FInfos.GetItem(i).GetName();
        if (layer.FindField(name) < 0) layer.AddField(name, gftNumber, 20, 2);
        if (!HasPopulationFields()) continue;
        for (const char* prefix : {"POP", "DELTA"}) {
            const std::string field = prefix + std::to_string(i);
            if (layer.FindField(field) < 0) layer.AddField(field, gftNumber, 20, 2);
        }
    }
}

void TResultGrid::WriteStreams(TGridStreams& streams) {
    TStream& s = streams.Create(ResultGridStreamName);
    FInfos.Write(s);
    s.WriteInt32(FPercentileCount);
    TGrid::WriteStreams(streams);
}

void TResultGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    TStream& s = streams.Open(ResultGridStreamName);
    FInfos.Read(s);
    FPercentileCount = s.ReadInt32();
    if (FPercentileCount < 0) {
        s.Seek(s.Position() - 4);
        s.Fail("the results' percentile count " + std::to_string(FPercentileCount) + " is negative.");
    }
    TGrid::ReadStreams(streams, maskGrid);
    // A grid of cells names its results' keys (the function's fields, the pooling levels), even where it
    // holds no result column (a configuration of no function, a window valued by no method): cells under a
    // header of neither keys nor columns are what a zeroed header reads as.
    if (MaxColumn() > 0 && FInfos.Count() == 0 && FInfos.GetKeys().empty())
        s.Fail("the grid holds cells up to column " + std::to_string(MaxColumn()) + ", row " +
               std::to_string(MaxRow()) + " under a header of no result key and no result column.");
    // Results hold the grid's percentiles, so their bytes bound the count; a grid without
    // results is bound by the most percentiles any run makes.
    bool anyResult = false;
    ForEachResultCell([&anyResult](TResultGridCell& cell) { anyResult = anyResult || cell.HasResults(); });
    if (!anyResult && FPercentileCount > MaxLatinHypercubePoints)
        s.Fail("a percentile count of " + std::to_string(FPercentileCount) + " in a grid without results (at most " +
               std::to_string(MaxLatinHypercubePoints) + ").");
}

}  // namespace kestro
