/*
 * Builds, once each, the table layouts of population configurations, their age ranges, and the
 * race, gender and ethnicity lists, for the inherited table methods. Age ranges belong to a
 * configuration through PopulationConfigurationID and are read in ascending StartAge order. The
 * other four layouts have only a key and a name, with no owner column and no ordering clause.
 */
#include "objects/entities/dPopulationConfiguration.h"

namespace kestro {

const TRecordLayout<TPopulationConfigurationRecord>& TPopulationConfigurationRecord::Layout() {
    using R = TPopulationConfigurationRecord;
    // No Owner role here, unlike the age ranges below, which each belong to one configuration.
    static const TRecordLayout<R> layout{
        "PopulationConfigurations",
        {{"PopulationConfigurationID", &R::PopulationConfigurationID, TFieldRole::Key},
         {"PopulationConfigurationName", &R::PopulationConfigurationName, TFieldRole::Name}}};
    return layout;
}

const TRecordLayout<TAgeRangeRecord>& TAgeRangeRecord::Layout() {
    using R = TAgeRangeRecord;
    // Ordering by StartAge returns a configuration's ranges from the lowest start age upward,
    // whatever order they were inserted in.
    static const TRecordLayout<R> layout{
        "AgeRanges",
        {{"AgeRangeID", &R::AgeRangeID, TFieldRole::Key},
         {"PopulationConfigurationID", &R::PopulationConfigurationID, TFieldRole::Owner},
         {"AgeRangeName", &R::AgeRangeName, TFieldRole::Name},
         {"StartAge", &R::StartAge},
         {"EndAge", &R::EndAge}},
        "ORDER BY StartAge ASC"};
    return layout;
}

const TRecordLayout<TRaceRecord>& TRaceRecord::Layout() {
    static const TRecordLayout<TRaceRecord> layout{
        "Races",
        {{"RaceID", &TRaceRecord::RaceID, TFieldRole::Key}, {"RaceName", &TRaceRecord::RaceName, TFieldRole::Name}}};
    return layout;
}

const TRecordLayout<TGenderRecord>& TGenderRecord::Layout() {
    static const TRecordLayout<TGenderRecord> layout{"Genders",
                                                     {{"GenderID", &TGenderRecord::GenderID, TFieldRole::Key},
                                                      {"GenderName", &TGenderRecord::GenderName, TFieldRole::Name}}};
    return layout;
}

const TRecordLayout<TEthnicityRecord>& TEthnicityRecord::Layout() {
    // The table name is Ethnicity, singular, while the field names follow the same pattern as the
    // other lists.
    static const TRecordLayout<TEthnicityRecord> layout{
        "Ethnicity",
        {{"EthnicityID", &TEthnicityRecord::EthnicityID, TFieldRole::Key},
         {"EthnicityName", &TEthnicityRecord::EthnicityName, TFieldRole::Name}}};
    return layout;
}

}  // namespace kestro
