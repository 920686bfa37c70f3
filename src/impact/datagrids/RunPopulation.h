#pragma once
// The population grid of a health impact run, as Run CFG builds it: the
// population dataset's year on the dataset's own grid definition, carried to
// the air quality grids' definition.
//
// A dataset whose population configuration is named exactly "United States
// Census" and that holds 2010 but not the run year (among the years before
// 2010) is projected from its 2010 counts with the county forecasts (the
// setup's population dataset "Woods And Poole" on its grid definition
// "County"); so years from 2010 on take the forecast path even when the
// dataset holds them. Every other dataset loads the run year's entries.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "impact/datagrids/PopulationGrid.h"

namespace kestro {

class TbPopulationDataSet;
class TbSetup;
class TLibrary;

struct TRunPopulation {
    std::unique_ptr<TPopulationGrid> Grid;  // on the air quality grids' definition
    std::vector<std::string> Warnings;      // lines to print: rows that were skipped
    bool Projected = false;                 // the forecast path was taken
};

// The dataset of the setup, with its population configuration from the
// library. Names the setup lacks (the dataset's grid definition, its
// population configuration in the library, "Woods And Poole" or "County" when
// they are needed) raise EImpactError naming them. Read and carried on Threads
// threads (0: one per core), which the caller hands down from its run context.
TRunPopulation CreateRunPopulationGrid(TbSetup& setup, TLibrary& library, TbPopulationDataSet& dataSet, int32_t year,
                                       TbGridDefinition* airQualityDefinition, unsigned threads);

// Whether the dataset takes the forecast path for the year (the census rule above).
bool UsesCountyForecasts(TbPopulationDataSet& dataSet, const std::string& configurationName, int32_t year);

// The years of the dataset's stored entries, ascending.
std::vector<int32_t> PopulationYears(TbPopulationDataSet& dataSet);
// Whether a run of the year finds population in the dataset: it holds the
// year, or the forecast path applies to it.
bool CanGivePopulationYear(TbPopulationDataSet& dataSet, const std::string& configurationName, int32_t year);
// Why a run of the year finds no population, for a message to go on from "the "
// or "The ": "population dataset "NAME" holds no population for YEAR and no
// growth projection applies; its years: 2010, 2020."
std::string NoPopulationForYearText(TbPopulationDataSet& dataSet, int32_t year);

}  // namespace kestro
