#pragma once
// Pollutants: a setup's pollutant with its observation type, its seasons and
// its metrics, in the stream form that every air quality grid file carries.
#include <memory>
#include <string>

#include "objects/db/RecordCollection.h"
#include "objects/entities/SeasonList.h"
#include "objects/entities/bMetric.h"
#include "objects/entities/dPollutant.h"

namespace kestro {

class TKestroLog;

// One season of a pollutant (owner = the pollutant); it has no name.
class TbPollutantSeason : public TSeasonObject<TPollutantSeasonRecord> {
public:
    using TSeasonObject::TSeasonObject;

    // "mmm d - mmm d" of the first and last day (day 0 is 1 January of a
    // year of 365 days), as in "Jan 1 - Dec 31".
    std::string GetDisplayText() const;
    // "mmm d" of a day of the year from 0.
    static std::string DayToDate(int32_t day);

    // 0 <= StartDay <= EndDay <= 364, 0 <= StartHour <= EndHour <= 24, after
    // the last season's EndDay.
    static bool Accepts(const TPollutantSeasonRecord& rec, const TPollutantSeasonRecord* last);
};

class TbPollutantSeasons : public TSeasonList<TbPollutantSeason> {
public:
    using TSeasonList::TSeasonList;
    // One definition per season, in order, for the binner.
    void GetSeasonDefs(TSeasonDefArray& defs) const;
};

class TbPollutant : public TOwnedNamedRecordObject<TPollutantRecord> {
public:
    // Owner = the setup, or none (the pollutant of an air quality grid file).
    explicit TbPollutant(TFbConnection* connection, TBusinessObject* owner = nullptr)
        : TOwnedNamedRecordObject(connection, owner) {}
    explicit TbPollutant(OwnConnection own, TBusinessObject* owner = nullptr) : TOwnedNamedRecordObject(own, owner) {}
    ~TbPollutant() override;

    // A copy that shares nothing with Source: its record (keys included),
    // each metric as a new metric assigned from Source's, each valid season.
    static std::unique_ptr<TbPollutant> CreateCopy(TbPollutant& source);

    // Each made and loaded (for the pollutant's key) on first use.
    TbMetricCollection& GetMetrics();
    TbPollutantSeasons& GetSeasons();

    // Keys, name and children reset; the observation type stays.
    void Clear() override;
    // A daily pollutant's metrics are stored with generation 0 (none).
    bool Insert() override;

    // The audit-log entry: each metric (last to first) after its own seasonal
    // metrics, each season (last to first), "Observation Type", "Name".
    std::unique_ptr<TKestroLog> CreateLog();

    // Name, observation type, seasons (5 Int32 each), metrics as a named collection.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The setup's pollutant of that name (when there is one) overlaid with the
    // stream; it then holds exactly the stream's seasons.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    void ChildStep(TChildStep step) override { StepChildren(step, FMetrics, FSeasons); }

private:
    std::unique_ptr<TbMetricCollection> FMetrics;
    std::unique_ptr<TbPollutantSeasons> FSeasons;
};

// Owner = the setup.
class TbPollutantCollection : public TRecordCollection<TbPollutant> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
