/*
 * Exercises the pollutant entity against a test database and through byte streams. A fixture
 * inserts one setup row and can store an ozone pollutant with three seasons, three metrics of
 * different hourly generation kinds and two seasonal metrics; each test then loads, edits,
 * reverts, deletes, copies or streams it and checks the resulting rows or bytes. The stream tests
 * compare against byte forms built by hand from the stream helpers, so the field order in those
 * forms must match what SaveToStream writes. Several tests capture stderr to check that nothing is
 * printed.
 */
#include "objects/entities/bPollutant.h"

#include <gtest/gtest.h>

#include "objects/entities/MathHelpers.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "support/OwnerStandIn.h"
#include "support/StreamBytes.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::ByteBytes;
using test::Int32Bytes;
using test::StringBytes;

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The setup that owns the pollutants: only its key matters here.
using TSetupKey = test::TOwnerStandIn;

// Stream forms built by hand.

TPollutantSeasonRecord PollutantSeason(int32_t sd, int32_t ed, int32_t sh = 0, int32_t eh = 24, int32_t bins = 4) {
    // When omitted, the hours default to the whole day, 0 to 24, with 4 bins, which is the {0, 24,
    // 4} tail seen in the expected season definitions.
    TPollutantSeasonRecord r;
    r.StartDay = sd, r.EndDay = ed, r.StartHour = sh, r.EndHour = eh, r.NumBins = bins;
    return r;
}

class PollutantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setup row inserted next has key 1, matching the setup member, so pollutants stored
        // under that owner belong to it.
        conn = GetDatabaseConnection();
        ASSERT_NE(conn, nullptr) << DatabaseConnectionError();
        ASSERT_EQ(sql.ExecSQL("INSERT INTO Setups VALUES (1, 'United States')"), 1);
    }
    int64_t Rows(const std::string& query) {
        // Every query passed here must name its single value N, because only that field is read
        // back as a 64-bit integer.
        auto q = sql.OpenQuery(query);
        return q.FieldByName("N").AsInt64();
    }

    // Ozone with three seasons, metrics D1 (fixed window, with seasonal
    // metrics A1 and A2), D8 (moving window) and F (custom), stored.
    std::unique_ptr<TbPollutant> StoredOzone() {
        auto p = std::make_unique<TbPollutant>(conn, &setup);
        p->SetName("Ozone");
        // The seasons 0..90, 91..272 and 273..364 do not overlap and end on day 364, so all three
        // must pass the validation that Add applies.
        for (auto s : {PollutantSeason(0, 90), PollutantSeason(91, 272, 8, 20, 10), PollutantSeason(273, 364)})
            EXPECT_TRUE(p->GetSeasons().Add(s));
        TbMetric* d1 = p->GetMetrics().NewMetric();
        d1->SetName("D1");
        d1->Rec.StartHour = 9, d1->Rec.EndHour = 16, d1->Rec.Statistic = stMax;
        for (const char* name : {"A1", "A2"}) {
            // Each seasonal metric is owned by D1 and gets one statistic season and one custom
            // season, so A1 and A2 each hold two seasons.
            auto sm = std::make_unique<TbSeasonalMetric>(conn, d1);
            sm->SetName(name);
            TSeasonalMetricSeasonRecord s;
            s.StartDay = 120, s.EndDay = 272, s.SeasonalMetricType = smtStatistic, s.Statistic = stMedian;
            EXPECT_TRUE(sm->GetSeasons().Add(s));
            s.StartDay = 300, s.EndDay = 310, s.SeasonalMetricType = smtCustom, s.MetricFunction = "Max - Min";
            EXPECT_TRUE(sm->GetSeasons().Add(s));
            EXPECT_TRUE(d1->GetSeasonalMetrics().Add(std::move(sm)));
        }
        TbMetric* d8 = p->GetMetrics().NewMetric();
        d8->SetName("D8");
        d8->Rec.HourlyMetricGeneration = hmgMovingWindow;
        d8->Rec.WindowSize = 8, d8->Rec.WindowStatistic = stMean, d8->Rec.DailyStatistic = stMax;
        TbMetric* f = p->GetMetrics().NewMetric();
        f->SetName("F");
        f->Rec.HourlyMetricGeneration = hmgCustom;
        f->Rec.MetricFunction = "Mean * 2";
        // One Insert stores the pollutant together with its seasons, metrics, detail rows and
        // seasonal metrics.
        EXPECT_TRUE(p->Insert());
        return p;
    }

    // Members are built in declaration order, so db exists before sql takes its connection from
    // GetDatabaseConnection.
    test::TestDatabase db;
    TFbConnection* conn = nullptr;
    TDbObject sql{GetDatabaseConnection()};
    TSetupKey setup{1};
};

TEST_F(PollutantTest, InsertStoresSeasonsMetricsAndSeasonalMetricsAndLoadByNameReadsThemBack) {
    auto stored = StoredOzone();
    EXPECT_GE(stored->GetID(), 1);

    TbPollutant p(conn, &setup);
    ASSERT_TRUE(p.LoadByName("Ozone"));
    EXPECT_EQ(p.GetID(), stored->GetID());
    TSeasonDefArray defs;
    p.GetSeasons().GetSeasonDefs(defs);
    EXPECT_EQ(defs, (TSeasonDefArray{{0, 90, 0, 24, 4}, {91, 272, 8, 20, 10}, {273, 364, 0, 24, 4}}));
    ASSERT_EQ(p.GetMetrics().Count(), 3);
    // The lowercase name still finds D1, so the assertion below depends on FindByName ignoring
    // case.
    TbMetric* d1 = p.GetMetrics().FindByName("d1");
    TbMetric* d8 = p.GetMetrics().FindByName("D8");
    TbMetric* f = p.GetMetrics().FindByName("F");
    ASSERT_TRUE(d1 && d8 && f);
    EXPECT_EQ(d1->GetStartHour(), 9);
    EXPECT_EQ(d1->GetEndHour(), 16);
    EXPECT_EQ(d1->GetStatistic(), stMax);
    EXPECT_EQ(d8->GetWindowSize(), 8);
    EXPECT_EQ(d8->GetDailyStatistic(), stMax);
    EXPECT_EQ(f->GetMetricFunction(), "Mean * 2");
    // F is a custom metric, so asking for a fixed-window field must throw this exact message
    // rather than return a value.
    try {
        f->GetStartHour();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot get StartHour for an Metric which does not have HourlyMetricGeneration FixedWindow.");
    }
    ASSERT_EQ(d1->GetSeasonalMetrics().Count(), 2);
    TbSeasonalMetric* a2 = d1->GetSeasonalMetrics().Get(1);
    EXPECT_EQ(a2->GetName(), "A2");
    ASSERT_EQ(a2->GetSeasons().Count(), 2);
    EXPECT_EQ(a2->GetSeasons().Get(0)->Rec.Statistic, stMedian);
    EXPECT_EQ(a2->GetSeasons().Get(1)->Rec.MetricFunction, "Max - Min");
    // The statistic seasons of A1 and A2 are expected to store the median's name in the
    // MetricFunction column, one row each.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetricSeasons WHERE MetricFunction = 'Median'"), 2);

    // The daily values come from the loaded settings.
    TSingleArray hours(48, 1.0f), daily;
    hours[12] = 5;
    // With 48 hours of 1 and hour 12 set to 5, F's "Mean * 2" gives day 0 a mean of 28/24 and day
    // 1 a mean of 1, each doubled.
    f->ComputeDailyValues(hours, daily);
    EXPECT_EQ(daily, (TSingleArray{2.0f * 28 / 24, 2.0f}));
    // D1 takes the maximum over hours 9 to 16, so day 0 sees the 5 at hour 12 and day 1 sees only
    // ones.
    d1->ComputeDailyValues(hours, daily);
    EXPECT_EQ(daily, (TSingleArray{5.0f, 1.0f}));
}

TEST_F(PollutantTest, UpdateWritesChangesRevertRestoresAndDeleteRemovesTheRow) {
    auto p = StoredOzone();
    // Changing only the observation type is enough for Update to write the pollutant row; the
    // query reads that column back as a number.
    p->Rec.ObservationType = otDaily;  // alone, still written
    EXPECT_TRUE(p->Update());
    EXPECT_EQ(Rows("SELECT ObservationType AS N FROM Pollutants"), 1);

    p->SetName("O3");
    ASSERT_TRUE(p->GetSeasons().RemoveLast());
    // Revert discards both the unsaved rename and the removed season, restoring what is stored.
    EXPECT_TRUE(p->Revert());
    EXPECT_EQ(p->GetName(), "Ozone");
    EXPECT_EQ(p->GetSeasons().Count(), 3);

    ASSERT_TRUE(p->GetSeasons().RemoveLast());
    EXPECT_TRUE(p->GetSeasons().Add(PollutantSeason(273, 300)));
    EXPECT_TRUE(p->Update());
    // After the last season is replaced by 273..300, the table still holds three rows and the
    // largest end day is 300, so the removed season's row did not survive Update.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM PollutantSeasons"), 3);
    EXPECT_EQ(Rows("SELECT MAX(EndDay) AS N FROM PollutantSeasons"), 300);

    EXPECT_TRUE(p->DeleteAndClear());
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM Pollutants"), 0);
    // DeleteAndClear also resets the in-memory key to -1.
    EXPECT_EQ(p->GetID(), -1);
}

TEST_F(PollutantTest, SeasonAddedWithAStoredKeyUpdatesThatRowOnCommit) {
    auto p = StoredOzone();
    TPollutantSeasonRecord first = p->GetSeasons().Get(0)->Rec;
    TbPollutant other(conn, &setup);
    other.SetName("NO2");
    ASSERT_TRUE(other.Insert());
    TPollutantSeasonRecord moved = PollutantSeason(10, 20, 1, 2, 3);
    // The new season carries the key of the stored pollutant's first season, the one starting on
    // day 0.
    moved.PollutantSeasonID = first.PollutantSeasonID;
    ASSERT_TRUE(other.GetSeasons().Add(moved));
    // Add keeps the key it was given instead of treating the season as new.
    EXPECT_EQ(other.GetSeasons().Get(0)->GetID(), first.PollutantSeasonID);
    EXPECT_EQ(Rows("SELECT NumBins AS N FROM PollutantSeasons WHERE StartDay = 0"), 4);  // pending
    // On commit the existing row is rewritten: its start day becomes 10 and its bins 3, and the
    // total stays 3, so no row was inserted.
    EXPECT_TRUE(other.Update());
    EXPECT_EQ(Rows("SELECT NumBins AS N FROM PollutantSeasons WHERE StartDay = 10"), 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM PollutantSeasons"), 3);
}

TEST_F(PollutantTest, DailyPollutantStoresMetricsWithoutHourlyGeneration) {
    TbPollutant p(conn, &setup);
    p.SetName("PM2.5");
    p.Rec.ObservationType = otDaily;
    p.GetMetrics().NewMetric()->SetName("D24");
    ASSERT_TRUE(p.Insert());
    // For a daily pollutant the metric is written with no hourly generation, and no fixed-window
    // detail row is created.
    EXPECT_EQ(Rows("SELECT HourlyMetricGeneration AS N FROM Metrics"), hmgNone);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM FixedWindowMetrics"), 0);
}

TEST_F(PollutantTest, SeasonsAreValidatedWhenAdded) {
    // With no connection, these checks show that season validation happens in memory, inside Add.
    TbPollutant p(nullptr);
    TbPollutantSeasons& s = p.GetSeasons();
    EXPECT_TRUE(s.Add(PollutantSeason(0, 100, 0, 24)));
    // Rejected because the end hour is past 24.
    EXPECT_FALSE(s.Add(PollutantSeason(101, 120, 0, 25)));
    // Rejected because the start hour is after the end hour.
    EXPECT_FALSE(s.Add(PollutantSeason(101, 120, 5, 4)));
    // Rejected because day 100 is already inside the first season, 0..100.
    EXPECT_FALSE(s.Add(PollutantSeason(100, 120)));
    // Rejected because day 365 is past the last day; DayToDate maps day 364 to Dec 31.
    EXPECT_FALSE(s.Add(PollutantSeason(120, 365)));
    EXPECT_TRUE(s.Add(PollutantSeason(101, 120)));
    EXPECT_EQ(s.Count(), 2);
    // Day 0 is Jan 1, so day 90 is Apr 1, day 101 is Apr 12 and day 120 is May 1.
    EXPECT_EQ(s.Get(1)->GetDisplayText(), "Apr 12 - May 1");
    EXPECT_EQ(TbPollutantSeason::DayToDate(364), "Dec 31");
}

TEST_F(PollutantTest, MetricTypeChangeReplacesItsDetailRow) {
    auto p = StoredOzone();
    TbMetric* d1 = p->GetMetrics().FindByName("D1");
    // Switching D1 from fixed window to custom should swap its detail row: the fixed-window row
    // goes and a custom row joins F's.
    d1->Rec.HourlyMetricGeneration = hmgCustom;
    d1->Rec.MetricFunction = "Max";
    EXPECT_TRUE(d1->Update());
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM FixedWindowMetrics"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM CustomMetrics"), 2);

    // A fresh metric loaded by name under the same pollutant reads the new custom function from
    // the database.
    TbMetric again(conn, p.get());
    ASSERT_TRUE(again.LoadByName("D1"));
    EXPECT_EQ(again.GetMetricFunction(), "Max");

    // With no hourly generation, D1 keeps no detail row, leaving only F's custom row.
    d1->Rec.HourlyMetricGeneration = hmgNone;
    EXPECT_TRUE(d1->Update());
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM CustomMetrics"), 1);
}

// A metric row without its detail row is damage of the library: loading the metrics ends with an
// error that names it, said once by whoever ends with it, rather than going on without the metric.
TEST_F(PollutantTest, MetricWithoutDetailRowIsAClearErrorThatEndsTheLoad) {
    auto p = StoredOzone();
    // Deleting only D8's detail row leaves its metric row without the moving-window settings.
    sql.ExecSQL("DELETE FROM MovingWindowMetrics");
    TbPollutant again(conn, &setup);
    ASSERT_TRUE(again.LoadByName("Ozone"));
    CaptureStderr();
    const std::string message = test::MessageOf([&] { again.GetMetrics(); });  // loaded on first use
    EXPECT_EQ(GetCapturedStderr(), "");
    // The message names D8 with its stored key and the number of detail rows found.
    EXPECT_EQ(message, "Metric \"D8\" (MetricID " + std::to_string(p->GetMetrics().FindByName("D8")->GetID()) +
                           ") has 0 rows in MovingWindowMetrics instead of one.");
}

TEST_F(PollutantTest, CreateLogListsEachMetricsOwnSeasonalMetrics) {
    TbPollutant p(nullptr);
    p.SetName("Ozone");
    p.GetSeasons().Add(PollutantSeason(0, 364));
    TbMetric* a = p.GetMetrics().NewMetric();
    a->SetName("A");
    for (const char* n : {"A1", "A2"}) {
        auto sm = std::make_unique<TbSeasonalMetric>(nullptr, a);
        sm->SetName(n);
        a->GetSeasonalMetrics().Add(std::move(sm));
    }
    TbMetric* b = p.GetMetrics().NewMetric();
    b->SetName("B");
    auto b1 = std::make_unique<TbSeasonalMetric>(nullptr, b);
    b1->SetName("B1");
    b->GetSeasonalMetrics().Add(std::move(b1));

    auto log = p.CreateLog();
    // The log lists items in reverse of how they were added, with each metric's seasonal metrics
    // just before the metric itself. Metrics are numbered from 1, seasonal metrics from 0 and
    // seasons from 1, and the name comes last.
    EXPECT_EQ(log->Lines(), (std::vector<std::string>{"  SeasonalMetric 0=B1", "Metric 2=B", "  SeasonalMetric 0=A1",
                                                      "  SeasonalMetric 1=A2", "Metric 1=A", "Season 1=Jan 1 - Dec 31",
                                                      "Observation Type=Hourly", "Name=Ozone"}));
}

std::string OzoneStream(int seasons) {
    // The layout is the name, a zero byte, the season count, then five 32-bit values per season.
    // Season i spans i*100 to i*100+99, so two seasons give 0..99 and 100..199.
    std::string s = StringBytes("Ozone") + ByteBytes(0) + Int32Bytes(seasons);
    for (int i = 0; i < seasons; ++i)
        s += Int32Bytes(i * 100) + Int32Bytes(i * 100 + 99) + Int32Bytes(0) + Int32Bytes(24) + Int32Bytes(4);
    // There is one metric, D1, written with its name twice, then its fixed-window hours 9..16 and
    // statistic. The count of 1 after it matches the trailing seasonal-metric count in the metric
    // forms below.
    s += Int32Bytes(1) + StringBytes("D1") + StringBytes("D1") + ByteBytes(hmgFixedWindow) + Int32Bytes(9) +
         Int32Bytes(16) + ByteBytes(stMax);
    // There is one seasonal metric, A1, with two seasons: 10..20 using the mean statistic and
    // 30..40 with the custom function "Mean".
    s += Int32Bytes(1) + StringBytes("A1") + StringBytes("A1") + Int32Bytes(2) + Int32Bytes(10) + Int32Bytes(20) +
         ByteBytes(smtStatistic) + ByteBytes(stMean) + Int32Bytes(30) + Int32Bytes(40) + ByteBytes(smtCustom) +
         StringBytes("Mean");
    return s;
}

TEST(PollutantOwnConnection, AnUnstoredPollutantOnItsOwnConnectionAsksNothing) {
    CaptureStderr();
    // An own connection and no setup owner mean there is no key to search under, so the lookup
    // fails without querying.
    TbPollutant p(TConnectedObject::OwnConnection{});
    EXPECT_TRUE(p.OwnsConnection());
    EXPECT_FALSE(p.LoadByName("Ozone"));  // no owner: nothing to look in
    TbMetricCollection metrics(TConnectedObject::OwnConnection{}, &p);
    EXPECT_EQ(metrics.Count(), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(SeasonStream, KeysInAStreamAreNotTaken) {
    // The first two values, 77 and 88, sit where the season's own key and its pollutant's key go;
    // the five after them are the record fields, ending with 5 bins.
    TMemoryStream in(
        Int32Bytes(77) + Int32Bytes(88) + Int32Bytes(1) + Int32Bytes(2) + Int32Bytes(3) + Int32Bytes(4) + Int32Bytes(5),
        "season");
    TbPollutantSeason season(nullptr);
    season.LoadFromStream(in);
    EXPECT_EQ(season.GetID(), -1);
    EXPECT_EQ(season.Rec.PollutantID, -1);
    EXPECT_EQ(season.Rec.NumBins, 5);
    TMemoryStream out;
    season.SaveToStream(out);
    // Saving writes zeros in both key positions rather than -1 or the values that were read.
    EXPECT_EQ(out.Bytes(), Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(2) + Int32Bytes(3) +
                               Int32Bytes(4) + Int32Bytes(5));

    TMemoryStream in2(Int32Bytes(77) + Int32Bytes(88) + Int32Bytes(1) + Int32Bytes(2) + ByteBytes(smtCustom) +
                          ByteBytes(0) + StringBytes("Max"),
                      "season");
    TbSeasonalMetricSeason s2(nullptr);
    s2.LoadFromStream(in2);
    EXPECT_EQ(s2.GetID(), -1);
    EXPECT_EQ(s2.Rec.SeasonalMetricID, -1);
    EXPECT_EQ(s2.Rec.MetricFunction, "Max");
}

TEST(MetricStream, EachKindRoundTripsByteForByte) {
    // There is one form per hourly generation kind, each ending with a zero seasonal-metric count.
    // The fixed-window form spans hours 0 to 23.
    for (const std::string& form : {StringBytes("N") + ByteBytes(hmgNone) + Int32Bytes(0),
                                    StringBytes("D8") + ByteBytes(hmgMovingWindow) + Int32Bytes(8) + ByteBytes(stMean) +
                                        ByteBytes(stMax) + Int32Bytes(0),
                                    StringBytes("F") + ByteBytes(hmgCustom) + StringBytes("Mean") + Int32Bytes(0),
                                    StringBytes("D1") + ByteBytes(hmgFixedWindow) + Int32Bytes(0) + Int32Bytes(23) +
                                        ByteBytes(stMedian) + Int32Bytes(0)}) {
        TMemoryStream in(form, "metric");
        TbMetric metric(nullptr);
        metric.LoadFromStream(in);
        // A stream left with no bytes shows that each kind reads exactly the fields it writes.
        EXPECT_EQ(in.Remaining(), 0);
        TMemoryStream out;
        metric.SaveToStream(out);
        EXPECT_EQ(out.Bytes(), form);
    }
}

TEST_F(PollutantTest, StreamWithoutOwnerHoldsOnlyTheFileAndRoundTripsByteForByte) {
    TMemoryStream in(OzoneStream(2), "ozone");
    // With no connection or owner, the loaded objects keep -1 keys, and the output must equal the
    // input byte for byte.
    TbPollutant p(nullptr);
    CaptureStderr();
    p.LoadFromStream(in);
    EXPECT_EQ(GetCapturedStderr(), "");  // no database asked
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(p.GetID(), -1);
    EXPECT_EQ(p.GetSeasons().Count(), 2);
    ASSERT_EQ(p.GetMetrics().Count(), 1);
    TbMetric* d1 = p.GetMetrics().Get(0);
    EXPECT_EQ(d1->GetID(), -1);
    ASSERT_EQ(d1->GetSeasonalMetrics().Count(), 1);
    EXPECT_EQ(d1->GetSeasonalMetrics().Get(0)->GetSeasons().Count(), 2);

    TMemoryStream out;
    p.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), OzoneStream(2));
}

TEST_F(PollutantTest, StreamUnderASetupOverlaysTheLibraryAndHoldsExactlyTheFilesSeasons) {
    auto stored = StoredOzone();  // three seasons; D1's seasonal metrics A1 and A2 of two seasons each
    TMemoryStream in(OzoneStream(2), "ozone");
    TbPollutant p(conn, &setup);
    // Under a setup the pollutant, D1 and A1 take their stored keys by name, while seasons and
    // seasonal-metric seasons come only from the file: two seasons, not three.
    p.LoadFromStream(in);
    EXPECT_EQ(p.GetID(), stored->GetID());
    TSeasonDefArray defs;
    p.GetSeasons().GetSeasonDefs(defs);
    EXPECT_EQ(defs, (TSeasonDefArray{{0, 99, 0, 24, 4}, {100, 199, 0, 24, 4}}));
    TbMetric* d1 = p.GetMetrics().FindByName("D1");
    ASSERT_NE(d1, nullptr);
    EXPECT_NE(d1->GetID(), -1);  // matched by name, the library's key
    TbSeasonalMetric* a1 = d1->GetSeasonalMetrics().FindByName("A1");
    ASSERT_NE(a1, nullptr);
    EXPECT_NE(a1->GetID(), -1);
    EXPECT_EQ(a1->GetSeasons().Get(0)->Rec.StartDay, 10);
    EXPECT_EQ(a1->GetSeasons().Get(1)->Rec.MetricFunction, "Mean");
    // Reading a file changes nothing in the library until asked to.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM PollutantSeasons"), 3);
}

TEST_F(PollutantTest, CopySharesNothingWithTheSource) {
    auto stored = StoredOzone();
    // The copy keeps the stored key but owns separate metric objects, so it stays readable after
    // the source is destroyed.
    auto copy = TbPollutant::CreateCopy(*stored);
    EXPECT_EQ(copy->GetID(), stored->GetID());
    EXPECT_EQ(copy->GetSeasons().Count(), 3);
    ASSERT_EQ(copy->GetMetrics().Count(), 3);
    EXPECT_NE(copy->GetMetrics().Get(0), stored->GetMetrics().Get(0));
    EXPECT_EQ(copy->GetMetrics().Get(0)->GetName(), stored->GetMetrics().Get(0)->GetName());
    stored.reset();
    // Get(2) is F, the third metric added, so the custom function survives the source's release.
    EXPECT_EQ(copy->GetMetrics().Get(2)->GetMetricFunction(), "Mean * 2");
}

TEST_F(PollutantTest, CollectionLoadsTheSetupsPollutants) {
    auto ozone = StoredOzone();
    TbPollutantCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 1);
    EXPECT_EQ(all.Get(0)->GetMetrics().Count(), 3);
    // The uppercase name still finds "Ozone", so collection lookup ignores case.
    EXPECT_NE(all.FindByName("OZONE"), nullptr);

    // A second row of the same name is left out: no empty pollutant stands
    // in for it, and the first keeps its seasons and metrics.
    ASSERT_EQ(sql.ExecSQL("INSERT INTO Pollutants VALUES (99, 1, 'Ozone', 0)"), 1);
    // Load rereads the setup's pollutants, now including row 99 with the same name.
    all.Load();
    ASSERT_EQ(all.Count(), 1);
    EXPECT_EQ(all.Get(0)->GetID(), ozone->GetID());
    EXPECT_EQ(all.Get(0)->GetSeasons().Count(), 3);
    EXPECT_EQ(all.Get(0)->GetMetrics().Count(), 3);
}

}  // namespace
}  // namespace kestro
