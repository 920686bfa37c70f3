/*
 * Carries incidence and prevalence rates from each rate's own grid definition onto this grid's
 * cells. AddRate finds the rate's definition in the setup and takes a crosswalk, from the cache
 * inside a caching bracket or else computed. It loads the rate's values into the crosswalk's value
 * grid and pulls them through the percentages into FValues, giving a cell a slot the first time
 * any rate reaches it. AddRates reads stored rows and crosswalks ahead on worker attachments, then
 * passes them to AddRate in order on this thread. Each problem becomes one warning line.
 */
#include "impact/datagrids/IncidenceGrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/GridDefinitionPercentages.h"
#include "impact/datagrids/PercentageGrid.h"
#include "impact/datagrids/ValueGrid.h"
#include "objects/base/dDefTypes.h"
#include "objects/entities/bEndpointGroup.h"
#include "objects/entities/bIncidence.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/dIncidence.h"
#include "objects/library/Library.h"
#include "platform/FirebirdDb.h"
#include "platform/Parallel.h"
#include "platform/Phase.h"
#include "platform/ProgressLine.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Marks a slot the rate has not reached. RateAt turns it into MissingValue, and the pull-through
// turns it into 0 on the first contribution.
constexpr float NoValue = std::numeric_limits<float>::quiet_NaN();

// What the progress line of a reading of rates says it does.
constexpr char ReadingRatesText[] = "Reading incidence and prevalence rates";

// How the messages name a rate: its dataset, endpoint and demographic slot.
std::string Describe(const TbIncidenceRate& rate) {
    // The owner is cast only to print its name; an owner of any other type gives an empty dataset
    // name.
    const auto* dataSet = dynamic_cast<const TNamedBusinessObject*>(rate.Owner);
    return std::string(rate.Prevalence() ? "prevalence" : "incidence") + " rate of dataset \"" +
           (dataSet ? dataSet->GetName() : std::string()) + "\", " + rate.EndpointGroup() + " / " + rate.Endpoint() +
           ", race \"" + rate.Race() + "\", ethnicity \"" + rate.Ethnicity() + "\", gender \"" + rate.Gender() +
           "\", ages " + std::to_string(rate.StartAge()) + "-" + std::to_string(rate.EndAge());
}

// The "every group" text of a rate's race or gender stands for no one group.
const std::string& GroupText(const std::string& text) {
    // A static empty string, so that the function can return a reference that outlives the call.
    static const std::string none;
    // The comparison is exact, so only "ALL" in upper case is mapped to no group.
    return text == "ALL" ? none : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cell

float TIncidenceGridCell::RateAt(int32_t rateIndex) const {
    const TIncidenceGrid* grid = Owner();
    // The bounds checks let a caller pass -1 from IndexOfRate, or ask a cell the rate never
    // reached; both give MissingValue.
    if (!grid || rateIndex < 0 || static_cast<size_t>(rateIndex) >= grid->FValues.size()) return MissingValue;
    const std::vector<float>& values = grid->FValues[static_cast<size_t>(rateIndex)];
    // A rate's column grows only as far as the highest slot that rate reached, so slots that later
    // rates create lie beyond its end.
    if (static_cast<size_t>(Slot()) >= values.size()) return MissingValue;
    const float v = values[static_cast<size_t>(Slot())];
    return std::isnan(v) ? MissingValue : v;
}

float TIncidenceGridCell::GetRate(const TbIncidenceRate* rate) const {
    const TIncidenceGrid* grid = Owner();
    // Looks the rate up in the hash on every call. Loops over many cells can call IndexOfRate once
    // and then use RateAt.
    return grid ? RateAt(grid->IndexOfRate(rate)) : MissingValue;
}

void TIncidenceGridCell::SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) {
    TGridCell::SetShapeAttributes(shape, statistic, n);
    const TIncidenceGrid* grid = Owner();
    // Without a library no rate has a field name, which matches AddLayerFields, where no rate
    // fields are added either.
    if (!grid->FLibrary) return;
    for (size_t i = 0; i < grid->FRates.size(); ++i) {
        // Rates are visited by position, so the field built from rate i gets the value at index i;
        // rates that share a name write the same field.
        const std::string name = IncidenceRateFieldName(*grid->FRates[i], *grid->FLibrary);
        if (!name.empty()) shape.SetField(name, static_cast<double>(RateAt(static_cast<int32_t>(i))));
    }
}

// ---------------------------------------------------------------------------
// Grid

TIncidenceGrid::TCrosswalk::TCrosswalk() = default;
// Defaulted here, where TPercentageGrid is a complete type, because destroying the unique_ptr
// members needs it.
TIncidenceGrid::TCrosswalk::TCrosswalk(TCrosswalk&&) noexcept = default;
TIncidenceGrid::TCrosswalk::~TCrosswalk() = default;

TIncidenceGrid::TIncidenceGrid(TbGridDefinition* definition, unsigned threads, TLibrary* library)
    : TGrid(definition), FLibrary(library), FThreads(threads) {}

TIncidenceGrid::~TIncidenceGrid() { ClearCells(); }

// Opens the bracket: AddRate puts each crosswalk it took back into FCache, and later rates of the
// same definition reuse it.
void TIncidenceGrid::BeginCrosswalkCache() {
    FCache.clear();
    FCaching = true;
}

// Clearing the cache destroys every kept percentage grid and value grid.
void TIncidenceGrid::EndCrosswalkCache() {
    FCache.clear();
    FCaching = false;
}

int32_t TIncidenceGrid::IndexOfRate(const TbIncidenceRate* rate) const {
    auto it = FRateIndex.find(rate);
    return it == FRateIndex.end() ? -1 : it->second;
}

// Only the first FSlots entries are checked. A column shorter than FSlots means some slot was
// never reached, so the answer is false.
bool TIncidenceGrid::ReachesEveryCell(int32_t rateIndex) const {
    if (rateIndex < 0 || static_cast<size_t>(rateIndex) >= FValues.size()) return false;
    const std::vector<float>& values = FValues[static_cast<size_t>(rateIndex)];
    return values.size() >= static_cast<size_t>(FSlots) &&
           std::none_of(values.begin(), values.begin() + FSlots, [](float v) { return std::isnan(v); });
}

int64_t TIncidenceGrid::ValidCells() {
    // Counted once and then kept, because every warning asks for it; a negative FValidCells means
    // it has not been counted yet.
    if (FValidCells < 0) FValidCells = ValidCellCount();
    return FValidCells;
}

void TIncidenceGrid::Report(const TbIncidenceRate& rate, const std::string& problem, int64_t cells) {
    // Example: a rate missing in 12 of 3000 valid cells of definition "County" ends with "12 of
    // the 3000 cells of grid definition "County" have no value for it."
    FWarnings.push_back("Warning: The " + Describe(rate) + " " + problem + ": " + std::to_string(cells) + " of the " +
                        std::to_string(ValidCells()) + " cells of grid definition \"" + GridDefinition()->GetName() +
                        "\" have no value for it.");
}

TIncidenceGrid::TCrosswalk TIncidenceGrid::Crosswalk(TbGridDefinition& rateDefinition, TbSetup& setup) {
    // A cached crosswalk is moved out and erased, not shared. TKeep in AddRate puts it back under
    // the same upper-case key when the rate is done.
    if (FCaching) {
        auto it = FCache.find(UpperAscii(rateDefinition.GetName()));
        if (it != FCache.end()) {
            TCrosswalk held = std::move(it->second);
            FCache.erase(it);
            return held;
        }
    }
    TCrosswalk made;
    // Computed on this thread; if it cannot be computed, the error propagates out of AddRate.
    made.Percentages = TPercentageGrid::FromCrosswalk(*GridDefinition(), rateDefinition,
                                                      {setup.Connection(), &setup, FLibrary, FThreads});
    made.Values = std::make_unique<TValueGrid>(&rateDefinition);
    // Counts crosswalks that are computed or read ahead; a cache hit adds nothing.
    ++FFetches;
    return made;
}

void TIncidenceGrid::AddRate(TbIncidenceRate* rate, TbSetup& setup) { AddRate(rate, setup, nullptr, nullptr); }

void TIncidenceGrid::AddRates(const std::vector<TbIncidenceRate*>& rates, TbSetup& setup, TFbConnection* connection,
                              unsigned attachments, const std::function<void()>& meanwhile) {
    // Takes the sequential path when nothing can be read in parallel: no attachments, no
    // connection, or no rate whose values are stored.
    if (attachments == 0 || !connection ||
        std::none_of(rates.begin(), rates.end(), [](TbIncidenceRate* rate) { return rate && IsStored(*rate); })) {
        meanwhile();
        TPhase phase("read incidence");
        TProgressLine progress(ReadingRatesText, "rows", 0);
        for (TbIncidenceRate* rate : rates) AddRate(rate, setup, nullptr, &progress);
        return;
    }
    TPhase phase("read incidence");
    TProgressLine progress(ReadingRatesText, "rows", 0);
    // The stored rates to read, each once, by their keys (read here: the
    // readers touch no rate object).
    std::vector<int32_t> keys;
    std::unordered_map<const TbIncidenceRate*, size_t> readAt;
    // Skips null, handed-in, already added and refused rates. Duplicates are dropped through
    // emplace's second flag, and readAt gives each remaining rate its index in keys and read.
    for (TbIncidenceRate* rate : rates)
        if (rate && IsStored(*rate) && !FRateIndex.count(rate) && !FRefused.count(rate) &&
            readAt.emplace(rate, keys.size()).second)
            keys.push_back(rate->GetID());
    // One result per key, filled only by that key's job, so no two readers write the same element.
    std::vector<TValueGrid::TReadRows> read(keys.size());
    // While the crosswalks are kept, those of the rates' grid definitions that the library
    // holds are read by the readers too, first: each definition's once. A pair the library
    // does not hold yet, or whose read fails, is left to AddRate, which computes and stores it
    // (or raises its error) on this thread.
    std::vector<TbGridDefinition*> definitions;
    // Crosswalks are read ahead only inside a caching bracket, because FCache is the only place
    // that keeps the result.
    if (FCaching)
        for (TbIncidenceRate* rate : rates) {
            // Only definitions of rates whose rows are read ahead qualify; definitions already
            // cached or already listed are skipped.
            if (!readAt.count(rate)) continue;
            TbGridDefinition* definition = setup.GetGridDefinitions().FindByName(rate->GridDefinition());
            if (definition && !FCache.count(UpperAscii(definition->GetName())) &&
                std::find(definitions.begin(), definitions.end(), definition) == definitions.end())
                definitions.push_back(definition);
        }
    std::vector<TColRowPctArray> crosswalks(definitions.size());
    // char rather than bool, so each reader writes a byte of its own; vector<bool> packs flags
    // into shared words.
    std::vector<char> crosswalkRead(definitions.size(), 0);
    // Jobs below definitions.size() read crosswalks and the rest read rate rows. With 2
    // definitions and 5 keys there are 7 jobs, and job 4 reads keys[2].
    const size_t jobs = definitions.size() + keys.size();
    // Freed after the readers: each reader opens its attachment on its first job.
    std::vector<std::unique_ptr<TFbConnection>> opened(std::min<size_t>(attachments, jobs));
    // Set when Meanwhile fails, so readers skip the jobs they have not started.
    std::atomic<bool> stop{false};
    {
        TWorkerPool readers(static_cast<unsigned>(opened.size()), TWorkerPool::bsAlways);
        readers.Start(jobs, [&](size_t job, unsigned reader) {
            if (stop) return;
            std::unique_ptr<TFbConnection>& attachment = opened[reader];
            // A crosswalk job swallows library errors: crosswalkRead stays 0, and AddRate later
            // computes that crosswalk on this thread.
            if (job < definitions.size()) {
                try {
                    if (!attachment) attachment = connection->OpenAnother();
                    crosswalkRead[job] = static_cast<char>(
                        TGridDefinitionPercentages(attachment.get(), FThreads)
                            .ReadStoredPercentages(*GridDefinition(), *definitions[job], 1, crosswalks[job]));
                } catch (const Exception&) {
                    // Not read ahead: the crosswalk is read when a rate asks for it.
                }
                return;
            }
            const size_t i = job - definitions.size();
            // Errors in a row-reading job are not caught here; they leave through the pool and are
            // raised by Wait.
            if (!attachment) attachment = connection->OpenAnother();
            TFbCursor rows = TdIncidenceRate::ReadIncidenceEntriesOn(*attachment, keys[i]);
            rows.CountRowsInto(progress);
            read[i] = TValueGrid::ReadRows(rows);
        });
        try {
            meanwhile();
        } catch (...) {
            // The readers use locals of this frame, so they are stopped and waited for before
            // rethrowing. A runtime_error from a reader is dropped so that Meanwhile's exception
            // is the one raised.
            stop = true;
            try {
                readers.Wait();
            } catch (const std::runtime_error&) {
                // Meanwhile's failure is the one raised (a reader's fault of the
                // program or lack of memory goes first).
            }
            throw;
        }
        // A reader's failure is raised only here, after Meanwhile returned normally.
        readers.Wait();
    }
    for (size_t d = 0; d < definitions.size(); ++d) {
        // A crosswalk that failed to read is left out, so Crosswalk computes it when a rate asks
        // for it.
        if (!crosswalkRead[d]) continue;
        TCrosswalk made;
        made.Percentages = std::make_unique<TPercentageGrid>(GridDefinition(), definitions[d], &crosswalks[d]);
        made.Values = std::make_unique<TValueGrid>(definitions[d]);
        ++FFetches;
        // Read-ahead crosswalks enter the cache and count as fetches, the same as computed ones.
        FCache.emplace(UpperAscii(definitions[d]->GetName()), std::move(made));
    }
    // Rates are added in the given order so slots, values and warnings match sequential AddRate. A
    // rate that was not read ahead gets nullptr and is read or refused inside AddRate.
    for (TbIncidenceRate* rate : rates) {
        auto at = readAt.find(rate);
        AddRate(rate, setup, at == readAt.end() ? nullptr : &read[at->second], &progress);
    }
}

// A rate with pending rows, or with the ID -1, has its values handed in rather than stored in the
// library.
bool TIncidenceGrid::IsStored(const TbIncidenceRate& rate) { return !rate.RowsPending() && rate.GetID() != -1; }

void TIncidenceGrid::AddRate(TbIncidenceRate* rate, TbSetup& setup, const TValueGrid::TReadRows* read,
                             TProgressLine* progress) {
    // Added and refused rates return silently, so each rate is reported as refused at most once.
    if (!rate || FRateIndex.count(rate) || FRefused.count(rate)) return;
    TbGridDefinition* rateDefinition = setup.GetGridDefinitions().FindByName(rate->GridDefinition());
    if (!rateDefinition) {
        // Marked as refused before reporting, so later calls return at once; every valid cell
        // counts as lacking the rate.
        FRefused.insert(rate);
        Report(*rate,
               "is on grid definition \"" + rate->GridDefinition() + "\", which setup \"" + setup.GetName() +
                   "\" does not hold",
               ValidCells());
        return;
    }
    // Taken just before TKeep is built, so the crosswalk goes back to the cache on every exit
    // below, early returns and exceptions included.
    TCrosswalk crosswalk = Crosswalk(*rateDefinition, setup);
    // Back into the cache however this rate ends.
    struct TKeep {
        TIncidenceGrid& Grid;
        TCrosswalk& Crosswalk;
        std::string Key;
        // Outside a bracket the crosswalk is simply destroyed with this frame.
        ~TKeep() {
            if (Grid.FCaching) Grid.FCache.emplace(Key, std::move(Crosswalk));
        }
    } keep{*this, crosswalk, UpperAscii(rateDefinition->GetName())};

    // Stored values go from the library straight into the value grid, row by
    // row; values handed in (not imported yet) are read where they are held.
    const bool stored = IsStored(*rate);
    TDataSet* entries = stored ? nullptr : rate->GetEntries();
    // Only a handed-in rate with no dataset is refused here; a stored rate has its rows read
    // below.
    if (!stored && !entries) {
        FRefused.insert(rate);
        Report(*rate, "has no values", ValidCells());
        return;
    }
    // The rate gets a position before its values load, so a rate whose values lack columns keeps
    // an empty column and gives MissingValue in every cell.
    const int32_t index = static_cast<int32_t>(FRates.size());
    FRates.push_back(rate);
    FRateIndex.emplace(rate, index);
    FValues.emplace_back();

    TValueGrid& values = *crosswalk.Values;
    // The value grid is shared by every rate of the definition, so it is cleared before each load.
    values.Clear();
    // Rows read ahead are used first; otherwise stored rows are read now, or the handed-in dataset
    // is loaded.
    if (read) {
        values.LoadFromRows(*read, true);
    } else if (stored) {
        TFbCursor rows = rate->ReadStoredEntries();
        if (progress) rows.CountRowsInto(*progress);
        values.LoadFromCursor(rows, true);
    } else {
        values.LoadFromDataSet(*entries, true);
    }
    const TValueGrid::TLoad& load = values.LastLoad();
    if (!load.MissingColumns.empty()) {
        Report(*rate, "has values without the columns " + load.MissingColumns, ValidCells());
        return;
    }

    // Each entry adds rate x fraction to the cell it belongs to, in walk order.
    std::vector<float>& column = FValues.back();
    int64_t reached = 0;
    PullThrough(*crosswalk.Percentages, values, [&](int32_t c, int32_t r, float share) {
        const TIncidenceGridCell* to =
            TIncidenceGridCell::Add<TIncidenceGridCell>(*this, c, r, [this] { return FSlots++; });
        if (!to) return;
        // The column grows to the current FSlots, filled with NaN, not just to this slot, so slots
        // created for earlier rates also read as unreached.
        if (column.size() <= static_cast<size_t>(to->Slot())) column.resize(static_cast<size_t>(FSlots), NoValue);
        float& box = column[static_cast<size_t>(to->Slot())];
        // The first contribution turns NaN into 0 and counts the cell as reached; shares of 0.3
        // and 0.2 give 0.5, with reached at 1.
        if (std::isnan(box)) {
            box = 0.0f;
            ++reached;
        }
        box = share + box;
    });
    // Skipped rows are reported with the cells left unreached: 3000 valid cells with 2990 reached
    // report 10. Without skipped rows, only a rate that reaches no cell is reported.
    if (load.Skipped() > 0)
        Report(*rate,
               "lost " + std::to_string(load.Skipped()) + " of its values (" + std::to_string(load.Missing) +
                   " missing, " + std::to_string(load.Negative) + " negative, " + std::to_string(load.Unreadable) +
                   " unreadable, " + std::to_string(load.OutsideGrid) + " outside grid definition \"" +
                   rateDefinition->GetName() + "\")",
               ValidCells() - reached);
    else if (reached == 0)
        Report(*rate, "reaches no cell", ValidCells());
}

void TIncidenceGrid::AddLayerFields(TGISLayer& layer) {
    // The base fields come first, then one field per rate name not yet on the layer.
    TGrid::AddLayerFields(layer);
    if (!FLibrary) return;
    for (const TbIncidenceRate* rate : FRates) {
        const std::string name = IncidenceRateFieldName(*rate, *FLibrary);
        // Two rates of the same description share one field.
        if (!name.empty() && layer.FindField(name) < 0) layer.AddField(name, gftNumber, 20, 2);
    }
}

std::string IncidenceRateFieldName(const TbIncidenceRate& rate, TLibrary& library) {
    TbEndpointGroup* group = library.EndpointGroups().FindByName(rate.EndpointGroup());
    // An unknown group or endpoint gives an empty name, which SetShapeAttributes and
    // AddLayerFields skip.
    if (!group) return "";
    TbEndpoint* endpoint = group->GetEndpoints().FindByName(rate.Endpoint());
    if (!endpoint) return "";
    // The library's own names are used rather than the rate's text, so the field follows the
    // library's spelling.
    std::string name = group->GetName() + ", " + endpoint->GetName() + ", ";
    const std::string& raceText = GroupText(rate.Race());
    // A race the library does not hold is left out, as if it were ALL; the same holds for gender
    // below.
    if (TbRace* race = raceText.empty() ? nullptr : library.Races().FindByName(raceText))
        name += race->GetName() + ", ";
    const std::string& genderText = GroupText(rate.Gender());
    if (TbGender* gender = genderText.empty() ? nullptr : library.Genders().FindByName(genderText))
        name += gender->GetName() + ", ";
    return name + std::to_string(rate.StartAge()) + "-" + std::to_string(rate.EndAge());
}

}  // namespace kestro
