/*
 * Implements incidence rates, their dataset-level collection and the datasets that own them. A
 * rate holds cell values handed in (SetEntries or a stream load) until its next insert or update
 * imports them in bulk under its ID. The collection searches by endpoint group, endpoint and kind
 * with a cursor that FindFirst resets and FindNext moves forward. A dataset loads its rates lazily
 * and streams its name followed by them.
 */
#include "objects/entities/bIncidence.h"

#include "objects/base/Progress.h"
#include "platform/TextCompare.h"

namespace kestro {

// ---------------------------------------------------------------- rates

TbIncidenceRate::TbIncidenceRate(TFbConnection* connection, TBusinessObject* owner)
    : TBulkRowsObject(connection, owner) {
    // Stored rows read once are kept, so later GetEntries calls do not query again.
    FKeepStoredRows = true;
}

// The held values move from From to this rate.
void TbIncidenceRate::TakeEntries(TbIncidenceRate& from) { FHeld.TakePending(from.FHeld); }

bool TbIncidenceRate::SameAs(const TBusinessObject& compared) const {
    const auto* other = dynamic_cast<const TbIncidenceRate*>(&compared);
    if (!other || !TBusinessObject::SameAs(compared)) return false;
    // The copy takes the other rate's keys, so only the descriptive fields decide the comparison.
    TIncidenceRateRecord mine = Rec;
    mine.IncidenceRateID = other->Rec.IncidenceRateID;
    mine.IncidenceDataSetID = other->Rec.IncidenceDataSetID;
    return SameRecord(mine, other->Rec);
}

void TbIncidenceRate::ImportHeld() {
    FHeld.ImportAndFree([this](TDataSet& rows) {
        // The held rows are bulk-imported under this rate's ID.
        TBulkImport import(Connection(), BulkIncidenceEntries);
        ImportIncidenceEntries(import, rows, GetID());
    });
}

void TbIncidenceRate::SaveToStream(TStream& stream, TProgressForm*) {
    WriteVersion(CurrentVersionTag, stream);
    WriteRecord(stream, Rec);
    TDataSet* rows = GetEntries();
    // A rate with no values writes a count of 0, and a load of that count reads none.
    if (!rows) {
        stream.WriteInt32(0);
        return;
    }
    // Stored values and values handed in alike: column, row and value first.
    stream.WriteInt32(static_cast<int32_t>(CountRows(*rows)));
    for (; !rows->Eof(); rows->Next()) {
        stream.WriteInt32(FieldInt32(*rows, 0));
        stream.WriteInt32(FieldInt32(*rows, 1));
        stream.WriteSingle(FieldSingle(*rows, 2));
    }
}

void TbIncidenceRate::LoadFromStream(TStream& stream, TProgressForm*) {
    const int32_t version = ReadVersion(stream);
    Rec.GridDefinition = stream.ReadString();
    Rec.EndpointGroup = stream.ReadString();
    Rec.Endpoint = stream.ReadString();
    Rec.Race = stream.ReadString();
    // Streams older than 20500 leave Ethnicity as it was.
    if (version >= 20500) Rec.Ethnicity = stream.ReadString();
    Rec.Gender = stream.ReadString();
    Rec.StartAge = stream.ReadInt32();
    Rec.EndAge = stream.ReadInt32();
    Rec.Prevalence = stream.ReadBoolean();
    // 12 is the byte size of one entry: two Int32 values and one Single.
    int32_t n = stream.ReadCount(12, "incidence value count");
    // A zero count leaves the entries untouched.
    if (n <= 0) return;
    auto entries = std::make_unique<TMemDataSet>(std::vector<std::string>{"Column", "Row", "Value"});
    for (int32_t k = 0; k < n; ++k) {
        std::string column = TMemDataSet::Text(stream.ReadInt32());
        std::string row = TMemDataSet::Text(stream.ReadInt32());
        entries->AppendRow({column, row, TMemDataSet::Text(stream.ReadSingle())});
    }
    // Held until the next Insert or Update imports them.
    SetEntries(std::move(entries));
}

void TbIncidenceRateCollection::Load() {
    // Resetting the cursor keeps a search from going on at an index of the old contents.
    FCursor = 0;
    TRecordCollection::Load();
}

void TbIncidenceRateCollection::MergeItem(TbIncidenceRate& existing, TbIncidenceRate& streamed) {
    // The fields are taken first, then the held values.
    existing.Assign(streamed);
    existing.TakeEntries(streamed);
}

TbIncidenceRate* TbIncidenceRateCollection::FindFirst(const std::string& endpointGroup, const std::string& endpoint,
                                                      bool prevalence) {
    FCursor = 0;
    return FindNext(endpointGroup, endpoint, prevalence);
}

TbIncidenceRate* TbIncidenceRateCollection::FindNext(const std::string& endpointGroup, const std::string& endpoint,
                                                     bool prevalence) {
    // Starts where the last match left off.
    for (; FCursor < Count(); ++FCursor) {
        TbIncidenceRate* r = Get(FCursor);
        if (!SameText(r->EndpointGroup(), endpointGroup)) continue;
        bool sameEndpoint = SameText(r->Endpoint(), endpoint) && r->Prevalence() == prevalence;
        // A prevalence rate with an empty endpoint matches FindFirst(group, "Asthma", true) but
        // not a search with prevalence false.
        bool anyEndpoint = r->Endpoint().empty() && r->Prevalence() && prevalence;
        if (sameEndpoint || anyEndpoint) {
            // Moving past the match keeps FindNext from returning it again.
            ++FCursor;
            return r;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- datasets

TbIncidenceDataSet::TbIncidenceDataSet(TFbConnection* connection, TBusinessObject* owner)
    : TOwnedNamedRecordObject(connection, owner) {}

TbIncidenceDataSet::~TbIncidenceDataSet() = default;

TbIncidenceRateCollection& TbIncidenceDataSet::GetRates() {
    // Made on the first call with this dataset as owner.
    if (!FRates) FRates = std::make_unique<TbIncidenceRateCollection>(Connection(), this);
    return *FRates;
}

void TbIncidenceDataSet::SaveToStream(TStream& stream, TProgressForm* progress) {
    if (progress) progress->SetStatus("Saving Incidence Rates for DataSet '" + Rec.IncidenceDataSetName + "'");
    stream.WriteString(Rec.IncidenceDataSetName);
    GetRates().SaveToStream(stream, progress);
}

void TbIncidenceDataSet::LoadFromStream(TStream& stream, TProgressForm* progress) {
    std::string name = stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    GetRates().LoadFromStream(stream, progress);
}

}  // namespace kestro
