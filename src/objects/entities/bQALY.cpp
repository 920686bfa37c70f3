/*
 * Implements a QALY dataset's import of held rows and its stream form. TQALYColumns finds the
 * start age, end age and value columns under either spelling. ImportHeld uses it to pass each held
 * row to ImportPending, with a delete statement keyed on the dataset. SaveToStream uses it on
 * whatever GetEntries returns. LoadFromStream rebuilds held text rows whose field names are the
 * first spellings TQALYColumns looks for.
 */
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
    // FindFieldOf gives a negative index when none of the spellings is present.
    bool Complete() const { return StartAge >= 0 && EndAge >= 0 && Value >= 0; }
};

}  // namespace

void TbQALYDataSet::ImportHeld() {
    TDataSet* rows = FHeld.Pending();
    if (!rows) return;
    const TQALYColumns c(*rows);
    // When a column is missing, a message is shown and the method returns without calling
    // ImportPending.
    if (!c.Complete()) {
        ShowMessage("Error Reading QALY Distribution Values.\r\nRequired column missing.");
        return;
    }
    // The key is formatted once and reused on every bulk row.
    const std::string id = BulkInteger(GetID());
    ImportPending(BulkQALYEntries,
                  [&](TDataSet& r, TBulkRowWriter& w) {
                      // Each bulk row is the dataset key, start age, end age and value, all as
                      // text.
                      w.AddRow({id, FieldText(r, c.StartAge), FieldText(r, c.EndAge), FieldText(r, c.Value)});
                  },
                  "DELETE FROM QALYEntries WHERE QALYDataSetID = :QALYDataSetID",
                  {{"QALYDataSetID", int64_t(GetID())}});
}

void TbQALYDataSet::SaveToStream(TStream& stream, TProgressForm* progress) {
    if (progress) progress->SetStatus("Saving QALY Values for DataSet '" + Rec.Name + "'");
    WriteVersion(CurrentVersionTag, stream);
    // Name first, then the four endpoint fields; LoadFromStream reads these four only from a
    // tagged stream.
    for (const std::string* s : {&Rec.Name, &Rec.EndpointGroup, &Rec.Endpoint, &Rec.Qualifier, &Rec.Description})
        stream.WriteString(*s);
    TDataSet* rows = GetEntries();
    if (!rows) {
        // A count of 0 keeps the form readable when no rows exist.
        stream.WriteInt32(0);
        return;
    }
    const TQALYColumns c(*rows);
    size_t n = CountRows(*rows);
    if (progress) progress->SetMaximum(static_cast<int>(n));
    stream.WriteInt32(static_cast<int32_t>(n));
    for (; !rows->Eof(); rows->Next()) {
        stream.WriteInt32(FieldInt32(*rows, c.StartAge));
        stream.WriteInt32(FieldInt32(*rows, c.EndAge));
        stream.WriteSingle(FieldSingle(*rows, c.Value));
        if (progress) progress->Advance();
    }
}

void TbQALYDataSet::LoadFromStream(TStream& stream, TProgressForm* progress) {
    const int32_t version = ReadVersion(stream);
    std::string name = stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    if (version >= CurrentVersion)  // only this form carries a tag
        for (std::string* s : {&Rec.EndpointGroup, &Rec.Endpoint, &Rec.Qualifier, &Rec.Description})
            *s = stream.ReadString();
    int32_t n = stream.ReadCount(12, "QALY entry count");
    if (progress) progress->SetMaximum(n);
    // A count of 0 or less sets no held rows, so the dataset keeps whatever it held.
    if (n <= 0) return;
    // These field names are the first spellings TQALYColumns tries, so ImportHeld and SaveToStream
    // find them.
    auto entries = std::make_unique<TMemDataSet>(std::vector<std::string>{"StartAge", "EndAge", "QALY"});
    for (int32_t k = 0; k < n; ++k) {
        std::string start = TMemDataSet::Text(stream.ReadInt32());
        std::string end = TMemDataSet::Text(stream.ReadInt32());
        entries->AppendRow({start, end, TMemDataSet::Text(stream.ReadSingle())});
        if (progress) progress->Advance();
    }
    SetEntries(std::move(entries));
}

}  // namespace kestro
