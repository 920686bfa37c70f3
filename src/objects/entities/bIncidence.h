#pragma once
// Incidence and prevalence datasets of a setup and their rates.
//
// The health impact engine collects the rates of an endpoint group and
// endpoint with FindFirst / FindNext and reads each rate's cell values
// through GetEntries (fields CColumn, Row, VValue of the stored values).
//
// Values handed in (SetEntries, or a stream load) take their first three
// fields, by position, as cell column, cell row and value; the next Insert
// or Update of the rate imports them.
//
// Stream form of a rate: the version tag; grid definition, endpoint group,
// endpoint, race, ethnicity (not before version 20500), gender (strings);
// StartAge, EndAge (Int32); Prevalence (1 byte); Int32 N and N times column,
// row (Int32) and value (Single). Of a dataset: the name, then Int32 count
// and each rate.
#include "objects/db/DataSetObjects.h"
#include "objects/entities/dIncidence.h"

namespace kestro {

class TbIncidenceRate : public TBulkRowsObject<TIncidenceRateRecord, TdIncidenceRate,
                                               TOwnedRecordObject<TIncidenceRateRecord, TdIncidenceRate>> {
public:
    TbIncidenceRate(TFbConnection* connection, TBusinessObject* owner);

    const std::string& GridDefinition() const { return Rec.GridDefinition; }
    const std::string& EndpointGroup() const { return Rec.EndpointGroup; }
    const std::string& Endpoint() const { return Rec.Endpoint; }
    const std::string& Race() const { return Rec.Race; }
    const std::string& Ethnicity() const { return Rec.Ethnicity; }
    const std::string& Gender() const { return Rec.Gender; }
    int32_t StartAge() const { return Rec.StartAge; }
    int32_t EndAge() const { return Rec.EndAge; }
    bool Prevalence() const { return Rec.Prevalence; }

    // The values handed in, else the stored values (read once and kept),
    // nullptr for a rate that is not stored. The rate keeps ownership.
    TDataSet* GetEntries() { return GetRows(); }
    void SetEntries(std::unique_ptr<TDataSet> entries) { SetRows(std::move(entries)); }
    // Takes over the values that From holds to be imported, if any.
    void TakeEntries(TbIncidenceRate& from);
    // The stored values read row by row (fields CColumn, Row, VValue), held
    // nowhere: for a reader of all of them once. Values handed in are not
    // among them (RowsPending); a rate not stored gives a cursor at Eof.
    TFbCursor ReadStoredEntries() { return GetID() == -1 ? TFbCursor() : Data.ReadIncidenceEntries(GetID()); }

    // The base rule and every descriptive field equal (names exactly).
    bool SameAs(const TBusinessObject& compared) const override;

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    TFbQuery OpenStoredRows() override { return Data.GetIncidenceEntries(GetID()); }
    void ImportHeld() override;
};

// The rates of a dataset (owner) in the database's order.
class TbIncidenceRateCollection : public TRecordCollection<TbIncidenceRate> {
public:
    using TRecordCollection::TRecordCollection;

    void Load() override;

    // The first rate, in collection order, of the endpoint group and
    // endpoint (both without regard to case) and of the kind Prevalence; a
    // prevalence rate without endpoint also matches any endpoint of its
    // group when Prevalence is asked for. nullptr when none. FindNext goes
    // on after the last match; two searches must not be interleaved.
    TbIncidenceRate* FindFirst(const std::string& endpointGroup, const std::string& endpoint, bool prevalence);
    TbIncidenceRate* FindNext(const std::string& endpointGroup, const std::string& endpoint, bool prevalence);

protected:
    // A streamed rate that matches a held one gives it its fields and the
    // values it brought.
    void MergeItem(TbIncidenceRate& existing, TbIncidenceRate& streamed) override;

private:
    int32_t FCursor = 0;
};

class TbIncidenceDataSet : public TOwnedNamedRecordObject<TIncidenceDataSetRecord, TdIncidenceDataSet> {
public:
    TbIncidenceDataSet(TFbConnection* connection, TBusinessObject* owner);
    ~TbIncidenceDataSet() override;

    // The dataset's rates, loaded on the first call and kept.
    TbIncidenceRateCollection& GetRates();

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    void ChildStep(TChildStep step) override { StepChildren(step, FRates); }

private:
    std::unique_ptr<TbIncidenceRateCollection> FRates;
};

using TbIncidenceDataSetCollection = TRecordCollection<TbIncidenceDataSet>;

}  // namespace kestro
