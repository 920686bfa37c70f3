#pragma once
// The filtered monitor collection: library monitors of the "United States"
// setup, whose descriptions carry the attributes of the site and of the
// measurement, filtered before interpolation by location, IDs, sampling
// position (POC), objective, method, data completeness and POC preference,
// with PM10 values converted between local and standard conditions by
// per-site quarterly factors.
//
// A description is a delimited text of name=value items: items are separated
// by commas (and, outside double quotes, by blanks); an item holding a blank,
// a comma or a double quote is enclosed in double quotes with its quotes
// doubled. The attributes read are "MethodCode", "MonitorObjective", "POC"
// and "PollutantID"; the loaders also write "LandUse", "LocationSetting" and
// "ProbeLocation". The library writes single quotes where descriptions have
// double quotes; the table loader turns them back.
//
// Monitor names begin with the site: the first two characters are the state
// code, the first nine the site ID. A name that does not begin so, where a
// filter needs it, is an error naming the monitor.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/MonitorCollection.h"
#include "core/MonitorFilteringInfo.h"

namespace kestro {

class TClientDataSet;
class TbSetup;

// The items of a delimited text, and the delimited text of items.
TStringArray SplitDelimitedText(std::string_view text);
std::string DelimitedText(const TStringArray& items);

class TUSMonitor : public TMonitor {
public:
    TUSMonitor(TbPollutant* pollutant, std::shared_ptr<IMetricDefinitionList> definitions, TMonitorRecord record);
    // A copy of any monitor, its attributes read from the copied description.
    explicit TUSMonitor(const TMonitor& source);
    TUSMonitor(const TUSMonitor& source) : TUSMonitor(static_cast<const TMonitor&>(source)) {}

    std::unique_ptr<TMonitor> CreateCopy() const override;

    // The attribute's value; empty when the description has none of that
    // name (names compare without regard to case).
    std::string Attribute(const std::string& name) const;
    std::string GetMethodCode() const { return Attribute("MethodCode"); }
    std::string GetMonitorObjective() const { return Attribute("MonitorObjective"); }
    std::string GetPollutantID() const { return Attribute("PollutantID"); }
    // The "POC" attribute as an integer (0 when absent or not an integer), one byte of it.
    TPOC GetPOC() const;
    uint8_t GetPollutantCode() const;
    // The first two characters of the name as an integer.
    int32_t GetStateCode() const;
    // The first nine characters of the name.
    std::string GetSiteID() const { return Name().substr(0, 9); }
    // The site ID as an integer.
    int32_t GetSiteNumber() const;

private:
    std::vector<std::pair<std::string, std::string>> FAttributes;
};

class TUSMonitorCollection : public TMonitorCollection {
public:
    explicit TUSMonitorCollection(TbPollutant* pollutant);

    // Copies of the source's monitors as filtered monitors, its rollback
    // settings, and the default filtering settings.
    static std::unique_ptr<TUSMonitorCollection> CreateCopy(const TMonitorCollection& source);
    // The same from a filtered collection; its filtering settings are copied
    // first and the defaults then replace those they set.
    static std::unique_ptr<TUSMonitorCollection> CreateUSCopy(const TUSMonitorCollection& source);

    void AddMonitor(std::unique_ptr<TMonitor> monitor) override;
    std::unique_ptr<TMonitor> NewMonitor(const std::string& name, const std::string& description, float latitude,
                                         float longitude) const override;
    // Appends copies of every source monitor whatever its pollutant; the
    // collection takes the source's pollutant and rollback settings, then
    // the default filtering settings.
    void Assign(const TMonitorCollection& source) override;

    const TMonitorFilteringInfo& FilteringInfo() const { return FFilteringInfo; }
    TMonitorFilteringInfo& FilteringInfo() { return FFilteringInfo; }
    // The default settings for the pollutant and the monitors held.
    void SetDefaultFiltering();
    // When Setup (the run's active setup) is the one named "United States":
    // every filter of the pollutant in turn, using factors (the "Factors.xml"
    // dataset) for PM10; otherwise nothing happens.
    void ApplyFiltering(const TbSetup& setup, TClientDataSet* factors);

    // The filters, each in place.
    void FilterByLocation();
    void IncludeByID();
    void ExcludeByID();
    void FilterByPOC();
    void FilterByObjective();
    void FilterByMethod();
    void RequiredNumPerQuarter(int32_t required);
    void RequiredNumberInWindow(int32_t startHour, int32_t endHour, int32_t validDays, int32_t perDay, int32_t endDay,
                                int32_t startDay);
    void FilterByPOCPreference(uint8_t type);
    void ConvertToLocal(TClientDataSet* factors);
    void ConvertToStandard(TClientDataSet* factors);

    // The distinct method codes that are integers, ascending, and the
    // distinct objectives that are not blank, sorted without regard to case.
    const TIntegerArray& MethodCodes() const;
    const TStringArray& Objectives() const;

protected:
    const TMonitorColumnTable& DataSetColumns() const override;
    const TMonitorColumnTable& TextFileColumns() const override;
    bool AcceptsUnknownTextColumns() const override { return true; }
    std::string EntryDescription(const TMonitorEntryTexts& texts, bool fromDataSet) const override;
    bool StrictMetricStatistics() const override { return true; }
    void LoadEnded() override;

private:
    // Every monitor held is a TUSMonitor: AddMonitor converts any other.
    TUSMonitor& US(int32_t index) const { return static_cast<TUSMonitor&>(*GetMonitor(index)); }
    static const TUSMonitor& US(const TMonitor& monitor) { return static_cast<const TUSMonitor&>(monitor); }
    void DropCaches();
    // Multiplies the observations of the sites' monitors of that pollutant
    // ID by the sites' factors of the pollutant's seasons.
    void ConvertByFactors(TClientDataSet* factors, const char* pollutantID);

    TMonitorFilteringInfo FFilteringInfo;
    mutable std::optional<TIntegerArray> FMethodCodes;
    mutable std::optional<TStringArray> FObjectives;
};

}  // namespace kestro
