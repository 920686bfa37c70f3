#include "objects/entities/bSetup.h"

#include "objects/storage/Stream.h"

namespace kestro {

TbSetup::TbSetup(TFbConnection* AConnection, TFbConnection* APopulationConnection)
    : TNamedRecordObject(AConnection), FPopulationConnection(APopulationConnection) {}

TbSetup::TbSetup(OwnConnection own) : TNamedRecordObject(own), FPopulationConnection(Connection()) {}

TbSetup::~TbSetup() = default;

TpIncomeGrowthAdjustmentDisplayData& TbSetup::GetIncomeGrowthAdjustmentDisplayData() {
    if (!FDisplayData) FDisplayData = std::make_unique<TpIncomeGrowthAdjustmentDisplayData>(Connection(), this);
    return *FDisplayData;
}

// Every collection made so far, in accessor order.
void TbSetup::ChildStep(TChildStep step) {
    std::apply([step](const auto&... slot) { StepChildren(step, slot...); }, FChildren);
}

void TbSetup::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    WriteVersion(CurrentVersionTag, Stream);
    Stream.WriteString(Rec.SetupName);
    // Every collection, made and loaded first when it was not asked for yet.
    [&]<size_t... I>(std::index_sequence<I...>) { (Child<I>().SaveToStream(Stream, Progress), ...); }
    (std::make_index_sequence<std::tuple_size_v<Children>>{});
}

void TbSetup::LoadFromStream(TStream& Stream, TProgressForm*) {
    const int32_t version = ReadVersion(Stream);
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    [&]<size_t... I>(std::index_sequence<I...>) { (Child<I>().LoadFromStream(Stream), ...); }
    (std::make_index_sequence<9>{});
    if (version > UntaggedVersion) GetIncomeGrowthAdjustmentDataSets().LoadFromStream(Stream);
    if (version > 20401) GetQALYDataSets().LoadFromStream(Stream);
}

TbSetupCollection::TbSetupCollection(TFbConnection* AConnection, TFbConnection* APopulationConnection)
    : TRecordCollection(TLoadLater{}, AConnection), FPopulationConnection(APopulationConnection) {
    Load();
}

TbSetupCollection::TbSetupCollection(OwnConnection own)
    : TRecordCollection(TLoadLater{}, own), FPopulationConnection(Connection()) {
    Load();
}

std::unique_ptr<TbSetup> TbSetupCollection::NewItem() {
    return std::make_unique<TbSetup>(Connection(), FPopulationConnection);
}

}  // namespace kestro
