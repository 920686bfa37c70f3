/*
 * Reads and writes seasonal metrics and their seasons in SeasonalMetrics and
 * SeasonalMetricSeasons, following the same one-row and one-affected-row rules as the other data
 * objects. The season's MetricFunction column serves two types: for smtStatistic it holds the
 * statistic as text, for smtCustom the custom function, and for any other type it is null.
 * ReadSeason, SeasonValues and SameSeasonalMetricSeasonRecord branch on SeasonalMetricType in the
 * same way. A failed insert sets the record's key to -1.
 */
#include "objects/dSeasonalMetric.h"

#include "objects/dUtils.h"

namespace kestro {

namespace {

void ReadSeasonalMetric(const TFbQuery& q, TSeasonalMetricRecord& Rec) {
    Rec.SeasonalMetricID = q.FieldByName("SeasonalMetricID").AsInteger();
    Rec.MetricID = q.FieldByName("MetricID").AsInteger();
    Rec.SeasonalMetricName = q.FieldByName("SeasonalMetricName").AsString();
}

void ReadSeason(const TFbQuery& q, TSeasonalMetricSeasonRecord& Rec) {
    Rec.StartDay = q.FieldByName("StartDay").AsInteger();
    Rec.EndDay = q.FieldByName("EndDay").AsInteger();
    // The type is read first because the function column is interpreted according to it.
    Rec.SeasonalMetricType = static_cast<uint8_t>(q.FieldByName("SeasonalMetricType").AsInteger());
    const TFbField& function = q.FieldByName("MetricFunction");
    // A null column becomes an empty string before conversion. A custom season leaves
    // Rec.Statistic as it was, and a statistic season leaves Rec.MetricFunction as it was.
    if (Rec.SeasonalMetricType == smtStatistic)
        Rec.Statistic = TextToStatistic(function.IsNull() ? std::string() : function.AsString());
    else if (Rec.SeasonalMetricType == smtCustom)
        Rec.MetricFunction = function.IsNull() ? std::string() : function.AsString();
}

TParamArray SeasonValues(const TSeasonalMetricSeasonRecord& Rec) {
    TParamValue function;  // null for a type that holds neither
    // For example, a statistic season sends its code as text and ignores whatever MetricFunction
    // holds.
    if (Rec.SeasonalMetricType == smtStatistic)
        function = StatisticToText(Rec.Statistic);
    else if (Rec.SeasonalMetricType == smtCustom)
        function = Rec.MetricFunction;
    // SeasonalMetricSeasonID is left out, and only the update appends it for its WHERE clause.
    return {{"SeasonalMetricID", int64_t(Rec.SeasonalMetricID)},
            {"StartDay", int64_t(Rec.StartDay)},
            {"EndDay", int64_t(Rec.EndDay)},
            {"SeasonalMetricType", int64_t(Rec.SeasonalMetricType)},
            {"MetricFunction", function}};
}

}  // namespace

bool SameSeasonalMetricRecord(const TSeasonalMetricRecord& a, const TSeasonalMetricRecord& b) {
    return a.SeasonalMetricID == b.SeasonalMetricID && a.MetricID == b.MetricID &&
           a.SeasonalMetricName == b.SeasonalMetricName;
}

bool SameSeasonalMetricSeasonRecord(const TSeasonalMetricSeasonRecord& a, const TSeasonalMetricSeasonRecord& b) {
    // The type is compared before the function, since the type decides which field holds the
    // function.
    if (a.SeasonalMetricSeasonID != b.SeasonalMetricSeasonID || a.SeasonalMetricID != b.SeasonalMetricID ||
        a.StartDay != b.StartDay || a.EndDay != b.EndDay || a.SeasonalMetricType != b.SeasonalMetricType)
        return false;
    // Only the field that matters for the type is compared, so two custom seasons that differ only
    // in Statistic count as the same.
    if (a.SeasonalMetricType == smtStatistic) return a.Statistic == b.Statistic;
    if (a.SeasonalMetricType == smtCustom) return a.MetricFunction == b.MetricFunction;
    // For any other type there is no function to compare.
    return true;
}

bool TdSeasonalMetric::GetSeasonalMetricByID(int32_t ID, TSeasonalMetricRecord& Rec) {
    auto q = OpenQuery("SELECT * FROM SeasonalMetrics WHERE SeasonalMetricID = :SeasonalMetricID",
                       {{"SeasonalMetricID", int64_t(ID)}});
    // Both a missing row and duplicate rows give false, and Rec is then left unchanged.
    if (q->RecordCount() != 1) return false;
    ReadSeasonalMetric(*q, Rec);
    return true;
}

bool TdSeasonalMetric::GetSeasonalMetricByName(int32_t MetricID, const std::string& Name, TSeasonalMetricRecord& Rec) {
    auto q = OpenQuery(
        "SELECT * FROM SeasonalMetrics WHERE MetricID = :MetricID AND SeasonalMetricName = "
        ":SeasonalMetricName",
        {{"MetricID", int64_t(MetricID)}, {"SeasonalMetricName", Name}});
    // The name is matched only within one metric.
    if (q->RecordCount() != 1) return false;
    ReadSeasonalMetric(*q, Rec);
    return true;
}

bool TdSeasonalMetric::GetSeasonalMetrics(int32_t MetricID, TSeasonalMetricRecordArray& Recs) {
    auto q = OpenQuery("SELECT * FROM SeasonalMetrics WHERE MetricID = :MetricID", {{"MetricID", int64_t(MetricID)}});
    Recs.clear();
    // Rows are read in whatever order the database returns them, since there is no ORDER BY.
    for (; !q->Eof(); q->Next()) ReadSeasonalMetric(*q, Recs.emplace_back());
    return !Recs.empty();
}

bool TdSeasonalMetric::InsertSeasonalMetric(TSeasonalMetricRecord& Rec) {
    int32_t key = InsertRow("SeasonalMetrics", "Seq_SeasonalMetrics", "SeasonalMetricID",
                            "INSERT INTO SeasonalMetrics VALUES (:MetricID, :SeasonalMetricName)",
                            {{"MetricID", int64_t(Rec.MetricID)}, {"SeasonalMetricName", Rec.SeasonalMetricName}});
    // On failure the key is overwritten with -1, not left unchanged.
    Rec.SeasonalMetricID = key < 1 ? -1 : key;
    return key >= 1;
}

bool TdSeasonalMetric::UpdateSeasonalMetric(const TSeasonalMetricRecord& Rec) {
    return ExecSQL(
               "UPDATE SeasonalMetrics SET MetricID = :MetricID, SeasonalMetricName = :SeasonalMetricName "
               "WHERE SeasonalMetricID = :SeasonalMetricID",
               {{"MetricID", int64_t(Rec.MetricID)},
                {"SeasonalMetricName", Rec.SeasonalMetricName},
                {"SeasonalMetricID", int64_t(Rec.SeasonalMetricID)}}) == 1;
}

bool TdSeasonalMetric::DeleteSeasonalMetric(int32_t ID) {
    return ExecSQL("DELETE FROM SeasonalMetrics WHERE SeasonalMetricID = :SeasonalMetricID",
                   {{"SeasonalMetricID", int64_t(ID)}}) == 1;
}

bool TdSeasonalMetric::GetSeasonalMetricSeasonByID(int32_t ID, TSeasonalMetricSeasonRecord& Rec) {
    auto q = OpenQuery("SELECT * FROM SeasonalMetricSeasons WHERE SeasonalMetricSeasonID = :SeasonalMetricSeasonID",
                       {{"SeasonalMetricSeasonID", int64_t(ID)}});
    if (q->RecordCount() != 1) return false;
    // The key comes from the argument, which the WHERE clause makes equal to the row's key.
    Rec.SeasonalMetricSeasonID = ID;
    Rec.SeasonalMetricID = q->FieldByName("SeasonalMetricID").AsInteger();
    ReadSeason(*q, Rec);
    return true;
}

bool TdSeasonalMetric::GetSeasonalMetricSeasons(int32_t SeasonalMetricID, TSeasonalMetricSeasonRecordArray& Recs) {
    auto q = OpenQuery("SELECT * FROM SeasonalMetricSeasons WHERE SeasonalMetricID = :SeasonalMetricID",
                       {{"SeasonalMetricID", int64_t(SeasonalMetricID)}});
    Recs.clear();
    for (; !q->Eof(); q->Next()) {
        TSeasonalMetricSeasonRecord& rec = Recs.emplace_back();
        rec.SeasonalMetricSeasonID = q->FieldByName("SeasonalMetricSeasonID").AsInteger();
        // Taken from the argument, which the filter guarantees matches the column.
        rec.SeasonalMetricID = SeasonalMetricID;
        ReadSeason(*q, rec);
    }
    return !Recs.empty();
}

bool TdSeasonalMetric::InsertSeasonalMetricSeason(TSeasonalMetricSeasonRecord& Rec) {
    // MetricFunction here follows the type: it is the statistic's text, the custom function, or
    // null.
    TParamArray params = SeasonValues(Rec);
    int32_t key = InsertRow("SeasonalMetricSeasons", "Seq_SeasonalMetricSeasons", "SeasonalMetricSeasonID",
                            "INSERT INTO SeasonalMetricSeasons VALUES (:SeasonalMetricID, :StartDay, :EndDay, "
                            ":SeasonalMetricType, :MetricFunction)",
                            params);
    // As with seasonal metrics, a failed insert sets the key to -1.
    Rec.SeasonalMetricSeasonID = key < 1 ? -1 : key;
    return key >= 1;
}

bool TdSeasonalMetric::UpdateSeasonalMetricSeason(const TSeasonalMetricSeasonRecord& Rec) {
    TParamArray params = SeasonValues(Rec);
    // Appended for the WHERE clause only; the SET list rewrites every other column, including the
    // owner.
    params.push_back({"SeasonalMetricSeasonID", int64_t(Rec.SeasonalMetricSeasonID)});
    return ExecSQL(
               "UPDATE SeasonalMetricSeasons SET SeasonalMetricID = :SeasonalMetricID, StartDay = :StartDay, "
               "EndDay = :EndDay, SeasonalMetricType = :SeasonalMetricType, MetricFunction = :MetricFunction "
               "WHERE SeasonalMetricSeasonID = :SeasonalMetricSeasonID",
               params) == 1;
}

bool TdSeasonalMetric::DeleteSeasonalMetricSeason(int32_t ID) {
    // Returns false when no season has this ID.
    return ExecSQL("DELETE FROM SeasonalMetricSeasons WHERE SeasonalMetricSeasonID = :SeasonalMetricSeasonID",
                   {{"SeasonalMetricSeasonID", int64_t(ID)}}) == 1;
}

}  // namespace kestro
