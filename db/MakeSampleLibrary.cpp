// kestro_makedb FOLDER
//
// Creates the sample setup library FOLDER/Kestro40.fdb from db/schema.sql and
// fills it through the business objects and the bulk imports: one setup,
// "North Carolina", with its grid definitions, pollutants and one dataset of
// every kind. Its shapefiles go to the Shapefiles folder beside this program.
// The library is made from scratch in a work folder and moved into place only
// when complete; every generated number comes from fixed seeds, so two runs
// give the same library.
#include "QuarterlyPM25.h"
#include "SampleGeography.h"
#include "SourceFolder.h"
#include "ToolArguments.h"

#include "objects/base/KestroCmdException.h"
#include "objects/base/dGlobals.h"
#include "objects/db/DbObject.h"
#include "objects/db/HeldRows.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bEndpointGroup.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/dSetupVariable.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"
#include "platform/FirebirdDb.h"
#include "platform/FirebirdSchema.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>

namespace fs = std::filesystem;

namespace kestro::sample {
namespace {

// These names tie the records together: the population dataset, the incidence rates and
// median_income name CountyGrid, and each health impact function names IncidenceName and
// VariablesName. Each name must therefore match the one its own dataset is stored under, which the
// shared constants keep true.
const std::string SetupName = "North Carolina";
const std::string CountyGrid = "County";
const std::string StateGrid = "State";
// The state as the single cell (1, 1), the region of a simple rollback.
const std::string WholeStateGrid = "Whole State";
const std::string TenthDegreeGrid = "Tenth Degree";
const std::string IncidenceName = "NC Incidence";
const std::string PrevalenceName = "NC Prevalence";
const std::string VariablesName = "NC Variables";
const std::string PopulationConfigurationName = "NC Age Groups";

// Each text is stored in a formula list by FunctionalForms and reused word for word by the
// functions below. MortalityForm and ThresholdForm go to FunctionalForms, BaselineForm to
// BaselineFunctionalForms, and VSLForm and CostForm to ValuationFunctionalForms.
constexpr const char* MortalityForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
constexpr const char* ThresholdForm = "(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP";
constexpr const char* BaselineForm = "Incidence*POP";
constexpr const char* VSLForm = "A*AllGoodsIndex";
constexpr const char* CostForm = "A*MedicalCostIndex";

// DistNormal is stored as DistBeta of every health impact function and as DistA of the cost
// valuation; DistWeibull is stored as DistA of the VSL valuation.
constexpr uint8_t DistNormal = 1, DistWeibull = 9;

// Turns a false result of Insert or Add into an Exception naming the item; for example,
// Require(false, "the setup") throws "Cannot store the setup.". The exception passes through Run,
// which removes the work folder, and on to main, which prints it and exits with 1.
void Require(bool ok, const std::string& what) {
    if (!ok) throw Exception("Cannot store " + what + ".");
}

// An in-memory table with these column names, whose rows are appended as texts.
std::unique_ptr<TMemDataSet> Table(std::vector<std::string> names) {
    return std::make_unique<TMemDataSet>(std::move(names));
}

// Num narrows to float before formatting, so stored values have float precision; for example, the
// growth powers keep about seven digits.
std::string Num(double v) { return TMemDataSet::Text(static_cast<float>(v)); }
std::string Int(int32_t v) { return TMemDataSet::Text(v); }

// Holds the connection, a raw SQL object on it, the geography and the setup that every dataset is
// built under. The connection and geography are borrowed and must outlive this object.
class TSampleLibrary {
public:
    TSampleLibrary(TFbConnection& conn, const TSampleGeography& geo)
        : FConn(conn), FSql(&conn), FGeo(geo), FSetup(&conn) {}

    // The setup is inserted first because every dataset is built with &FSetup. The named items
    // that later records refer to (grids, pollutants, endpoints, forms, the population
    // configuration, and the incidence and variable datasets) come before the functions that name
    // them.
    void Fill() {
        FSetup.SetName(SetupName);
        Require(FSetup.Insert(), "the setup");
        GridDefinitions();
        Pollutants();
        EndpointGroups();
        FunctionalForms();
        Population();
        Incidence();
        Variables();
        HealthImpactFunctions();
        ValuationFunctions();
        Inflation();
        IncomeGrowth();
        QALY();
        Monitors();
    }

private:
    TFbConnection& FConn;
    // Runs the plain INSERT statements for the formula lists, which have no business object here.
    TDbObject FSql;
    const TSampleGeography& FGeo;
    TbSetup FSetup;

    // Writes the three shapefiles, then stores four grid definitions. Every county sits in column
    // 37 at its own row; the State grid is the single cell (37, 1), so the county and state cells
    // share column 37.
    void GridDefinitions() {
        // Stores a shapefile grid under the given name, using the shapefile's base name and its
        // cell counts.
        auto shapefile = [&](const std::string& name, const std::string& file, int32_t columns, int32_t rows) {
            TbGridDefinition g(&FConn, &FSetup);
            g.SetName(name);
            g.Rec.GridType = GridTypeShapefile;
            g.Rec.Columns = columns;
            g.Rec.Rows = rows;
            g.SetShapefileName(file);
            Require(g.Insert(), "grid definition " + name);
        };
        fs::create_directories(GetShapefileFolder());
        FGeo.WriteCountyShapefile(GetShapefilePath("NC_County", false));
        FGeo.WriteStateShapefile(GetShapefilePath("NC_State", false), 37, 1);
        FGeo.WriteStateShapefile(GetShapefilePath("NC_WholeState", false), 1, 1);
        shapefile(CountyGrid, "NC_County", 37, FGeo.MaxRow());
        shapefile(StateGrid, "NC_State", 37, 1);

        // Ten cells per degree, from the tenth of a degree at or below the
        // state's south-west corner to the one at or above its north-east.
        TbGridDefinition g(&FConn, &FSetup);
        g.SetName(TenthDegreeGrid);
        g.Rec.GridType = GridTypeRegular;
        // For example, with a minimum latitude of 33.84 the start is 33.8. A maximum of 36.59 then
        // gives ceil(27.9) = 28 rows. The -1e-9 keeps an edge that lies exactly on a tenth, such
        // as 36.6, from adding a 29th row when floating error makes (36.6-33.8)*10 slightly above
        // 28.
        double lat0 = std::floor(FGeo.MinLatitude() * 10) / 10, lon0 = std::floor(FGeo.MinLongitude() * 10) / 10;
        g.Rec.StartingPoint = {static_cast<float>(lat0), static_cast<float>(lon0)};
        g.Rec.Columns = static_cast<int32_t>(std::ceil((FGeo.MaxLongitude() - lon0) * 10 - 1e-9));
        g.Rec.Rows = static_cast<int32_t>(std::ceil((FGeo.MaxLatitude() - lat0) * 10 - 1e-9));
        g.Rec.ColumnsPerLongitude = 10;
        g.Rec.RowsPerLatitude = 10;
        Require(g.Insert(), "grid definition " + TenthDegreeGrid);
        shapefile(WholeStateGrid, "NC_WholeState", 1, 1);
    }

    // A season over whole days, startDay to endDay, covering hours 0 to 24 with 4 bins.
    static TPollutantSeasonRecord Season(int32_t startDay, int32_t endDay) {
        TPollutantSeasonRecord r;
        r.StartDay = startDay, r.EndDay = endDay, r.StartHour = 0, r.EndHour = 24, r.NumBins = 4;
        return r;
    }

    void Pollutants() {
        // PM2.5, including its QuarterlyMean seasonal metric, is stored by InsertQuarterlyPM25,
        // which returns false on failure like Insert does.
        Require(InsertQuarterlyPM25(FConn, FSetup), "pollutant PM2.5");

        TbPollutant ozone(&FConn, &FSetup);
        ozone.SetName("Ozone");
        ozone.Rec.ObservationType = otHourly;
        Require(ozone.GetSeasons().Add(Season(120, 272)), "the ozone season");  // May 1 to Sep 30
        // Three metrics are built. D1HourMax is the maximum of hours 0 to 23. D8HourMax takes the
        // mean over moving 8-hour windows, then the day's maximum of those means. D24HourMean is
        // the mean of hours 0 to 23. The health impact functions name D8HourMax and D24HourMean.
        TbMetric* d1 = ozone.GetMetrics().NewMetric();
        d1->SetName("D1HourMax");
        d1->Rec.HourlyMetricGeneration = hmgFixedWindow;
        d1->Rec.StartHour = 0, d1->Rec.EndHour = 23, d1->Rec.Statistic = stMax;
        TbMetric* d8 = ozone.GetMetrics().NewMetric();
        d8->SetName("D8HourMax");
        d8->Rec.HourlyMetricGeneration = hmgMovingWindow;
        d8->Rec.WindowSize = 8, d8->Rec.WindowStatistic = stMean, d8->Rec.DailyStatistic = stMax;
        TbMetric* mean = ozone.GetMetrics().NewMetric();
        mean->SetName("D24HourMean");
        mean->Rec.HourlyMetricGeneration = hmgFixedWindow;
        mean->Rec.StartHour = 0, mean->Rec.EndHour = 23, mean->Rec.Statistic = stMean;
        Require(ozone.Insert(), "pollutant Ozone");
    }

    // The group and endpoint texts must match exactly where the incidence rates, functions, QALY
    // dataset and income growth rows name them. Each group is stored together with its endpoints
    // by group.Insert().
    void EndpointGroups() {
        const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
            {"Mortality", {"Mortality, All Cause"}},
            {"Hospital Admissions, Respiratory", {"HA, All Respiratory"}},
            {"Asthma", {"Asthma"}}};
        for (const auto& [name, endpoints] : groups) {
            TbEndpointGroup group(&FConn);
            group.SetName(name);
            for (const auto& e : endpoints) {
                auto endpoint = std::make_unique<TbEndpoint>(&FConn, &group);
                endpoint->SetName(e);
                Require(group.GetEndpoints().Add(std::move(endpoint)), "endpoint " + e);
            }
            Require(group.Insert(), "endpoint group " + name);
        }
    }

    // The formula lists the function procedures check texts against.
    void FunctionalForms() {
        // ExecSQL returns the number of rows inserted, so any result other than exactly one row is
        // an error. The IDs start again at 1 in each of the three tables.
        auto add = [&](const std::string& table, int32_t id, const std::string& text) {
            Require(FSql.ExecSQL("INSERT INTO " + table + " (FunctionalFormID, FunctionalFormText) VALUES (:ID, :Text)",
                                 {{"ID", int64_t(id)}, {"Text", text}}) == 1,
                    "functional form " + text);
        };
        add("FunctionalForms", 1, MortalityForm);
        add("FunctionalForms", 2, ThresholdForm);
        add("BaselineFunctionalForms", 1, BaselineForm);
        add("ValuationFunctionalForms", 1, VSLForm);
        add("ValuationFunctionalForms", 2, CostForm);
    }

    // Share is the band's fraction of a county's population. The ten shares add up to 1.0 (0.060 +
    // 0.165 + … + 0.020), and the bands cover ages 0 to 99 without gaps.
    struct TAgeBand {
        const char* Name;
        int32_t Start, End;
        double Share;
    };
    static const std::vector<TAgeBand>& AgeBands() {
        static const std::vector<TAgeBand> bands = {
            {"0TO4", 0, 4, 0.060},     {"5TO17", 5, 17, 0.165},   {"18TO24", 18, 24, 0.095}, {"25TO34", 25, 34, 0.130},
            {"35TO44", 35, 44, 0.130}, {"45TO54", 45, 54, 0.135}, {"55TO64", 55, 64, 0.130}, {"65TO74", 65, 74, 0.090},
            {"75TO84", 75, 84, 0.045}, {"85TO99", 85, 99, 0.020}};
        return bands;
    }

    void Population() {
        // Race, gender and ethnicity "ALL" are each inserted on their own before being added.
        // Because && short-circuits, a failed Insert skips the Add. The age ranges are only added,
        // and config.Insert() stores them.
        TbPopulationConfiguration config(&FConn);
        config.SetName(PopulationConfigurationName);
        auto race = std::make_unique<TbRace>(&FConn);
        race->SetName("ALL");
        Require(race->Insert() && config.Races().Add(std::move(race)), "race ALL");
        auto gender = std::make_unique<TbGender>(&FConn);
        gender->SetName("ALL");
        Require(gender->Insert() && config.Genders().Add(std::move(gender)), "gender ALL");
        auto ethnicity = std::make_unique<TbEthnicity>(&FConn);
        ethnicity->SetName("ALL");
        Require(ethnicity->Insert() && config.Ethnicities().Add(std::move(ethnicity)), "ethnicity ALL");
        for (const auto& band : AgeBands()) {
            auto range = std::make_unique<TbAgeRange>(&FConn, &config);
            range->SetName(band.Name);
            range->Rec.StartAge = band.Start;
            range->Rec.EndAge = band.End;
            Require(config.AgeRanges().Add(std::move(range)), std::string("age range ") + band.Name);
        }
        Require(config.Insert(), "population configuration " + PopulationConfigurationName);

        // The state's census totals, spread over the counties by their 1974 births.
        double births = 0;
        // The per-county share is c.Births / births. For example, a county with 2% of the births
        // in 2020, band 0TO4, gets round(10439388 * 0.02 * 0.060) = 12527. Rounding each cell
        // means the county sums can differ from the state total by a few people.
        for (const auto& c : FGeo.Counties()) births += c.Births;
        // One row per year, county and age band: 2 years times the counties times 10 bands, all at
        // column "37".
        auto entries = Table({"Col", "Row", "Year", "Race", "Gender", "AgeRange", "Ethnicity", "Population"});
        for (auto [year, total] : {std::pair{2010, 9535483.0}, std::pair{2020, 10439388.0}})
            for (const auto& c : FGeo.Counties())
                for (const auto& band : AgeBands())
                    entries->AppendRow({"37", Int(c.Row), Int(year), "ALL", "ALL", band.Name, "ALL",
                                        Num(std::round(total * c.Births / births * band.Share))});
        TbPopulationDataSet ds(&FConn, &FSetup);
        ds.SetName("NC County Population");
        ds.Rec.PopulationConfiguration = PopulationConfigurationName;
        ds.Rec.GridDefinition = CountyGrid;
        ds.SetEntries(std::move(entries));
        Require(ds.Insert(), "the population dataset");
    }

    // Per-county rates: the base rate times a county factor of 0.85 to 1.15.
    std::unique_ptr<TMemDataSet> CountyRates(double rate, TSampleRandom& random) {
        auto rows = Table({"Col", "Row", "Rate"});
        for (const auto& c : FGeo.Counties())
            rows->AppendRow({"37", Int(c.Row), Num(rate * random.Uniform(0.85, 1.15))});
        return rows;
    }

    // Adds to ds one rate for the endpoint and age range, on the county grid, for race, gender and
    // ethnicity ALL. Prevalence marks the rate as a prevalence; the rate is stored when ds is
    // inserted.
    void AddRate(TbIncidenceDataSet& ds, const std::string& group, const std::string& endpoint, int32_t startAge,
                 int32_t endAge, bool prevalence, double rate, TSampleRandom& random) {
        auto r = std::make_unique<TbIncidenceRate>(&FConn, &ds);
        r->Rec.GridDefinition = CountyGrid;
        r->Rec.EndpointGroup = group;
        r->Rec.Endpoint = endpoint;
        r->Rec.Race = "ALL";
        r->Rec.Gender = "ALL";
        r->Rec.Ethnicity = "ALL";
        r->Rec.StartAge = startAge;
        r->Rec.EndAge = endAge;
        r->Rec.Prevalence = prevalence;
        r->SetEntries(CountyRates(rate, random));
        Require(ds.GetRates().Add(std::move(r)), "an incidence rate of " + endpoint);
    }

    void Incidence() {
        // The fixed seed makes the rates repeat from run to run. The prevalence rates below
        // continue the same sequence rather than starting a new one.
        TSampleRandom random(1010);
        TbIncidenceDataSet incidence(&FConn, &FSetup);
        incidence.SetName(IncidenceName);
        // The five mortality bands cover ages 0 to 99 without gaps; the health impact functions
        // ask for ages 30 to 99 and 0 to 99.
        const struct {
            int32_t Start, End;
            double Rate;
        } mortality[] = {{0, 29, 0.0006}, {30, 44, 0.0018}, {45, 64, 0.0065}, {65, 84, 0.032}, {85, 99, 0.14}};
        for (const auto& m : mortality)
            AddRate(incidence, "Mortality", "Mortality, All Cause", m.Start, m.End, false, m.Rate, random);
        AddRate(incidence, "Hospital Admissions, Respiratory", "HA, All Respiratory", 65, 99, false, 0.0216, random);
        Require(incidence.Insert(), "incidence dataset " + IncidenceName);

        TbIncidenceDataSet prevalence(&FConn, &FSetup);
        prevalence.SetName(PrevalenceName);
        AddRate(prevalence, "Asthma", "Asthma", 0, 17, true, 0.094, random);
        AddRate(prevalence, "Asthma", "Asthma", 18, 99, true, 0.083, random);
        Require(prevalence.Insert(), "prevalence dataset " + PrevalenceName);
    }

    // The setup variables, named as a formula writes them: median_income (a
    // county's median household income in dollars), the name the built-in
    // valuation forms of wages read, and the global income_elasticity.
    void Variables() {
        // The dataset is inserted before its variables are added, and Commit then stores the
        // variables. globalVariable is taken before the move so the stored object can still be
        // checked, and the check treats an ID of -1 as not stored.
        TSampleRandom random(2020);
        TbSetupVariableDataSet vars(&FConn, &FSetup);
        vars.SetName(VariablesName);
        Require(vars.Insert(), "setup variable dataset " + VariablesName);
        auto global = std::make_unique<TbSetupVariable>(&FConn, &vars);
        global->SetName("income_elasticity");
        global->SetGlobalValue(0.4f);
        TbSetupVariable* globalVariable = global.get();
        auto gridded = std::make_unique<TbSetupVariable>(&FConn, &vars);
        gridded->SetName("median_income");
        gridded->Rec.GridDefinition = CountyGrid;
        std::vector<std::tuple<int32_t, int32_t, float>> cells;
        for (const auto& c : FGeo.Counties())
            cells.emplace_back(37, c.Row, static_cast<float>(std::round(random.Uniform(38000, 82000))));
        gridded->SetGeographicValues(TbSetupVariable::MakeGeographicValues(cells));
        Require(vars.GetVariables().Add(std::move(global)) && vars.GetVariables().Add(std::move(gridded)),
                "the setup variables");
        vars.GetVariables().Commit();
        Require(globalVariable->GetID() != -1, "variable income_elasticity");
    }

    void HealthImpactFunctions() {
        TbCRFunctionDataSet ds(&FConn, &FSetup);
        ds.SetName("NC Health Impact Functions");
        // Sets the fields every function shares, then lets fill override or add the rest. The
        // message is built before Add, which takes ownership of f.
        auto add = [&](auto fill) {
            auto f = std::make_unique<TbCRFunction>(&FConn, &ds);
            TCRFunctionRecord& r = f->Rec;
            r.Race = r.Gender = r.Ethnicity = "ALL";
            r.MetricStatistic = stMean;
            r.BaselineFunctionalForm = BaselineForm;
            r.IncidenceDataSet = IncidenceName;
            r.VariableDataSet = VariablesName;
            r.DistBeta = DistNormal;
            fill(r);
            const std::string what = "health impact function " + r.Author;
            Require(ds.GetFunctions().Add(std::move(f)), what);
        };
        add([](TCRFunctionRecord& r) {
            r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
            r.Pollutant = "PM2.5", r.Metric = "D24HourMean", r.SeasonalMetric = "QuarterlyMean";
            r.Author = "Krewski et al.", r.YYear = 2009, r.Location = "116 U.S. cities", r.Qualifier = "ACS cohort";
            r.Reference = "Krewski D et al. 2009. HEI Research Report 140.";
            r.StartAge = 30, r.EndAge = 99;
            r.FunctionalForm = MortalityForm;
            r.Beta = 0.005826891, r.P1Beta = 0.000962763;
        });
        add([](TCRFunctionRecord& r) {
            r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
            r.Pollutant = "Ozone", r.Metric = "D8HourMax";
            r.Author = "Smith et al.", r.YYear = 2009, r.Location = "98 U.S. cities", r.Qualifier = "Non-accidental";
            r.Reference = "Smith RL et al. 2009. Inhal Toxicol 21:37-61.";
            r.StartAge = 0, r.EndAge = 99;
            r.FunctionalForm = MortalityForm;
            r.Beta = 0.00051, r.P1Beta = 0.00012;
        });
        // With C = 10, ThresholdForm counts only the part of a change above 10. For example, Q0 =
        // 8 and Q1 = 12 give MAX(12,10) - MAX(8,10) = 2, and a change from 6 to 9 gives 0.
        add([](TCRFunctionRecord& r) {
            r.EndpointGroup = "Hospital Admissions, Respiratory", r.Endpoint = "HA, All Respiratory";
            r.Pollutant = "PM2.5", r.Metric = "D24HourMean";
            r.Author = "Zanobetti et al.", r.YYear = 2009, r.Location = "26 U.S. communities";
            r.Qualifier = "Above 10 ug/m3";
            r.Reference = "Zanobetti A et al. 2009. Environ Health 8:58.";
            r.StartAge = 65, r.EndAge = 99;
            r.FunctionalForm = ThresholdForm;
            r.C = 10, r.NameC = "Threshold";
            r.Beta = 0.00207, r.P1Beta = 0.00045;
        });
        Require(ds.Insert(), "the health impact function dataset");
    }

    void ValuationFunctions() {
        TbValuationFunctionDataSet ds(&FConn, &FSetup);
        ds.SetName("NC Valuation Functions");
        // The message is built from f->Rec before the move; after it, f is null.
        auto add = [&](auto fill) {
            auto f = std::make_unique<TbValuationFunction>(&FConn, &ds);
            fill(f->Rec);
            const std::string what = "valuation function " + f->Rec.Endpoint;
            Require(ds.GetFunctions().Add(std::move(f)), what);
        };
        add([](TValuationFunctionRecord& r) {
            r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
            r.Qualifier = "VSL, based on 26 value-of-life studies";
            r.Reference = "Sample value for demonstration; not a published estimate.";
            r.StartAge = 0, r.EndAge = 99;
            r.FunctionalForm = VSLForm;
            r.A = 8705114.0f, r.NameA = "VSL";
            r.DistA = DistWeibull, r.P1A = 9648168.0f, r.P2A = 1.5094f;
        });
        add([](TValuationFunctionRecord& r) {
            r.EndpointGroup = "Hospital Admissions, Respiratory", r.Endpoint = "HA, All Respiratory";
            r.Qualifier = "COI: medical costs";
            r.Reference = "AHRQ. 2016. Healthcare Cost and Utilization Project.";
            r.StartAge = 65, r.EndAge = 99;
            r.FunctionalForm = CostForm;
            r.A = 36000.0f, r.NameA = "Cost per admission";
            r.DistA = DistNormal, r.P1A = 2500.0f;
        });
        Require(ds.Insert(), "the valuation function dataset");
    }

    // Each index equals 1 in 2020 and compounds yearly. For example, AllGoodsIndex for 2000 is
    // 1.025^-20 ≈ 0.610. VSLForm reads AllGoodsIndex and CostForm reads MedicalCostIndex.
    void Inflation() {
        auto rows = Table({"Year", "AllGoodsIndex", "MedicalCostIndex", "WageIndex"});
        for (int32_t y = 2000; y <= 2030; ++y)
            rows->AppendRow({Int(y), Num(std::pow(1.025, y - 2020)), Num(std::pow(1.035, y - 2020)),
                             Num(std::pow(1.03, y - 2020))});
        TbInflationDataSet ds(&FConn, &FSetup);
        ds.SetName("NC Inflation");
        ds.SetEntries(std::move(rows));
        Require(ds.Insert(), "the inflation dataset");
    }

    // growth compounds 1.2% a year from 2000. For example, in 2020 growth is 1.012^20 ≈ 1.269, the
    // Mortality mean is growth^0.4 ≈ 1.100, P1 is ≈ 1.019, P2 is ≈ 1.269, and the hospital mean is
    // growth^0.1 ≈ 1.024. Hospital rows leave the distribution and its parameters empty.
    void IncomeGrowth() {
        auto rows = Table({"Year", "Mean", "Endpoint Group", "Distribution", "P1", "P2"});
        for (int32_t y = 2000; y <= 2030; ++y) {
            double growth = std::pow(1.012, y - 2000);
            double mortality = std::pow(growth, 0.4), hospital = std::pow(growth, 0.1);
            rows->AppendRow({Int(y), Num(mortality), "Mortality", "Triangular", Num(std::pow(growth, 0.08)),
                             Num(std::pow(growth, 1.0))});
            rows->AppendRow({Int(y), Num(hospital), "Hospital Admissions, Respiratory", "", "", ""});
        }
        TbIncomeGrowthAdjustmentDataSet ds(&FConn, &FSetup);
        ds.SetName("NC Income Growth");
        ds.SetFactors(std::move(rows));
        Require(ds.Insert(), "the income growth dataset");
    }

    void QALY() {
        TbQALYDataSet ds(&FConn, &FSetup);
        ds.SetName("NC Asthma QALY");
        ds.Rec.EndpointGroup = "Asthma";
        ds.Rec.Endpoint = "Asthma";
        ds.Rec.Qualifier = "Quality-adjusted life years lost per case-year";
        ds.Rec.Description = "EQ-5D based weights by age";
        auto rows = Table({"Start Age", "End Age", "Value"});
        // Three age bands, 0 to 17, 18 to 64 and 65 to 99, covering ages 0 to 99.
        for (auto [start, end, value] :
             {std::tuple{0, 17, 0.061}, std::tuple{18, 64, 0.072}, std::tuple{65, 99, 0.085}})
            rows->AppendRow({Int(start), Int(end), Num(value)});
        ds.SetEntries(std::move(rows));
        Require(ds.Insert(), "the QALY dataset");
    }

    // Returns the monitor the collection now owns, found through Add's result, so entries can
    // still be added after ownership has moved into ds.
    static TbMonitor& AddMonitor(TbMonitorDataSet& ds, const std::string& pollutant, const std::string& name,
                                 double latitude, double longitude) {
        auto m = std::make_unique<TbMonitor>(ds.Connection(), &ds);
        m->Rec.Pollutant = pollutant;
        m->Rec.MonitorName = name;
        m->Rec.MonitorDescription = pollutant + " monitor " + name;
        m->Rec.Latitude = static_cast<float>(latitude);
        m->Rec.Longitude = static_cast<float>(longitude);
        return *ds.GetMonitors().Add(std::move(m));
    }

    // Values are stored compressed as one entry for 2020 with no statistic.
    static void AddEntry(TbMonitor& monitor, const std::string& metric, const TSingleArray& values) {
        auto e = std::make_unique<TbMonitorEntry>(monitor.Connection(), &monitor);
        e->Rec.Year = 2020;
        e->Rec.MetricName = metric;
        e->Rec.Statistic = stNone;
        e->Rec.Values = CompressSingles(values);
        Require(monitor.GetEntries().Add(std::move(e)), "an entry of monitor " + monitor.Rec.MonitorName);
    }

    // Clamps negatives to 0 and rounds to tenths; for example, -1.3 becomes 0 and 7.46 becomes
    // 7.5.
    static float Tenths(double v) { return static_cast<float>(std::round(std::max(v, 0.0) * 10) / 10); }

    // 30 PM2.5 monitors with a daily value for each of 365 days and 20 ozone
    // monitors with hourly values (ppb), at random places inside the state.
    void Monitors() {
        TSampleRandom random(3030);
        TbMonitorDataSet ds(&FConn, &FSetup);
        ds.SetName("NC Monitors 2020");
        for (int32_t i = 0; i < 30; ++i) {
            double lat = 0, lon = 0;
            FGeo.RandomPointInside(random, lat, lon);
            char name[16];
            // For example, i = 0 gives "37001001" and i = 1 gives "37001038"; the PM2.5 names all
            // start with 370.
            std::snprintf(name, sizeof name, "370%05d", 1001 + i * 37);
            TbMonitor& m = AddMonitor(ds, "PM2.5", name, lat, lon);
            double base = random.Uniform(6.0, 11.0);
            TSingleArray values(365);
            for (int32_t d = 0; d < 365; ++d)
                values[d] = Tenths(base * std::exp(0.35 * random.Normal()) *
                                   (1 + 0.15 * std::cos(2 * std::numbers::pi * (d - 200) / 365.0)));
            AddEntry(m, "D24HourMean", values);
        }
        // Ozone names start with 371; for example, i = 0 gives "37102003".
        for (int32_t i = 0; i < 20; ++i) {
            double lat = 0, lon = 0;
            FGeo.RandomPointInside(random, lat, lon);
            char name[16];
            std::snprintf(name, sizeof name, "371%05d", 2003 + i * 41);
            TbMonitor& m = AddMonitor(ds, "Ozone", name, lat, lon);
            double base = random.Uniform(38.0, 48.0);
            TSingleArray values(size_t{365} * 24);
            for (int32_t d = 0; d < 365; ++d) {
                // The seasonal term peaks near day 171, where sin reaches 1, at 1.25 times base.
                double peak = base * (1 + 0.25 * std::sin(2 * std::numbers::pi * (d - 80) / 365.0)) *
                              std::exp(0.15 * random.Normal());
                for (int32_t h = 0; h < 24; ++h) {
                    // Positive only for hours 6 to 20 and highest at hour 13, where shape is 1.0.
                    // Other hours keep the floor of 0.45.
                    double shape = 0.45 + 0.55 * std::max(0.0, std::sin(std::numbers::pi * (h - 6) / 14.0));
                    values[d * 24 + h] = Tenths(peak * shape + 2.0 * random.Normal());
                }
            }
            // The hourly series of 365 * 24 values, indexed d * 24 + h, is stored with an empty
            // metric name.
            AddEntry(m, "", values);
        }
        Require(ds.Insert(), "the monitor dataset");
    }
};

// Builds in a hidden work folder inside the target, so the final rename stays on one filesystem.
// The process ID in the name keeps two concurrent runs apart. remove_all first clears anything
// left there.
int Run(const std::string& argument) {
    fs::path target = fs::absolute(argument);
    fs::create_directories(target);
    std::string folder = target.string();
    if (folder.back() != '/') folder += '/';
    std::string work = folder + ".kestro_makedb-" + std::to_string(::getpid()) + "/";
    fs::remove_all(work);
    fs::create_directories(work + "bulk");
    try {
        std::string source = SourceFolder();
        // Filled without forced writes (the work folder is thrown away when
        // anything fails); they are switched on before the library goes in place.
        CreateDatabaseFromSchema(work + DatabaseFileName, source + "/schema.sql", work, false);
        TSampleGeography geography(source + "/nc/nc.shp");
        // The process-wide connection is reset so that it opens the new library in the work folder
        // rather than one opened earlier.
        FreeGlobals();
        DatabasePath = work;
        SetBulkLoadFolder(work + "bulk");
        {
            TSampleLibrary library(RequireDatabaseConnection(), geography);
            library.Fill();
        }
        FreeGlobals();
        SetForcedWrites(work + DatabaseFileName, true);
        // Replaces an existing library at the target in one rename, so the target holds either the
        // old library or the complete new one.
        fs::rename(work + DatabaseFileName, folder + DatabaseFileName);
        fs::remove_all(work);
    } catch (...) {
        FreeGlobals();
        std::error_code ec;
        fs::remove_all(work, ec);
        throw;
    }
    std::cout << "Created " << folder << DatabaseFileName << "\n";
    return 0;
}

}  // namespace
}  // namespace kestro::sample

int main(int argc, char** argv) {
    const char* const usage =
        "Usage: kestro_makedb FOLDER\n"
        "Creates the sample library FOLDER/Kestro40.fdb (the setup \"North Carolina\")\n"
        "and its shapefiles in the Shapefiles folder beside the program. The library\n"
        "is built in a work folder inside FOLDER and replaces an existing one only\n"
        "when complete.\n"
        "Exit status: 0 created; 1 an error (an ERROR line); 2 a wrong call.\n";
    // A negative status means the arguments were accepted. Any other value, including usage errors
    // written to std::cerr, is returned as the exit status.
    if (const int status = kestro::CheckToolArguments(std::vector<std::string>(argv + 1, argv + argc), 1, 1, usage,
                                                      std::cout, std::cerr);
        status >= 0)
        return status;
    try {
        return kestro::sample::Run(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << kestro::AsErrorLines(e.what()) << "\n";
    }
    return 1;
}
