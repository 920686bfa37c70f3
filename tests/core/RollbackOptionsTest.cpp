/*
 * Checks the binary record format of monitor rollback settings and configuration log info by
 * writing records to a memory stream, comparing byte counts or bytes, and reading them back. Each
 * write is paired with a read of the same record, and the stream is rewound with Seek(0) before
 * reading. Truncated or oversized input must raise EStreamError.
 */
#include "core/RollbackOptions.h"

#include <gtest/gtest.h>

#include "objects/base/dDefTypes.h"

namespace kestro {
namespace {

// One filled simple entry and one default entry, plus one standard entry. The counts, names and
// regions give each record a size the tests can work out by hand.
TMonitorRollbackInfo SampleInfo() {
    TMonitorRollbackInfo info;
    info.GridDefinitionID = 7;
    TSimpleRollbackOptions simple;
    simple.MetricName = "D24HourMean";
    simple.RollbackOptions.Region = {{1, 2}, {3, 4}};
    simple.RollbackOptions.InterdayRollbackMethod = 1;
    simple.RollbackOptions.InterdayBackground = 2.5f;
    simple.RollbackOptions.IntradayRollbackMethod = 1;
    simple.RollbackOptions.IntradayBackground = -1.0f;
    simple.RollbackValue = 0.25;
    info.SimpleRollbackOptions = {simple, TSimpleRollbackOptions{}};
    TRollbackToStandardOptions standard;
    standard.AttainmentTest = {35.0, "D24HourMean", "QuarterlyMean", 1, 4};
    standard.RollbackOptions.Region = {{10, 20}};
    standard.RollbackOptions.InterdayRollbackMethod = 3;
    standard.RollbackOptions.IntradayRollbackMethod = 2;
    info.RollbackToStandardOptions = {standard};
    return info;
}

TEST(RollbackOptionsTest, EmptySetUpIsTwelveBytes) {
    TMonitorRollbackInfo info;
    info.GridDefinitionID = 5;
    TMemoryStream s;
    WriteMonitorRollbackInfo(info, s);
    // Twelve bytes: the grid ID 5 as a little-endian int32, then two zero int32 counts for the
    // simple and standard lists.
    EXPECT_EQ(s.Bytes(), std::string("\x05\0\0\0\0\0\0\0\0\0\0\0", 12));
}

TEST(RollbackOptionsTest, EveryRecordRoundTripsWithItsDocumentedSize) {
    const auto info = SampleInfo();
    TMemoryStream s;
    WriteMonitorRollbackInfo(info, s);
    // The region is a count plus eight bytes per pair, followed by a method byte and a float
    // background for interday and intraday. So 2 pairs give 4+16+1+4+1+4 = 30 bytes, and no pairs
    // give 14.
    const int64_t options2 = 4 + 16 + 1 + 4 + 1 + 4, options0 = 14, options1 = 4 + 8 + 10;
    // Each simple entry is a length-prefixed name (4+11 for "D24HourMean", 4 when empty), its
    // options, and an 8-byte rollback value.
    const int64_t simple = (4 + 11 + options2 + 8) + (4 + options0 + 8);
    const int64_t standard = 8 + (4 + 11) + (4 + 13) + 1 + 4 + options1;
    EXPECT_EQ(s.Size(), 4 + 4 + simple + 4 + standard);
    // A trailing marker proves the reader stops exactly at the end of the record.
    s.WriteInt32(-9);
    s.Seek(0);
    TMonitorRollbackInfo read;
    read.SimpleRollbackOptions.resize(5);  // the reader sizes the arrays itself
    ReadMonitorRollbackInfo(s, read);
    EXPECT_EQ(read, info);
    EXPECT_EQ(s.ReadInt32(), -9);
}

TEST(RollbackOptionsTest, TruncatedOrOversizedCountsRaise) {
    TMemoryStream good;
    WriteMonitorRollbackInfo(SampleInfo(), good);
    // Every strict prefix of a valid record, including the empty one, must fail rather than yield
    // a partial record.
    for (size_t cut = 0; cut < good.Bytes().size(); ++cut) {
        TMemoryStream s(good.Bytes().substr(0, cut), "monitor.aqg/TGrid");
        TMonitorRollbackInfo info;
        EXPECT_THROW(ReadMonitorRollbackInfo(s, info), EStreamError) << cut;
    }
    // A count whose entries cannot fit is refused before anything is allocated.
    TMemoryStream huge;
    huge.WriteInt32(1);
    // The grid ID is 1, and the simple count claims about two billion entries in a stream that has
    // no bytes left for them.
    huge.WriteInt32(0x7fffffff);
    huge.Seek(0);
    TMonitorRollbackInfo info;
    EXPECT_THROW(ReadMonitorRollbackInfo(huge, info), EStreamError);
}

TEST(ConfigurationLogInfoTest, EmptyRecordIsTwentyEightBytesAndRoundTrips) {
    TMemoryStream s;
    WriteConfigurationLogInfo(TConfigurationLogInfo{}, s);
    // An empty record is 28 zero bytes.
    EXPECT_EQ(s.Bytes(), std::string(28, '\0'));

    TConfigurationLogInfo info{"base.aqgx", "control.aqgx", 20, "PM2.5", "United States Census", 2020, 0.5f};
    TMemoryStream t;
    WriteConfigurationLogInfo(info, t);
    t.Seek(0);
    TConfigurationLogInfo read;
    ReadConfigurationLogInfo(t, read);
    EXPECT_EQ(read.BaselineAQG, "base.aqgx");
    EXPECT_EQ(read.ControlAQG, "control.aqgx");
    EXPECT_EQ(read.LatinHypercubePoints, 20);
    EXPECT_EQ(read.PollutantName, "PM2.5");
    EXPECT_EQ(read.PopulationDataSet, "United States Census");
    EXPECT_EQ(read.PopulationYear, 2020);
    EXPECT_EQ(read.Threshold, 0.5f);
    TMemoryStream again;
    WriteConfigurationLogInfo(read, again);
    EXPECT_EQ(again.Bytes(), t.Bytes());
}

// A 13-character name is checked as a version tag, reported on stderr, and still read as the name,
// leaving nothing unread.
TEST(ConfigurationLogInfoTest, ThirteenCharacterNameIsExaminedButReadWhole) {
    TConfigurationLogInfo info;
    info.BaselineAQG = "baseline.aqgx";  // 13 characters, not a tag
    TMemoryStream s;
    WriteConfigurationLogInfo(info, s);
    s.Seek(0);
    testing::internal::CaptureStderr();
    TConfigurationLogInfo read;
    ReadConfigurationLogInfo(s, read);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid Version Identifier: baseline.aqgx"), std::string::npos);
    EXPECT_EQ(read.BaselineAQG, "baseline.aqgx");
    EXPECT_EQ(s.Remaining(), 0);
}

TEST(ConfigurationLogInfoTest, DamagedRecordRaisesAndLeavesTheRecord) {
    TConfigurationLogInfo info{"a", "b", 1, "", "c", 2, 3};
    TMemoryStream s;
    WriteConfigurationLogInfo(info, s);
    for (size_t cut = 0; cut < s.Bytes().size(); ++cut) {
        TMemoryStream t(s.Bytes().substr(0, cut), "run.cfgr/TConfiguration");
        TConfigurationLogInfo read;
        read.BaselineAQG = "untouched";
        EXPECT_THROW(ReadConfigurationLogInfo(t, read), EStreamError) << cut;
        // The target keeps its old value at every cut, so a failed read leaves it unchanged.
        EXPECT_EQ(read.BaselineAQG, "untouched");
    }
}

}  // namespace
}  // namespace kestro
