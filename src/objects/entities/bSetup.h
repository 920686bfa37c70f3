#pragma once
// Setups as business objects. A setup owns one collection per kind of thing
// it holds (grid definitions, pollutants and every kind of dataset); each is
// made and loaded from the database on its first request and then follows the
// setup: reloaded with it, cleared with it, stored by its Insert and Update,
// reverted with it. The income growth adjustment display data is only made,
// used and freed with the setup.
//
// Stream form: the version tag, the name, then the collections in the order
// of the accessors below (the display data left out). A stream without tag
// carries no income growth adjustment and no QALY datasets; version 20401
// no QALY datasets.
#include "objects/db/RecordCollection.h"
#include "objects/entities/bCRFunction.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bIncidence.h"
#include "objects/entities/bIncomeGrowthAdjustment.h"
#include "objects/entities/bInflation.h"
#include "objects/entities/bMonitor.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bQALY.h"
#include "objects/entities/bSetupVariable.h"
#include "objects/entities/bValuationFunction.h"
#include "objects/entities/dSetup.h"

#include <memory>
#include <tuple>

namespace kestro {

class TbSetup : public TNamedRecordObject<TSetupRecord, TdSetup> {
    using Children = std::tuple<
        std::unique_ptr<TbGridDefinitionCollection>, std::unique_ptr<TbPollutantCollection>,
        std::unique_ptr<TbCRFunctionDataSetCollection>, std::unique_ptr<TbValuationFunctionDataSetCollection>,
        std::unique_ptr<TbSetupVariableDataSetCollection>, std::unique_ptr<TbIncidenceDataSetCollection>,
        std::unique_ptr<TbPopulationDataSetCollection>, std::unique_ptr<TbMonitorDataSetCollection>,
        std::unique_ptr<TbInflationDataSetCollection>, std::unique_ptr<TbIncomeGrowthAdjustmentDataSetCollection>,
        std::unique_ptr<TbQALYDataSetCollection>>;
    static constexpr size_t PopulationChild = 6;

public:
    // On Connection, which also serves the population datasets.
    explicit TbSetup(TFbConnection* connection) : TbSetup(connection, connection) {}
    // The population datasets run on PopulationConnection.
    TbSetup(TFbConnection* connection, TFbConnection* populationConnection);
    // On a connection of its own, which also serves the population datasets.
    explicit TbSetup(OwnConnection own);
    ~TbSetup() override;

    TbGridDefinitionCollection& GetGridDefinitions() { return Child<0>(); }
    TbPollutantCollection& GetPollutants() { return Child<1>(); }
    TbCRFunctionDataSetCollection& GetCRFunctionDataSets() { return Child<2>(); }
    TbValuationFunctionDataSetCollection& GetValuationFunctionDataSets() { return Child<3>(); }
    TbSetupVariableDataSetCollection& GetSetupVariableDataSets() { return Child<4>(); }
    TbIncidenceDataSetCollection& GetIncidenceDataSets() { return Child<5>(); }
    TbPopulationDataSetCollection& GetPopulationDataSets() { return Child<6>(); }
    TbMonitorDataSetCollection& GetMonitorDataSets() { return Child<7>(); }
    TbInflationDataSetCollection& GetInflationDataSets() { return Child<8>(); }
    TbIncomeGrowthAdjustmentDataSetCollection& GetIncomeGrowthAdjustmentDataSets() { return Child<9>(); }
    TbQALYDataSetCollection& GetQALYDataSets() { return Child<10>(); }
    TpIncomeGrowthAdjustmentDisplayData& GetIncomeGrowthAdjustmentDisplayData();

    TFbConnection* PopulationConnection() const { return FPopulationConnection; }

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The library's setup of the streamed name (else a new one of that name)
    // with the streamed collections merged into its own.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    void ChildStep(TChildStep step) override;

private:
    template <size_t I>
    typename std::tuple_element_t<I, Children>::element_type& Child() {
        auto& slot = std::get<I>(FChildren);
        if (!slot)
            slot = std::make_unique<typename std::tuple_element_t<I, Children>::element_type>(
                I == PopulationChild ? FPopulationConnection : Connection(), this);
        return *slot;
    }

    TFbConnection* FPopulationConnection;
    Children FChildren;
    std::unique_ptr<TpIncomeGrowthAdjustmentDisplayData> FDisplayData;
};

// Every setup of the library, in SetupID order; of two setups whose names
// differ only in letter case the one with the lower SetupID is kept.
class TbSetupCollection : public TRecordCollection<TbSetup> {
public:
    explicit TbSetupCollection(TFbConnection* connection) : TbSetupCollection(connection, connection) {}
    // The setups' population datasets run on PopulationConnection. Loads.
    TbSetupCollection(TFbConnection* connection, TFbConnection* populationConnection);
    // On a connection of its own, which serves the setups it loads for both.
    explicit TbSetupCollection(OwnConnection own);

protected:
    std::unique_ptr<TbSetup> NewItem() override;

private:
    TFbConnection* FPopulationConnection;
};

}  // namespace kestro
