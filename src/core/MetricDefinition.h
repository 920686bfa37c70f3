#pragma once
// What the metric value classes need of the pollutant's metric definitions:
// the name, the daily computation from hourly values, the seasonal metric
// definitions with their seasonal computation, and name lookup in the lists.
// The stored metric and seasonal metric objects implement these interfaces;
// value classes hold the definitions without owning them, so the definitions
// must outlive every collection made from them.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/base/dDefTypes.h"

namespace kestro {

class ISeasonalMetricDefinition {
public:
    virtual ~ISeasonalMetricDefinition() = default;
    // The seasonal metric's name.
    virtual std::string DefinitionName() const = 0;
    // One value per season of the definition, in season order, from the daily
    // values of each season's days; -345 for a season the series does not cover.
    virtual void ComputeSeasonalValues(const TSingleArray& dailyValues, TSingleArray& seasonalValues) = 0;
    // The number of days of each season (end day - start day + 1), in season
    // order; none for a definition that does not know its seasons.
    virtual std::vector<int32_t> SeasonLengths() const { return {}; }
    // Whether ComputeSeasonalValues may run on several threads at once (for different
    // values): true when it only reads the definition; a formula it evaluates may not.
    virtual bool ComputesConcurrently() const { return false; }
};

// A metric's seasonal metric definitions, in their order.
class ISeasonalMetricDefinitionList {
public:
    virtual ~ISeasonalMetricDefinitionList() = default;
    virtual int32_t DefinitionCount() const = 0;
    // The Index-th definition, 0 <= Index < DefinitionCount().
    virtual ISeasonalMetricDefinition* DefinitionAt(int32_t index) const = 0;
    // The first definition whose name equals Name ignoring case; nullptr when none.
    virtual ISeasonalMetricDefinition* FindDefinition(const std::string& name) const = 0;
};

class IMetricDefinition {
public:
    virtual ~IMetricDefinition() = default;
    // The metric's name.
    virtual std::string DefinitionName() const = 0;
    // The daily values of a series of hourly values (hour h of day d at 24 x d + h),
    // by the metric's hourly generation rule.
    virtual void ComputeDailyValues(const TSingleArray& hourlyValues, TSingleArray& dailyValues) = 0;
    // The daily value of one day's values.
    virtual float ComputeDailyValue(const TSingleArray& dayValues) = 0;
    // The metric's seasonal metric definitions.
    virtual ISeasonalMetricDefinitionList& SeasonalDefinitions() = 0;
    // Whether the daily and seasonal computations may run on several threads at once (for
    // different values).
    virtual bool ComputesConcurrently() { return false; }
};

// A pollutant's metric definitions, in their order.
class IMetricDefinitionList {
public:
    virtual ~IMetricDefinitionList() = default;
    virtual int32_t DefinitionCount() const = 0;
    virtual IMetricDefinition* DefinitionAt(int32_t index) const = 0;
    virtual IMetricDefinition* FindDefinition(const std::string& name) const = 0;
};

}  // namespace kestro
