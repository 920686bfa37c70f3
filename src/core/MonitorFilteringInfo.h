#pragma once
// The settings of the filtering that library monitors of the "United States"
// setup go through before interpolation (by location, identity, sampling
// position, objective, method and completeness), with the small code tables
// that go with them. The filtered monitor collection holds the record, the
// filtered grid builders copy it into their grids, their files and their
// audit logs.
//
// Stream form, little-endian, every count an Int32:
//   IncludeIDs, ExcludeIDs   count, then 28 bytes per ID: the length (0..27)
//                            and 27 character bytes, unused ones zero
//   Methods                  count, then Int32 each
//   Objectives               count, then each as an Int32 length and the characters
//   MaximumPOC               1 byte
//   POCPreferences           count, then 1 byte each
//   States                   8 bytes, bit k for state code k
//   MinimumLatitude, MinimumLongitude, MaximumLatitude, MaximumLongitude   Single each
//   NumberRequiredPerQuarter Int32; TypesUsed, TypePreferred, TypeOutput 1 byte each
//   StartHour, EndHour, ObservationsRequiredPerDay, StartDay, EndDay,
//   ValidDaysRequiredPerYear Int32 each
// FilteringApplied is not part of it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/base/dDefTypes.h"

namespace kestro {

class TStream;
class TKestroLog;

// A monitor name used as an ID; the stream form keeps 27 characters of it.
using TMonitorID = std::string;
using TMonitorIDArray = std::vector<TMonitorID>;
constexpr size_t MonitorIDLength = 27;

// A sampling position ("POC"), 0..9.
using TPOC = uint8_t;
using TPOCPreferences = std::vector<TPOC>;

// Sampling types; a set of them is a byte with bit 0 for Local, bit 1 for Standard.
enum : uint8_t { stpLocal = 0, stpStandard = 1 };
using TSamplingTypes = uint8_t;
constexpr TSamplingTypes SamplingTypeBit(uint8_t type) { return static_cast<TSamplingTypes>(1u << type); }

// Pollutant codes of the filtering.
enum : uint8_t { pcOther = 0, pcPM10 = 1, pcPM25 = 2, pcOzone = 3 };

struct TMonitorFilteringInfo {
    TMonitorIDArray IncludeIDs;  // when not empty, only monitors named here stay
    TMonitorIDArray ExcludeIDs;  // monitors named here are removed
    TIntegerArray Methods;       // accepted method codes; empty: no method filter
    TStringArray Objectives;     // accepted objectives; empty: no objective filter
    uint8_t MaximumPOC = 0;
    TPOCPreferences POCPreferences;  // the most preferred first
    uint64_t States = 0;             // state codes 0..63; empty: no state filter
    float MinimumLatitude = 0;
    float MinimumLongitude = 0;
    float MaximumLatitude = 0;
    float MaximumLongitude = 0;
    int32_t NumberRequiredPerQuarter = 0;  // PM10, PM2.5
    TSamplingTypes TypesUsed = 0;
    uint8_t TypePreferred = stpLocal;
    uint8_t TypeOutput = stpLocal;
    int32_t StartHour = 0;  // Ozone: the completeness window
    int32_t EndHour = 0;
    int32_t ObservationsRequiredPerDay = 0;
    int32_t StartDay = 0;
    int32_t EndDay = 0;
    int32_t ValidDaysRequiredPerYear = 0;
    bool FilteringApplied = false;  // the filtering ran

    bool HasState(int32_t code) const { return code >= 0 && code < 64 && (States >> code & 1u) != 0; }
    void AddState(int32_t code) {
        if (code >= 0 && code < 64) States |= uint64_t(1) << code;
    }
    bool operator==(const TMonitorFilteringInfo&) const = default;
};

// "PM10" 1, "PM2.5" 2, "Ozone" 3 without regard to case; anything else 0.
uint8_t PollutantNameToCode(const std::string& name);
// 0 "Local", 1 "Standard", anything else empty.
std::string SamplingTypeToText(uint8_t type);
// The two-letter abbreviation of a US state code; empty for other codes.
std::string StateCodeToText(int32_t code);
// A decimal integer text: an optional sign, then digits only, within Int32.
bool ParseIntegerText(std::string_view text, int32_t& value);
// The value of such a text; 0 for any other text.
int32_t StrToIntOrZero(const std::string& text);

// A deep copy, FilteringApplied included.
void CopyMonitorFilteringInfo(const TMonitorFilteringInfo& source, TMonitorFilteringInfo& destination);

void WriteMonitorFilteringInfo(const TMonitorFilteringInfo& info, TStream& stream);
// Reads the stream form into info; FilteringApplied stays as it was. A damaged
// stream raises EStreamError.
void ReadMonitorFilteringInfo(TStream& stream, TMonitorFilteringInfo& info);

// The settings as an audit log: for PM10 and PM2.5 the sampling types and the
// number required per quarter, for Ozone the completeness window, then for
// every pollutant the bounds, states, POC settings, objectives, methods and
// the IDs to exclude and include; a setting without a value has no line.
std::unique_ptr<TKestroLog> MonitorFilteringLog(const TMonitorFilteringInfo& info, uint8_t pollutantCode);

}  // namespace kestro
