#pragma once
// Valuation function datasets and functions as stored: the tables
// ValuationFunctionDataSets, ValuationFunctions and
// ValuationFunctionCustomEntries. A function row refers to its endpoint
// group, endpoint and functional form by key; the record holds their names,
// which the function query joins in and the stored procedures resolve.
#include "objects/db/FunctionObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

struct TValuationFunctionDataSetRecord {
    int32_t ID = -1;
    std::string Name;
    int32_t SetupID = -1;
    bool ReadOnly = false;
    static const TRecordLayout<TValuationFunctionDataSetRecord>& Layout();
};
using TValuationFunctionDataSetRecordArray = std::vector<TValuationFunctionDataSetRecord>;

struct TValuationFunctionRecord {
    int32_t ID = -1;
    int32_t DataSetID = -1;
    std::string EndpointGroup;
    std::string Endpoint;
    std::string Qualifier;
    std::string Reference;
    int32_t StartAge = 0;  // also when the library leaves it empty
    int32_t EndAge = 99;   // also when the library leaves it empty
    std::string FunctionalForm;
    // A, P1A, P2A, B, C and D that the library leaves empty read as 0, noted in
    // EmptyFields, until the function is taken into a configuration, which
    // refuses those it reads (TValuation::TakeFromLibrary).
    float A = 0;
    std::string NameA;
    uint8_t DistA = 0;  // distribution code, stored as its text
    // The stored text of DistA when it names no distribution (DistA is then
    // 0); empty otherwise. Not stored, streamed or compared.
    std::string UnknownDistA;
    float P1A = 0;
    float P2A = 0;
    float B = 0;
    std::string NameB;
    float C = 0;
    std::string NameC;
    float D = 0;
    std::string NameD;
    // Bit I: the library left the I-th field of the layout empty (NotesEmptyFields).
    uint64_t EmptyFields = 0;

    static const TRecordLayout<TValuationFunctionRecord>& Layout();
    // "the valuation function "Mortality, All Cause" of VSL (ValuationFunctionID 1)"
    static std::string RowText(const TValuationFunctionRecord& rec);
    static constexpr const char* OwnerKind = "the valuation function dataset";
    static constexpr const char* EntityName = "ValuationFunction";
    static constexpr const char* Alias = "vf";
    static const std::string& SelectSQL();
};
using TValuationFunctionRecordArray = std::vector<TValuationFunctionRecord>;

// Every field.
bool SameValuationFunctionDataSetRecord(const TValuationFunctionDataSetRecord& a,
                                        const TValuationFunctionDataSetRecord& b);
bool SameValuationFunctionRecord(const TValuationFunctionRecord& a, const TValuationFunctionRecord& b);

// Datasets: reads by key and by setup and name need exactly one row.
using TdValuationFunctionDataSet = TTableDbObject<TValuationFunctionDataSetRecord>;
// Functions: GetByID, GetAll (of a dataset), Insert and Update through
// usp_AddValuationFunction and usp_UpdateValuationFunction, Delete, and the
// custom entries.
using TdValuationFunction = TFunctionDbObject<TValuationFunctionRecord>;

}  // namespace kestro
