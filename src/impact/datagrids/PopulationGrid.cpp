/*
 * Stores population counts per grid cell in one value buffer, where each cell owns a slot of
 * Stride floats indexed by race, ethnicity, gender and age range. Cells read and write their slot
 * through the owning grid, which also turns age bounds into age range shares and names into
 * indexes. Loading places database rows into slots and counts each rejected row under its first
 * failing cause. Regridding copies or moves slots when both definitions compare equal. Otherwise
 * it spreads each source slot over target slots through a percentage grid, summing per target in a
 * fixed order so the result does not depend on the thread count.
 */
#include "impact/datagrids/PopulationGrid.h"

#include <algorithm>
#include <cstring>

#include "core/GridDefinitionPercentages.h"
#include "impact/datagrids/DataGridError.h"
#include "impact/datagrids/GridRows.h"
#include "impact/datagrids/PercentageGrid.h"
#include "objects/entities/bGridDefinition.h"
#include "platform/FirebirdDb.h"
#include "platform/Parallel.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The library IDs of a list, by index, for the row-by-row lookups.
template <class L>
std::vector<int32_t> IDsOf(const L& list) {
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(list.Count()));
    for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list.Get(i)->GetID());
    return ids;
}

// Linear search where the first match wins; -1 when the ID is absent.
int32_t IndexOfID(const std::vector<int32_t>& ids, int32_t id) {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return static_cast<int32_t>(i);
    return -1;
}

// The share of a range's years that lie from First to Last, rounded to Single.
float Share(int32_t first, int32_t last, const TbAgeRange& range) {
    // Both lengths are inclusive and taken in 64 bits; for range 25-29 with First 27 and Last 29
    // the share is 3/5 = 0.6.
    return static_cast<float>(static_cast<long double>(static_cast<int64_t>(last) - first + 1) /
                              static_cast<long double>(static_cast<int64_t>(range.EndAge()) - range.StartAge() + 1));
}

// Compared exactly, with case, against the name of the highest range a span reaches.
constexpr char TopRangeName[] = "85UP";
// Matched without case against the start of the data set name.
constexpr char CensusDataSetPrefix[] = "United States Census";

}  // namespace

// ---------------------------------------------------------------------------
// Cell

std::span<const float> TPopulationGridCell::Values() const { return {Owner()->CellValues(*this), Owner()->Stride()}; }

// The span starts at this cell's slot in the grid's buffer and is Stride values long.
std::span<float> TPopulationGridCell::Values() { return {Owner()->CellValues(*this), Owner()->Stride()}; }

// Each index is checked against its list's count before the read, so a bad index raises
// ERangeError naming the list and configuration.
float TPopulationGridCell::GetValue(int32_t r, int32_t e, int32_t g, int32_t a) const {
    const TPopulationGrid& grid = *Owner();
    const auto& c = grid.PopulationConfiguration();
    grid.CheckIndex(r, c.RaceCount(), "race");
    grid.CheckIndex(e, c.EthnicityCount(), "ethnicity");
    grid.CheckIndex(g, c.GenderCount(), "gender");
    grid.CheckIndex(a, c.AgeRangeCount(), "age range");
    return grid.CellValues(*this)[grid.IndexOf(r, e, g, a)];
}

void TPopulationGridCell::SetValue(int32_t r, int32_t e, int32_t g, int32_t a, float value) {
    (void)GetValue(r, e, g, a);  // checks the indexes
    Owner()->CellValues(*this)[Owner()->IndexOf(r, e, g, a)] = value;
}

float TPopulationGridCell::GetAgeSpanPopulation(int32_t r, int32_t e, int32_t g, int32_t lowAge,
                                                int32_t highAge) const {
    // Unlike the overload taking names, the ages are not clamped here; AgeSpan passes them
    // straight to the configuration's age table.
    return GetAgeSpanPopulation(r, e, g, Owner()->AgeSpan(lowAge, highAge));
}

float TPopulationGridCell::GetAgeSpanPopulation(int32_t r, int32_t e, int32_t g, const TAgeSpan& span) const {
    const TPopulationGrid& grid = *Owner();
    // A race, ethnicity and gender's age ranges are read as consecutive floats from IndexOf(r, e,
    // g, 0), and none of the indexes is checked.
    const float* v = grid.CellValues(*this) + grid.IndexOf(r, e, g, 0);
    if (span.LowRange == span.HighRange) return span.LowShare * v[span.LowRange];
    // The first range is partial, the middle ranges are whole and the last range is partial;
    // shares 0.6 and 0.4 over values 10, 20 and 30 give 6 + 20 + 12 = 38.
    long double sum = static_cast<long double>(span.LowShare) * v[span.LowRange];
    for (int32_t i = span.LowRange + 1; i < span.HighRange; ++i) sum += v[i];
    sum += static_cast<long double>(span.HighShare) * v[span.HighRange];
    return static_cast<float>(sum);
}

float TPopulationGridCell::GetPopulation(std::span<const int32_t> races, std::span<const int32_t> ethnicities,
                                         std::span<const int32_t> genders, int32_t lowAge, int32_t highAge) const {
    // The spans are copied into the group's vectors; an empty span later means every index of its
    // list.
    TPopulationGroup group{
        {races.begin(), races.end()}, {ethnicities.begin(), ethnicities.end()}, {genders.begin(), genders.end()}};
    // PopulationAgeSpan clamps the ages and rejects a reversed pair before the shares are
    // computed.
    return GetPopulation(group, Owner()->PopulationAgeSpan(lowAge, highAge));
}

float TPopulationGridCell::GetPopulation(const TPopulationGroup& group, const TAgeSpan& span) const {
    const TPopulationGrid& grid = *Owner();
    const auto& c = grid.PopulationConfiguration();
    // An empty list stands for every index of its list.
    auto each = [](const std::vector<int32_t>& list, int32_t count, const char* what, const TPopulationGrid& checker,
                   auto&& body) {
        if (list.empty()) {
            for (int32_t i = 0; i < count; ++i) body(i);
        } else {
            // An index repeated in a list is checked and added once per occurrence.
            for (int32_t i : list) {
                checker.CheckIndex(i, count, what);
                body(i);
            }
        }
    };
    // Accumulated in long double across all groups, then rounded to float once.
    long double sum = 0;
    each(group.Races, c.RaceCount(), "race", grid, [&](int32_t r) {
        each(group.Ethnicities, c.EthnicityCount(), "ethnicity", grid, [&](int32_t e) {
            each(group.Genders, c.GenderCount(), "gender", grid,
                 [&](int32_t g) { sum += GetAgeSpanPopulation(r, e, g, span); });
        });
    });
    return static_cast<float>(sum);
}

float TPopulationGridCell::GetPopulationByNames(const std::vector<std::string>& races,
                                                const std::vector<std::string>& ethnicities,
                                                const std::vector<std::string>& genders, int32_t lowAge,
                                                int32_t highAge) const {
    const TPopulationGrid& grid = *Owner();
    // An unknown name raises ERangeError before anything is summed.
    return GetPopulation(grid.ResolveGroup(races, ethnicities, genders), grid.PopulationAgeSpan(lowAge, highAge));
}

void TPopulationGridCell::SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) {
    TGridCell::SetShapeAttributes(shape, statistic, n);
    const TPopulationGrid& grid = *Owner();
    const std::vector<std::string> names = grid.PopulationConfiguration().GetFieldNames();
    const float* v = grid.CellValues(*this);
    // Names pair with values by position, so two equal names set the same field more than once.
    for (size_t i = 0; i < names.size(); ++i) shape.SetField(names[i], static_cast<double>(v[i]));
}

// ---------------------------------------------------------------------------
// Grid

TPopulationGrid::TPopulationGrid(TbGridDefinition* definition, const TPopulationConfiguration& configuration)
    : TGrid(definition),
      FConfiguration(TPopulationConfiguration::CreateCopy(configuration)),
      FRaces(static_cast<size_t>(FConfiguration->RaceCount())),
      FEthnicities(static_cast<size_t>(FConfiguration->EthnicityCount())),
      FGenders(static_cast<size_t>(FConfiguration->GenderCount())),
      FAgeRanges(static_cast<size_t>(FConfiguration->AgeRangeCount())),
      FValues(FRaces * FEthnicities * FGenders * FAgeRanges) {}

// The cells go before the values and the configuration they read.
TPopulationGrid::~TPopulationGrid() { ClearCells(); }

void TPopulationGrid::CheckIndex(int32_t index, int32_t count, const char* what) const {
    if (index < 0 || index >= count)
        throw ERangeError(std::string(what) + " index " + std::to_string(index) +
                          " is outside population configuration \"" + FConfiguration->Name() + "\".");
}

TPopulationGridCell* TPopulationGrid::AddCell(int32_t column, int32_t row) {
    return TPopulationGridCell::Add<TPopulationGridCell>(*this, column, row, [this] { return FValues.AddSlot(); });
}

TPopulationGridCell* TPopulationGrid::CopyCell(int32_t column, int32_t row, const TPopulationGridCell& source) {
    TPopulationGridCell* cell = AddCell(column, row);
    // Copies nothing when the position gave no cell or the stride is zero; otherwise the whole
    // slot is copied at once.
    if (cell && Stride()) std::memcpy(CellValues(*cell), source.Values().data(), Stride() * sizeof(float));
    return cell;
}

void TPopulationGrid::SetDataSetName(const std::string& name) {
    // sizeof counts the terminating zero, hence the -1 to get the prefix length; a shorter name
    // never matches.
    FTopRangeWhole = name.size() >= sizeof(CensusDataSetPrefix) - 1 &&
                     SameText(std::string_view(name).substr(0, sizeof(CensusDataSetPrefix) - 1), CensusDataSetPrefix);
}

TAgeSpan TPopulationGrid::AgeSpan(int32_t lowAge, int32_t highAge) const {
    const TbAgeRangeCollection& ranges = FConfiguration->GetAgeRanges();
    TAgeSpan span;
    // Negative ages raise ERangeError here, and ages past the last end land in the last range.
    span.LowRange = FConfiguration->AgeRangeIndexOfAge(lowAge);
    span.HighRange = FConfiguration->AgeRangeIndexOfAge(highAge);
    const TbAgeRange& low = *ranges.Get(span.LowRange);
    const TbAgeRange& high = *ranges.Get(span.HighRange);
    if (span.LowRange == span.HighRange) {
        // Both ages lie in one range, so one share serves both; ages 26 to 27 in range 25-29 give
        // 2/5 = 0.4.
        span.LowShare = span.HighShare = Share(lowAge, highAge, low);
        return span;
    }
    // For ranges 20-24, 25-29 and 30-34 with ages 22 to 31, LowShare is 3/5 = 0.6, HighShare is
    // 2/5 = 0.4, and range 25-29 counts whole.
    span.LowShare = Share(lowAge, low.EndAge(), low);
    // Once SetDataSetName has set the flag, a top range named 85UP counts whole: for a span 85-99
    // with HighAge 90 the share is 1 instead of 6/15.
    span.HighShare = FTopRangeWhole && high.GetName() == TopRangeName ? 1.0f : Share(high.StartAge(), highAge, high);
    return span;
}

TAgeSpan TPopulationGrid::PopulationAgeSpan(int32_t lowAge, int32_t highAge) const {
    lowAge = std::max(lowAge, 0);
    // Ages are clamped before the order check, so low 90 and high 100 with a last age of 85 become
    // 90 and 85 and raise. Without age ranges, LastAge is -1, HighAge stays as given and AgeSpan
    // raises ERangeError.
    if (const int32_t last = FConfiguration->LastAge(); last >= 0) highAge = std::min(highAge, last);
    if (highAge < lowAge)
        throw EDataGridError("LowAge cannot be higher than HighAge in TPopulationGridCell.GetPopulation.");
    return AgeSpan(lowAge, highAge);
}

TPopulationGroup TPopulationGrid::ResolveGroup(const std::vector<std::string>& races,
                                               const std::vector<std::string>& ethnicities,
                                               const std::vector<std::string>& genders) const {
    // Every name must resolve or ERangeError is raised; an empty name list stays empty, which
    // GetPopulation reads as every index.
    auto resolve = [this](const std::vector<std::string>& names, const char* what, auto indexOf) {
        std::vector<int32_t> indexes;
        for (const std::string& name : names) {
            const int32_t i = indexOf(name);
            if (i < 0)
                throw ERangeError("Population configuration \"" + FConfiguration->Name() + "\" has no " + what + " \"" +
                                  name + "\".");
            indexes.push_back(i);
        }
        return indexes;
    };
    const TPopulationConfiguration& c = *FConfiguration;
    return {resolve(races, "race", [&c](const std::string& n) { return c.IndexOfRace(n); }),
            resolve(ethnicities, "ethnicity", [&c](const std::string& n) { return c.IndexOfEthnicity(n); }),
            resolve(genders, "gender", [&c](const std::string& n) { return c.IndexOfGender(n); })};
}

long double TPopulationGrid::Total() const {
    long double sum = 0;
    // Sums every value of every cell in long double; the configuration's dimensions give each cell
    // the same count of values.
    ForEachCell([&](TGridCell& cell) {
        for (float v : static_cast<const TPopulationGridCell&>(cell).Values()) sum += v;
    });
    return sum;
}

// ---------------------------------------------------------------------------
// Loading

std::unique_ptr<TPopulationGrid> TPopulationGrid::Create(TbGridDefinition* definition,
                                                         const TPopulationConfiguration& configuration, TFbCursor& rows,
                                                         const std::string& source) {
    auto grid = std::make_unique<TPopulationGrid>(definition, configuration);
    // Load resets the source name and the skip counts, so SkippedRowsMessage afterwards describes
    // this load only.
    grid->Load(rows, source);
    return grid;
}

namespace {

// Where a cursor's population rows hold their fields; -1 for an ethnicity it lacks.
struct TRowFields {
    int Column, Row, Race, Ethnicity, Gender, Age, Value;
};

// Raises EDataGridError naming the required columns the rows lack.
TRowFields RowFieldsOf(const TFbCursor& rows, const std::string& source) {
    const std::vector<std::string>& names = rows.FieldNames();
    // EthnicityID is not required; when it is absent its position is -1, which ReadRow and Place
    // treat as rows without ethnicity.
    const std::string missing = MissingColumns(names, {"CColumn", "Row", "RaceID", "GenderID", "AgeRangeID", "VValue"});
    if (!missing.empty())
        throw EDataGridError("The population entries of " + source + " lack the columns: " + missing + ".");
    return {FindColumn(names, "CColumn"),     FindColumn(names, "Row"),      FindColumn(names, "RaceID"),
            FindColumn(names, "EthnicityID"), FindColumn(names, "GenderID"), FindColumn(names, "AgeRangeID"),
            FindColumn(names, "VValue")};
}

// The cursor's current row; false when one of its fields does not read.
bool ReadRow(const TFbCursor& rows, const TRowFields& f, TPopulationGrid::TReadRow& r) {
    // The reset leaves Ethnicity at 0 when the column is absent, and && stops at the first field
    // that fails to read.
    r = {};
    return ReadInteger(rows.Field(f.Column), r.Column) && ReadInteger(rows.Field(f.Row), r.Row) &&
           ReadInteger(rows.Field(f.Race), r.Race) && ReadInteger(rows.Field(f.Gender), r.Gender) &&
           ReadInteger(rows.Field(f.Age), r.Age) &&
           (f.Ethnicity < 0 || ReadInteger(rows.Field(f.Ethnicity), r.Ethnicity)) &&
           ReadNumber(rows.Field(f.Value), r.Value);
}

}  // namespace

// The library IDs of the configuration's lists, for the rows to be placed by.
struct TPopulationGrid::TGroupIDs {
    std::vector<int32_t> Races, Ethnicities, Genders, Ages;
};

TPopulationGrid::TGroupIDs TPopulationGrid::GroupIDs() const {
    return {IDsOf(FConfiguration->GetRaces()), IDsOf(FConfiguration->GetEthnicities()),
            IDsOf(FConfiguration->GetGenders()), IDsOf(FConfiguration->GetAgeRanges())};
}

// A row that cannot be placed is counted and leaves no trace: its cell is
// made only once everything about it is known.
void TPopulationGrid::Place(const TReadRow& row, bool hasEthnicity, const TGroupIDs& ids) {
    // The checks run in a fixed order, so each rejected row is counted under its first failing
    // cause only.
    if (!IsValidCell(row.Column, row.Row)) {
        ++FSkipped.OutsideGrid;
        return;
    }
    const int32_t r = IndexOfID(ids.Races, row.Race), g = IndexOfID(ids.Genders, row.Gender),
                  a = IndexOfID(ids.Ages, row.Age);
    // Without an ethnicity column every row goes to ethnicity 0, and a configuration with no
    // ethnicities rejects it through the bound check.
    const int32_t e = hasEthnicity ? IndexOfID(ids.Ethnicities, row.Ethnicity) : 0;
    if (r < 0 || e < 0 || e >= static_cast<int32_t>(FEthnicities) || g < 0 || a < 0) {
        ++FSkipped.UnknownGroup;
        return;
    }
    // Only negative counts are rejected; zero is stored.
    if (row.Value < 0) {
        ++FSkipped.Negative;
        return;
    }
    TPopulationGridCell* cell = GetPopulationCell(row.Column, row.Row);
    if (!cell) cell = AddCell(row.Column, row.Row);
    // The value is assigned, not added, so a later row for the same cell and group replaces the
    // earlier value.
    CellValues(*cell)[IndexOf(r, e, g, a)] = static_cast<float>(row.Value);
}

void TPopulationGrid::Load(TFbCursor& rows, const std::string& source) {
    FSource = source;
    FSkipped = {};
    // Missing columns raise EDataGridError before any row is read.
    const TRowFields fields = RowFieldsOf(rows, source);
    // The ID lists are built once per load, not per row.
    const TGroupIDs ids = GroupIDs();
    // Next() raises on a failure of the database, which ends the load.
    for (; !rows.Eof(); rows.Next()) {
        TReadRow row;
        if (ReadRow(rows, fields, row))
            Place(row, fields.Ethnicity >= 0, ids);
        else
            ++FSkipped.Unreadable;
    }
}

// Reads rows without placing them and changes no member of the grid; unreadable rows are only
// counted, and LoadRows places the rows later.
TPopulationGrid::TReadRows TPopulationGrid::ReadRows(TFbCursor& rows, const std::string& source) {
    const TRowFields fields = RowFieldsOf(rows, source);
    TReadRows read;
    read.HasEthnicity = fields.Ethnicity >= 0;
    for (; !rows.Eof(); rows.Next()) {
        TReadRow row;
        if (ReadRow(rows, fields, row))
            read.Rows.Add(row);
        else
            ++read.Unreadable;
    }
    return read;
}

void TPopulationGrid::LoadRows(const std::vector<TReadRows>& parts, const std::string& source) {
    FSource = source;
    FSkipped = {};
    const TGroupIDs ids = GroupIDs();
    // Parts are placed in vector order, so for a repeated row the later part's value wins.
    for (const TReadRows& part : parts) {
        FSkipped.Unreadable += part.Unreadable;
        part.Rows.ForEach([&](const TReadRow& row) { Place(row, part.HasEthnicity, ids); });
    }
}

std::string TPopulationGrid::SkippedRowsMessage() const {
    if (FSkipped.Total() == 0) return "";
    const std::string definition = GridDefinition() ? GridDefinition()->GetName() : std::string();
    return "Warning: " + std::to_string(FSkipped.Total()) + " rows of " + FSource +
           " were skipped: " + std::to_string(FSkipped.Unreadable) + " could not be read, " +
           std::to_string(FSkipped.UnknownGroup) +
           " name a race, ethnicity, gender or age range that population configuration \"" + FConfiguration->Name() +
           "\" lacks, " + std::to_string(FSkipped.OutsideGrid) + " lie outside grid definition \"" + definition +
           "\", " + std::to_string(FSkipped.Negative) + " hold a negative count.";
}

// ---------------------------------------------------------------------------
// Regridding

std::unique_ptr<TPopulationGrid> TPopulationGrid::CreateRegridded(TbGridDefinition* definition,
                                                                  const TPopulationGrid& source,
                                                                  const TRunContext& context) {
    // With equal definitions no crosswalk is read, and each cell is copied slot by slot.
    if (CompareGridDefinitions(definition, source.GridDefinition())) {
        auto grid = std::make_unique<TPopulationGrid>(definition, *source.FConfiguration);
        grid->FTopRangeWhole = source.FTopRangeWhole;
        // Reserves one slot per source cell, because every source cell is copied.
        grid->FValues.Reserve(static_cast<size_t>(source.CellCount()));
        source.ForEachCell([&](TGridCell& cell) {
            grid->CopyCell(cell.Column, cell.Row, *source.GetPopulationCell(cell.Column, cell.Row));
        });
        return grid;
    }
    // The crosswalk runs from the source's definition to the target definition.
    const TColRowPctArray entries = LibraryCrosswalk(context).GetPercentages(*source.GridDefinition(), *definition, 1);
    return CreateRegriddedThrough(definition, source, entries, context.Threads);
}

std::unique_ptr<TPopulationGrid> TPopulationGrid::Regrid(TbGridDefinition* definition,
                                                         std::unique_ptr<TPopulationGrid> source,
                                                         const TRunContext& context) {
    // With different definitions the source is only read, and it is freed when this call returns.
    if (!CompareGridDefinitions(definition, source->GridDefinition()))
        return CreateRegridded(definition, *source, context);
    // The same grid: the cells keep their slots and the values move over.
    auto grid = std::make_unique<TPopulationGrid>(definition, *source->FConfiguration);
    grid->FTopRangeWhole = source->FTopRangeWhole;
    source->ForEachCell([&](TGridCell& cell) {
        const TPopulationGridCell* held = source->GetPopulationCell(cell.Column, cell.Row);
        // Each new cell takes the slot number of the old cell, so the moved buffer needs no
        // reordering.
        TPopulationGridCell::Add<TPopulationGridCell>(*grid, cell.Column, cell.Row, [held] { return held->Slot(); });
    });
    // The move happens only after every cell is added; the emptied source is destroyed when the
    // call returns.
    grid->FValues = std::move(source->FValues);
    return grid;
}

std::unique_ptr<TPopulationGrid> TPopulationGrid::CreateRegriddedThrough(TbGridDefinition* definition,
                                                                         const TPopulationGrid& source,
                                                                         const TColRowPctArray& entries,
                                                                         unsigned threads) {
    auto grid = std::make_unique<TPopulationGrid>(definition, *source.FConfiguration);
    grid->FTopRangeWhole = source.FTopRangeWhole;
    // Keyed by source cells, which drops entries whose source cell is not valid on the source
    // definition.
    const TPercentageGrid percentages(source.GridDefinition(), definition, &entries);

    // The walk: source cells in column-major order, each cell's entries in
    // order. A target cell is made when the walk first reaches it; every
    // share (source slot, target slot, fraction) is kept in walk order.
    struct TShare {
        int32_t Source, Target;
        float Percentage;
    };
    std::vector<TShare> shares;
    shares.reserve(percentages.AllEntries().size());
    int32_t slots = 0;
    for (const TPercentageGridCell* cell : percentages.Cells()) {
        const TPopulationGridCell* from = source.GetPopulationCell(cell->Column, cell->Row);
        // A source cell without population adds nothing and creates no target cell.
        if (!from) continue;
        for (const TPercentage& e : cell->Entries()) {
            // The values come once every cell is known: one allocation.
            const TPopulationGridCell* to = TPopulationGridCell::Add<TPopulationGridCell>(
                *grid, e.TargetColumn, e.TargetRow, [&slots] { return slots++; });
            // A null result means the target cell is not valid on the definition, and that share
            // is dropped.
            if (to) shares.push_back({from->Slot(), to->Slot(), e.Percentage});
        }
    }
    // Every target slot starts at zero and is then only added to.
    grid->FValues.AssignZeros(static_cast<size_t>(slots));

    // Each target cell adds its shares in walk order, so target cells can be
    // summed on any number of threads with the same result.
    std::vector<size_t> start(static_cast<size_t>(slots) + 1, 0);
    // Counts shares per target shifted by one, and the prefix sum then turns the counts into start
    // offsets. For targets 1, 0, 1 with two slots, start becomes 0, 1, 3: target 0 holds share 0,
    // target 1 holds shares 1 to 2.
    for (const TShare& s : shares) ++start[static_cast<size_t>(s.Target) + 1];
    for (size_t t = 0; t < static_cast<size_t>(slots); ++t) start[t + 1] += start[t];
    std::vector<TShare> byTarget(shares.size());
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        // Scattering in walk order keeps each target's shares in walk order, which fixes the
        // summing order.
        for (const TShare& s : shares) byTarget[next[static_cast<size_t>(s.Target)]++] = s;
    }
    // Frees the unsorted copy before the summing pass.
    shares = {};
    const size_t stride = grid->Stride();
    constexpr size_t blockSize = 64;
    // Rounds up, so 130 target slots make 3 blocks, the last holding slots 128 and 129.
    const size_t blocks = (static_cast<size_t>(slots) + blockSize - 1) / blockSize;
    // Each block writes only its own target slots and reads the source buffer only, so blocks
    // share no writes.
    ParallelFor(blocks, threads, [&](size_t block, unsigned) {
        const size_t last = std::min(static_cast<size_t>(slots), (block + 1) * blockSize);
        for (size_t t = block * blockSize; t < last; ++t) {
            float* to = grid->FValues.Slot(t);
            for (size_t k = start[t]; k < start[t + 1]; ++k) {
                const float* from = source.FValues.Slot(static_cast<size_t>(byTarget[k].Source));
                const float p = byTarget[k].Percentage;
                // Float multiply-add in the order fixed by byTarget, which gives the same bits for
                // any thread count.
                for (size_t i = 0; i < stride; ++i) to[i] = to[i] + from[i] * p;
            }
        }
    });
    return grid;
}

void TPopulationGrid::AddLayerFields(TGISLayer& layer) {
    TGrid::AddLayerFields(layer);
    // Names are not unique (two races of the same initial): one field per name.
    for (const std::string& name : FConfiguration->GetFieldNames())
        if (layer.FindField(name) < 0) layer.AddField(name, gftNumber, 20, 2);
}

}  // namespace kestro
