#include "impact/datagrids/RunPopulation.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "impact/ImpactError.h"
#include "impact/datagrids/USPopulationGrid.h"
#include "objects/base/StringUtilities.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/dPopulationDataSet.h"
#include "objects/library/Library.h"
#include "platform/FirebirdDb.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"

namespace kestro {

namespace {

constexpr int32_t BaseYear = 2010;
constexpr char CensusConfiguration[] = "United States Census";
constexpr char ForecastDataSet[] = "Woods And Poole";
constexpr char CountyDefinition[] = "County";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The most parts the population of a year is read in side by side.
constexpr unsigned MaxYearParts = 4;

// The dataset's population of the year on its own grid definition. With more
// than one thread, and a library whose index of the entries holds their
// column, the rows are read in column ranges side by side (as many as the
// threads allow, up to MaxYearParts), the first on the dataset's connection
// and each other on an attachment of its own, and loaded range after range:
// every row of a cell lies in one range, in the order of the whole read, so
// each value, count and message is the one of a single read. The rows read are counted
// into Progress.
std::unique_ptr<TPopulationGrid> ReadYear(TbGridDefinition& definition, const TPopulationConfiguration& configuration,
                                          TbPopulationDataSet& dataSet, int32_t year, unsigned threads,
                                          TProgressLine& progress) {
    const std::string source = "population dataset " + Quoted(dataSet.GetName()) + ", year " + std::to_string(year);
    const unsigned parts = WorkerCount(threads, MaxYearParts);
    TFbConnection* connection = dataSet.Connection();
    if (parts == 1 || !connection || !dataSet.EntriesIndexedByColumn()) {
        auto rows = dataSet.ReadEntriesForYear(year);
        rows.CountRowsInto(progress);
        return TPopulationGrid::Create(&definition, configuration, rows, source);
    }
    // Part k: the columns from 1 + k * Columns / Parts on; the first and the
    // last range are open, for rows outside the grid.
    const int64_t columns = definition.Rec.Columns;
    auto first = [&](size_t k) {
        return k == 0 ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(1 + int64_t(k) * columns / parts);
    };
    std::vector<TPopulationGrid::TReadRows> read(parts);
    const int32_t id = dataSet.GetID();
    ParallelFor(parts, parts, [&](size_t part, unsigned) {
        const std::unique_ptr<TFbConnection> attachment = part == 0 ? nullptr : connection->OpenAnother();
        const int32_t last = part + 1 == parts ? std::numeric_limits<int32_t>::max() : first(part + 1) - 1;
        TFbCursor rows = TdPopulation::ReadPopulationEntriesForYearOn(attachment ? *attachment : *connection, id, year,
                                                                      first(part), last);
        rows.CountRowsInto(progress);
        read[part] = TPopulationGrid::ReadRows(rows, source);
    });
    auto grid = std::make_unique<TPopulationGrid>(&definition, configuration);
    grid->LoadRows(read, source);
    return grid;
}

}  // namespace

std::vector<int32_t> PopulationYears(TbPopulationDataSet& dataSet) {
    std::vector<int32_t> held;
    if (auto years = dataSet.GetYears(); years.Active())
        for (; !years.Eof(); years.Next()) held.push_back(years.FieldByName("YYear").AsInteger());
    return held;
}

bool UsesCountyForecasts(TbPopulationDataSet& dataSet, const std::string& configurationName, int32_t year) {
    if (configurationName != CensusConfiguration) return false;
    const std::vector<int32_t> years = PopulationYears(dataSet);
    auto holds = [&](int32_t y) { return std::find(years.begin(), years.end(), y) != years.end(); };
    // A year before 2010 that the dataset holds is loaded as it stands.
    return holds(BaseYear) && !(year < BaseYear && holds(year));
}

bool CanGivePopulationYear(TbPopulationDataSet& dataSet, const std::string& configurationName, int32_t year) {
    const std::vector<int32_t> years = PopulationYears(dataSet);
    return std::find(years.begin(), years.end(), year) != years.end() ||
           UsesCountyForecasts(dataSet, configurationName, year);
}

std::string NoPopulationForYearText(TbPopulationDataSet& dataSet, int32_t year) {
    return "population dataset " + Quoted(dataSet.GetName()) + " holds no population for " + std::to_string(year) +
           " and no growth projection applies; its years: " + YearsText(PopulationYears(dataSet)) + ".";
}

TRunPopulation CreateRunPopulationGrid(TbSetup& setup, TLibrary& library, TbPopulationDataSet& dataSet, int32_t year,
                                       TbGridDefinition* airQualityDefinition, unsigned threads) {
    TbGridDefinition* definition = setup.GetGridDefinitions().FindByName(dataSet.GridDefinition());
    if (!definition)
        throw EImpactError("The grid definition " + Quoted(dataSet.GridDefinition()) + " of population dataset " +
                           Quoted(dataSet.GetName()) + " is not in setup " + Quoted(setup.GetName()) + ".");
    TbPopulationConfiguration* stored =
        library.PopulationConfigurations().FindByName(dataSet.PopulationConfiguration());
    if (!stored)
        throw EImpactError("The population configuration " + Quoted(dataSet.PopulationConfiguration()) +
                           " of population dataset " + Quoted(dataSet.GetName()) + " is not in the library.");
    const TPopulationConfiguration configuration(*stored);
    // The crosswalks go through the library the population is read from, on the threads it is read on.
    const TRunContext context{&library.Connection(), &setup, &library, threads};

    TRunPopulation run;
    std::unique_ptr<TPopulationGrid> grid;
    // Ended before the regridding: a crosswalk computed for it shows its own.
    std::optional<TProgressLine> progress(std::in_place, "Reading population", "rows", 0);
    if (UsesCountyForecasts(dataSet, stored->GetName(), year)) {
        TbPopulationDataSet* growth = setup.GetPopulationDataSets().FindByName(ForecastDataSet);
        if (!growth)
            throw EImpactError("The county forecasts of population dataset " + Quoted(dataSet.GetName()) +
                               " need the population dataset " + Quoted(ForecastDataSet) + ", which setup " +
                               Quoted(setup.GetName()) + " does not hold.");
        TbGridDefinition* county = setup.GetGridDefinitions().FindByName(CountyDefinition);
        if (!county)
            throw EImpactError("The county forecasts of population dataset " + Quoted(dataSet.GetName()) +
                               " need the grid definition " + Quoted(CountyDefinition) + ", which setup " +
                               Quoted(setup.GetName()) + " does not hold.");
        auto rows = dataSet.ReadEntriesForYear(BaseYear);
        rows.CountRowsInto(*progress);
        auto us = TUSPopulationGrid::Create(definition, configuration, rows,
                                            "population dataset " + Quoted(dataSet.GetName()) + ", year 2010", *growth,
                                            county, dataSet, year, context);
        rows = TFbCursor();
        if (std::string line = us->SkippedRowsMessage(); !line.empty()) run.Warnings.push_back(line);
        run.Warnings.insert(run.Warnings.end(), us->Warnings().begin(), us->Warnings().end());
        run.Projected = true;
        grid = std::move(us);
    } else {
        grid = ReadYear(*definition, configuration, dataSet, year, threads, *progress);
        if (std::string line = grid->SkippedRowsMessage(); !line.empty()) run.Warnings.push_back(line);
    }
    progress.reset();
    grid->SetDataSetName(dataSet.GetName());
    run.Grid = TPopulationGrid::Regrid(airQualityDefinition, std::move(grid), context);
    return run;
}

}  // namespace kestro
