/*
 * Tests the record-object framework against a fresh test database. Each small record struct
 * declares a TRecordLayout that names its table and marks its key, owner and name columns. The
 * TNamedRecordObject, TOwnedNamedRecordObject and TOwnedRecordObject wrappers built on these
 * layouts are checked for insert, load, update, revert, delete, SameAs and streaming. Collections
 * of those objects are checked for pending adds and extracts, which Commit writes and Revert
 * undoes, and for how streamed items merge by name or by SameAs. ConfigRaces links existing Race
 * rows to a configuration through a map table and logs each link statement it runs.
 */
#include "objects/db/BusinessObjectRecord.h"
#include "objects/db/RecordCollection.h"

#include "objects/library/CmdGlobals.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <map>

namespace kestro {
namespace {

// Small entities over tables of the library, written the way the real ones
// use the framework.
struct SetupRec {
    // -1 marks a record with no stored row; GetID() reports it until Insert assigns a key, as the
    // first test checks.
    int32_t SetupID = -1;
    std::string SetupName;
    // The function-local static is built once, on the first call, and shared by every SetupRec
    // object: table Setups, SetupID as key and SetupName as name.
    static const TRecordLayout<SetupRec>& Layout() {
        static const TRecordLayout<SetupRec> l{
            "Setups",
            {{"SetupID", &SetupRec::SetupID, TFieldRole::Key}, {"SetupName", &SetupRec::SetupName, TFieldRole::Name}}};
        return l;
    }
};
using LibrarySetup = TNamedRecordObject<SetupRec>;

// The Owner role on SetupID ties each pollutant to a setup. A new Pollutant copies its owner's key
// into this field, which the first test checks.
struct PollutantRec {
    int32_t PollutantID = -1;
    int32_t SetupID = -1;
    std::string PollutantName;
    // Has no role, so it is a plain value field that is still written, compared and streamed; a
    // cleared object keeps the default of 1.
    uint8_t ObservationType = 1;
    static const TRecordLayout<PollutantRec>& Layout() {
        // The trailing clause is given with the layout so that pollutant rows are read in key
        // order.
        static const TRecordLayout<PollutantRec> l{"Pollutants",
                                                   {{"PollutantID", &PollutantRec::PollutantID, TFieldRole::Key},
                                                    {"SetupID", &PollutantRec::SetupID, TFieldRole::Owner},
                                                    {"PollutantName", &PollutantRec::PollutantName, TFieldRole::Name},
                                                    {"ObservationType", &PollutantRec::ObservationType}},
                                                   "ORDER BY PollutantID"};
        return l;
    }
};
using Pollutant = TOwnedNamedRecordObject<PollutantRec>;

// Has a key and an owner but no Name role, so Season objects are unnamed and can only be matched
// with SameAs.
struct SeasonRec {
    int32_t PollutantSeasonID = -1;
    int32_t PollutantID = -1;
    // These defaults are what a new Season holds until a test sets a field.
    int32_t StartDay = 0, EndDay = 364, StartHour = 0, EndHour = 23, NumBins = 0;
    static const TRecordLayout<SeasonRec>& Layout() {
        static const TRecordLayout<SeasonRec> l{"PollutantSeasons",
                                                {{"PollutantSeasonID", &SeasonRec::PollutantSeasonID, TFieldRole::Key},
                                                 {"PollutantID", &SeasonRec::PollutantID, TFieldRole::Owner},
                                                 {"StartDay", &SeasonRec::StartDay},
                                                 {"EndDay", &SeasonRec::EndDay},
                                                 {"StartHour", &SeasonRec::StartHour},
                                                 {"EndHour", &SeasonRec::EndHour},
                                                 {"NumBins", &SeasonRec::NumBins}},
                                                "ORDER BY PollutantSeasonID"};
        return l;
    }
};
using Season = TOwnedRecordObject<SeasonRec>;

// Has no Owner role: a race stands on its own, and configurations refer to it only through
// PopConfigRaceMap rows.
struct RaceRec {
    int32_t RaceID = -1;
    std::string RaceName;
    static const TRecordLayout<RaceRec>& Layout() {
        static const TRecordLayout<RaceRec> l{
            "Races",
            {{"RaceID", &RaceRec::RaceID, TFieldRole::Key}, {"RaceName", &RaceRec::RaceName, TFieldRole::Name}}};
        return l;
    }
};
using Race = TNamedRecordObject<RaceRec>;

using Pollutants = TRecordCollection<Pollutant>;
using Seasons = TRecordCollection<Season>;

// The races linked to population configuration 1.
class ConfigRaces : public TTypedCollection<Race, TAssociatedObjectCollection> {
public:
    // Loads as soon as it is built, so the owner must already carry the configuration key that the
    // map rows use.
    ConfigRaces(TFbConnection* c, TBusinessObject* owner) : TTypedCollection(c, owner) { Load(); }
    // Gives the collection a blank Race on the same connection whenever it needs a new item.
    std::unique_ptr<TNamedBusinessObject> CreateItem() override { return std::make_unique<Race>(Connection()); }
    // Rebuilds the list from the map table: it clears first, then adds each race linked to the
    // owner's key as a stored item, not a pending one.
    void Load() override {
        Clear();
        TDbObject db(Connection());
        for (auto q = db.OpenQuery("SELECT r.RaceID FROM Races r JOIN PopConfigRaceMap m ON (r.RaceID = m.RaceID) "
                                   "WHERE m.PopulationConfigurationID = :ID ORDER BY r.RaceID",
                                   {{"ID", int64_t(Owner->GetID())}});
             !q.Eof(); q.Next()) {
            // Each matching row costs a second query, because the race is fully loaded by its key.
            auto race = std::make_unique<Race>(Connection());
            race->LoadByID(q.FieldByName("RaceID").AsInteger());
            AddLoadedItem(std::move(race));
        }
    }
    // The VALUES list is positional, so the map table must take the configuration key first and
    // the race key second, the same order the test's own inserts use.
    void Associate(TNamedBusinessObject* item) override { Link("INSERT INTO PopConfigRaceMap VALUES (:C, :R)", item); }
    // Removes only the one pair (owner, item); the Races row itself stays.
    void Dissociate(TNamedBusinessObject* item) override {
        Link("DELETE FROM PopConfigRaceMap WHERE PopulationConfigurationID = :C AND RaceID = :R", item);
    }
    // Collects one entry per link statement, such as "INSERT BLACK", so a test can check which
    // links Commit wrote and in what order.
    std::vector<std::string> Log;

private:
    // substr(0, 6) keeps the SQL verb ("INSERT" or "DELETE"). The entry is logged before the
    // statement runs, so a statement that fails is still listed.
    void Link(const std::string& sql, TNamedBusinessObject* item) {
        Log.push_back(sql.substr(0, 6) + " " + item->GetName());
        TDbObject(Connection()).ExecSQL(sql, {{"C", int64_t(Owner->GetID())}, {"R", int64_t(item->GetID())}});
    }
};

// Members start in order of declaration: db creates the fresh database first, so conn and sql
// refer to that database.
class BusinessObjectTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};

    // Reads the single row that COUNT returns, using the alias N.
    int32_t Count(const std::string& table) {
        return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + table).FieldByName("N").AsInteger();
    }
    // Reads the name straight from the table, without going through an object, to show what was
    // actually written.
    std::string StoredPollutantName(int32_t id) {
        return sql.OpenQuery("SELECT PollutantName FROM Pollutants WHERE PollutantID = :ID", {{"ID", int64_t(id)}})
            .FieldByName("PollutantName")
            .AsString();
    }
};

TEST_F(BusinessObjectTest, InsertLoadUpdateRevert) {
    LibrarySetup setup(conn);
    EXPECT_EQ(setup.GetID(), -1);
    // Passes whether Update on an unstored object fails or succeeds; it only requires that Update
    // never assigns a key.
    EXPECT_FALSE(setup.Update() && setup.GetID() != -1);
    setup.SetName("United States");
    ASSERT_TRUE(setup.Insert());
    EXPECT_GE(setup.GetID(), 1);

    Pollutant ozone(conn, &setup);
    EXPECT_EQ(ozone.Rec.SetupID, setup.GetID());  // Clear takes the owner's key
    EXPECT_EQ(ozone.Rec.ObservationType, 1);      // and the record's defaults
    ozone.SetName("Ozone");
    ASSERT_TRUE(ozone.Insert());
    // Insert refuses an object that already has a key.
    EXPECT_FALSE(ozone.Insert());  // already stored: nothing written
    EXPECT_EQ(Count("Pollutants"), 1);

    Pollutant loaded(conn, &setup);
    ASSERT_TRUE(loaded.LoadByName("Ozone"));
    EXPECT_EQ(loaded.GetID(), ozone.GetID());
    // A failed load also clears the object: its key goes back to -1 and its name to empty.
    EXPECT_FALSE(loaded.LoadByID(9999));
    EXPECT_EQ(loaded.GetID(), -1);
    EXPECT_EQ(loaded.GetName(), "");
    ASSERT_TRUE(loaded.LoadByID(ozone.GetID()));

    // Unchanged: nothing is written, even when the row changed behind its back.
    sql.ExecSQL("UPDATE Pollutants SET PollutantName = 'Changed'");
    // Rec still equals Saved, so Update succeeds without writing and the outside change stays in
    // the table.
    EXPECT_TRUE(loaded.Update());
    EXPECT_EQ(StoredPollutantName(ozone.GetID()), "Changed");

    loaded.SetName("O3");
    EXPECT_TRUE(loaded.Update());
    EXPECT_EQ(StoredPollutantName(ozone.GetID()), "O3");

    loaded.SetName("Edited");
    loaded.Rec.ObservationType = 0;
    // Revert copies Saved back over Rec, undoing both the name edit and the ObservationType edit.
    EXPECT_TRUE(loaded.Revert());
    EXPECT_EQ(loaded.GetName(), "O3");
    EXPECT_EQ(loaded.Rec.ObservationType, 1);

    // Deletes the row and resets the key; a later Delete then has no key to act on and fails.
    EXPECT_TRUE(loaded.DeleteAndClear());
    EXPECT_EQ(loaded.GetID(), -1);
    EXPECT_EQ(Count("Pollutants"), 0);
    EXPECT_FALSE(loaded.Delete());
}

TEST_F(BusinessObjectTest, OwnedObjectsNeedAStoredOwner) {
    LibrarySetup unsaved(conn);
    Pollutant p(conn, &unsaved);
    p.SetName("PM2.5");
    EXPECT_FALSE(p.Insert());
    Pollutant orphan(conn, nullptr);
    orphan.SetName("NO2");
    EXPECT_FALSE(orphan.Insert());
    EXPECT_EQ(Count("Pollutants"), 0);
}

TEST_F(BusinessObjectTest, SameAsRules) {
    LibrarySetup a(conn), b(conn);
    a.Rec.SetupID = 3;
    a.SetName("X");
    b.Rec.SetupID = -1;
    // b's key of -1 alone would match, but named objects also compare names, and "" does not match
    // "X".
    EXPECT_FALSE(a.SameAs(b));  // named: names must match too
    b.SetName(a.GetName());
    EXPECT_TRUE(a.SameAs(b));
    // Once both keys are set they must be equal: 3 against 4 fails even though the names match.
    b.Rec.SetupID = 4;
    EXPECT_FALSE(a.SameAs(b));

    Season s1(conn, nullptr), s2(conn, nullptr);
    s1.Rec.PollutantSeasonID = 5;
    s1.Rec.StartDay = 100;
    // Season has no name, so only the keys are compared; s2 still has key -1, and the StartDay
    // difference is ignored.
    EXPECT_TRUE(s1.SameAs(s2));  // an unsaved object matches any
    s2.Rec.PollutantSeasonID = 6;
    EXPECT_FALSE(s1.SameAs(s2));
}

TEST_F(BusinessObjectTest, StreamCarriesNamesAndValuesNotKeys) {
    LibrarySetup setup(conn);
    setup.SetName("S");
    setup.Insert();
    Pollutant stored(conn, &setup);
    stored.SetName("Ozone");
    stored.Insert();

    Pollutant edited(conn, &setup);
    edited.SetName("Ozone");
    edited.Rec.ObservationType = 0;
    TMemoryStream stream;
    edited.SaveToStream(stream);
    // Ten bytes: the name as a 4-byte length plus the five characters of "Ozone", then the single
    // byte of ObservationType. Neither the key nor SetupID is written.
    EXPECT_EQ(stream.Size(), 4 + 5 + 1);

    stream.Seek(0);
    Pollutant known(conn, &setup);
    // The streamed name is looked up among the owner's stored pollutants, so known takes stored's
    // key while keeping the streamed field values.
    known.LoadFromStream(stream);
    EXPECT_EQ(known.GetID(), stored.GetID());
    EXPECT_EQ(known.Rec.ObservationType, 0);  // the stream wins over the database
    // Rec now differs from Saved, so a later Update would write the streamed values.
    EXPECT_FALSE(SameRecord(known.Rec, known.Saved));

    TMemoryStream other;
    edited.SetName("Lead");
    edited.SaveToStream(other);
    other.Seek(0);
    Pollutant unknown(conn, &setup);
    unknown.LoadFromStream(other);
    // No stored pollutant of this owner is named "Lead", so the object stays unstored and Insert
    // creates a second row.
    EXPECT_EQ(unknown.GetID(), -1);
    EXPECT_EQ(unknown.GetName(), "Lead");
    EXPECT_TRUE(unknown.Insert());
    EXPECT_EQ(Count("Pollutants"), 2);

    // Six bytes keep the 4-byte length but only two of the five name characters, so reading runs
    // past the end and throws.
    TMemoryStream cut(stream.Bytes().substr(0, 6), "cut");
    Pollutant damaged(conn, &setup);
    EXPECT_THROW(damaged.LoadFromStream(cut), EStreamError);
}

TEST_F(BusinessObjectTest, CollectionCommitAndRevert) {
    LibrarySetup setup(conn);
    setup.SetName("S");
    setup.Insert();
    // Loads the owner's stored pollutants at construction; the setup was just inserted, so there
    // are none.
    Pollutants list(conn, &setup);
    EXPECT_EQ(list.Count(), 0);
    for (const char* name : {"Ozone", "PM2.5", "NO2"}) {
        auto p = std::make_unique<Pollutant>(conn, &setup);
        p->SetName(name);
        // Add hands back the accepted item, so a non-null result means it is now a pending insert.
        ASSERT_TRUE(list.Add(std::move(p)));
    }
    // Commit inserts each pending item, which gives every one of them a key.
    list.Commit();
    EXPECT_EQ(Count("Pollutants"), 3);
    for (int i = 0; i < 3; ++i) EXPECT_GE(list.Get(i)->GetID(), 1);

    // A stored item is refused twice; new items are always accepted.
    auto dup = std::make_unique<Pollutant>(conn, &setup);
    dup->LoadByName("Ozone");
    // Ozone is already in the list as a stored item, so Add returns nullptr and the moved-in
    // object is not kept.
    EXPECT_EQ(list.Add(std::move(dup)), nullptr);

    // Taking out the first item and editing the second, then reverting: the
    // first comes back at the end and the edit is undone.
    EXPECT_EQ(list.Extract(list.Get(0)), nullptr);
    // After the extract, index 0 holds PM2.5.
    list.Get(0)->SetName("Edited");
    auto pending = std::make_unique<Pollutant>(conn, &setup);
    pending->SetName("SO2");
    Pollutant* added = list.Add(std::move(pending));
    // A pending item has no row, so Extract gives it straight back to the caller.
    EXPECT_EQ(list.Extract(added)->GetName(), "SO2");  // a pending item comes back to the caller
    pending = std::make_unique<Pollutant>(conn, &setup);
    pending->SetName("SO2");
    list.Add(std::move(pending));
    // Revert drops the pending SO2, undoes the PM2.5 edit and appends the extracted Ozone at the
    // end, giving PM2.5, NO2, Ozone.
    list.Revert();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(0)->GetName(), "PM2.5");
    EXPECT_EQ(list.Get(2)->GetName(), "Ozone");
    EXPECT_EQ(Count("Pollutants"), 3);

    // Taking it out and committing deletes its row.
    list.Extract(list.FindByName("ozone"));
    list.Get(0)->SetName("Fine PM");
    // This Commit deletes Ozone's row and writes the new PM2.5 name, leaving two rows.
    list.Commit();
    EXPECT_EQ(Count("Pollutants"), 2);
    Pollutants reloaded(conn, &setup);
    EXPECT_NE(reloaded.FindByName("FINE pm"), nullptr);
    EXPECT_EQ(reloaded.FindByName("Ozone"), nullptr);
}

TEST_F(BusinessObjectTest, NamedCollectionStreamMergesByName) {
    LibrarySetup setup(conn);
    setup.SetName("S");
    setup.Insert();
    Pollutants source(conn, &setup);
    for (auto [name, type] : {std::pair{"Ozone", 0}, std::pair{"PM2.5", 1}}) {
        auto p = std::make_unique<Pollutant>(conn, &setup);
        p->SetName(name);
        p->Rec.ObservationType = static_cast<uint8_t>(type);
        source.Add(std::move(p));
    }
    TMemoryStream stream;
    // Writes each item's name and values; neither keys nor owner keys are written.
    source.SaveToStream(stream);

    LibrarySetup other(conn);
    other.SetName("T");
    other.Insert();
    Pollutants target(conn, &other);
    auto ozone = std::make_unique<Pollutant>(conn, &other);
    ozone->SetName("OZONE");
    ozone->Rec.ObservationType = 1;
    target.Add(std::move(ozone));
    stream.Seek(0);
    // The streamed "Ozone" matches the pending "OZONE" by name without regard to case. That item
    // takes the streamed spelling and ObservationType, and PM2.5 is appended under target's owner.
    target.LoadFromStream(stream);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Get(0)->GetName(), "Ozone");  // updated in place
    EXPECT_EQ(target.Get(0)->Rec.ObservationType, 0);
    EXPECT_EQ(target.Get(1)->GetName(), "PM2.5");
    EXPECT_EQ(target.Get(1)->Rec.SetupID, other.GetID());
}

TEST_F(BusinessObjectTest, PlainCollectionMatchesStreamedItemsWithSameAs) {
    LibrarySetup setup(conn);
    setup.SetName("S");
    setup.Insert();
    Pollutant ozone(conn, &setup);
    ozone.SetName("Ozone");
    ozone.Insert();
    Seasons seasons(conn, &ozone);
    auto s = std::make_unique<Season>(conn, &ozone);
    s->Rec.StartDay = 120;
    seasons.Add(std::move(s));
    seasons.Commit();
    EXPECT_EQ(Count("PollutantSeasons"), 1);

    Season streamed(conn, &ozone);
    streamed.Rec.StartDay = 150;
    TMemoryStream stream;
    // Writes a plain collection's form by hand: an int32 item count followed by the form of each
    // item, here the same unsaved season twice.
    stream.WriteInt32(2);
    streamed.SaveToStream(stream);
    streamed.SaveToStream(stream);
    stream.Seek(0);
    // Each streamed season has key -1 and so matches the first existing season; the second item's
    // values overwrite those of the first.
    seasons.LoadFromStream(stream);
    // Both unsaved items match the first existing one, which takes their values.
    ASSERT_EQ(seasons.Count(), 1);
    EXPECT_EQ(seasons.Get(0)->Rec.StartDay, 150);
    // The merged season now differs from its Saved copy, so Commit updates its row.
    seasons.Commit();
    Seasons reloaded(conn, &ozone);
    EXPECT_EQ(reloaded.Get(0)->Rec.StartDay, 150);
}

TEST_F(BusinessObjectTest, AssociatedCollectionLinksExistingItems) {
    std::map<std::string, int32_t> ids;
    for (const char* name : {"ALL", "WHITE", "BLACK"}) {
        Race r(conn);
        r.SetName(name);
        ASSERT_TRUE(r.Insert());
        ids[name] = r.GetID();
    }
    // Puts the map rows in directly, so ConfigRaces sees ALL and WHITE when it loads.
    sql.ExecSQL("INSERT INTO PopConfigRaceMap VALUES (1, :R)", {{"R", int64_t(ids["ALL"])}});
    sql.ExecSQL("INSERT INTO PopConfigRaceMap VALUES (1, :R)", {{"R", int64_t(ids["WHITE"])}});
    LibrarySetup config(conn);  // any stored object with key 1 serves as the owner
    // Setting the key by hand is enough, because ConfigRaces only reads Owner->GetID().
    config.Rec.SetupID = 1;

    ConfigRaces races(conn, &config);
    ASSERT_EQ(races.Count(), 2);
    EXPECT_EQ(races.FindByName("white")->GetID(), ids["WHITE"]);

    auto unsaved = std::make_unique<Race>(conn);
    unsaved->SetName("ASIAN");
    EXPECT_EQ(races.Add(std::move(unsaved)), nullptr);  // only stored items can be linked
    auto black = std::make_unique<Race>(conn);
    black->LoadByID(ids["BLACK"]);
    // A stored race is accepted and becomes a pending link.
    ASSERT_TRUE(races.Add(std::move(black)));
    races.Extract(races.FindByName("ALL"));
    // Commit calls Associate for the added race and Dissociate for the extracted one, as the log
    // shows; neither call touches the Races rows.
    races.Commit();
    EXPECT_EQ(races.Log, (std::vector<std::string>{"INSERT BLACK", "DELETE ALL"}));
    EXPECT_EQ(Count("PopConfigRaceMap"), 2);
    EXPECT_EQ(Count("Races"), 3);

    races.Extract(races.FindByName("WHITE"));
    auto all = std::make_unique<Race>(conn);
    all->LoadByID(ids["ALL"]);
    races.Add(std::move(all));
    // Revert drops the pending ALL and appends the extracted WHITE after BLACK.
    races.Revert();
    ASSERT_EQ(races.Count(), 2);
    EXPECT_EQ(races.Get(0)->GetName(), "BLACK");
    EXPECT_EQ(races.Get(1)->GetName(), "WHITE");

    // Streamed races are found by name; one the library lacks is added to it.
    TMemoryStream stream;
    stream.WriteInt32(2);
    for (const char* name : {"ALL", "OTHER"}) {
        Race r(conn);
        r.SetName(name);
        r.SaveToStream(stream);
    }
    stream.Seek(0);
    // Each streamed race is looked up by name: ALL is found with its stored key, while OTHER is
    // inserted into Races with a new, higher key.
    races.LoadFromStream(stream);
    EXPECT_EQ(races.Count(), 4);
    ASSERT_NE(races.FindByName("OTHER"), nullptr);
    EXPECT_EQ(races.FindByName("ALL")->GetID(), ids["ALL"]);
    EXPECT_GT(races.FindByName("OTHER")->GetID(), ids["BLACK"]);
    EXPECT_EQ(Count("Races"), 4);
}

}  // namespace
}  // namespace kestro
