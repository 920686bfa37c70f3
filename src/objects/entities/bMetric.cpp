/*
 * Implements the metric business object and its collection's factory. Guarded getters give a
 * setting only when the record is of the metric kind that setting belongs to. The seasonal metric
 * collection is made lazily and stepped with the metric. The stream form writes the record first
 * and then its seasonal metrics. NewMetric adds a metric under a fixed name.
 */
#include "objects/entities/bMetric.h"

#include "objects/storage/Stream.h"

namespace kestro {

namespace {

const char* KindName(uint8_t code) {
    switch (code) {
        case hmgFixedWindow:
            return "FixedWindow";
        case hmgMovingWindow:
            return "MovingWindow";
        // hmgCustom falls to this default branch.
        default:
            return "Custom";
    }
}

template <class T>
const T& Required(const TMetricRecord& rec, const T& field, uint8_t code, const char* name) {
    // The check looks at the record's kind, not at the field, and the field is returned by
    // reference only on a match. For example, GetWindowSize on a fixed-window metric throws
    // "Cannot get WindowSize for an Metric which does not have HourlyMetricGeneration
    // MovingWindow."
    if (rec.HourlyMetricGeneration != code)
        throw Exception(std::string("Cannot get ") + name +
                        " for an Metric which does not have HourlyMetricGeneration " + KindName(code) + ".");
    return field;
}

}  // namespace

TbMetric::~TbMetric() = default;

int32_t TbMetric::GetStartHour() const { return Required(Rec, Rec.StartHour, hmgFixedWindow, "StartHour"); }
int32_t TbMetric::GetEndHour() const { return Required(Rec, Rec.EndHour, hmgFixedWindow, "EndHour"); }
uint8_t TbMetric::GetStatistic() const { return Required(Rec, Rec.Statistic, hmgFixedWindow, "Statistic"); }
int32_t TbMetric::GetWindowSize() const { return Required(Rec, Rec.WindowSize, hmgMovingWindow, "WindowSize"); }
uint8_t TbMetric::GetWindowStatistic() const {
    return Required(Rec, Rec.WindowStatistic, hmgMovingWindow, "WindowStatistic");
}
uint8_t TbMetric::GetDailyStatistic() const {
    return Required(Rec, Rec.DailyStatistic, hmgMovingWindow, "DailyStatistic");
}
const std::string& TbMetric::GetMetricFunction() const {
    return Required(Rec, Rec.MetricFunction, hmgCustom, "MetricFunction");
}

TbSeasonalMetricCollection& TbMetric::GetSeasonalMetrics() {
    // Made on this metric's connection with the metric as owner; ChildStep passes steps to it only
    // once it exists.
    if (!FSeasonalMetrics) FSeasonalMetrics = std::make_unique<TbSeasonalMetricCollection>(Connection(), this);
    return *FSeasonalMetrics;
}

void TbMetric::Assign(const TBusinessObject& source) {
    // A source of another type is ignored without any error.
    if (auto* metric = dynamic_cast<const TbMetric*>(&source)) {
        SetName(metric->GetName());
        Rec = metric->Rec;
    }
}

void TbMetric::SaveToStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::SaveToStream(stream, progress);
    // The seasonal metrics follow the record in the stream, and LoadFromStream must read them in
    // the same order.
    GetSeasonalMetrics().SaveToStream(stream, progress);
}

void TbMetric::LoadFromStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::LoadFromStream(stream, progress);
    GetSeasonalMetrics().LoadFromStream(stream, progress);
}

// ---------------------------------------------------------------- collection

TbMetric* TbMetricCollection::NewMetric() {
    std::unique_ptr<TbMetric> item = NewItem();
    item->SetName("Metric 0");
    return Add(std::move(item));
}

}  // namespace kestro
