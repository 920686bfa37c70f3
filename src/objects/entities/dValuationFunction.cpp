/*
 * Gives the valuation function records their table layouts, the query that reads functions with
 * their names joined in, the text that names a function row in messages, and the field-by-field
 * comparisons. The layouts drive reading and writing through the generic table and function
 * objects, while SelectSQL supplies the names the function record holds in place of the keys
 * EndpointGroupID, EndpointID and FunctionalFormID.
 */
#include "objects/entities/dValuationFunction.h"

namespace kestro {

const TRecordLayout<TValuationFunctionDataSetRecord>& TValuationFunctionDataSetRecord::Layout() {
    using R = TValuationFunctionDataSetRecord;
    // Built on the first call and shared afterwards; ID is the key, Name the name and SetupID the
    // owning setup.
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
         {.Column = "StartAge", .Field = &R::StartAge, .Empty = TEmptyMeaning<R>{0}},
         {.Column = "EndAge", .Field = &R::EndAge, .Empty = TEmptyMeaning<R>{99}},
         {"FunctionalForm", &R::FunctionalForm},
         {.Column = "A", .Field = &R::A, .Empty = NotTakenYet<R>()},
         {"NameA", &R::NameA},
         {.Column = "DistA", .Field = &R::DistA, .Text = &DistributionText, .UnknownText = &R::UnknownDistA},
         {.Column = "P1A", .Field = &R::P1A, .Empty = NotTakenYet<R>()},
         {.Column = "P2A", .Field = &R::P2A, .Empty = NotTakenYet<R>()},
         {.Column = "B", .Field = &R::B, .Empty = NotTakenYet<R>()},
         {"NameB", &R::NameB},
         {.Column = "C", .Field = &R::C, .Empty = NotTakenYet<R>()},
         {"NameC", &R::NameC},
         {.Column = "D", .Field = &R::D, .Empty = NotTakenYet<R>()},
         {"NameD", &R::NameD}},
        "",
        true};
    return layout;
}

const std::string& TValuationFunctionRecord::SelectSQL() {
    // The inner joins drop any function whose endpoint group, endpoint or functional form row is
    // missing; the AS names match the layout's column names so the joined names fill the record's
    // fields.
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

std::string TValuationFunctionRecord::RowText(const TValuationFunctionRecord& rec) {
    // Names the function by its endpoint, or by its endpoint group when the endpoint is empty.
    return FunctionRowText("valuation function", rec.Endpoint.empty() ? rec.EndpointGroup : rec.Endpoint, rec.Qualifier,
                           "ValuationFunctionID", rec.ID);
}

bool SameValuationFunctionDataSetRecord(const TValuationFunctionDataSetRecord& a,
                                        const TValuationFunctionDataSetRecord& b) {
    // Goes through the layout, so UnknownDistA, which the layout does not list, takes no part.
    return SameRecord(a, b);
}

bool SameValuationFunctionRecord(const TValuationFunctionRecord& a, const TValuationFunctionRecord& b) {
    return SameRecord(a, b);
}

}  // namespace kestro
