/*
 * Implements the lists of races, genders and ethnicities linked to a population configuration, and
 * the configuration's stream form. Each list fills itself from its owner's link rows when it is
 * built. Associate and Dissociate insert or delete the link row for the owner and item pair, and
 * LoadFromStream merges streamed names in memory without writing anything. The configuration
 * builds its four lists once, steps them as races, genders, ethnicities, then age ranges, and
 * saves and loads in a fixed order: version, name, races, genders, age ranges, ethnicities.
 */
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
TbPopulationConfigurationList<TItem>::TbPopulationConfigurationList(TFbConnection* connection, TBusinessObject* owner)
    : TTypedCollection<TItem, TAssociatedObjectCollection>(connection, owner), FData(connection) {
    // Built with no owner, Load only clears the list, so it stays empty.
    Load();
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::Associate(TNamedBusinessObject* item) {
    // An owner that has no row yet (ID -1) gets no link row either; the owner's ChildStep also
    // skips Commit in that case.
    if (this->Owner && this->Owner->GetID() != -1 && item->GetID() != -1)
        FData.InsertMap<typename TItem::Record>(this->Owner->GetID(), item->GetID());
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::Dissociate(TNamedBusinessObject* item) {
    if (this->Owner && this->Owner->GetID() != -1 && item->GetID() != -1)
        FData.DeleteMap<typename TItem::Record>(this->Owner->GetID(), item->GetID());
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::Load() {
    // Clearing first means calling Load again rebuilds the list rather than adding the same
    // members twice.
    this->Clear();
    if (!this->Owner) return;
    std::vector<typename TItem::Record> recs;
    FData.template GetMembers<typename TItem::Record>(this->Owner->GetID(), recs);
    for (const auto& rec : recs) {
        auto item = std::make_unique<TItem>(this->Connection());
        // The member's key is taken from the link record through the Key role in its layout; a
        // link whose member row no longer loads is left out.
        if (item->LoadByID(GetIntField(rec, TItem::Record::Layout().Find(TFieldRole::Key))))
            this->AddLoadedItem(std::move(item));
    }
}

template <class TItem>
void TbPopulationConfigurationList<TItem>::LoadFromStream(TStream& stream, TProgressForm* progress) {
    int32_t n = stream.ReadCount(4, "item count");
    if (progress) progress->SetMaximum(n);
    for (int32_t k = 0; k < n; ++k) {
        auto item = std::make_unique<TItem>(this->Connection());
        item->LoadFromStream(stream);  // looks the name up in the library's list
        std::string name = item->GetName();
        // An item with an empty name is always appended, even if another unnamed one is present; a
        // named item is appended only when the list lacks that name.
        if (name.empty() || !this->FindByName(name)) this->AppendPending(std::move(item));
        if (progress) progress->Advance();
    }
}

// These explicit instantiations match the extern template declarations in the header, so other
// units link against these three and do not instantiate their own.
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
    // Links written while the configuration has ID -1 would point at no row, so Commit waits until
    // the configuration is stored.
    if (step == TChildStep::Commit && GetID() == -1) return;
    StepChildren(step, FRaces, FGenders, FEthnicities, FAgeRanges);
}

void TbPopulationConfiguration::SaveToStream(TStream& stream, TProgressForm* progress) {
    if (progress) progress->SetStatus("Saving Population Configuration '" + GetName() + "'");
    WriteVersion(CurrentVersionTag, stream);
    stream.WriteString(GetName());
    FRaces->SaveToStream(stream);
    FGenders->SaveToStream(stream);
    FAgeRanges->SaveToStream(stream, progress);
    FEthnicities->SaveToStream(stream);
}

void TbPopulationConfiguration::LoadFromStream(TStream& stream, TProgressForm* progress) {
    int32_t version = ReadVersion(stream);
    std::string name = stream.ReadString();
    if (progress) progress->SetStatus("Loading Population Configuration '" + name + "'");
    // When the library has no configuration of this name, it keeps ID -1 and takes the streamed
    // name, and the lists below merge into empty lists.
    if (!LoadByName(name)) SetName(name);
    FRaces->LoadFromStream(stream);
    FGenders->LoadFromStream(stream);
    FAgeRanges->LoadFromStream(stream, progress);
    // Older streams end after the age ranges, so reading ethnicities from them would consume bytes
    // that belong to whatever follows.
    if (version >= ConfigurationEthnicityVersion) FEthnicities->LoadFromStream(stream);
}

}  // namespace kestro
