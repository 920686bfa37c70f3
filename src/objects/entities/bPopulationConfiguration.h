#pragma once
// Population configurations: the demographic breakdown of a population
// dataset, by which every population grid is indexed. A configuration owns
// its age ranges (in ascending start age) and links a subset of the shared
// race, gender and ethnicity lists; the name "ALL" is the entry that covers
// every group (the library holds it, nothing here creates it).
//
// Reading a configuration from a file never changes the library: names the
// library knows take their rows, unknown ones stay in memory with ID -1.
#include "objects/db/RecordCollection.h"
#include "objects/entities/dPopulationConfiguration.h"

#include <memory>

namespace kestro {

class TbRace : public TNamedRecordObject<TRaceRecord> {
public:
    using TNamedRecordObject::TNamedRecordObject;
};

class TbGender : public TNamedRecordObject<TGenderRecord> {
public:
    using TNamedRecordObject::TNamedRecordObject;
};

class TbEthnicity : public TNamedRecordObject<TEthnicityRecord> {
public:
    using TNamedRecordObject::TNamedRecordObject;
};

// Stream form: the name, StartAge and EndAge.
class TbAgeRange : public TOwnedNamedRecordObject<TAgeRangeRecord> {
public:
    using TOwnedNamedRecordObject::TOwnedNamedRecordObject;
    int32_t StartAge() const { return Rec.StartAge; }
    int32_t EndAge() const { return Rec.EndAge; }
};

// The owner's ranges in ascending StartAge.
class TbAgeRangeCollection : public TRecordCollection<TbAgeRange> {
public:
    using TRecordCollection::TRecordCollection;
};

// The races (genders, ethnicities) linked to a configuration; Commit writes
// the link rows. Stream form: Int32 count, then each item's name.
template <class TItem>
class TbPopulationConfigurationList : public TTypedCollection<TItem, TAssociatedObjectCollection> {
public:
    TbPopulationConfigurationList(TFbConnection* connection, TBusinessObject* owner);
    void Load() override;
    // Merges the streamed names into the list without touching the library:
    // a name already in the list is skipped, a name the library knows joins
    // with its row as a pending link, any other joins with ID -1.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    std::unique_ptr<TNamedBusinessObject> CreateItem() override { return std::make_unique<TItem>(this->Connection()); }
    // Items read from a file that the library lacks have no row to link.
    void Associate(TNamedBusinessObject* item) override;
    void Dissociate(TNamedBusinessObject* item) override;

private:
    TdPopulationConfiguration FData;
};

using TbPopulationConfigurationRaceCollection = TbPopulationConfigurationList<TbRace>;
using TbPopulationConfigurationGenderCollection = TbPopulationConfigurationList<TbGender>;
using TbPopulationConfigurationEthnicityCollection = TbPopulationConfigurationList<TbEthnicity>;

extern template class TbPopulationConfigurationList<TbRace>;
extern template class TbPopulationConfigurationList<TbGender>;
extern template class TbPopulationConfigurationList<TbEthnicity>;

class TbPopulationConfiguration : public TNamedRecordObject<TPopulationConfigurationRecord, TdPopulationConfiguration> {
public:
    explicit TbPopulationConfiguration(TFbConnection* connection) : TNamedRecordObject(connection) { MakeLists(); }
    // On a connection of its own (not yet configured or connected).
    explicit TbPopulationConfiguration(OwnConnection own) : TNamedRecordObject(own) { MakeLists(); }
    ~TbPopulationConfiguration() override;

    // Version tag, name, races, genders, age ranges, ethnicities.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The configuration of the streamed name: the library's when it has one,
    // else a new one with ID -1; the streamed lists merge into it by name
    // (ethnicities only from version 20500). Nothing is written.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

    TbAgeRangeCollection& AgeRanges() const { return *FAgeRanges; }
    TbPopulationConfigurationRaceCollection& Races() const { return *FRaces; }
    TbPopulationConfigurationGenderCollection& Genders() const { return *FGenders; }
    TbPopulationConfigurationEthnicityCollection& Ethnicities() const { return *FEthnicities; }

protected:
    // Races, genders, ethnicities, then age ranges (after the row); no commit
    // while the configuration has no row (its links would name ID -1).
    void ChildStep(TChildStep step) override;

private:
    // The four lists, empty: an unstored owner has no rows.
    void MakeLists();
    std::unique_ptr<TbAgeRangeCollection> FAgeRanges;
    std::unique_ptr<TbPopulationConfigurationRaceCollection> FRaces;
    std::unique_ptr<TbPopulationConfigurationGenderCollection> FGenders;
    std::unique_ptr<TbPopulationConfigurationEthnicityCollection> FEthnicities;
};

// All configurations of the library, each with its lists and age ranges.
class TbPopulationConfigurationCollection : public TRecordCollection<TbPopulationConfiguration> {
public:
    using TRecordCollection::TRecordCollection;
};

// Every race (gender) of the library.
class TbRaceCollection : public TRecordCollection<TbRace> {
public:
    using TRecordCollection::TRecordCollection;
};

class TbGenderCollection : public TRecordCollection<TbGender> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
