#pragma once
// Health impact function datasets and functions as stored: the tables
// CRFunctionDataSets, CRFunctions and CRFunctionCustomEntries. A function row
// refers to its endpoint group, endpoint, pollutant, metric, seasonal metric,
// functional forms and datasets by key; the record holds their names, which
// the function query joins in and the stored procedures resolve.
#include "objects/db/FunctionObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// The end age of a health impact function that names none: every age through the oldest
// age range of a library whose ages end at 99, as libraries, descriptions and
// configuration files write it, and as a function whose EndAge the library leaves empty reads.
constexpr int32_t UnnamedEndAge = 100;

struct TCRFunctionDataSetRecord {
    int32_t CRFunctionDataSetID = -1;
    std::string CRFunctionDataSetName;
    int32_t SetupID = -1;
    bool ReadOnly = false;  // carried and stored, not enforced
    static const TRecordLayout<TCRFunctionDataSetRecord>& Layout();
};
using TCRFunctionDataSetRecordArray = std::vector<TCRFunctionDataSetRecord>;

struct TCRFunctionRecord {
    int32_t CRFunctionID = -1;
    int32_t CRFunctionDataSetID = -1;
    std::string EndpointGroup;
    std::string Endpoint;
    std::string Pollutant;
    std::string Metric;
    std::string SeasonalMetric;   // empty: none
    uint8_t MetricStatistic = 0;  // statistic code
    std::string Author;
    int32_t YYear = 0;  // 0: none (so it reads when the library leaves it empty)
    std::string Location;
    std::string OtherPollutants;
    std::string Qualifier;
    std::string Reference;
    std::string Race;
    std::string Ethnicity;
    std::string Gender;
    int32_t StartAge = 0;  // left empty in the library: 0, from birth
    int32_t EndAge = 0;    // left empty in the library: UnnamedEndAge, every age
    std::string FunctionalForm;
    std::string BaselineFunctionalForm;  // empty: none
    std::string IncidenceDataSet;        // empty: none
    std::string PrevalenceDataSet;       // an incidence dataset; empty: none
    std::string VariableDataSet;         // a setup variable dataset; empty: none
    // Beta, P1Beta, P2Beta, A, B and C that the library leaves empty read as 0,
    // noted in EmptyFields, until the function is taken into a configuration,
    // which refuses those it reads (TCRFunction::TakeFromLibrary).
    double Beta = 0;
    uint8_t DistBeta = 0;  // distribution code, stored as its text
    // The stored text of DistBeta when it names no distribution (DistBeta is
    // then 0); empty otherwise. Not stored, streamed or compared.
    std::string UnknownDistBeta;
    double P1Beta = 0;
    double P2Beta = 0;
    double A = 0;
    std::string NameA;
    double B = 0;
    std::string NameB;
    double C = 0;
    std::string NameC;
    int32_t Percentile = 0;  // 0: none, also when the library leaves it empty
    // Bit I: the library left the I-th field of the layout empty (NotesEmptyFields).
    uint64_t EmptyFields = 0;

    static const TRecordLayout<TCRFunctionRecord>& Layout();
    // "the health impact function "Mortality, All Cause" of Krewski et al. (CRFunctionID 1)"
    static std::string RowText(const TCRFunctionRecord& rec);
    static constexpr const char* OwnerKind = "the health impact function dataset";
    static constexpr const char* EntityName = "CRFunction";
    static constexpr const char* Alias = "crf";
    static const std::string& SelectSQL();
};
using TCRFunctionRecordArray = std::vector<TCRFunctionRecord>;

// Every field.
bool SameCRFunctionDataSetRecord(const TCRFunctionDataSetRecord& a, const TCRFunctionDataSetRecord& b);
// Every field but Race, Ethnicity and Gender.
bool SameCRFunctionRecord(const TCRFunctionRecord& a, const TCRFunctionRecord& b);
// The fields the comparer looks at.
bool ComparedCRFunctionField(const TRecordField<TCRFunctionRecord>& f);

// Datasets: reads by key and by setup and name need exactly one row.
using TdCRFunctionDataSet = TTableDbObject<TCRFunctionDataSetRecord>;
// Functions: GetByID, GetAll (of a dataset), Insert and Update through
// usp_AddCRFunction and usp_UpdateCRFunction, Delete, and the custom entries.
using TdCRFunction = TFunctionDbObject<TCRFunctionRecord>;

}  // namespace kestro
