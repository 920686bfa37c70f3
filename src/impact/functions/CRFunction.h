#pragma once
// A health impact function as a configuration holds it: the stored function
// definition (a TbCRFunction record, copied into the configuration, never a
// reference to the library) with what the configuration chose for it: the
// dataset it came from, the demographic group and ages it applies to, the
// incidence, prevalence and setup-variable datasets it draws on and its
// population configuration.
//
// The instance works out from its formulas which inputs a run must supply
// (incidence, prevalence, setup variables), builds the table of incidence and
// prevalence rates per race, ethnicity, gender and age, describes itself as an
// audit log and as report columns, and compares itself with another instance.
//
// Stream form: the version tag; the TbCRFunction's own form (with its tag and
// custom values); DataSetName, Race, Ethnicity (from version 20500), Gender;
// StartAge, EndAge (Int32); the incidence, prevalence and variable dataset
// names and the population configuration's name; Version (Int32); Int32 n and
// n custom values (Singles); EJGroup (from 40003); FunctionGroup and Int32
// TrailingValue (from 40004). Strings as Int32 length and characters.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impact/functions/FormulaNames.h"
#include "impact/functions/LibraryLookup.h"
#include "impact/sampling/QuantileFunctions.h"
#include "objects/entities/bCRFunction.h"
#include "objects/library/RunContext.h"
#include "platform/Exception.h"

namespace kestro {

class TStream;
class TKestroLog;
class TbPollutant;
class TbMetric;
class TbSeasonalMetric;
class TbIncidenceDataSet;
class TbIncidenceRate;
class TbPopulationConfiguration;

// Health impact formulas: their own names (Beta, POP, Incidence, ...), which no
// setup variable can take in them.
extern const TFormulaKind HealthImpactFormulas;

// A function's formula that the expression engine cannot compile, or that
// stops with an error of the engine while it runs. Baseline says which of the
// two formulas it is.
class EFormulaError : public Exception {
public:
    EFormulaError(const std::string& message, bool baseline) : Exception(message), Baseline(baseline) {}
    std::string ClassName() const override { return "EFormulaError"; }
    bool Baseline = false;
};

// The keys of the result columns that describe the functions of a health
// impact run, in column order; each function's value is its GetField.
extern const std::vector<std::string> CRFunctionResultKeys;

// The keys of Beta's distribution as a description and a function's fields
// name them: DistBeta, Beta, P1Beta, P2Beta, CustomValues.
extern const TDistributionKeys BetaDistributionKeys;

// Incidence or prevalence rates of a function by race, ethnicity, gender and
// age (from the function's FirstAge); an empty entry means no rate applies.
class TRateTable {
public:
    TRateTable() = default;
    TRateTable(int32_t races, int32_t ethnicities, int32_t genders, int32_t ages);

    int32_t Races() const { return FRaces; }
    int32_t Ethnicities() const { return FEthnicities; }
    int32_t Genders() const { return FGenders; }
    int32_t Ages() const { return FAges; }
    // The entry; an index outside the table raises ERangeError.
    TbIncidenceRate* At(int32_t race, int32_t ethnicity, int32_t gender, int32_t ageIndex) const;
    void Set(int32_t race, int32_t ethnicity, int32_t gender, int32_t ageIndex, TbIncidenceRate* rate);
    // True when every entry holds a rate (an empty table is complete).
    bool IsComplete() const;

private:
    size_t IndexOf(int32_t race, int32_t ethnicity, int32_t gender, int32_t ageIndex) const;
    int32_t FRaces = 0, FEthnicities = 0, FGenders = 0, FAges = 0;
    std::vector<TbIncidenceRate*> FEntries;
};

class TCRFunction {
public:
    // An empty function: a new empty record, ages 0 to UnnamedEndAge, working in
    // Context (its configuration's): the setup its datasets and pollutant are
    // looked up in, the library of its population configuration. Outside a
    // library (the empty context) those lookups find nothing.
    explicit TCRFunction(const TRunContext& context = {});
    ~TCRFunction();
    TCRFunction(const TCRFunction&) = delete;
    TCRFunction& operator=(const TCRFunction&) = delete;

    // An own copy of Source's record and everything the configuration chose;
    // Source's context; the same pollutant, metric, seasonal metric and population
    // configuration; Source's custom values, setup variable names, rate lists
    // and rate tables (the same rates).
    static std::unique_ptr<TCRFunction> CreateCopy(TCRFunction& source);

    const TRunContext& Context() const { return FContext; }
    // The configuration hands its context to the functions it runs.
    void SetContext(const TRunContext& context) { FContext = context; }

    // The record. A function read from a stream or copied owns its own.
    TbCRFunction& FunctionRecord() { return *FFunctionRecord; }
    const TCRFunctionRecord& Record() const { return FFunctionRecord->Rec; }

    // Accessors of the record.
    const std::string& GetEndpointGroup() const { return Record().EndpointGroup; }
    const std::string& GetEndpoint() const { return Record().Endpoint; }
    const std::string& GetPollutantName() const { return Record().Pollutant; }
    const std::string& GetMetricName() const { return Record().Metric; }
    const std::string& GetSeasonalMetricName() const { return Record().SeasonalMetric; }
    uint8_t GetMetricStatistic() const { return Record().MetricStatistic; }
    const std::string& GetAuthor() const { return Record().Author; }
    int32_t GetYear() const { return Record().YYear; }
    const std::string& GetLocation() const { return Record().Location; }
    const std::string& GetOtherPollutants() const { return Record().OtherPollutants; }
    const std::string& GetQualifier() const { return Record().Qualifier; }
    const std::string& GetReference() const { return Record().Reference; }
    const std::string& GetFunctionalForm() const { return Record().FunctionalForm; }
    const std::string& GetBaselineFunctionalForm() const { return Record().BaselineFunctionalForm; }
    double GetBeta() const { return Record().Beta; }
    uint8_t GetBetaDistribution() const { return Record().DistBeta; }
    double GetP1Beta() const { return Record().P1Beta; }
    double GetP2Beta() const { return Record().P2Beta; }
    double GetA() const { return Record().A; }
    const std::string& GetNameA() const { return Record().NameA; }
    double GetB() const { return Record().B; }
    const std::string& GetNameB() const { return Record().NameB; }
    double GetC() const { return Record().C; }
    const std::string& GetNameC() const { return Record().NameC; }
    int32_t GetPercentile() const { return Record().Percentile; }

    // What the configuration chose.
    std::string DataSetName;
    std::string Race, Ethnicity, Gender;  // empty: every group of the population configuration
    int32_t StartAge = 0;
    int32_t EndAge = UnnamedEndAge;
    std::string IncidenceDataSetName;
    std::string PrevalenceDataSetName;
    std::string VariableDataSetName;
    int32_t Version = 0;
    int32_t TrailingValue = 0;  // stored and copied only
    std::string EJGroup;
    std::string FunctionGroup;
    int32_t OwnPercentile = 0;  // set by SetField("Percentile"); the record's percentile is what counts

    // References, none owned.
    TbPollutant* Pollutant = nullptr;
    TbMetric* Metric = nullptr;
    TbSeasonalMetric* SeasonalMetric = nullptr;
    TbPopulationConfiguration* PopulationConfiguration = nullptr;

    // Set by ParseExpressions.
    bool UsesIncidence() const { return FUsesIncidence; }
    bool UsesPrevalence() const { return FUsesPrevalence; }
    bool UsesVariables() const { return FUsesVariables; }
    // The setup variables the formulas use, sorted without regard to case,
    // each once, spelled as the formulas write them (POPULATION18TO64).
    const std::vector<std::string>& SetupVariableNames() const { return FSetupVariableNames; }

    // The custom distribution values: fetched once from the record when none are held.
    const TSingleArray& GetCustomValues();
    void SetCustomValues(TSingleArray values) {
        FCustomValues = std::move(values);
        FCustomValuesFetched = true;
    }

    // The incidence (prevalence) dataset of that name in the context's setup,
    // looked up on the first call and kept; nullptr when there is none.
    TbIncidenceDataSet* GetIncidenceDataSet();
    TbIncidenceDataSet* GetPrevalenceDataSet();
    // The dataset's rates of the function's endpoint group and endpoint,
    // fetched once.
    int32_t GetIncidenceRateCount();
    TbIncidenceRate* GetIncidenceRateItem(int32_t index);  // nullptr past the end
    int32_t GetPrevalenceRateCount();
    TbIncidenceRate* GetPrevalenceRateItem(int32_t index);

    // The function's own group when it names one, else every group of the
    // population configuration (races sorted, the others in the
    // configuration's order); built on the first call. Their indexes are the
    // first three indexes of the rate tables.
    const std::vector<std::string>& GetRaces();
    const std::vector<std::string>& GetEthnicities();
    const std::vector<std::string>& GetGenders();

    // The ages the function runs over, those of its rate tables and population
    // groups: StartAge (0 for a negative one) to EndAge, ending at the last age of
    // its context's library (LastFunctionAge), past which nobody is. LastAge() lies
    // below FirstAge() when no age is left.
    int32_t FirstAge() const;
    int32_t LastAge() const;

    // The rate that applies to the group and age (built on first use);
    // nullptr when none does. Indexes or an age outside the table (from
    // FirstAge to LastAge) raise ERangeError.
    TbIncidenceRate* GetIncidenceRate(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex, int32_t age);
    TbIncidenceRate* GetPrevalenceRate(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex, int32_t age);
    const TRateTable& IncidenceRateTable();
    const TRateTable& PrevalenceRateTable();

    // Compiles both formulas ("to" inside identifiers becoming "_2_" first)
    // as a run does, and records what they use: Incidence, Prevalence, and
    // every other name that is neither a formula variable (A, B, C, Beta, Q0,
    // Q1, POP, DELTAQ), a function nor a constant as a setup variable. A
    // formula that does not compile raises EFormulaError naming the function
    // and the formula (FormulaError), and so does one that calls a function
    // it may not call: a name that is no built-in function, or one that a run
    // refuses (Random, FileExists, ...; TEPRegFuncs::RefuseOutsideInputs).
    // kestro_makeconfig checks a function so, and reading a configuration
    // file does, so that both refuse the same formulas before any cell.
    void ParseExpressions();

    // Raises Exception when a setup variable the formulas use is not among
    // Known (compared without regard to case), or when the function uses one
    // and names no variable dataset: the message's first line names the
    // unknown name and the function, its second lists the names the formulas
    // can use (the formula variables and the dataset's setup variables, Known).
    void CheckSetupVariables(const std::vector<std::string>& known) const;

    // The error of an error E that the expression engine gave for a formula of
    // the function (its baseline formula when Baseline) when it compiled it
    // (Compiling) or ran it: "The function "FORMULA" of health impact function
    // NAME does not compile: " (or "stopped: ") and E's text; a call that the
    // formula may not make, refused when it compiles, is followed by the line
    // of the names it can use. Every error of a function's formula is told so.
    EFormulaError FormulaError(bool baseline, bool compiling, const std::exception& e) const;

    // "Mortality, All Cause (Krewski et al. 2009)": how messages name it.
    std::string Description() const;

    // Takes the numbers that the function's library row left empty (0 in the
    // record, noted there) into use: one that Beta's
    // distribution or a formula reads (Beta always, the point value) raises
    // EEmptyValue naming its column and Row, the function's library row; the
    // others stay 0. A number that Given(column) says the description gives
    // is the description's. kestro_makeconfig takes a function of the library
    // so, once the description's keys have changed what they name.
    void TakeFromLibrary(const std::string& row, const std::function<bool(const std::string&)>& given);

    // Raises EDistributionError when Beta cannot be drawn from its
    // distribution at Points Latin hypercube points (CheckDistribution, its
    // key one of BetaDistributionKeys). Run CFG checks every function so
    // before the first cell, and kestro_makeconfig every function it makes.
    void CheckBetaDistribution(int32_t points);

    // The audit-log entry; the caller owns it.
    std::unique_ptr<TKestroLog> CreateLog() const;
    // The report column value of Key (compared without regard to case),
    // trimmed; empty for an unknown key.
    std::string GetField(const std::string& key) const;
    // Sets the field of Key from text; unknown keys are ignored. A number
    // that does not convert raises EConvertError. "Pollutant" also binds the
    // pollutant of that name in the context's setup (none outside one).
    void SetField(const std::string& key, const std::string& value);
    // The keys GetField knows, as it spells them.
    static std::vector<std::string> FieldNames();
    // Equal descriptive fields (texts without regard to case, numbers
    // exactly), the age range included.
    bool SameAs(const TCRFunction& other) const;

    void Write(TStream& stream);
    // Reads the stream form; Pollutant becomes the given one (not owned) and
    // the metric and seasonal metric are looked up in it, the population
    // configuration in the context's library; then the formulas are parsed.
    void Read(TStream& stream, TbPollutant* pollutant);

    // The pollutant's metric and seasonal metric named by the record.
    void BindPollutant(TbPollutant* pollutant);

private:
    void FetchRates(std::vector<TbIncidenceRate*>& rates, bool& fetched, TbIncidenceDataSet* dataSet, bool prevalence);
    void BuildRateTable(TRateTable& table, const std::vector<TbIncidenceRate*>& rates);
    const std::vector<std::string>& GroupList(std::vector<std::string>& list, bool& built, const std::string& own,
                                              int kind);

    TRunContext FContext;
    std::unique_ptr<TbCRFunction> FFunctionRecord;
    TSingleArray FCustomValues;
    // Once fetched (none is an answer too), read only: engines on several
    // threads prepare from one function.
    bool FCustomValuesFetched = false;

    bool FUsesIncidence = false, FUsesPrevalence = false, FUsesVariables = false;
    std::vector<std::string> FSetupVariableNames;

    TbIncidenceDataSet* FIncidenceDataSet = nullptr;
    TbIncidenceDataSet* FPrevalenceDataSet = nullptr;
    std::vector<TbIncidenceRate*> FIncidenceRates, FPrevalenceRates;
    bool FIncidenceRatesFetched = false, FPrevalenceRatesFetched = false;
    TRateTable FIncidenceRateTable, FPrevalenceRateTable;
    bool FIncidenceTableBuilt = false, FPrevalenceTableBuilt = false;

    std::vector<std::string> FRaces, FEthnicities, FGenders;
    bool FRacesBuilt = false, FEthnicitiesBuilt = false, FGendersBuilt = false;
};

// The functions of a configuration, owned unless made without ownership.
class TCRFunctionCollection {
public:
    explicit TCRFunctionCollection(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
    TCRFunctionCollection(const TCRFunctionCollection&) = delete;
    TCRFunctionCollection& operator=(const TCRFunctionCollection&) = delete;

    // Appends Function to an owning collection; its index.
    int32_t Add(std::unique_ptr<TCRFunction> function);
    // Appends a function that stays its owner's (collections without ownership).
    int32_t AddReference(TCRFunction* function);
    TCRFunction& GetItem(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Empties the collection (freeing what it owns).
    void Clear() {
        FItems.clear();
        FOwned.clear();
    }
    bool OwnsObjects() const { return FOwnsObjects; }

private:
    bool FOwnsObjects;
    std::vector<TCRFunction*> FItems;
    std::vector<std::unique_ptr<TCRFunction>> FOwned;
};

}  // namespace kestro
