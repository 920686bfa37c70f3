/*
 * Implements the stored and streamed side of an inflation dataset. It reads one year's three
 * indices for the valuation engine, lists the years that hold any index, writes held rows to the
 * database in bulk, and converts entries to and from the stream form. The per-year and per-dataset
 * reads go through Data's inflation queries and yield nothing for a dataset whose ID is -1. A
 * stream load builds an in-memory dataset and hands it to SetEntries, which ImportHeld later
 * writes with the delete of this dataset's stored entries.
 */
#include "objects/entities/bInflation.h"

#include <algorithm>

#include "objects/base/Progress.h"
#include "platform/EmptyValue.h"

namespace kestro {

std::string InflationEntryText(int32_t year, const std::string& dataSetName) {
    return "the year " + std::to_string(year) + " of the inflation dataset \"" + dataSetName + "\"";
}

TFbQuery TbInflationDataSet::GetEntriesForYear(int32_t year) {
    // An ID of -1 means the dataset is not stored, so a default query is returned without asking
    // the database.
    if (GetID() == -1) return TFbQuery();
    return Data.GetInflationEntriesForYear(GetID(), year);
}

bool TbInflationDataSet::GetIndicesForYear(int32_t year, TInflationIndices& indices) {
    auto q = GetEntriesForYear(year);
    // A closed query and a year without an entry both read as Eof here, so both return false with
    // the indices untouched.
    if (q.Eof()) return false;
    const TFbField& all = q.FieldByName("AllGoodsIndex");
    const TFbField& medical = q.FieldByName("MedicalCostIndex");
    const TFbField& wage = q.FieldByName("WageIndex");
    // Only a row with all three indices null is treated as absent. A row that is only partly null
    // goes on to the read below, whose failures are reported with the text for this year and
    // dataset.
    if (all.IsNull() && medical.IsNull() && wage.IsNull()) return false;
    ReadingRow(
        [&] {
            indices = {all.AsFloat(), medical.AsFloat(), wage.AsFloat()};
        },
        [&] { return InflationEntryText(year, Rec.Name); });
    return true;
}

std::vector<int32_t> TbInflationDataSet::YearsWithIndices() {
    std::vector<int32_t> years;
    if (GetID() == -1) return years;
    // A year is kept when at least one of its three indices is not null.
    for (auto q = Data.GetInflationEntries(GetID()); !q.Eof(); q.Next())
        if (!(q.FieldByName("AllGoodsIndex").IsNull() && q.FieldByName("MedicalCostIndex").IsNull() &&
              q.FieldByName("WageIndex").IsNull()))
            years.push_back(q.FieldByName("YYear").AsInteger());
    // Sorting and then unique drop repeated years, e.g. entries for 2010, 2005 and 2010 give 2005,
    // 2010.
    std::sort(years.begin(), years.end());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

void TbInflationDataSet::ImportHeld() {
    TDataSet* rows = FHeld.Pending();
    if (!rows) return;
    const int year = rows->FindField("Year");
    const int index[3] = {rows->FindField("AllGoodsIndex"), rows->FindField("MedicalCostIndex"),
                          rows->FindField("WageIndex")};
    if (year < 0 || (index[0] < 0 && index[1] < 0 && index[2] < 0)) return;
    const std::string id = BulkInteger(GetID());
    ImportPending(BulkInflationEntries,
                  [&](TDataSet& r, TBulkRowWriter& w) {
                      std::vector<std::string> line{id, FieldText(r, year)};
                      // For example, a source with only an AllGoodsIndex column gives each row the
                      // line id, year, value, "1", "1".
                      for (int i : index) line.push_back(i < 0 ? "1" : FieldText(r, i));
                      w.AddRow(line);
                  },
                  "DELETE FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID",
                  {{"InflationDataSetID", int64_t(GetID())}});
}

void TbInflationDataSet::SaveToStream(TStream& stream, TProgressForm* progress) {
    if (progress) progress->SetStatus("Saving Inflators for DataSet '" + Rec.Name + "'");
    stream.WriteString(Rec.Name);
    TDataSet* rows = GetEntries();
    // An absent dataset still writes a count of 0, so the stream keeps its shape for
    // LoadFromStream.
    if (!rows) {
        stream.WriteInt32(0);
        return;
    }
    // Stored entries name the year YYear, entries handed in Year.
    const int year = FindFieldOf(*rows, {"YYear", "Year"});
    const int all = rows->FindField("AllGoodsIndex");
    const int medical = rows->FindField("MedicalCostIndex");
    const int wage = rows->FindField("WageIndex");
    size_t n = CountRows(*rows);
    if (progress) progress->SetMaximum(static_cast<int>(n));
    stream.WriteInt32(static_cast<int32_t>(n));
    for (; !rows->Eof(); rows->Next()) {
        const int32_t y = FieldInt32(*rows, year);
        stream.WriteInt32(y);
        ReadingRow(
            [&] {
                // The indices are written in the order all goods, medical, wage, which
                // LoadFromStream reads back in that order; 1 is passed to FieldSingle as the
                // default.
                for (int index : {all, medical, wage}) stream.WriteSingle(FieldSingle(*rows, index, 1));
            },
            [&] { return InflationEntryText(y, Rec.Name); });
        if (progress) progress->Advance();
    }
}

void TbInflationDataSet::LoadFromStream(TStream& stream, TProgressForm* progress) {
    std::string name = stream.ReadString();
    // An existing dataset of that name is loaded, so the streamed entries become its rows;
    // otherwise this object only takes the name.
    if (!LoadByName(name)) SetName(name);
    // 16 is the byte length of one streamed entry: an Int32 year and three 4-byte Singles.
    int32_t n = stream.ReadCount(16, "inflation entry count");
    if (progress) progress->SetMaximum(n);
    // A count of zero leaves the held entries as they were, neither cleared nor replaced.
    if (n <= 0) return;
    auto entries = std::make_unique<TMemDataSet>(
        std::vector<std::string>{"Year", "AllGoodsIndex", "MedicalCostIndex", "WageIndex"});
    for (int32_t k = 0; k < n; ++k) {
        // The year goes under the column name "Year", as handed-in entries use, so ImportHeld and
        // SaveToStream find it.
        std::vector<std::string> row{TMemDataSet::Text(stream.ReadInt32())};
        for (int i = 0; i < 3; ++i) row.push_back(TMemDataSet::Text(stream.ReadSingle()));
        entries->AppendRow(std::move(row));
        if (progress) progress->Advance();
    }
    SetEntries(std::move(entries));
}

}  // namespace kestro
