/*
 * Writes, reads and logs the monitor filtering settings, with small text helpers for pollutant
 * names, sampling types, state codes and integer parsing. WriteMonitorFilteringInfo and
 * ReadMonitorFilteringInfo must keep the same field order: the include and exclude IDs as
 * fixed-size entries, the methods and objectives, the POC fields, the 64-bit state mask byte by
 * byte, the bounding box, the sampling-type fields, and six integers. Reading fills a fresh object
 * and assigns it only at the end. An exception raised partway therefore leaves the caller's info
 * unchanged. MonitorFilteringLog turns the same settings into audit-log entries, picking the
 * particulate or ozone fields by pollutant code.
 */
#include "core/MonitorFilteringInfo.h"

#include <array>
#include <charconv>
#include <cstring>

#include "objects/base/StringUtilities.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Each ID occupies a fixed entry of one length byte plus MonitorIDLength bytes. ReadIDs passes
// this entry size to ReadCount along with the count.
constexpr size_t IDEntryBytes = 1 + MonitorIDLength;

void WriteIDs(const TMonitorIDArray& ids, TStream& stream) {
    stream.WriteInt32(static_cast<int32_t>(ids.size()));
    for (const TMonitorID& id : ids) {
        // The entry starts zero-filled, so a short ID is padded with zeros. An ID longer than
        // MonitorIDLength is cut to that length, and the length byte records the kept length.
        std::array<char, IDEntryBytes> entry{};
        const size_t length = std::min(id.size(), MonitorIDLength);
        entry[0] = static_cast<char>(length);
        std::memcpy(entry.data() + 1, id.data(), length);
        stream.WriteBuffer(entry.data(), entry.size());
    }
}

TMonitorIDArray ReadIDs(TStream& stream) {
    const int32_t count = stream.ReadCount(IDEntryBytes, "monitor ID count");
    TMonitorIDArray ids(static_cast<size_t>(count));
    for (TMonitorID& id : ids) {
        std::array<char, IDEntryBytes> entry{};
        stream.ReadBuffer(entry.data(), entry.size());
        // The length byte is read unsigned. A length above MonitorIDLength fails the stream, and
        // the padding bytes after the kept characters are ignored.
        const size_t length = static_cast<uint8_t>(entry[0]);
        if (length > MonitorIDLength) stream.Fail("a monitor ID of " + std::to_string(length) + " characters");
        id.assign(entry.data() + 1, length);
    }
    return ids;
}

// The texts each followed by ", ", the last one without.
std::string JoinedList(const TStringArray& items) {
    std::string text;
    // Every item gets ", " appended, and the last two characters are trimmed afterwards. {"AL",
    // "CA"} gives "AL, CA", and an empty array gives an empty text.
    for (const std::string& item : items) text += item + ", ";
    if (!text.empty()) text.resize(text.size() - 2);
    return text;
}

template <class Numbers>
std::string JoinedNumbers(const Numbers& numbers) {
    TStringArray items;
    // The cast to int64_t lets one to_string overload serve both the byte-sized POC preferences
    // and the Int32 methods.
    for (auto n : numbers) items.push_back(std::to_string(static_cast<int64_t>(n)));
    return JoinedList(items);
}

}  // namespace

uint8_t PollutantNameToCode(const std::string& name) {
    if (SameText(name, "PM10")) return pcPM10;
    if (SameText(name, "PM2.5")) return pcPM25;
    if (SameText(name, "Ozone")) return pcOzone;
    // Any name other than the three listed gives pcOther.
    return pcOther;
}

std::string SamplingTypeToText(uint8_t type) {
    switch (type) {
        case stpLocal:
            return "Local";
        case stpStandard:
            return "Standard";
        default:
            // An unknown sampling type gives an empty text, which MonitorFilteringLog writes as it
            // is.
            return "";
    }
}

std::string StateCodeToText(int32_t code) {
    static constexpr struct {
        int32_t Code;
        const char* Text;
    } states[] = {{1, "AL"},  {2, "AK"},  {4, "AZ"},  {5, "AR"},  {6, "CA"},  {8, "CO"},  {9, "CT"},  {10, "DE"},
                  {11, "DC"}, {12, "FL"}, {13, "GA"}, {15, "HI"}, {16, "ID"}, {17, "IL"}, {18, "IN"}, {19, "IA"},
                  {20, "KS"}, {21, "KY"}, {22, "LA"}, {23, "ME"}, {24, "MD"}, {25, "MA"}, {26, "MI"}, {27, "MN"},
                  {28, "MS"}, {29, "MO"}, {30, "MT"}, {31, "NE"}, {32, "NV"}, {33, "NH"}, {34, "NJ"}, {35, "NM"},
                  {36, "NY"}, {37, "NC"}, {38, "ND"}, {39, "OH"}, {40, "OK"}, {41, "OR"}, {42, "PA"}, {44, "RI"},
                  {45, "SC"}, {46, "SD"}, {47, "TN"}, {48, "TX"}, {49, "UT"}, {50, "VT"}, {51, "VA"}, {53, "WA"},
                  {54, "WV"}, {55, "WI"}, {56, "WY"}};
    // This is a linear search of the table. A code absent from it, such as 0, 3 or anything above
    // 56, gives an empty text.
    for (const auto& s : states)
        if (s.Code == code) return s.Text;
    return "";
}

bool ParseIntegerText(std::string_view text, int32_t& value) {
    // A single leading '+' is stripped before from_chars sees the text. A '+' followed by '-' is
    // refused, so "+-5" fails rather than parsing as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed and must fit in int32_t. "12a", " 12" and "99999999999" all
    // fail.
    return ec == std::errc() && end == text.data() + text.size();
}

int32_t StrToIntOrZero(const std::string& text) {
    int32_t value = 0;
    // Empty or unparsable text gives 0, which cannot be told apart from a parsed "0".
    return ParseIntegerText(text, value) ? value : 0;
}

void CopyMonitorFilteringInfo(const TMonitorFilteringInfo& source, TMonitorFilteringInfo& destination) {
    destination = source;
}

void WriteMonitorFilteringInfo(const TMonitorFilteringInfo& info, TStream& stream) {
    WriteIDs(info.IncludeIDs, stream);
    WriteIDs(info.ExcludeIDs, stream);
    stream.WriteInt32Array(info.Methods);
    stream.WriteStringArray(info.Objectives);
    stream.WriteByte(info.MaximumPOC);
    stream.WriteInt32(static_cast<int32_t>(info.POCPreferences.size()));
    for (TPOC poc : info.POCPreferences) stream.WriteByte(poc);
    // States is written as eight bytes, lowest byte first, whatever the host's byte order. The
    // reader reassembles it in the same order.
    for (int i = 0; i < 8; ++i) stream.WriteByte(static_cast<uint8_t>(info.States >> (8 * i)));
    stream.WriteSingle(info.MinimumLatitude);
    stream.WriteSingle(info.MinimumLongitude);
    stream.WriteSingle(info.MaximumLatitude);
    stream.WriteSingle(info.MaximumLongitude);
    stream.WriteInt32(info.NumberRequiredPerQuarter);
    stream.WriteByte(info.TypesUsed);
    stream.WriteByte(info.TypePreferred);
    stream.WriteByte(info.TypeOutput);
    // These six integers are written in this fixed order, and the reading loop below mirrors it
    // exactly.
    for (int32_t value : {info.StartHour, info.EndHour, info.ObservationsRequiredPerDay, info.StartDay, info.EndDay,
                          info.ValidDaysRequiredPerYear})
        stream.WriteInt32(value);
}

void ReadMonitorFilteringInfo(TStream& stream, TMonitorFilteringInfo& info) {
    TMonitorFilteringInfo read;
    read.IncludeIDs = ReadIDs(stream);
    read.ExcludeIDs = ReadIDs(stream);
    read.Methods = stream.ReadInt32Array();
    read.Objectives = stream.ReadStringArray();
    read.MaximumPOC = stream.ReadByte();
    // The POC preferences are read as a count, checked by ReadCount at one byte per entry,
    // followed by one byte for each preference.
    read.POCPreferences.resize(static_cast<size_t>(stream.ReadCount(1, "POC preference count")));
    for (TPOC& poc : read.POCPreferences) poc = stream.ReadByte();
    // Each byte is shifted back into its place, lowest first, and ORed into States.
    for (int i = 0; i < 8; ++i) read.States |= uint64_t(stream.ReadByte()) << (8 * i);
    read.MinimumLatitude = stream.ReadSingle();
    read.MinimumLongitude = stream.ReadSingle();
    read.MaximumLatitude = stream.ReadSingle();
    read.MaximumLongitude = stream.ReadSingle();
    read.NumberRequiredPerQuarter = stream.ReadInt32();
    read.TypesUsed = stream.ReadByte();
    read.TypePreferred = stream.ReadByte();
    read.TypeOutput = stream.ReadByte();
    for (int32_t* value : {&read.StartHour, &read.EndHour, &read.ObservationsRequiredPerDay, &read.StartDay,
                           &read.EndDay, &read.ValidDaysRequiredPerYear})
        *value = stream.ReadInt32();
    // FilteringApplied is not part of the stream. It is copied from the caller's info, so reading
    // settings leaves that flag as it was.
    read.FilteringApplied = info.FilteringApplied;
    info = std::move(read);
}

std::unique_ptr<TKestroLog> MonitorFilteringLog(const TMonitorFilteringInfo& info, uint8_t pollutantCode) {
    auto log = std::make_unique<TKestroLog>();
    // PM10 and PM2.5 log the sampling-type and per-quarter settings, and ozone logs the day and
    // hour window. Any other pollutant gets only the common entries below.
    if (pollutantCode == pcPM10 || pollutantCode == pcPM25) {
        log->SetValue("Type Output", SamplingTypeToText(info.TypeOutput));
        log->SetValue("Type Preferred", SamplingTypeToText(info.TypePreferred));
        TStringArray used;
        // Types Used lists each sampling type whose SamplingTypeBit is set in the TypesUsed mask,
        // Local before Standard.
        for (uint8_t type : {stpLocal, stpStandard})
            if (info.TypesUsed & SamplingTypeBit(type)) used.push_back(SamplingTypeToText(type));
        log->SetValue("Types Used", JoinedList(used));
        log->SetValue("Number Required per Quarter", std::to_string(info.NumberRequiredPerQuarter));
    }
    if (pollutantCode == pcOzone) {
        log->SetValue("Valid Days Required Per Year", std::to_string(info.ValidDaysRequiredPerYear));
        log->SetValue("End Day", std::to_string(info.EndDay));
        log->SetValue("Start Day", std::to_string(info.StartDay));
        log->SetValue("Observations Required Per Day", std::to_string(info.ObservationsRequiredPerDay));
        log->SetValue("End Hour", std::to_string(info.EndHour));
        log->SetValue("Start Hour", std::to_string(info.StartHour));
    }
    log->SetValue("Maximum Lat, Long", FloatToStr(info.MaximumLatitude) + ", " + FloatToStr(info.MaximumLongitude));
    log->SetValue("Minimum Lat, Long", FloatToStr(info.MinimumLatitude) + ", " + FloatToStr(info.MinimumLongitude));
    TStringArray states;
    // Codes 0 to 56 are tested in order. A code set in the mask that has no table entry adds an
    // empty item to the joined list.
    for (int32_t code = 0; code <= 56; ++code)
        if (info.HasState(code)) states.push_back(StateCodeToText(code));
    log->SetValue("States", JoinedList(states));
    log->SetValue("POC Preferences", JoinedNumbers(info.POCPreferences));
    log->SetValue("Maximum POC", std::to_string(info.MaximumPOC));
    log->SetValue("Objectives", JoinedList(info.Objectives));
    log->SetValue("Methods", JoinedNumbers(info.Methods));
    log->SetValue("Monitor IDs To Exclude", JoinedList(info.ExcludeIDs));
    log->SetValue("Monitor IDs To Include", JoinedList(info.IncludeIDs));
    return log;
}

}  // namespace kestro
