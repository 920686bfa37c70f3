/*
 * Implements population datasets: year queries over the stored rows, the bulk import of held rows
 * on write, and the stream form. Held entries and growth weights live in FEntries and FWeights
 * until Insert or Update succeeds. ImportEntries then maps their group names to keys through the
 * configuration that is loaded by the dataset's configuration name. Before the dataset is written,
 * a configuration read from a stream that the library lacks is inserted first, so that this lookup
 * can find it. SaveToStream writes held rows by name and translates the keys of stored rows into
 * names. LoadFromStream rebuilds held text rows.
 */
#include "objects/entities/bPopulationDataSet.h"

#include "objects/base/Progress.h"
#include "objects/db/BulkImport.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bPopulationConfiguration.h"

namespace kestro {

namespace {

// Streams at or above this version carry an ethnicity string in each entry.
constexpr int32_t EthnicityVersion = 20500;
// Only streams at or above this version carry the growth weight section after the entries.
constexpr int32_t GrowthWeightVersion = 30000;
// Passed to FieldInt32 as the default for a growth weight's year.
constexpr int32_t DefaultGrowthWeightYear = 2010;

// The key of a name in one of the configuration's lists; -1 when absent.
template <class L>
std::function<int32_t(const std::string&)> KeyOf(const L& list) {
    // The lambda keeps a reference to the list, so it must not outlive the configuration; each
    // import below calls it only while its configuration is alive.
    return [&list](const std::string& name) {
        auto* item = list.FindByName(name);
        return item ? item->GetID() : -1;
    };
}

// The name of a key in one of the configuration's lists; empty for a null key.
template <class L>
std::string NameOf(const L& list, const TDataSet& rows, int index, const char* what) {
    // A missing field (index -1), a null or an empty value all give "". For example, a stored
    // weight with no EthnicityID streams an empty ethnicity, and LoadFromStream turns that back
    // into a row without the field.
    if (index < 0 || rows.IsNull(index) || FieldText(rows, index).empty()) return "";
    int32_t id = rows.AsInteger(index);
    if (const auto* item = list.FindByID(id)) return item->GetName();
    // A key that is missing from the configuration stops SaveToStream part way through the stream.
    throw Exception(std::string("The population configuration has no ") + what + " of key " + std::to_string(id));
}

// The fields of held rows that name the groups, or of stored rows that key them.
struct TGroupFields {
    // Column indices of the four group fields.
    int Race, Ethnicity, Gender, AgeRange;
};

}  // namespace

TFbQuery TbPopulationDataSet::GetYears() {
    if (GetID() == -1) return TFbQuery();
    return Data.GetPopulationYears(GetID());
}

TFbQuery TbPopulationDataSet::GetEntriesForYear(int32_t year) {
    return Data.GetPopulationEntriesForYear(GetID(), year);
}

int32_t TbPopulationDataSet::GetGrowthWeightCount(int32_t year) { return Data.GetGrowthWeightCount(GetID(), year); }

TFbQuery TbPopulationDataSet::GetGrowthWeightsForYear(int32_t year) {
    FWeights.FreeStored();
    return Data.GetGrowthWeightsForYear(GetID(), year);
}

bool TbPopulationDataSet::HasYear(int32_t year) { return Data.PopulationYearExists(GetID(), year); }

TDataSet* TbPopulationDataSet::GetEntries() {
    return FEntries.Get(GetID() != -1, [this] { return Data.GetPopulationEntries(GetID()); });
}

TDataSet* TbPopulationDataSet::GetGrowthWeights() {
    return FWeights.Get(GetID() != -1, [this] { return Data.GetGrowthWeights(GetID()); });
}

void TbPopulationDataSet::StoreStreamedConfiguration() {
    if (!FStreamedConfiguration) return;
    // A configuration that already has a row is not inserted again.
    if (FStreamedConfiguration->GetID() == -1) FStreamedConfiguration->Insert();
    // Dropped after the attempt, so each streamed configuration goes through this dataset's write
    // path at most once.
    FStreamedConfiguration.reset();
}

bool TbPopulationDataSet::Insert() {
    // The configuration is written before the dataset because the import looks it up by name;
    // unstored, its names would map to -1.
    StoreStreamedConfiguration();
    bool stored = TOwnedNamedRecordObject::Insert();
    // The import needs the dataset's key, so it runs only after the base Insert has succeeded.
    if (stored) ImportEntries();
    return stored;
}

bool TbPopulationDataSet::Update() {
    StoreStreamedConfiguration();
    bool ok = TOwnedNamedRecordObject::Update();
    if (ok) ImportEntries();
    return ok;
}

bool TbPopulationDataSet::LoadByName(const std::string& name) {
    // A dataset with an owner takes no other setup's row: a later Update
    // would move that row into this setup.
    return Loaded(Data.GetPopulationDataSetByName(Rec.GridDefinition, name, Rec, Owner ? OwnerID() : -1));
}

std::unique_ptr<TbPopulationConfiguration> TbPopulationDataSet::LoadConfiguration() {
    auto configuration = std::make_unique<TbPopulationConfiguration>(Connection());
    // The result of LoadByName is ignored; a name the library lacks leaves ID -1, which
    // SaveToStream checks and the imports do not.
    configuration->LoadByName(Rec.PopulationConfiguration);
    return configuration;
}

namespace {

TPopulationNameLookup Lookup(const TbPopulationConfiguration& c) {
    // The four lookups are passed in the order TPopulationNameLookup takes them: race, ethnicity,
    // gender, age range.
    return {KeyOf(c.Races()), KeyOf(c.Ethnicities()), KeyOf(c.Genders()), KeyOf(c.AgeRanges())};
}

}  // namespace

void TbPopulationDataSet::ImportEntries() {
    if (FEntries.Pending()) {
        // The configuration is loaded only when entries are held, and it must stay alive through
        // the callback because the lookups refer to its lists.
        auto configuration = LoadConfiguration();
        FEntries.ImportAndFree([&](TDataSet& rows) {
            TBulkImport import(Connection(), BulkPopulationEntries);
            ImportPopulationEntries(import, rows, GetID(), Lookup(*configuration));
        });
    }
    // Growth weights are imported whether or not entries were held.
    ImportGrowthWeights();
}

void TbPopulationDataSet::ImportGrowthWeights() {
    if (!FWeights.Pending()) return;
    auto configuration = LoadConfiguration();
    FWeights.ImportAndFree([&](TDataSet& rows) {
        TBulkImport import(Connection(), BulkPopulationGrowthWeights);
        ImportPopulationGrowthWeights(import, rows, GetID(), Lookup(*configuration));
    });
}

void TbPopulationDataSet::SaveToStream(TStream& stream, TProgressForm* progress) {
    auto configuration = LoadConfiguration();
    // This check comes before anything is written, so a missing configuration adds nothing to the
    // stream.
    if (configuration->GetID() == -1)
        throw Exception("The population configuration '" + Rec.PopulationConfiguration + "' of population dataset '" +
                        Rec.PopulationDataSetName + "' is not in the library");
    WriteVersion(CurrentVersionTag, stream);
    // The configuration is written ahead of the dataset fields so that LoadFromStream can read it
    // back first.
    configuration->SaveToStream(stream);
    if (progress) {
        progress->ShowProgress();
        progress->SetStatus("Saving Population Data for DataSet '" + Rec.PopulationDataSetName + "'");
        // The maximum stays 0 until start sets it to the entry count.
        progress->SetMaximum(0);
    }
    stream.WriteString(Rec.PopulationDataSetName);
    stream.WriteString(Rec.PopulationConfiguration);
    stream.WriteString(Rec.GridDefinition);

    const TbPopulationConfiguration& c = *configuration;
    // Held rows name their groups; stored rows carry the keys.
    auto groups = [&](TDataSet& rows, bool held, bool withGender) {
        std::vector<std::string> names;
        if (held) {
            names.push_back(FieldText(rows, rows.FindField("Race")));
            names.push_back(FieldText(rows, rows.FindField("Ethnicity")));
            if (withGender) {
                names.push_back(FieldText(rows, rows.FindField("Gender")));
                // Either spelling of the held age range field is accepted.
                names.push_back(FieldText(rows, FindFieldOf(rows, {"AgeRange", "Age Range"})));
            }
        } else {
            names.push_back(NameOf(c.Races(), rows, rows.FindField("RaceID"), "race"));
            names.push_back(NameOf(c.Ethnicities(), rows, rows.FindField("EthnicityID"), "ethnicity"));
            if (withGender) {
                names.push_back(NameOf(c.Genders(), rows, rows.FindField("GenderID"), "gender"));
                names.push_back(NameOf(c.AgeRanges(), rows, rows.FindField("AgeRangeID"), "age range"));
            }
        }
        return names;
    };
    // The count is always written, even 0 when rows is null, so the reader finds the next section
    // where it expects it. The result tells the caller whether any rows follow.
    auto start = [&](TDataSet* rows) {
        size_t n = rows ? CountRows(*rows) : 0;
        if (progress) progress->SetMaximum(static_cast<int>(n));
        stream.WriteInt32(static_cast<int32_t>(n));
        return n > 0;
    };

    // This is read before GetEntries, which returns the held rows while any are pending and a
    // stored query otherwise; the flag decides whether groups reads names or keys.
    const bool heldEntries = FEntries.IsPending();
    TDataSet* entries = GetEntries();
    if (start(entries)) {
        // Stored rows use CColumn, YYear and VValue; held rows use Column, Year and Value.
        const int column = FindFieldOf(*entries, {"CColumn", "Column", "Col"});
        const int row = entries->FindField("Row");
        const int year = FindFieldOf(*entries, {"YYear", "Year"});
        const int value = FindFieldOf(*entries, {"VValue", "Population", "Value"});
        for (; !entries->Eof(); entries->Next()) {
            stream.WriteInt32(FieldInt32(*entries, column));
            stream.WriteInt32(FieldInt32(*entries, row));
            // The four group names go between row and year: race, ethnicity, gender, age range.
            for (const std::string& name : groups(*entries, heldEntries, true)) stream.WriteString(name);
            stream.WriteInt32(FieldInt32(*entries, year));
            stream.WriteSingle(FieldSingle(*entries, value));
            if (progress) progress->Advance();
        }
    }

    if (progress) progress->SetStatus("Saving Population Growth Weights");
    const bool heldWeights = FWeights.IsPending();
    TDataSet* weights = GetGrowthWeights();
    if (start(weights)) {
        const int year = FindFieldOf(*weights, {"YYear", "Year"});
        const int cells[4] = {FindFieldOf(*weights, {"SourceColumn", "SourceCol"}), weights->FindField("SourceRow"),
                              FindFieldOf(*weights, {"TargetColumn", "TargetCol"}), weights->FindField("TargetRow")};
        const int value = FindFieldOf(*weights, {"VValue", "Population", "Value"});
        for (; !weights->Eof(); weights->Next()) {
            stream.WriteInt32(FieldInt32(*weights, year, DefaultGrowthWeightYear));
            // Source column, source row, target column, target row.
            for (int cell : cells) stream.WriteInt32(FieldInt32(*weights, cell));
            for (const std::string& name : groups(*weights, heldWeights, false)) stream.WriteString(name);
            stream.WriteSingle(FieldSingle(*weights, value));
            if (progress) progress->Advance();
        }
    }
}

void TbPopulationDataSet::LoadFromStream(TStream& stream, TProgressForm* progress) {
    // Read first, because the configuration's own form follows the version tag directly.
    const int32_t version = ReadVersion(stream);
    {
        // Reading never writes to the library: a configuration the library
        // lacks is kept and stored only if this dataset is stored.
        auto configuration = std::make_unique<TbPopulationConfiguration>(Connection());
        configuration->LoadFromStream(stream);
        // A configuration kept from an earlier load is dropped. The new one is kept only when the
        // library lacks it, to be inserted on the next Insert or Update.
        FStreamedConfiguration.reset();
        if (configuration->GetID() == -1) FStreamedConfiguration = std::move(configuration);
    }
    std::string name = stream.ReadString();
    if (progress) progress->SetStatus("Loading Population Data for DataSet '" + name + "'");
    std::string configurationName = stream.ReadString();
    std::string gridDefinition = stream.ReadString();
    // The dataset is looked up on the grid definition the stream names.
    Rec.GridDefinition = gridDefinition;
    if (!LoadByName(name)) SetName(name);
    // Both fields are set again after LoadByName, which may have refilled Rec from a stored row;
    // the stream's values take precedence.
    Rec.PopulationConfiguration = configurationName;
    Rec.GridDefinition = gridDefinition;

    int32_t n = stream.ReadCount(28, "population entry count");
    if (n > 0) {
        auto entries = std::make_unique<TMemDataSet>(
            std::vector<std::string>{"Column", "Row", "Race", "Gender", "AgeRange", "Ethnicity", "Year", "Value"});
        for (int32_t k = 0; k < n; ++k) {
            // Held rows are text; numbers go through TMemDataSet::Text.
            std::string column = TMemDataSet::Text(stream.ReadInt32());
            std::string row = TMemDataSet::Text(stream.ReadInt32());
            std::string race = stream.ReadString();
            // Before version 20500 there is no ethnicity string, and the field is left "".
            std::string ethnicity = version >= EthnicityVersion ? stream.ReadString() : "";
            std::string gender = stream.ReadString();
            std::string ageRange = stream.ReadString();
            std::string year = TMemDataSet::Text(stream.ReadInt32());
            // The stream order is race, ethnicity, gender, age range, but the row follows the
            // field list: race, gender, age range, ethnicity.
            entries->AppendRow(
                {column, row, race, gender, ageRange, ethnicity, year, TMemDataSet::Text(stream.ReadSingle())});
        }
        // With a count of 0 nothing is set, so FEntries keeps whatever it held before.
        SetEntries(std::move(entries));
    }

    // Older streams end after the entries.
    if (version < GrowthWeightVersion) return;
    if (progress) progress->SetStatus("Load Population Growth Weights");
    int32_t m = stream.ReadCount(32, "population growth weight count");
    if (m <= 0) return;
    std::vector<std::vector<std::string>> rows;
    bool anyEthnicity = false;
    for (int32_t k = 0; k < m; ++k) {
        std::vector<std::string>& r = rows.emplace_back();
        // Five Int32 values: year, source column, source row, target column, target row.
        for (int i = 0; i < 5; ++i) r.push_back(TMemDataSet::Text(stream.ReadInt32()));
        r.push_back(stream.ReadString());
        r.push_back(stream.ReadString());
        anyEthnicity = anyEthnicity || !r.back().empty();
        r.push_back(TMemDataSet::Text(stream.ReadSingle()));
    }
    // Weights stored without ethnicity stream an empty name: such rows come
    // back without the field, so that the import leaves it blank again.
    std::vector<std::string> fields{"Year",      "SourceColumn", "SourceRow", "TargetColumn",
                                    "TargetRow", "Race",         "Ethnicity", "Value"};
    // Index 6 is Ethnicity in both the field list and each row: five integers at 0 to 4, race at
    // 5, ethnicity at 6, value at 7.
    if (!anyEthnicity) fields.erase(fields.begin() + 6);
    auto weights = std::make_unique<TMemDataSet>(fields);
    for (auto& r : rows) {
        if (!anyEthnicity) r.erase(r.begin() + 6);
        weights->AppendRow(std::move(r));
    }
    SetGrowthWeights(std::move(weights));
}

}  // namespace kestro
