/*
 * Tests monitor datasets: a TbMonitorDataSet owns TbMonitor objects, and each monitor owns
 * TbMonitorEntry objects holding compressed yearly values. Insert and Update write them to the SQL
 * tables, and the dataset collection and LoadByID/LoadByName read them back.
 * TdMonitorDataSet::GetMonitorValues joins them into rows per pollutant and year, and
 * SaveToStream/LoadFromStream serialise them. Each test starts from Stored(), which builds and
 * inserts the same two monitors under the fixture's setup.
 */
#include "objects/entities/bMonitor.h"

#include "DataSetTestSupport.h"
#include "objects/storage/Stream.h"

#include <algorithm>

namespace kestro::test {
namespace {

class MonitorTest : public DataSetTest {
protected:
    // PM2.5 (ID 10) with metric D24HourMean (20) and its seasonal metric
    // QuarterlyMean (30) in the first setup.
    void SetUp() override {
        // Lookup rows: pollutants 10 and 11, metric 20 of pollutant 10, and seasonal metric 30 of
        // metric 20. The queries below use these IDs and names.
        sql.ExecSQL("INSERT INTO Pollutants VALUES (10, 1, 'PM2.5', 1)");
        sql.ExecSQL("INSERT INTO Pollutants VALUES (11, 1, 'Ozone', 0)");
        sql.ExecSQL("INSERT INTO Metrics VALUES (20, 10, 'D24HourMean', 0)");
        sql.ExecSQL("INSERT INTO SeasonalMetrics VALUES (30, 20, 'QuarterlyMean')");
    }

    // Values are kept as CompressSingles bytes and read back with UncompressSingles. Statistic 1
    // reads back as "Mean" and 0 as "None".
    static TMonitorEntryRecord Entry(int32_t year, std::string metric, std::string seasonal, uint8_t statistic,
                                     const TSingleArray& values) {
        TMonitorEntryRecord e;
        e.Year = year;
        e.MetricName = std::move(metric);
        e.SeasonalMetricName = std::move(seasonal);
        e.Statistic = statistic;
        e.Values = CompressSingles(values);
        return e;
    }

    // The collection takes the unique_ptr; the raw pointer returned lets the caller add entries to
    // the monitor.
    static TbMonitor* AddMonitor(TbMonitorDataSet& ds, const std::string& name, const std::string& pollutant, float lat,
                                 float lon) {
        auto m = std::make_unique<TbMonitor>(ds.Connection(), &ds);
        m->Rec.MonitorName = name;
        m->Rec.MonitorDescription = name + " site";
        m->Rec.Pollutant = pollutant;
        m->Rec.Latitude = lat;
        m->Rec.Longitude = lon;
        TbMonitor* raw = m.get();
        ds.GetMonitors().Add(std::move(m));
        return raw;
    }

    // ASSERT in a void helper returns only from the helper, so a failed Add still lets the test
    // run on.
    static void AddEntry(TbMonitor& monitor, const TMonitorEntryRecord& rec) {
        auto e = std::make_unique<TbMonitorEntry>(monitor.Connection(), &monitor);
        e->Rec = rec;
        ASSERT_TRUE(monitor.GetEntries().Add(std::move(e)));
    }

    // "Wake" (PM2.5, two 2020 entries and one 2019 entry) and "Durham"
    // (ozone, one 2020 entry), stored through the dataset's Insert.
    std::unique_ptr<TbMonitorDataSet> Stored() {
        // Insert stores the dataset, both monitors and all four entries in one call.
        auto ds = std::make_unique<TbMonitorDataSet>(conn, &setup);
        ds->SetName("NC Monitors");
        TbMonitor* wake = AddMonitor(*ds, "Wake", "PM2.5", 35.75f, -78.6f);
        AddEntry(*wake, Entry(2020, "D24HourMean", "", 1, {1.0f, MissingValue, 2.5f}));
        AddEntry(*wake, Entry(2020, "D24HourMean", "QuarterlyMean", 1, {4.0f}));
        AddEntry(*wake, Entry(2019, "", "", 0, {9.0f, 8.0f}));
        TbMonitor* durham = AddMonitor(*ds, "Durham", "Ozone", 36.0f, -78.9f);
        AddEntry(*durham, Entry(2020, "", "", 3, {0.05f}));
        EXPECT_TRUE(ds->Insert());
        return ds;
    }
};

TEST_F(MonitorTest, MonitorValuesOfDataSetPollutantAndYear) {
    auto ds = Stored();
    ASSERT_NE(ds->GetID(), -1);
    EXPECT_EQ(Count("Monitors"), 2);
    EXPECT_EQ(Count("MonitorEntries"), 4);

    TdMonitorDataSet data(conn);
    // Arguments: dataset ID, pollutant ID, year.
    auto q = data.GetMonitorValues(ds->GetID(), 10, 2020);
    ASSERT_EQ(q.RecordCount(), 2u);  // one row per entry of that year
    std::vector<std::string> seasonal;
    for (; !q.Eof(); q.Next()) {
        EXPECT_EQ(q.FieldByName("Monitor Name").AsString(), "Wake");
        EXPECT_EQ(q.FieldByName("Monitor Description").AsString(), "Wake site");
        EXPECT_FLOAT_EQ(q.FieldByName("Latitude").AsFloat(), 35.75f);
        EXPECT_FLOAT_EQ(q.FieldByName("Longitude").AsFloat(), -78.6f);
        EXPECT_EQ(q.FieldByName("Metric").AsString(), "D24HourMean");
        EXPECT_EQ(q.FieldByName("Statistic").AsString(), "Mean");
        const TFbField& s = q.FieldByName("SeasonalMetric");
        // The two 2020 entries differ only by the seasonal metric, so a null one marks the entry
        // whose values are {1, missing, 2.5}.
        seasonal.push_back(s.IsNull() ? "<null>" : s.AsString());
        TSingleArray values;
        UncompressSingles(q.FieldByName("VValues").AsBytes(), values);
        EXPECT_EQ(values, s.IsNull() ? (TSingleArray{1.0f, MissingValue, 2.5f}) : TSingleArray{4.0f});
    }
    // Sorted because the row order is not part of what is tested.
    std::sort(seasonal.begin(), seasonal.end());
    EXPECT_EQ(seasonal, (std::vector<std::string>{"<null>", "QuarterlyMean"}));

    // An entry without metric still appears, with a null metric.
    q = data.GetMonitorValues(ds->GetID(), 10, 2019);
    ASSERT_EQ(q.RecordCount(), 1u);
    EXPECT_TRUE(q.FieldByName("Metric").IsNull());
    EXPECT_EQ(q.FieldByName("Statistic").AsString(), "None");

    EXPECT_EQ(data.GetMonitorValues(ds->GetID(), 10, 2018).RecordCount(), 0u);
    // Pollutant 11 in 2020 is Durham's single entry.
    EXPECT_EQ(data.GetMonitorValues(ds->GetID(), 11, 2020).RecordCount(), 1u);
}

TEST_F(MonitorTest, LoadFindsDataSetsAndReadsMonitorsAndEntriesBack) {
    auto stored = Stored();
    // A dataset of the same name under otherSetup; the collection for setup must not list it.
    TbMonitorDataSet other(conn, &otherSetup);
    other.SetName("NC Monitors");
    ASSERT_TRUE(other.Insert());

    TbMonitorDataSetCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 1);
    // Names are matched without regard to case.
    TbMonitorDataSet* ds = all.FindByName("nc MONITORS");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->GetID(), stored->GetID());
    TbMonitorCollection& monitors = ds->GetMonitors();
    ASSERT_EQ(monitors.Count(), 2);
    // The monitors are read back in no fixed order, so Wake is picked by name.
    TbMonitor* wake = monitors.Get(0)->Rec.MonitorName == "Wake" ? monitors.Get(0) : monitors.Get(1);
    EXPECT_EQ(wake->Rec.Pollutant, "PM2.5");
    EXPECT_FLOAT_EQ(wake->Rec.Latitude, 35.75f);
    ASSERT_EQ(wake->GetEntries().Count(), 3);
    bool sawSeasonal = false;
    for (int32_t i = 0; i < 3; ++i) {
        const TMonitorEntryRecord& e = wake->GetEntries().Get(i)->Rec;
        if (e.SeasonalMetricName == "QuarterlyMean") {
            sawSeasonal = true;
            EXPECT_EQ(e.MetricName, "D24HourMean");
            EXPECT_EQ(e.Statistic, 1);
            TSingleArray v;
            UncompressSingles(e.Values, v);
            EXPECT_EQ(v, TSingleArray{4.0f});
        }
    }
    EXPECT_TRUE(sawSeasonal);

    // Reloading leaves each stored monitor there once.
    EXPECT_TRUE(ds->LoadByID(ds->GetID()));
    EXPECT_EQ(ds->GetMonitors().Count(), 2);
}

// Durham's statistic 3 is stored as the text 'Max'. Once it becomes 'Average' it reads back as 0.
// The 2019 entry's 'mean' reads as 1, the same as the stored 'Mean'.
TEST_F(MonitorTest, StatisticTextsReadWithoutCaseAndUnknownAsNone) {
    auto ds = Stored();
    sql.ExecSQL("UPDATE MonitorEntries SET Statistic = 'mean' WHERE YYear = 2019");
    sql.ExecSQL("UPDATE MonitorEntries SET Statistic = 'Average' WHERE Statistic = 'Max'");
    TbMonitorDataSet back(conn, &setup);
    ASSERT_TRUE(back.LoadByName("NC Monitors"));
    for (int32_t m = 0; m < back.GetMonitors().Count(); ++m) {
        TbMonitorEntryCollection& entries = back.GetMonitors().Get(m)->GetEntries();
        for (int32_t i = 0; i < entries.Count(); ++i) {
            const TMonitorEntryRecord& e = entries.Get(i)->Rec;
            EXPECT_EQ(e.Statistic, e.MetricName.empty() && e.Year == 2020 ? 0 : 1) << e.Year << e.MetricName;
        }
    }
}

TEST_F(MonitorTest, RemovedEntryAndMonitorLoseTheirRowsOnCommit) {
    auto ds = Stored();
    TbMonitor* wake = ds->GetMonitors().Get(0);
    ASSERT_EQ(wake->Rec.MonitorName, "Wake");
    TbMonitorEntryCollection& entries = wake->GetEntries();
    const int32_t gone = entries.Get(2)->GetID();
    // Extracting a stored entry returns nullptr and leaves a deletion that the next Update carries
    // out.
    EXPECT_EQ(entries.Extract(entries.Get(2)), nullptr);  // a pending deletion
    EXPECT_TRUE(ds->Update());
    EXPECT_EQ(Count("MonitorEntries WHERE MonitorEntryID = " + std::to_string(gone)), 0);
    EXPECT_EQ(Count("MonitorEntries"), 3);

    // An edited entry is written through the update procedure.
    entries.Get(0)->Rec.Values = CompressSingles({7.0f});
    entries.Get(0)->Rec.Statistic = 4;
    EXPECT_TRUE(ds->Update());
    // A separate object, so the check reads the row rather than the edited copy in memory.
    TbMonitorEntry reread(conn, wake);
    ASSERT_TRUE(reread.LoadByID(entries.Get(0)->GetID()));
    EXPECT_EQ(reread.Rec.Statistic, 4);
    TSingleArray v;
    UncompressSingles(reread.Rec.Values, v);
    EXPECT_EQ(v, TSingleArray{7.0f});

    // A monitor removed from the collection takes its row with it.
    TbMonitorCollection& monitors = ds->GetMonitors();
    // Get(1) is Durham; Update removes its row, leaving Wake.
    EXPECT_EQ(monitors.Extract(monitors.Get(1)), nullptr);
    EXPECT_TRUE(ds->Update());
    EXPECT_EQ(Count("Monitors"), 1);
}

// Stream layout: dataset name and monitor count. Each monitor then writes pollutant, latitude,
// longitude, name, description and entry count. Each entry writes year, metric, seasonal metric,
// statistic byte, and the compressed values as a string.
TEST_F(MonitorTest, StreamRoundTripKeepsTheLayoutAndMergesEntriesByIdentity) {
    auto ds = Stored();
    TMemoryStream stream;
    ds->SaveToStream(stream);

    // The layout: name, count, then the first monitor's fields.
    TMemoryStream read(stream.Bytes(), "copy");
    EXPECT_EQ(read.ReadString(), "NC Monitors");
    EXPECT_EQ(read.ReadInt32(), 2);
    EXPECT_EQ(read.ReadString(), "PM2.5");
    EXPECT_FLOAT_EQ(read.ReadSingle(), 35.75f);
    EXPECT_FLOAT_EQ(read.ReadSingle(), -78.6f);
    EXPECT_EQ(read.ReadString(), "Wake");
    EXPECT_EQ(read.ReadString(), "Wake site");
    EXPECT_EQ(read.ReadInt32(), 3);
    EXPECT_EQ(read.ReadInt32(), 2020);
    EXPECT_EQ(read.ReadString(), "D24HourMean");
    EXPECT_EQ(read.ReadString(), "");
    EXPECT_EQ(read.ReadByte(), 1);
    TSingleArray v;
    UncompressSingles(read.ReadString(), v);
    EXPECT_EQ(v.size(), 3u);

    // Into a library without the dataset: a new one, writing the same bytes.
    TbMonitorDataSet fresh(conn, &otherSetup);
    read.Seek(0);
    fresh.LoadFromStream(read);
    EXPECT_EQ(fresh.GetID(), -1);
    EXPECT_EQ(fresh.GetName(), "NC Monitors");
    ASSERT_EQ(fresh.GetMonitors().Count(), 2);
    TMemoryStream again;
    fresh.SaveToStream(again);
    EXPECT_EQ(again.Bytes(), stream.Bytes());

    // A monitor read over a stored one keeps each of its entries apart: the
    // streamed entries merge into the stored ones of the same identity.
    TbMonitor* wake = ds->GetMonitors().Get(0);
    TMemoryStream one;
    wake->SaveToStream(one);
    one.Seek(0);
    for (int32_t i = 0; i < 3; ++i) wake->GetEntries().Get(i)->Rec.Values.clear();
    wake->LoadFromStream(one);
    ASSERT_EQ(wake->GetEntries().Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const TMonitorEntryRecord& e = wake->GetEntries().Get(i)->Rec;
        UncompressSingles(e.Values, v);
        EXPECT_EQ(v.size(), e.Year == 2019 ? 2u : e.SeasonalMetricName.empty() ? 3u : 1u) << i;
    }
}

}  // namespace
}  // namespace kestro::test
