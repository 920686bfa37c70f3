#include "objects/entities/bQALY.h"

#include "objects/base/Progress.h"
#include "platform/System.h"

namespace kestro {

namespace {

struct TQALYColumns {
    int StartAge, EndAge, Value;
    explicit TQALYColumns(const TDataSet& rows)
        : StartAge(FindFieldOf(rows, {"StartAge", "Start Age"})),
          EndAge(FindFieldOf(rows, {"EndAge", "End Age"})),
          Value(FindFieldOf(rows, {"QALY", "Value"})) {}
    bool Complete() const { return StartAge >= 0 && EndAge >= 0 && Value >= 0; }
};

}  // namespace

void TbQALYDataSet::ImportHeld() {
    TDataSet* rows = Held.Pending();
    if (!rows) return;
    const TQALYColumns c(*rows);
    if (!c.Complete()) {
        ShowMessage("Error Reading QALY Distribution Values.\r\nRequired column missing.");
        return;
    }
    const std::string id = BulkInteger(GetID());
    ImportPending(BulkQALYEntries,
                  [&](TDataSet& r, TBulkRowWriter& w) {
                      w.AddRow({id, FieldText(r, c.StartAge), FieldText(r, c.EndAge), FieldText(r, c.Value)});
                  },
                  "DELETE FROM QALYEntries WHERE QALYDataSetID = :QALYDataSetID",
                  {{"QALYDataSetID", int64_t(GetID())}});
}

void TbQALYDataSet::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    if (Progress) Progress->SetStatus("Saving QALY Values for DataSet '" + Rec.Name + "'");
    WriteVersion(CurrentVersionTag, Stream);
    for (const std::string* s : {&Rec.Name, &Rec.EndpointGroup, &Rec.Endpoint, &Rec.Qualifier, &Rec.Description})
        Stream.WriteString(*s);
    TDataSet* rows = GetEntries();
    if (!rows) {
        Stream.WriteInt32(0);
        return;
    }
    const TQALYColumns c(*rows);
    size_t n = CountRows(*rows);
    if (Progress) Progress->SetMaximum(static_cast<int>(n));
    Stream.WriteInt32(static_cast<int32_t>(n));
    for (; !rows->Eof(); rows->Next()) {
        Stream.WriteInt32(FieldInt32(*rows, c.StartAge));
        Stream.WriteInt32(FieldInt32(*rows, c.EndAge));
        Stream.WriteSingle(FieldSingle(*rows, c.Value));
        if (Progress) Progress->Advance();
    }
}

void TbQALYDataSet::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    const int32_t version = ReadVersion(Stream);
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    if (version >= CurrentVersion)  // only this form carries a tag
        for (std::string* s : {&Rec.EndpointGroup, &Rec.Endpoint, &Rec.Qualifier, &Rec.Description})
            *s = Stream.ReadString();
    int32_t n = Stream.ReadCount(12, "QALY entry count");
    if (Progress) Progress->SetMaximum(n);
    if (n <= 0) return;
    auto entries = std::make_unique<TMemDataSet>(std::vector<std::string>{"StartAge", "EndAge", "QALY"});
    for (int32_t k = 0; k < n; ++k) {
        std::string start = TMemDataSet::Text(Stream.ReadInt32());
        std::string end = TMemDataSet::Text(Stream.ReadInt32());
        entries->AppendRow({start, end, TMemDataSet::Text(Stream.ReadSingle())});
        if (Progress) Progress->Advance();
    }
    SetEntries(std::move(entries));
}

}  // namespace kestro
