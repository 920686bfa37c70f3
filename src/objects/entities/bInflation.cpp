#include "objects/entities/bInflation.h"

#include "objects/base/Progress.h"

namespace kestro {

TFbQuery TbInflationDataSet::GetEntriesForYear(int32_t Year) {
    if (GetID() == -1) return TFbQuery();
    return Data.GetInflationEntriesForYear(GetID(), Year);
}

bool TbInflationDataSet::GetIndicesForYear(int32_t Year, TInflationIndices& Indices) {
    auto q = GetEntriesForYear(Year);
    if (q.Eof()) return false;
    const TFbField& all = q.FieldByName("AllGoodsIndex");
    const TFbField& medical = q.FieldByName("MedicalCostIndex");
    const TFbField& wage = q.FieldByName("WageIndex");
    if (all.IsNull() && medical.IsNull() && wage.IsNull()) return false;
    Indices = {all.AsFloat(), medical.AsFloat(), wage.AsFloat()};
    return true;
}

void TbInflationDataSet::ImportHeld() {
    TDataSet* rows = Held.Pending();
    if (!rows) return;
    const int year = rows->FindField("Year");
    const int index[3] = {rows->FindField("AllGoodsIndex"), rows->FindField("MedicalCostIndex"),
                          rows->FindField("WageIndex")};
    if (year < 0 || (index[0] < 0 && index[1] < 0 && index[2] < 0)) return;
    const std::string id = BulkInteger(GetID());
    ImportPending(BulkInflationEntries,
                  [&](TDataSet& r, TBulkRowWriter& w) {
                      std::vector<std::string> line{id, FieldText(r, year)};
                      for (int i : index) line.push_back(i < 0 ? "1" : FieldText(r, i));
                      w.AddRow(line);
                  },
                  "DELETE FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID",
                  {{"InflationDataSetID", int64_t(GetID())}});
}

void TbInflationDataSet::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    if (Progress) Progress->SetStatus("Saving Inflators for DataSet '" + Rec.Name + "'");
    Stream.WriteString(Rec.Name);
    TDataSet* rows = GetEntries();
    if (!rows) {
        Stream.WriteInt32(0);
        return;
    }
    // Stored entries name the year YYear, entries handed in Year.
    const int year = FindFieldOf(*rows, {"YYear", "Year"});
    const int all = rows->FindField("AllGoodsIndex");
    const int medical = rows->FindField("MedicalCostIndex");
    const int wage = rows->FindField("WageIndex");
    size_t n = CountRows(*rows);
    if (Progress) Progress->SetMaximum(static_cast<int>(n));
    Stream.WriteInt32(static_cast<int32_t>(n));
    for (; !rows->Eof(); rows->Next()) {
        Stream.WriteInt32(FieldInt32(*rows, year));
        Stream.WriteSingle(FieldSingle(*rows, all, 1));
        Stream.WriteSingle(FieldSingle(*rows, medical, 1));
        Stream.WriteSingle(FieldSingle(*rows, wage, 1));
        if (Progress) Progress->Advance();
    }
}

void TbInflationDataSet::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    int32_t n = Stream.ReadCount(16, "inflation entry count");
    if (Progress) Progress->SetMaximum(n);
    if (n <= 0) return;
    auto entries = std::make_unique<TMemDataSet>(
        std::vector<std::string>{"Year", "AllGoodsIndex", "MedicalCostIndex", "WageIndex"});
    for (int32_t k = 0; k < n; ++k) {
        std::vector<std::string> row{TMemDataSet::Text(Stream.ReadInt32())};
        for (int i = 0; i < 3; ++i) row.push_back(TMemDataSet::Text(Stream.ReadSingle()));
        entries->AppendRow(std::move(row));
        if (Progress) Progress->Advance();
    }
    SetEntries(std::move(entries));
}

}  // namespace kestro
