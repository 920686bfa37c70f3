#pragma once
// Pollutants and their seasons in the setup library: the row records of the
// tables Pollutants and PollutantSeasons and their data objects.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/base/dDefTypes.h"
#include "objects/db/BusinessObjectRecord.h"

namespace kestro {

// Observation type codes.
enum : uint8_t { otHourly = 0, otDaily = 1 };

struct TPollutantRecord {
    int32_t PollutantID = -1;
    int32_t SetupID = -1;
    std::string PollutantName;
    uint8_t ObservationType = otHourly;

    // A setup's pollutants in PollutantID order; reads by key and name need
    // exactly one row.
    static const TRecordLayout<TPollutantRecord>& Layout() {
        using R = TPollutantRecord;
        static const TRecordLayout<R> layout{"Pollutants",
                                             {{"PollutantID", &R::PollutantID, TFieldRole::Key},
                                              {"SetupID", &R::SetupID, TFieldRole::Owner},
                                              {"PollutantName", &R::PollutantName, TFieldRole::Name},
                                              {"ObservationType", &R::ObservationType}},
                                             "ORDER BY PollutantID",
                                             true};
        return layout;
    }
};
using TPollutantRecordArray = std::vector<TPollutantRecord>;

// A season: its definition for the binner (its content fields, the stream
// form: five Int32) with its keys.
struct TPollutantSeasonRecord : TSeasonDef {
    int32_t PollutantSeasonID = -1;
    int32_t PollutantID = -1;

    // A pollutant's seasons in the order the database gives them.
    static const TRecordLayout<TPollutantSeasonRecord>& Layout() {
        using R = TPollutantSeasonRecord;
        static const TRecordLayout<R> layout{"PollutantSeasons",
                                             {{"PollutantSeasonID", &R::PollutantSeasonID, TFieldRole::Key},
                                              {"PollutantID", &R::PollutantID, TFieldRole::Owner},
                                              {"StartDay", &R::StartDay},
                                              {"EndDay", &R::EndDay},
                                              {"StartHour", &R::StartHour},
                                              {"EndHour", &R::EndHour},
                                              {"NumBins", &R::NumBins}},
                                             "",
                                             true};
        return layout;
    }
};
using TPollutantSeasonRecordArray = std::vector<TPollutantSeasonRecord>;

using TdPollutant = TTableDbObject<TPollutantRecord>;
using TdPollutantSeason = TTableDbObject<TPollutantSeasonRecord>;

}  // namespace kestro
