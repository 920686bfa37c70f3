#include "objects/entities/bIncidence.h"

#include "objects/base/Progress.h"
#include "platform/TextCompare.h"

namespace kestro {

// ---------------------------------------------------------------- rates

TbIncidenceRate::TbIncidenceRate(TFbConnection* AConnection, TBusinessObject* AOwner)
    : TBulkRowsObject(AConnection, AOwner) {
    KeepStoredRows = true;
}

void TbIncidenceRate::TakeEntries(TbIncidenceRate& From) { Held.TakePending(From.Held); }

bool TbIncidenceRate::SameAs(const TBusinessObject& Other) const {
    const auto* other = dynamic_cast<const TbIncidenceRate*>(&Other);
    if (!other || !TBusinessObject::SameAs(Other)) return false;
    TIncidenceRateRecord mine = Rec;
    mine.IncidenceRateID = other->Rec.IncidenceRateID;
    mine.IncidenceDataSetID = other->Rec.IncidenceDataSetID;
    return SameRecord(mine, other->Rec);
}

void TbIncidenceRate::ImportHeld() {
    Held.ImportAndFree([this](TDataSet& rows) {
        TBulkImport import(Connection(), BulkIncidenceEntries);
        ImportIncidenceEntries(import, rows, GetID());
    });
}

void TbIncidenceRate::SaveToStream(TStream& Stream, TProgressForm*) {
    WriteVersion(CurrentVersionTag, Stream);
    WriteRecord(Stream, Rec);
    TDataSet* rows = GetEntries();
    if (!rows) {
        Stream.WriteInt32(0);
        return;
    }
    // Stored values and values handed in alike: column, row and value first.
    Stream.WriteInt32(static_cast<int32_t>(CountRows(*rows)));
    for (; !rows->Eof(); rows->Next()) {
        Stream.WriteInt32(FieldInt32(*rows, 0));
        Stream.WriteInt32(FieldInt32(*rows, 1));
        Stream.WriteSingle(FieldSingle(*rows, 2));
    }
}

void TbIncidenceRate::LoadFromStream(TStream& Stream, TProgressForm*) {
    const int32_t version = ReadVersion(Stream);
    Rec.GridDefinition = Stream.ReadString();
    Rec.EndpointGroup = Stream.ReadString();
    Rec.Endpoint = Stream.ReadString();
    Rec.Race = Stream.ReadString();
    if (version >= 20500) Rec.Ethnicity = Stream.ReadString();
    Rec.Gender = Stream.ReadString();
    Rec.StartAge = Stream.ReadInt32();
    Rec.EndAge = Stream.ReadInt32();
    Rec.Prevalence = Stream.ReadBoolean();
    int32_t n = Stream.ReadCount(12, "incidence value count");
    if (n <= 0) return;
    auto entries = std::make_unique<TMemDataSet>(std::vector<std::string>{"Column", "Row", "Value"});
    for (int32_t k = 0; k < n; ++k) {
        std::string column = TMemDataSet::Text(Stream.ReadInt32());
        std::string row = TMemDataSet::Text(Stream.ReadInt32());
        entries->AppendRow({column, row, TMemDataSet::Text(Stream.ReadSingle())});
    }
    SetEntries(std::move(entries));
}

void TbIncidenceRateCollection::Load() {
    FCursor = 0;
    TRecordCollection::Load();
}

void TbIncidenceRateCollection::MergeItem(TbIncidenceRate& Existing, TbIncidenceRate& Streamed) {
    Existing.Assign(Streamed);
    Existing.TakeEntries(Streamed);
}

TbIncidenceRate* TbIncidenceRateCollection::FindFirst(const std::string& EndpointGroup, const std::string& Endpoint,
                                                      bool Prevalence) {
    FCursor = 0;
    return FindNext(EndpointGroup, Endpoint, Prevalence);
}

TbIncidenceRate* TbIncidenceRateCollection::FindNext(const std::string& EndpointGroup, const std::string& Endpoint,
                                                     bool Prevalence) {
    for (; FCursor < Count(); ++FCursor) {
        TbIncidenceRate* r = Get(FCursor);
        if (!SameText(r->EndpointGroup(), EndpointGroup)) continue;
        bool sameEndpoint = SameText(r->Endpoint(), Endpoint) && r->Prevalence() == Prevalence;
        bool anyEndpoint = r->Endpoint().empty() && r->Prevalence() && Prevalence;
        if (sameEndpoint || anyEndpoint) {
            ++FCursor;
            return r;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- datasets

TbIncidenceDataSet::TbIncidenceDataSet(TFbConnection* AConnection, TBusinessObject* AOwner)
    : TOwnedNamedRecordObject(AConnection, AOwner) {}

TbIncidenceDataSet::~TbIncidenceDataSet() = default;

TbIncidenceRateCollection& TbIncidenceDataSet::GetRates() {
    if (!FRates) FRates = std::make_unique<TbIncidenceRateCollection>(Connection(), this);
    return *FRates;
}

void TbIncidenceDataSet::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    if (Progress) Progress->SetStatus("Saving Incidence Rates for DataSet '" + Rec.IncidenceDataSetName + "'");
    Stream.WriteString(Rec.IncidenceDataSetName);
    GetRates().SaveToStream(Stream, Progress);
}

void TbIncidenceDataSet::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    GetRates().LoadFromStream(Stream, Progress);
}

}  // namespace kestro
