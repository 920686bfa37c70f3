/*
 * Tests the US monitor filtering settings record and the filters a TUSMonitorCollection runs over
 * its monitors. The first group checks the record's fixed-width stream form, its code-to-text
 * tables and the audit log each pollutant writes from it. The rest builds small collections
 * through the USMonitors helper, sets default filtering from the loaded monitors, then runs one
 * filter at a time and compares the surviving names or described values. The last test shows that
 * ApplyFiltering only changes a collection in the setup named "United States", and that only there
 * does it set FilteringApplied.
 */
#include "core/MonitorFilteringInfo.h"

#include <gtest/gtest.h>

#include "MonitorTestSupport.h"
#include "core/USMonitorCollection.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "platform/ClientDataSet.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::M;

using test::Describe;
using test::InputFolder;
using test::MessageOf;
using test::MonitorPollutant;

// ---------------------------------------------------------------------------
// The settings record

TEST(MonitorFilteringInfo, StreamFormRoundTripsWithFixedWidthIDs) {
    TMonitorFilteringInfo info;
    info.IncludeIDs = {"370630001", std::string(30, 'x')};
    info.ExcludeIDs = {};
    info.Methods = {118, 120};
    info.Objectives = {"Population Exposure", "Highest Concentration"};
    info.MaximumPOC = 4;
    info.POCPreferences = {1, 2, 3, 4};
    info.AddState(37);
    info.AddState(63);
    // Only the last longitude has a fraction; the audit-log test below prints the default limits
    // as whole numbers.
    info.MinimumLatitude = 20, info.MinimumLongitude = -130, info.MaximumLatitude = 55, info.MaximumLongitude = -65.5f;
    info.NumberRequiredPerQuarter = 11;
    info.TypesUsed = 3, info.TypePreferred = stpLocal, info.TypeOutput = stpStandard;
    info.StartHour = 8, info.EndHour = 19, info.ObservationsRequiredPerDay = 9, info.StartDay = 120, info.EndDay = 272,
    info.ValidDaysRequiredPerYear = 76;
    info.FilteringApplied = true;

    TMemoryStream stream;
    WriteMonitorFilteringInfo(info, stream);
    const std::string& bytes = stream.Bytes();
    // Each monitor ID takes a 28-byte slot: one length byte followed by up to 27 characters. The
    // two slots start at offsets 4 and 32.
    ASSERT_EQ(bytes.size(), 4 + 2 * 28 + 4 + 4 + 8 + 4 + 4 + 19 + 4 + 21 + 1 + 4 + 4 + 8 + 16 + 7 + 24u);
    // "370630001" is written as the length 9, its nine characters and 18 zero bytes of padding,
    // making 1 + 9 + 18 = 28.
    EXPECT_EQ(bytes.substr(4, 28), std::string("\x09"
                                               "370630001") +
                                       std::string(18, '\0'));
    // The 30-character ID is cut to 27, so its length byte reads 27 (0x1b).
    EXPECT_EQ(bytes.substr(32, 28), "\x1b" + std::string(27, 'x'));

    TMonitorFilteringInfo back;
    back.FilteringApplied = false;
    stream.Seek(0);
    ReadMonitorFilteringInfo(stream, back);
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_FALSE(back.FilteringApplied);  // not part of the stream form
    back.FilteringApplied = true;
    // The record read back holds the cut ID, so the original is resized to match it before the two
    // are compared.
    info.IncludeIDs[1].resize(MonitorIDLength);
    EXPECT_EQ(back, info);

    // With one byte missing, the read must throw and leave the target equal to a default record.
    TMemoryStream cut(bytes.substr(0, bytes.size() - 1), "cut");
    TMonitorFilteringInfo untouched;
    EXPECT_THROW(ReadMonitorFilteringInfo(cut, untouched), EStreamError);
    EXPECT_EQ(untouched, TMonitorFilteringInfo());
}

TEST(MonitorFilteringInfo, CodeTables) {
    // Name matching ignores case but not spaces: "pm2.5" maps like "PM2.5", while "PM 2.5" and
    // "Ozone " both give 0.
    for (auto [name, code] :
         {std::pair{"PM10", 1}, {"pm2.5", 2}, {"PM2.5", 2}, {"PM 2.5", 0}, {"OZONE", 3}, {"Ozone ", 0}, {"", 0}})
        EXPECT_EQ(PollutantNameToCode(name), code) << name;
    // Leading zeros and a single sign are accepted. A double sign, a leading space, trailing
    // letters or a value too large for the type all give 0.
    for (auto [text, value] :
         {std::pair{"", 0}, {"1a", 0}, {"03", 3}, {"-4", -4}, {"+5", 5}, {"+-5", 0}, {" 7", 0}, {"99999999999", 0}})
        EXPECT_EQ(StrToIntOrZero(text), value) << text;
    EXPECT_EQ(SamplingTypeToText(stpLocal), "Local");
    EXPECT_EQ(SamplingTypeToText(stpStandard), "Standard");
    // Codes with no entry in a table come back as empty text.
    EXPECT_EQ(SamplingTypeToText(2), "");
    EXPECT_EQ(StateCodeToText(37), "NC");
    EXPECT_EQ(StateCodeToText(56), "WY");
    EXPECT_EQ(StateCodeToText(3), "");
}

// Which lines appear depends on the pollutant: PM2.5 logs its sampling types and quarterly count,
// ozone its hour and day window. The States and Monitor IDs To Exclude lines appear only in the
// second log, after the test fills those lists.
TEST(MonitorFilteringInfo, AuditLogOfEachPollutant) {
    auto pm25 = MonitorPollutant("PM2.5"), ozone = MonitorPollutant("Ozone");
    TUSMonitorCollection particles(pm25.get()), ozoneMonitors(ozone.get());
    particles.SetDefaultFiltering();
    ozoneMonitors.SetDefaultFiltering();
    EXPECT_EQ(MonitorFilteringLog(particles.FilteringInfo(), pcPM25)->Lines(),
              (std::vector<std::string>{"Type Output=Local", "Type Preferred=Local", "Types Used=Local",
                                        "Number Required per Quarter=11", "Maximum Lat, Long=55, -65",
                                        "Minimum Lat, Long=20, -130", "POC Preferences=1, 2, 3, 4", "Maximum POC=4"}));
    TMonitorFilteringInfo info = ozoneMonitors.FilteringInfo();
    // State code 3 has no text, so it shows up as the empty middle entry of "States=AL, , NC".
    info.AddState(1);
    info.AddState(3);
    info.AddState(37);
    info.Methods = {87, 47};
    info.ExcludeIDs = {"a", "b"};
    EXPECT_EQ(
        MonitorFilteringLog(info, pcOzone)->Lines(),
        (std::vector<std::string>{
            "Valid Days Required Per Year=76", "End Day=272", "Start Day=120", "Observations Required Per Day=9",
            "End Hour=19", "Start Hour=8", "Maximum Lat, Long=55, -65", "Minimum Lat, Long=20, -130", "States=AL, , NC",
            "POC Preferences=1, 2, 3, 4", "Maximum POC=4", "Methods=87, 47", "Monitor IDs To Exclude=a, b"}));
}

// ---------------------------------------------------------------------------
// Filtered monitors

TEST(USMonitor, DescriptionsAreDelimitedTextsOfAttributes) {
    // A comma or a space separates items, and double quotes group text. A doubled quote inside
    // quotes stands for one quote, a trailing or leading comma yields an empty item, and empty
    // text yields no items.
    struct Case {
        const char* Text;
        TStringArray Items;
    } cases[] = {
        {"MethodCode=118,POC=2", {"MethodCode=118", "POC=2"}},
        {"\"LandUse=a b\", POC=3 ", {"LandUse=a b", "POC=3"}},
        {"a b", {"a", "b"}},
        {"x,", {"x", ""}},
        {",y", {"", "y"}},
        {"\"q\"\"x\"", {"q\"x"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitDelimitedText(c.Text), c.Items) << c.Text;
    const TStringArray items = {"MethodCode=1", "LandUse=RESIDENTIAL AREA", "Probe=\"x\"", "a,b", ""};
    // Items containing a space, comma or quote are quoted with inner quotes doubled, and the empty
    // last item leaves a trailing comma; splitting that text gives the items back.
    EXPECT_EQ(DelimitedText(items), "MethodCode=1,\"LandUse=RESIDENTIAL AREA\",\"Probe=\"\"x\"\"\",\"a,b\",");
    EXPECT_EQ(SplitDelimitedText(DelimitedText(items)), items);

    auto pollutant = MonitorPollutant("PM2.5");
    TUSMonitorCollection monitors(pollutant.get());
    // Attribute keys match regardless of case, so "methodcode=118" is read by GetMethodCode.
    monitors.AddMonitor(monitors.NewMonitor(
        "370630001", "methodcode=118,POC=2,PollutantID=88101,\"MonitorObjective=Population Exposure\"", 35, -80));
    monitors.AddMonitor(monitors.NewMonitor("AB0001", "POC=x", 35, -80));
    const auto& first = static_cast<const TUSMonitor&>(*monitors.GetMonitor(0));
    EXPECT_EQ(first.GetMethodCode(), "118");
    EXPECT_EQ(first.GetPOC(), 2);
    EXPECT_EQ(first.GetPollutantID(), "88101");
    EXPECT_EQ(first.GetMonitorObjective(), "Population Exposure");
    // The state code is the leading two digits of the name (37 from 370630001), and the site
    // number is the whole numeric name.
    EXPECT_EQ(first.GetStateCode(), 37);
    EXPECT_EQ(first.GetSiteNumber(), 370630001);
    EXPECT_EQ(first.GetPollutantCode(), pcPM25);
    const auto& second = static_cast<const TUSMonitor&>(*monitors.GetMonitor(1));
    // A POC that is not a number reads as 0.
    EXPECT_EQ(second.GetPOC(), 0);
    // The state code is parsed when asked for, so a bad name only throws at that call, not when
    // the monitor is added.
    EXPECT_EQ(MessageOf([&] { second.GetStateCode(); }),
              "The monitor name \"AB0001\" does not begin with a state code.");
}

TEST(USMonitorCollection, LoadersBuildDescriptionsFromTheSiteColumns) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TUSMonitorCollection fromTable(pollutant.get());
    auto table = files.Table("rows.csv",
                             "MonitorName,Lat,Long,Monitor Objective,Method Code,LandUse,Metric,Statistic,VValues\n"
                             "370001,35,-80,TRAFFIC,118,\"A B\",,,\"1,2\"\n"
                             "370002,35,-80,,x,,D24HourMean,Mean,abc\n");
    // The second row's "abc" statistic counts as a failed entry, and that row is not loaded.
    fromTable.LoadFromDataSet(*table, false);
    EXPECT_EQ(Describe(fromTable),
              "370001|MethodCode=118,\"LandUse=A B\",MonitorObjective=TRAFFIC|35|-80 obs[1,2] D24HourMean[1,2] "
              "QuarterlyMean[1.5,.]\n");
    EXPECT_EQ(fromTable.FailedEntries(), 1);  // a statistic that is not a number
    // Default objectives and methods are gathered from the monitors that were loaded.
    EXPECT_EQ(fromTable.FilteringInfo().Objectives, TStringArray{"TRAFFIC"});
    EXPECT_EQ(fromTable.FilteringInfo().Methods, TIntegerArray{118});

    // A description column takes the place of the site columns, its single
    // quotes read as double quotes.
    TUSMonitorCollection described(pollutant.get());
    table = files.Table("rows.csv",
                        "Monitor Name,MonitorDescription,Latitude,Longitude,Values\n"
                        "370001,\"POC=1,'MonitorObjective=A B'\",35,-80,3\n");
    described.LoadFromDataSet(*table, false);
    ASSERT_EQ(described.Count(), 1);
    EXPECT_EQ(static_cast<const TUSMonitor&>(*described.GetMonitor(0)).GetMonitorObjective(), "A B");

    // Text files: unknown columns are dropped, the site tokens make the
    // description in header order and a description token is dropped.
    TUSMonitorCollection fromFile(pollutant.get());
    fromFile.LoadFromTextFile(files.Write("m.txt",
                                          "Colour,Monitor Name,Description,Lat,Long,LandUse,MethodCode,Values\n"
                                          "red,370001,ignored,35,-80,X,119,\"4,5\"\n"));
    EXPECT_EQ(Describe(fromFile),
              "370001|LandUse=X,MethodCode=119|35|-80 obs[4,5] D24HourMean[4,5] QuarterlyMean[4.5,.]\n");
}

// Expected defaults for one pollutant when its first monitor carries MethodCode. A second monitor
// with an empty method code is always added alongside.
struct DefaultsCase {
    const char* Pollutant;
    const char* MethodCode;
    uint8_t MaximumPOC;
    TIntegerArray Methods;
    int32_t NumberRequiredPerQuarter;
    TSamplingTypes TypesUsed;
    int32_t ValidDays;
};

TEST(USMonitorCollection, DefaultFilteringOfEachPollutant) {
    const TIntegerArray pm25Methods = {116, 117, 118, 119, 120, 123, 128, 129, 135,
                                       136, 142, 143, 144, 145, 153, 154, 155, 170};
    // The same pollutant can get different method defaults: PM2.5 with code 62 gets the full PM2.5
    // list, but with "x" gets none. SO2 differs from the others by a maximum POC of 9.
    const DefaultsCase cases[] = {
        {"PM10", "62", 4, {62}, 11, 3, 0}, {"PM2.5", "62", 4, pm25Methods, 11, 1, 0},
        {"PM2.5", "x", 4, {}, 11, 1, 0},   {"Ozone", "87", 4, {87}, 0, 0, 76},
        {"SO2", "", 9, {}, 0, 0, 0},
    };
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(std::string(c.Pollutant) + " " + c.MethodCode);
        auto pollutant = MonitorPollutant(c.Pollutant);
        TUSMonitorCollection monitors(pollutant.get());
        monitors.AddMonitor(monitors.NewMonitor("370001", std::string("MethodCode=") + c.MethodCode, 35, -80));
        monitors.AddMonitor(monitors.NewMonitor("370002", "MethodCode=", 35, -80));
        monitors.SetDefaultFiltering();
        const TMonitorFilteringInfo& f = monitors.FilteringInfo();
        EXPECT_EQ(f.MaximumPOC, c.MaximumPOC);
        // The preference list is sized to match the maximum POC in every case.
        EXPECT_EQ(f.POCPreferences.size(), c.MaximumPOC);
        EXPECT_EQ(f.Methods, c.Methods);
        EXPECT_EQ(f.NumberRequiredPerQuarter, c.NumberRequiredPerQuarter);
        EXPECT_EQ(f.TypesUsed, c.TypesUsed);
        EXPECT_EQ(f.ValidDaysRequiredPerYear, c.ValidDays);
        EXPECT_EQ(f.MaximumLatitude, 55);
        EXPECT_FALSE(f.FilteringApplied);
    }
}

// A filtered collection of PM2.5 monitors given as (name, description,
// latitude, longitude, observations).
struct USMonitors {
    explicit USMonitors(const std::string& pollutant = "PM2.5",
                        std::vector<std::pair<int32_t, int32_t>> seasons = {{0, 364}},
                        uint8_t observationType = otDaily)
        : Pollutant(MonitorPollutant(pollutant, seasons, observationType)), Monitors(Pollutant.get()) {}
    // Observations are set only when given, so a monitor added without any keeps none. Returning
    // *this allows calls to be chained.
    USMonitors& Add(const std::string& name, const std::string& description, TSingleArray observations = {},
                    float lat = 35, float lon = -80) {
        Monitors.AddMonitor(Monitors.NewMonitor(name, description, lat, lon));
        if (!observations.empty()) Monitors.GetMonitor(Monitors.Count() - 1)->SetObservations(observations);
        return *this;
    }
    std::string Names() const {
        std::string names;
        for (int32_t i = 0; i < Monitors.Count(); ++i) names += (i ? " " : "") + Monitors.GetMonitor(i)->Name();
        return names;
    }
    // Pollutant is declared before Monitors so it is built first; Monitors' initializer uses
    // Pollutant.get().
    std::unique_ptr<TbPollutant> Pollutant;
    TUSMonitorCollection Monitors;
};

TEST(USMonitorCollection, LocationIdentityPOCAndObjectiveFilters) {
    USMonitors m;
    m.Add("370001", "POC=1,MonitorObjective=TRAFFIC", {}, 55, -65)
        .Add("370002", "POC=5,MonitorObjective=traffic", {}, 55.01f, -65)
        .Add("450003", "POC=2,MonitorObjective=TRAFFIC")
        .Add("370004", "POC=3")
        .Add("370005", "POC=4,MonitorObjective=Other");
    m.Monitors.SetDefaultFiltering();
    TMonitorFilteringInfo& f = m.Monitors.FilteringInfo();
    // 370002 lies at latitude 55.01, just north of the default maximum of 55, so it is the only
    // one removed before any state is set.
    m.Monitors.FilterByLocation();
    EXPECT_EQ(m.Names(), "370001 450003 370004 370005");
    f.AddState(37);
    // With state 37 listed, the state-45 monitor 450003 is dropped as well.
    m.Monitors.FilterByLocation();
    EXPECT_EQ(m.Names(), "370001 370004 370005");
    // The unmatched include ID "999" has no effect; exclusion then removes 370004 from what
    // inclusion kept.
    f.IncludeIDs = {"370001", "370004", "370005", "999"};
    f.ExcludeIDs = {"370004"};
    m.Monitors.IncludeByID();
    m.Monitors.ExcludeByID();
    EXPECT_EQ(m.Names(), "370001 370005");
    // Objectives match regardless of case: "traffic" keeps 370001's "TRAFFIC" and drops 370005's
    // "Other".
    f.Objectives = {"traffic"};
    m.Monitors.FilterByObjective();
    EXPECT_EQ(m.Names(), "370001");

    USMonitors bad;
    bad.Add("370001", "").Add("X70002", "");
    bad.Monitors.FilteringInfo().AddState(37);
    EXPECT_EQ(MessageOf([&] { bad.Monitors.FilterByLocation(); }),
              "The monitor name \"X70002\" does not begin with a state code.");
    // The location filter throws on the bad name and removes neither monitor.
    EXPECT_EQ(bad.Monitors.Count(), 2);
}

TEST(USMonitorCollection, POCFiltersKeepThePreferredMonitorOfEachSite) {
    USMonitors m;
    m.Add("370630001a", "POC=2").Add("370630001b", "POC=5").Add("370630001c", "POC=1").Add("370630002", "POC=2");
    m.Monitors.SetDefaultFiltering();
    // With the default maximum POC of 4, only 370630001b (POC 5) is removed.
    m.Monitors.FilterByPOC();
    EXPECT_EQ(m.Names(), "370630001a 370630001c 370630002");
    // The three 370630001 monitors count as one site, and the one with POC 1, the first default
    // preference, is kept. 370630002 stands alone and stays.
    m.Monitors.FilterByPOCPreference(stpLocal);
    EXPECT_EQ(m.Names(), "370630001c 370630002");

    struct Case {
        TPOCPreferences Preferences;
        std::vector<const char*> POCs;
        const char* Kept;
    } cases[] = {
        {{3, 1}, {"POC=1", "POC=3"}, "370630001b"},
        {{1, 2, 3, 4}, {"POC=7", "POC=5"}, "370630001b"},
        {{1, 2, 3, 4}, {"POC=2", "POC=2", "POC=2"}, "370630001a"},
    };
    for (const Case& c : cases) {
        USMonitors site;
        char suffix = 'a';
        for (const char* poc : c.POCs) site.Add(std::string("370630001") + suffix++, poc);
        site.Monitors.FilteringInfo().POCPreferences = c.Preferences;
        site.Monitors.FilterByPOCPreference(stpLocal);
        EXPECT_EQ(site.Names(), c.Kept);
    }
}

TEST(USMonitorCollection, MethodFilterMergesMonitorsOfOneName) {
    USMonitors m("PM10");
    m.Add("370003", "MethodCode=62", {1, MissingValue, 5})
        .Add("370001", "MethodCode=62", {1, MissingValue})
        .Add("370002", "MethodCode=x", {9})
        .Add("370001", "MethodCode=62", {3, MissingValue, 7})
        .Add("370004", "MethodCode=62")
        .Add("370004", "MethodCode=62");
    m.Monitors.GetMonitor(4)->Metrics().At(0).SetValues({4, 4});
    m.Monitors.GetMonitor(5)->Metrics().At(0).SetValues({6, 6});
    m.Monitors.FilteringInfo().Methods = {62};
    // 370002 has a non-matching method and is dropped. The two 370001 monitors merge as (1+3)/2 =
    // 2, missing, 7, and the results come out in name order.
    m.Monitors.FilterByMethod();
    // Means where any monitor of the name has a value; a monitor with
    // metric values only keeps them.
    EXPECT_EQ(Describe(m.Monitors),
              "370001|MethodCode=62|35|-80 obs[2,.,7] D24HourMean[2,.,7] QuarterlyMean[2,.]\n"
              "370003|MethodCode=62|35|-80 obs[1,.,5] D24HourMean[1,.,5] QuarterlyMean[1,.]\n"
              "370004|MethodCode=62|35|-80 D24HourMean[6,6] QuarterlyMean[6,.]\n");
}

TEST(USMonitorCollection, CompletenessFilters) {
    // PM10 with two seasons of four days: three valid values required in each.
    USMonitors pm("PM10", {{0, 3}, {4, 7}});
    // 370001 has 3 and 4 valid days in its two seasons and passes. 370002 has only 2 in the second
    // season and is dropped. 370003, with no observations, is kept.
    pm.Add("370001", "", {1, 1, 1, M, 1, 1, 1, 1}).Add("370002", "", {1, 1, 1, 1, 1, M, M, 1}).Add("370003", "");
    pm.Monitors.RequiredNumPerQuarter(3);
    EXPECT_EQ(pm.Names(), "370001 370003");

    // Ozone: hours 8 to 19 of days 1 to 3, 9 valid hours needed each day, 2 valid days.
    auto day = [](int valid) {
        TSingleArray hours(24, MissingValue);
        for (int h = 0; h < 24; ++h)
            if (h < 8 || h > 19 || h - 8 < valid) hours[static_cast<size_t>(h)] = 40;
        return hours;
    };
    auto days = [&](std::initializer_list<int> valid) {
        TSingleArray all;
        for (int v : valid) {
            TSingleArray d = day(v);
            all.insert(all.end(), d.begin(), d.end());
        }
        return all;
    };
    USMonitors ozone("Ozone", {{0, 364}}, otHourly);
    // In days 1 to 3, 370001 has 9, 8 and 12 valid hours, making two valid days, and is kept.
    // 370002 has 9, 8 and 8, only one valid day, and is dropped, as is 370003 with no data.
    ozone.Add("370001", "", days({0, 9, 8, 12})).Add("370002", "", days({12, 9, 8, 8})).Add("370003", "");
    ozone.Monitors.RequiredNumberInWindow(8, 19, 2, 9, 3, 1);
    ASSERT_EQ(ozone.Names(), "370001");
    const TSingleArray& kept = ozone.Monitors.GetMonitor(0)->GetObservations();
    EXPECT_EQ(std::count(kept.begin() + 48, kept.begin() + 72, MissingValue), 24);  // day 2 had 8 valid hours
    EXPECT_EQ(kept[7], 40);                                                         // day 0 lies before the window
    // The dropped day is also missing from the monitor's second metric.
    EXPECT_EQ(ozone.Monitors.GetMonitor(0)->Metrics().At(1).GetValues()[2], MissingValue);

    // Each completeness filter checks the pollutant first and throws for the wrong one.
    EXPECT_EQ(MessageOf([&] { ozone.Monitors.RequiredNumPerQuarter(1); }),
              "RequiredNumPerQuarter called for a pollutant other than PM10 or PM2.5.");
    EXPECT_EQ(MessageOf([&] { pm.Monitors.RequiredNumberInWindow(8, 19, 2, 9, 3, 1); }),
              "RequiredNumberInWindow called for a pollutant other than Ozone.");
}

// A client dataset with one site row holding one factor per quarter.
const char* const FactorsFile = R"(<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="SITE" fieldtype="i4"/><FIELD attrname="Q1" fieldtype="r8"/><FIELD attrname="Q2" fieldtype="r8"/>
<FIELD attrname="Q3" fieldtype="r8"/><FIELD attrname="Q4" fieldtype="r8"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
<ROW SITE="370630001" Q1="1.5" Q2="0" Q3="2" Q4="3"/>
</ROWDATA></DATAPACKET>)";

TEST(USMonitorCollection, PM10ValuesConvertBySiteFactorsOfItsSeasons) {
    InputFolder files;
    TClientDataSet factors;
    factors.FileName = files.Write("Factors.xml", FactorsFile);
    // Two seasons only: the factors of the third and fourth take no part.
    USMonitors m("PM10", {{0, 1}, {2, 3}});
    m.Add("370630001", "PollutantID=81102", {2, 2, 2, MissingValue, 2})
        .Add("370630001b", "PollutantID=85101", {2, 2})
        .Add("370630002", "PollutantID=81102", {2})
        .Add("370630001c", "PollutantID=81102");
    m.Monitors.GetMonitor(3)->Metrics().At(0).SetStatistic(stMean, 8);
    // For 370630001, days 0 and 1 are multiplied by the first-season factor, 2 × 1.5 = 3. Day 2
    // falls in the second season, whose factor is 0, and stays 2. The 85101 monitor, the site
    // without a factor row, and the statistic-only monitor are left as they were.
    m.Monitors.ConvertToLocal(&factors);
    EXPECT_EQ(Describe(m.Monitors),
              "370630001|PollutantID=81102|35|-80 obs[3,3,2,.,2] D24HourMean[3,3,2,.,2] QuarterlyMean[3,2]\n"
              "370630001b|PollutantID=85101|35|-80 obs[2,2] D24HourMean[2,2] QuarterlyMean[2,.]\n"
              "370630002|PollutantID=81102|35|-80 obs[2] D24HourMean[2]\n"
              "370630001c|PollutantID=81102|35|-80 D24HourMean Mean=8\n");
    // Conversion leaves the factors dataset closed after use.
    EXPECT_FALSE(factors.Active());

    m.Monitors.ConvertToStandard(&factors);
    // Conversion to standard applies to the 85101 monitor instead: 2 × 1.5 gives 3 on both
    // first-season days.
    EXPECT_EQ(m.Monitors.GetMonitor(1)->GetObservations(), (TSingleArray{3, 3}));

    USMonitors bad("PM10");
    bad.Add("37063000X", "PollutantID=81102", {1});
    EXPECT_EQ(MessageOf([&] { bad.Monitors.ConvertToLocal(&factors); }),
              "The monitor name \"37063000X\" does not begin with a site number.");
    TClientDataSet missing;
    missing.FileName = files.Dir + "none.xml";
    EXPECT_EQ(MessageOf([&] { m.Monitors.ConvertToLocal(&missing); }),
              "Cannot read the dataset file " + files.Dir + "none.xml.");
}

TEST(USMonitorCollection, CopiesAreFilteredMonitorsWithDefaultSettings) {
    auto pollutant = MonitorPollutant("PM2.5");
    TMonitorCollection plain(pollutant.get());
    plain.AddMonitor(plain.NewMonitor("370001", "POC=3,MonitorObjective=X", 35, -80));
    plain.GetMonitor(0)->Metrics().At(0).SetValues({1, 2});
    // Copying a plain collection re-reads the descriptions as US monitors and derives defaults
    // from them, such as the objective "X".
    auto copy = TUSMonitorCollection::CreateCopy(plain);
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(static_cast<const TUSMonitor&>(*copy->GetMonitor(0)).GetPOC(), 3);
    EXPECT_EQ(copy->FilteringInfo().Objectives, TStringArray{"X"});
    copy->FilteringInfo().ExcludeIDs = {"a"};
    copy->FilteringInfo().Methods = {1};
    auto usCopy = TUSMonitorCollection::CreateUSCopy(*copy);
    // The US copy starts from default settings, so the excluded IDs set on the source do not carry
    // over.
    EXPECT_TRUE(usCopy->FilteringInfo().ExcludeIDs.empty());
    EXPECT_EQ(usCopy->FilteringInfo().Methods, TIntegerArray{1});  // PM2.5 defaults leave the methods
    EXPECT_EQ(Describe(*usCopy), Describe(plain));

    // A grid builder's plain collection takes the filtered monitors.
    TMonitorCollection builder(pollutant.get());
    builder.Assign(*usCopy);
    EXPECT_EQ(Describe(builder), Describe(plain));
}

// Filtering runs only in the setup named "United States".
TEST(USMonitorCollection, FilteringAppliesOnlyInTheUnitedStatesSetup) {
    test::TestDatabase db;
    TDbObject sql(GetDatabaseConnection());
    // Each insert must touch exactly one row; setup 1 is the control, setup 2 the one that
    // filters.
    ASSERT_EQ(sql.ExecSQL("INSERT INTO Setups (SetupID, SetupName) VALUES (1, 'North Carolina')"), 1);
    ASSERT_EQ(sql.ExecSQL("INSERT INTO Setups (SetupID, SetupName) VALUES (2, 'United States')"), 1);
    auto filtered = [](int32_t setupID) {
        const TbSetup& setup = *GetSetupCollection().FindByID(setupID);
        auto m = std::make_unique<USMonitors>("Ozone", std::vector<std::pair<int32_t, int32_t>>{{0, 364}}, otHourly);
        // 370001 has a full year of hourly values, while 370002 has none and lies at latitude 60,
        // outside the default bounds. Only filtering can remove it.
        m->Add("370001", "POC=1", TSingleArray(24 * 365, 40)).Add("370002", "POC=1", {}, 60, -80);
        m->Monitors.SetDefaultFiltering();
        m->Monitors.ApplyFiltering(setup, nullptr);
        return m;
    };
    auto elsewhere = filtered(1);
    EXPECT_EQ(elsewhere->Names(), "370001 370002");
    EXPECT_FALSE(elsewhere->Monitors.FilteringInfo().FilteringApplied);
    auto us = filtered(2);
    EXPECT_EQ(us->Names(), "370001");
    EXPECT_TRUE(us->Monitors.FilteringInfo().FilteringApplied);
}

}  // namespace
}  // namespace kestro
