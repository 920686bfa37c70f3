#include "objects/entities/bPopulationConfiguration.h"

#include "objects/base/Progress.h"
#include "objects/storage/Stream.h"

namespace kestro {

namespace {

// The first stream version that carries the ethnicity list.
constexpr int32_t ConfigurationEthnicityVersion = 20500;

}  // namespace

// ---------------------------------------------------------------- age ranges

// ---------------------------------------------------------------- linked lists

template <class TItem>
TbPopulationConfigurationList<TItem>::TbPopulationConfigurationList(TFbConnection* AConnection, TBusinessObject* AOwner)
    : TTypedCollection<TItem, TAssociatedObjectCollection>(AConnection, AOwner), Data(AConnection) {
    Load();
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::Associate(TNamedBusinessObject* Item) {
    if (this->Owner && this->Owner->GetID() != -1 && Item->GetID() != -1)
        Data.InsertMap<typename TItem::Record>(this->Owner->GetID(), Item->GetID());
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::Dissociate(TNamedBusinessObject* Item) {
    if (this->Owner && this->Owner->GetID() != -1 && Item->GetID() != -1)
        Data.DeleteMap<typename TItem::Record>(this->Owner->GetID(), Item->GetID());
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::Load() {
    this->Clear();
    if (!this->Owner) return;
    std::vector<typename TItem::Record> recs;
    Data.template GetMembers<typename TItem::Record>(this->Owner->GetID(), recs);
    for (const auto& rec : recs) {
        auto item = std::make_unique<TItem>(this->Connection());
        if (item->LoadByID(GetIntField(rec, TItem::Record::Layout().Find(TFieldRole::Key))))
            this->AddLoadedItem(std::move(item));
    }
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(4, "item count");
    if (Progress) Progress->SetMaximum(n);
    for (int32_t k = 0; k < n; ++k) {
        auto item = std::make_unique<TItem>(this->Connection());
        item->LoadFromStream(Stream);  // looks the name up in the library's list
        std::string name = item->GetName();
        if (name.empty() || !this->FindByName(name)) this->AppendPending(std::move(item));
        if (Progress) Progress->Advance();
    }
}

template class TbPopulationConfigurationList<TbRace>;
template class TbPopulationConfigurationList<TbGender>;
template class TbPopulationConfigurationList<TbEthnicity>;

// ---------------------------------------------------------------- configuration

void TbPopulationConfiguration::MakeLists() {
    FAgeRanges = std::make_unique<TbAgeRangeCollection>(Connection(), this);
    FRaces = std::make_unique<TbPopulationConfigurationRaceCollection>(Connection(), this);
    FGenders = std::make_unique<TbPopulationConfigurationGenderCollection>(Connection(), this);
    FEthnicities = std::make_unique<TbPopulationConfigurationEthnicityCollection>(Connection(), this);
}

TbPopulationConfiguration::~TbPopulationConfiguration() = default;

void TbPopulationConfiguration::ChildStep(TChildStep step) {
    if (step == TChildStep::Commit && GetID() == -1) return;
    StepChildren(step, FRaces, FGenders, FEthnicities, FAgeRanges);
}

void TbPopulationConfiguration::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    if (Progress) Progress->SetStatus("Saving Population Configuration '" + GetName() + "'");
    WriteVersion(CurrentVersionTag, Stream);
    Stream.WriteString(GetName());
    FRaces->SaveToStream(Stream);
    FGenders->SaveToStream(Stream);
    FAgeRanges->SaveToStream(Stream, Progress);
    FEthnicities->SaveToStream(Stream);
}

void TbPopulationConfiguration::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t version = ReadVersion(Stream);
    std::string name = Stream.ReadString();
    if (Progress) Progress->SetStatus("Loading Population Configuration '" + name + "'");
    if (!LoadByName(name)) SetName(name);
    FRaces->LoadFromStream(Stream);
    FGenders->LoadFromStream(Stream);
    FAgeRanges->LoadFromStream(Stream, Progress);
    if (version >= ConfigurationEthnicityVersion) FEthnicities->LoadFromStream(Stream);
}

}  // namespace kestro
