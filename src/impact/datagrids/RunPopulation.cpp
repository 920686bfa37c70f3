#include "impact/datagrids/RunPopulation.h"

#include "impact/datagrids/USPopulationGrid.h"
#include "objects/base/KestroCmdException.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "platform/FirebirdDb.h"

namespace kestro {

namespace {

constexpr int32_t BaseYear = 2010;
constexpr char CensusConfiguration[] = "United States Census";
constexpr char ForecastDataSet[] = "Woods And Poole";
constexpr char CountyDefinition[] = "County";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

bool UsesCountyForecasts(TbPopulationDataSet& dataSet, const std::string& configurationName, int32_t year) {
    if (configurationName != CensusConfiguration) return false;
    bool reached2010 = false, yearSeen = false;
    if (auto years = dataSet.GetYears(); years.Active())
        for (; !years.Eof() && !reached2010; years.Next()) {
            const int32_t y = years.FieldByName("YYear").AsInteger();
            if (y == BaseYear)
                reached2010 = true;
            else if (y == year)
                yearSeen = true;
        }
    return reached2010 && !yearSeen;
}

TRunPopulation CreateRunPopulationGrid(TbSetup& setup, TbPopulationDataSet& dataSet, int32_t year,
                                       TbGridDefinition* airQualityDefinition, unsigned threads) {
    TbGridDefinition* definition = setup.GetGridDefinitions().FindByName(dataSet.GridDefinition());
    if (!definition)
        throw TKestroCmdException("ERROR: The grid definition " + Quoted(dataSet.GridDefinition()) +
                                  " of population dataset " + Quoted(dataSet.GetName()) + " is not in setup " +
                                  Quoted(setup.GetName()) + ".");
    TbPopulationConfiguration* stored =
        GetPopulationConfigurationCollection().FindByName(dataSet.PopulationConfiguration());
    if (!stored)
        throw TKestroCmdException("ERROR: The population configuration " + Quoted(dataSet.PopulationConfiguration()) +
                                  " of population dataset " + Quoted(dataSet.GetName()) + " is not in the library.");
    const TPopulationConfiguration configuration(*stored);

    TRunPopulation run;
    std::unique_ptr<TPopulationGrid> grid;
    if (UsesCountyForecasts(dataSet, stored->GetName(), year)) {
        TbPopulationDataSet* growth = setup.GetPopulationDataSets().FindByName(ForecastDataSet);
        if (!growth)
            throw TKestroCmdException("ERROR: The county forecasts of population dataset " + Quoted(dataSet.GetName()) +
                                      " need the population dataset " + Quoted(ForecastDataSet) + ", which setup " +
                                      Quoted(setup.GetName()) + " does not hold.");
        TbGridDefinition* county = setup.GetGridDefinitions().FindByName(CountyDefinition);
        if (!county)
            throw TKestroCmdException("ERROR: The county forecasts of population dataset " + Quoted(dataSet.GetName()) +
                                      " need the grid definition " + Quoted(CountyDefinition) + ", which setup " +
                                      Quoted(setup.GetName()) + " does not hold.");
        auto rows = dataSet.ReadEntriesForYear(BaseYear);
        auto us = TUSPopulationGrid::Create(definition, configuration, rows,
                                            "population dataset " + Quoted(dataSet.GetName()) + ", year 2010", *growth,
                                            county, dataSet, year, threads);
        rows = TFbCursor();
        if (std::string line = us->SkippedRowsMessage(); !line.empty()) run.Warnings.push_back(line);
        run.Warnings.insert(run.Warnings.end(), us->Warnings().begin(), us->Warnings().end());
        run.Projected = true;
        grid = std::move(us);
    } else {
        auto rows = dataSet.ReadEntriesForYear(year);
        grid = TPopulationGrid::Create(
            definition, configuration, rows,
            "population dataset " + Quoted(dataSet.GetName()) + ", year " + std::to_string(year));
        if (std::string line = grid->SkippedRowsMessage(); !line.empty()) run.Warnings.push_back(line);
    }
    grid->SetDataSetName(dataSet.GetName());
    run.Grid = TPopulationGrid::Regrid(airQualityDefinition, std::move(grid), threads);
    return run;
}

}  // namespace kestro
