/*
 * Builds setups and their collection. Each setup keeps its child collections in a tuple whose
 * slots Child fills on first request; the population datasets are made on the population
 * connection. Saving writes the version tag, the name and every collection in tuple order. Loading
 * reads them back in that order and skips the collections that the stream's version does not
 * carry.
 */
#include "objects/entities/bSetup.h"

#include "objects/storage/Stream.h"

namespace kestro {

TbSetup::TbSetup(TFbConnection* connection, TFbConnection* populationConnection)
    : TNamedRecordObject(connection), FPopulationConnection(populationConnection) {}

// With a connection of its own, Connection() serves the population datasets too.
TbSetup::TbSetup(OwnConnection own) : TNamedRecordObject(own), FPopulationConnection(Connection()) {}

TbSetup::~TbSetup() = default;

TpIncomeGrowthAdjustmentDisplayData& TbSetup::GetIncomeGrowthAdjustmentDisplayData() {
    if (!FDisplayData) FDisplayData = std::make_unique<TpIncomeGrowthAdjustmentDisplayData>(Connection(), this);
    return *FDisplayData;
}

// Every collection made so far, in accessor order.
void TbSetup::ChildStep(TChildStep step) {
    // Only the slots already filled are stepped; a collection never requested has nothing to
    // reload, clear, store or revert.
    std::apply([step](const auto&... slot) { StepChildren(step, slot...); }, FChildren);
}

void TbSetup::SaveToStream(TStream& stream, TProgressForm* progress) {
    WriteVersion(CurrentVersionTag, stream);
    stream.WriteString(Rec.SetupName);
    // Every collection, made and loaded first when it was not asked for yet.
    [&]<size_t... I>(std::index_sequence<I...>) { (Child<I>().SaveToStream(stream, progress), ...); }
    (std::make_index_sequence<std::tuple_size_v<Children>>{});
}

void TbSetup::LoadFromStream(TStream& stream, TProgressForm*) {
    const int32_t version = ReadVersion(stream);
    std::string name = stream.ReadString();
    // A name the library lacks gives a new setup carrying that name.
    if (!LoadByName(name)) SetName(name);
    [&]<size_t... I>(std::index_sequence<I...>) { (Child<I>().LoadFromStream(stream), ...); }
    (std::make_index_sequence<9>{});
    // The first nine collections are read in every version. Income growth adjustment datasets are
    // read only from a tagged stream, and QALY datasets only above 20401; e.g. a 20401 stream ends
    // after the income growth adjustment datasets.
    if (version > UntaggedVersion) GetIncomeGrowthAdjustmentDataSets().LoadFromStream(stream);
    if (version > 20401) GetQALYDataSets().LoadFromStream(stream);
}

TbSetupCollection::TbSetupCollection(TFbConnection* connection, TFbConnection* populationConnection)
    : TRecordCollection(TLoadLater{}, connection), FPopulationConnection(populationConnection) {
    // The base is told to load later, so Load runs only after FPopulationConnection is set;
    // NewItem reads that member for each setup it makes.
    Load();
}

TbSetupCollection::TbSetupCollection(OwnConnection own)
    : TRecordCollection(TLoadLater{}, own), FPopulationConnection(Connection()) {
    Load();
}

std::unique_ptr<TbSetup> TbSetupCollection::NewItem() {
    // Each setup gets both connections, so its population datasets use the collection's population
    // connection.
    return std::make_unique<TbSetup>(Connection(), FPopulationConnection);
}

}  // namespace kestro
