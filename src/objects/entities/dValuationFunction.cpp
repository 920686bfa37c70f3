#include "objects/entities/dValuationFunction.h"

namespace kestro {

const TRecordLayout<TValuationFunctionDataSetRecord>& TValuationFunctionDataSetRecord::Layout() {
    using R = TValuationFunctionDataSetRecord;
    static const TRecordLayout<R> layout{"ValuationFunctionDataSets",
                                         {{"ValuationFunctionDataSetID", &R::ID, TFieldRole::Key},
                                          {"ValuationFunctionDataSetName", &R::Name, TFieldRole::Name},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"ReadOnly", &R::ReadOnly}},
                                         "",
                                         true};
    return layout;
}

const TRecordLayout<TValuationFunctionRecord>& TValuationFunctionRecord::Layout() {
    using R = TValuationFunctionRecord;
    static const TRecordLayout<R> layout{
        "ValuationFunctions",
        {{"ValuationFunctionID", &R::ID, TFieldRole::Key},
         {"ValuationFunctionDataSetID", &R::DataSetID, TFieldRole::Owner},
         {"EndpointGroup", &R::EndpointGroup},
         {"Endpoint", &R::Endpoint},
         {"Qualifier", &R::Qualifier},
         {"Reference", &R::Reference},
         {"StartAge", &R::StartAge},
         {"EndAge", &R::EndAge},
         {"FunctionalForm", &R::FunctionalForm},
         {"A", &R::A},
         {"NameA", &R::NameA},
         {.Column = "DistA", .Field = &R::DistA, .Text = &DistributionText, .UnknownText = &R::UnknownDistA},
         {"P1A", &R::P1A},
         {"P2A", &R::P2A},
         {"B", &R::B},
         {"NameB", &R::NameB},
         {"C", &R::C},
         {"NameC", &R::NameC},
         {"D", &R::D},
         {"NameD", &R::NameD}},
        "",
        true};
    return layout;
}

const std::string& TValuationFunctionRecord::SelectSQL() {
    static const std::string sql =
        "SELECT vf.ValuationFunctionID, vf.ValuationFunctionDataSetID, vf.Qualifier, vf.Reference, vf.StartAge, "
        "vf.EndAge, vf.A, vf.NameA, vf.DistA, vf.P1A, vf.P2A, vf.B, vf.NameB, vf.C, vf.NameC, vf.D, vf.NameD, "
        "eg.EndpointGroupName AS \"EndpointGroup\", e.EndpointName AS \"Endpoint\", "
        "vff.FunctionalFormText AS \"FunctionalForm\" "
        "FROM ValuationFunctions vf "
        "JOIN EndpointGroups eg ON (vf.EndpointGroupID = eg.EndpointGroupID) "
        "JOIN Endpoints e ON (vf.EndpointID = e.EndpointID) "
        "JOIN ValuationFunctionalForms vff ON (vf.FunctionalFormID = vff.FunctionalFormID)";
    return sql;
}

bool SameValuationFunctionDataSetRecord(const TValuationFunctionDataSetRecord& a,
                                        const TValuationFunctionDataSetRecord& b) {
    return SameRecord(a, b);
}

bool SameValuationFunctionRecord(const TValuationFunctionRecord& a, const TValuationFunctionRecord& b) {
    return SameRecord(a, b);
}

}  // namespace kestro
