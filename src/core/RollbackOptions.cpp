/*
 * Writes and reads monitor rollback settings on a TStream, field by field, in an order that each
 * Read function mirrors exactly. A TMonitorRollbackInfo is its grid definition ID, then a counted
 * list of simple rollback entries, then a counted list of rollback-to-standard entries. Each entry
 * embeds the shared TRollbackOptions block of region cells, methods and backgrounds. Each count
 * read back goes through ReadCount with the fewest bytes one element of that list takes.
 */
#include "core/RollbackOptions.h"

namespace kestro {

namespace {
// The fewest bytes each entry takes in a stream: the sizes of its fixed fields,
// 4 for each string and array count.
constexpr size_t RollbackOptionsBytes = 4 + 1 + 4 + 1 + 4;
// RollbackOptionsBytes is 14: the region count, two method bytes and two single backgrounds. A
// simple entry adds its name's count and the double value: 4 + 14 + 8 = 26.
constexpr size_t SimpleEntryBytes = 4 + RollbackOptionsBytes + 8;
// The standard double, two name counts, the statistic byte and the ordinality, then the options
// block: 8 + 4 + 4 + 1 + 4 + 14 = 35.
constexpr size_t StandardEntryBytes = 8 + 4 + 4 + 1 + 4 + RollbackOptionsBytes;
}  // namespace

// Cells go out as column, row pairs after their count, then the interday method and background
// before the intraday ones.
void WriteRollbackOptions(const TRollbackOptions& options, TStream& stream) {
    stream.WriteInt32(static_cast<int32_t>(options.Region.size()));
    for (const auto& cell : options.Region) {
        stream.WriteInt32(cell.Column);
        stream.WriteInt32(cell.Row);
    }
    stream.WriteByte(options.InterdayRollbackMethod);
    stream.WriteSingle(options.InterdayBackground);
    stream.WriteByte(options.IntradayRollbackMethod);
    stream.WriteSingle(options.IntradayBackground);
}

void ReadRollbackOptions(TStream& stream, TRollbackOptions& options) {
    // One cell takes 8 bytes, its two int32 fields; resizing to the read count drops any cells the
    // options held before.
    options.Region.resize(static_cast<size_t>(stream.ReadCount(8, "region cell count")));
    for (auto& cell : options.Region) {
        cell.Column = stream.ReadInt32();
        cell.Row = stream.ReadInt32();
    }
    options.InterdayRollbackMethod = stream.ReadByte();
    options.InterdayBackground = stream.ReadSingle();
    options.IntradayRollbackMethod = stream.ReadByte();
    options.IntradayBackground = stream.ReadSingle();
}

// The name comes first and the rollback value last, around the options block.
void WriteSimpleRollbackOptions(const TSimpleRollbackOptions& options, TStream& stream) {
    stream.WriteString(options.MetricName);
    WriteRollbackOptions(options.RollbackOptions, stream);
    stream.WriteDouble(options.RollbackValue);
}

void ReadSimpleRollbackOptions(TStream& stream, TSimpleRollbackOptions& options) {
    options.MetricName = stream.ReadString();
    ReadRollbackOptions(stream, options.RollbackOptions);
    options.RollbackValue = stream.ReadDouble();
}

// Unlike a simple entry, the attainment test's fields all come before the options block.
void WriteRollbackToStandardOptions(const TRollbackToStandardOptions& options, TStream& stream) {
    const auto& test = options.AttainmentTest;
    stream.WriteDouble(test.Standard);
    stream.WriteString(test.MetricName);
    stream.WriteString(test.SeasonalMetricName);
    stream.WriteByte(test.StatisticCode);
    stream.WriteInt32(test.Ordinality);
    WriteRollbackOptions(options.RollbackOptions, stream);
}

void ReadRollbackToStandardOptions(TStream& stream, TRollbackToStandardOptions& options) {
    auto& test = options.AttainmentTest;
    test.Standard = stream.ReadDouble();
    test.MetricName = stream.ReadString();
    test.SeasonalMetricName = stream.ReadString();
    test.StatisticCode = stream.ReadByte();
    test.Ordinality = stream.ReadInt32();
    ReadRollbackOptions(stream, options.RollbackOptions);
}

// Simple entries are always written before the rollback-to-standard entries, each list after its
// own count.
void WriteMonitorRollbackInfo(const TMonitorRollbackInfo& info, TStream& stream) {
    stream.WriteInt32(info.GridDefinitionID);
    stream.WriteInt32(static_cast<int32_t>(info.SimpleRollbackOptions.size()));
    for (const auto& entry : info.SimpleRollbackOptions) WriteSimpleRollbackOptions(entry, stream);
    stream.WriteInt32(static_cast<int32_t>(info.RollbackToStandardOptions.size()));
    for (const auto& entry : info.RollbackToStandardOptions) WriteRollbackToStandardOptions(entry, stream);
}

void ReadMonitorRollbackInfo(TStream& stream, TMonitorRollbackInfo& info) {
    info.GridDefinitionID = stream.ReadInt32();
    // Resizing to each read count replaces any entries Info already held; each entry is then read
    // in place.
    info.SimpleRollbackOptions.resize(static_cast<size_t>(stream.ReadCount(SimpleEntryBytes, "simple rollback count")));
    for (auto& entry : info.SimpleRollbackOptions) ReadSimpleRollbackOptions(stream, entry);
    info.RollbackToStandardOptions.resize(
        static_cast<size_t>(stream.ReadCount(StandardEntryBytes, "rollback-to-standard count")));
    for (auto& entry : info.RollbackToStandardOptions) ReadRollbackToStandardOptions(stream, entry);
}

}  // namespace kestro
