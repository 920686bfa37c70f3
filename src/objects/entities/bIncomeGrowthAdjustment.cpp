#include "objects/entities/bIncomeGrowthAdjustment.h"

#include "objects/base/Progress.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {
const char* const StreamTag = "X200X";
}

void TbIncomeGrowthAdjustmentDataSet::ImportHeld() {
    TDataSet* rows = Held.Pending();
    if (!rows) return;
    const int year = rows->FindField("Year");
    const int mean = rows->FindField("Mean");
    const int group = FindFieldOf(*rows, {"EndpointGroup", "Endpoint Group", "EndpointGroups"});
    if (year < 0 || mean < 0 || group < 0) return;
    const int distribution = rows->FindField("Distribution");
    const int p1 = rows->FindField("P1");
    const int p2 = rows->FindField("P2");
    const std::string id = BulkInteger(GetID());
    ImportPending(BulkIncomeGrowthAdjFactors,
                  [&](TDataSet& r, TBulkRowWriter& w) {
                      w.AddRow({id, FieldText(r, year), FieldText(r, mean), r.AsString(group),
                                distribution < 0 ? "" : r.AsString(distribution), FieldText(r, p1), FieldText(r, p2)});
                  },
                  "DELETE FROM IncomeGrowthAdjFactors WHERE IncomeGrowthAdjDataSetID = :IncomeGrowthAdjDataSetID",
                  {{"IncomeGrowthAdjDataSetID", int64_t(GetID())}});
}

void TbIncomeGrowthAdjustmentDataSet::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    if (Progress) Progress->SetStatus("Saving IncomeGrowthAdjustment for DataSet '" + Rec.Name + "'");
    Stream.WriteString(StreamTag);
    Stream.WriteString(Rec.Name);
    TDataSet* rows = GetFactors();
    if (!rows) {
        Stream.WriteInt32(0);
        return;
    }
    // Stored factors and factors handed in name two of their fields differently.
    const int year = FindFieldOf(*rows, {"YYear", "Year"});
    const int mean = rows->FindField("Mean");
    const int distribution = rows->FindField("Distribution");
    const int p1 = rows->FindField("P1");
    const int p2 = rows->FindField("P2");
    const int group = FindFieldOf(*rows, {"EndpointGroups", "EndpointGroup", "Endpoint Group"});
    size_t n = CountRows(*rows);
    if (Progress) Progress->SetMaximum(static_cast<int>(n));
    Stream.WriteInt32(static_cast<int32_t>(n));
    for (; !rows->Eof(); rows->Next()) {
        Stream.WriteInt32(FieldInt32(*rows, year));
        Stream.WriteSingle(FieldSingle(*rows, mean));
        Stream.WriteString(distribution < 0 ? "" : rows->AsString(distribution));
        Stream.WriteSingle(FieldSingle(*rows, p1));
        Stream.WriteSingle(FieldSingle(*rows, p2));
        Stream.WriteString(group < 0 ? "" : rows->AsString(group));
        if (Progress) Progress->Advance();
    }
}

void TbIncomeGrowthAdjustmentDataSet::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    Stream.ReadString();  // the tag; its text is not used
    std::string name = Stream.ReadString();
    if (Progress) Progress->SetStatus("Loading IncomeGrowthAdjustments for DataSet '" + name + "'");
    if (!LoadByName(name)) SetName(name);
    int32_t n = Stream.ReadCount(24, "income growth factor count");
    if (Progress) Progress->SetMaximum(n);
    if (n <= 0) return;
    auto factors = std::make_unique<TMemDataSet>(
        std::vector<std::string>{"Year", "Mean", "Distribution", "P1", "P2", "EndpointGroup"});
    for (int32_t k = 0; k < n; ++k) {
        std::string year = TMemDataSet::Text(Stream.ReadInt32());
        std::string mean = TMemDataSet::Text(Stream.ReadSingle());
        std::string distribution = Stream.ReadString();
        std::string p1 = TMemDataSet::Text(Stream.ReadSingle());
        std::string p2 = TMemDataSet::Text(Stream.ReadSingle());
        factors->AppendRow({year, mean, distribution, p1, p2, Stream.ReadString()});
        if (Progress) Progress->Advance();
    }
    SetFactors(std::move(factors));
}

TpIncomeGrowthAdjustmentDisplayData::TpIncomeGrowthAdjustmentDisplayData(TFbConnection* AConnection,
                                                                         TBusinessObject* AOwner)
    : TConnectedObject(AConnection), Owner(AOwner), Data(Connection()) {
    Load();
}

TpIncomeGrowthAdjustmentDisplayData::TpIncomeGrowthAdjustmentDisplayData(OwnConnection own, TBusinessObject* AOwner)
    : TConnectedObject(own), Owner(AOwner), Data(Connection()) {
    Load();
}

void TpIncomeGrowthAdjustmentDisplayData::Load() {
    DataSetRecords.clear();
    YearRecords.clear();
    FactorRecords.clear();
    if (!Owner) return;
    Data.GetIncomeGrowthAdjustmentDataSets(Owner->GetID(), DataSetRecords);
    Data.GetIncomeGrowthAdjustmentYears(Owner->GetID(), YearRecords);
    Data.GetSetupIncomeGrowthAdjustmentFactors(Owner->GetID(), FactorRecords);
}

int32_t TpIncomeGrowthAdjustmentDisplayData::FindDataSetID(const std::string& DataSetName) const {
    for (const auto& rec : DataSetRecords)
        if (SameText(rec.Name, DataSetName)) return rec.ID;
    return -1;
}

int32_t TpIncomeGrowthAdjustmentDisplayData::FindFactor(const std::string& DataSetName, int32_t Year,
                                                        const std::string& EndpointGroups) const {
    const int32_t id = FindDataSetID(DataSetName);
    if (id == -1) return -1;
    for (size_t i = 0; i < FactorRecords.size(); ++i) {
        const auto& f = FactorRecords[i];
        if (f.DataSetID == id && f.Year == Year && f.EndpointGroups == EndpointGroups) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace kestro
