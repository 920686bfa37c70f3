/*
 * Implements the income growth adjustment dataset and a read-only view of a setup's adjustment
 * data. Factors handed in are imported in bulk after the dataset's stored factors are deleted,
 * with columns found by name so that several spellings work. The stream form is a tag, the dataset
 * name, a count and each factor. Loading turns these into held rows whose column names ImportHeld
 * finds. The display data reads a setup's datasets, years and factors when it is built and
 * searches them by name, year and endpoint groups.
 */
#include "objects/entities/bIncomeGrowthAdjustment.h"

#include "objects/base/Progress.h"
#include "platform/EmptyValue.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {
// Written ahead of the name; LoadFromStream reads it and does not use its text.
const char* const StreamTag = "X200X";
}

void TbIncomeGrowthAdjustmentDataSet::ImportHeld() {
    TDataSet* rows = FHeld.Pending();
    if (!rows) return;
    // Year, Mean and an endpoint group column are required; if any is missing, nothing is
    // imported.
    const int year = rows->FindField("Year");
    const int mean = rows->FindField("Mean");
    // Any of three spellings is accepted, the first found winning.
    const int group = FindFieldOf(*rows, {"EndpointGroup", "Endpoint Group", "EndpointGroups"});
    if (year < 0 || mean < 0 || group < 0) return;
    // Distribution is optional and is written empty when missing.
    const int distribution = rows->FindField("Distribution");
    const int p1 = rows->FindField("P1");
    const int p2 = rows->FindField("P2");
    const std::string id = BulkInteger(GetID());
    // ImportPending gets the row writer together with a statement that deletes every stored factor
    // of this dataset's ID.
    ImportPending(BulkIncomeGrowthAdjFactors,
                  [&](TDataSet& r, TBulkRowWriter& w) {
                      w.AddRow({id, FieldText(r, year), FieldText(r, mean), r.AsString(group),
                                distribution < 0 ? "" : r.AsString(distribution), FieldText(r, p1), FieldText(r, p2)});
                  },
                  "DELETE FROM IncomeGrowthAdjFactors WHERE IncomeGrowthAdjDataSetID = :IncomeGrowthAdjDataSetID",
                  {{"IncomeGrowthAdjDataSetID", int64_t(GetID())}});
}

void TbIncomeGrowthAdjustmentDataSet::SaveToStream(TStream& stream, TProgressForm* progress) {
    if (progress) progress->SetStatus("Saving IncomeGrowthAdjustment for DataSet '" + Rec.Name + "'");
    stream.WriteString(StreamTag);
    stream.WriteString(Rec.Name);
    TDataSet* rows = GetFactors();
    if (!rows) {
        stream.WriteInt32(0);
        return;
    }
    // Stored factors and factors handed in name two of their fields differently.
    const int year = FindFieldOf(*rows, {"YYear", "Year"});
    const int mean = rows->FindField("Mean");
    const int distribution = rows->FindField("Distribution");
    const int p1 = rows->FindField("P1");
    const int p2 = rows->FindField("P2");
    // Without a group column an empty text is written for every row.
    const int group = FindFieldOf(*rows, {"EndpointGroups", "EndpointGroup", "Endpoint Group"});
    size_t n = CountRows(*rows);
    if (progress) progress->SetMaximum(static_cast<int>(n));
    stream.WriteInt32(static_cast<int32_t>(n));
    for (; !rows->Eof(); rows->Next()) {
        const int32_t y = FieldInt32(*rows, year);
        const std::string groups = group < 0 ? "" : rows->AsString(group);
        stream.WriteInt32(y);
        // As the factors of the run are read (GetSetupIncomeGrowthAdjustmentFactors).
        ReadingRow([&] { stream.WriteSingle(FieldSingle(*rows, mean)); },
                   [&] { return IncomeGrowthFactorText(groups, y, Rec.Name); });
        stream.WriteString(distribution < 0 ? "" : rows->AsString(distribution));
        // FieldSingleOr gets 0 as the value to fall back on for P1 and P2.
        stream.WriteSingle(FieldSingleOr(*rows, p1, 0));
        stream.WriteSingle(FieldSingleOr(*rows, p2, 0));
        stream.WriteString(groups);
        if (progress) progress->Advance();
    }
}

void TbIncomeGrowthAdjustmentDataSet::LoadFromStream(TStream& stream, TProgressForm* progress) {
    stream.ReadString();  // the tag; its text is not used
    std::string name = stream.ReadString();
    if (progress) progress->SetStatus("Loading IncomeGrowthAdjustments for DataSet '" + name + "'");
    if (!LoadByName(name)) SetName(name);
    int32_t n = stream.ReadCount(24, "income growth factor count");
    if (progress) progress->SetMaximum(n);
    // A zero count sets the name but no factors.
    if (n <= 0) return;
    auto factors = std::make_unique<TMemDataSet>(
        std::vector<std::string>{"Year", "Mean", "Distribution", "P1", "P2", "EndpointGroup"});
    for (int32_t k = 0; k < n; ++k) {
        std::string year = TMemDataSet::Text(stream.ReadInt32());
        std::string mean = TMemDataSet::Text(stream.ReadSingle());
        std::string distribution = stream.ReadString();
        std::string p1 = TMemDataSet::Text(stream.ReadSingle());
        std::string p2 = TMemDataSet::Text(stream.ReadSingle());
        // The endpoint groups come last in the stream; ImportHeld finds columns by name, so their
        // order here does not matter.
        factors->AppendRow({year, mean, distribution, p1, p2, stream.ReadString()});
        if (progress) progress->Advance();
    }
    SetFactors(std::move(factors));
}

TpIncomeGrowthAdjustmentDisplayData::TpIncomeGrowthAdjustmentDisplayData(TFbConnection* connection,
                                                                         TBusinessObject* owner)
    : TConnectedObject(connection), Owner(owner), FData(Connection()) {
    // Both constructors read the data at once.
    Load();
}

TpIncomeGrowthAdjustmentDisplayData::TpIncomeGrowthAdjustmentDisplayData(OwnConnection own, TBusinessObject* owner)
    : TConnectedObject(own), Owner(owner), FData(Connection()) {
    Load();
}

void TpIncomeGrowthAdjustmentDisplayData::Load() {
    DataSetRecords.clear();
    YearRecords.clear();
    FactorRecords.clear();
    // Without an owner all three lists stay empty.
    if (!Owner) return;
    FData.GetIncomeGrowthAdjustmentDataSets(Owner->GetID(), DataSetRecords);
    FData.GetIncomeGrowthAdjustmentYears(Owner->GetID(), YearRecords);
    FData.GetSetupIncomeGrowthAdjustmentFactors(Owner->GetID(), FactorRecords);
}

int32_t TpIncomeGrowthAdjustmentDisplayData::FindDataSetID(const std::string& dataSetName) const {
    for (const auto& rec : DataSetRecords)
        if (SameText(rec.Name, dataSetName)) return rec.ID;
    return -1;
}

int32_t TpIncomeGrowthAdjustmentDisplayData::FindFactor(const std::string& dataSetName, int32_t year,
                                                        const std::string& endpointGroups) const {
    const int32_t id = FindDataSetID(dataSetName);
    if (id == -1) return -1;
    for (size_t i = 0; i < FactorRecords.size(); ++i) {
        const auto& f = FactorRecords[i];
        // Returns the position in FactorRecords, not an ID. Endpoint groups must match exactly,
        // unlike the dataset name.
        if (f.DataSetID == id && f.Year == year && f.EndpointGroups == endpointGroups) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace kestro
