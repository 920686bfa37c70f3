#pragma once
// The shape shared by the datasets of a setup.
//
// TBulkRowsObject: a dataset whose rows (entries, factors) live in a table of
// their own and are written only through the bulk import (inflation, income
// growth adjustment and QALY datasets, incidence rates). Its own row follows the record
// layout; the rows are held as THeldRows, and a successful Insert or a True
// Update imports the rows handed in since (the entity's ImportHeld).
//
// The datasets of one setup are a TRecordCollection (RecordCollection.h).
#include "objects/db/BulkImport.h"
#include "objects/db/BusinessObjectRecord.h"
#include "objects/db/HeldRows.h"
#include "objects/db/RecordCollection.h"

#include <memory>

namespace kestro {

template <class R, class D, class Base = TOwnedNamedRecordObject<R, D>>
class TBulkRowsObject : public Base {
public:
    TBulkRowsObject(TFbConnection* AConnection, TBusinessObject* AOwner) : Base(AConnection, AOwner) {}
    TBulkRowsObject(TConnectedObject::OwnConnection own, TBusinessObject* AOwner) : Base(own, AOwner) {}

    bool Insert() override {
        bool stored = Base::Insert();
        if (stored) ImportHeld();
        return stored;
    }

    bool Update() override {
        bool ok = Base::Update();
        if (ok) ImportHeld();
        return ok;
    }

    // The rows handed in and not yet imported, else the stored rows (a new
    // query each call unless KeepStoredRows), nullptr for a dataset that is
    // not stored. The object keeps ownership.
    TDataSet* GetRows() {
        return Held.Get(
            this->GetID() != -1, [this] { return OpenStoredRows(); }, !KeepStoredRows);
    }
    // Holds Rows (taking ownership) for the next Insert or Update to import.
    void SetRows(std::unique_ptr<TDataSet> Rows) { Held.Set(std::move(Rows)); }
    bool RowsPending() const { return Held.IsPending(); }

protected:
    THeldRows Held;
    // The stored rows' query is read once and kept.
    bool KeepStoredRows = false;

    void ChildStep(TChildStep step) override {
        if (step == TChildStep::Clear) Held.Free();
    }
    virtual TFbQuery OpenStoredRows() = 0;
    // Imports Held.Pending() when there is one.
    virtual void ImportHeld() = 0;

    // Bulk-imports the pending rows into Table (WriteRow hands on the fields
    // of the current row), replacing the rows that DeleteSQL selects.
    void ImportPending(const TBulkTable& Table, const std::function<void(TDataSet&, TBulkRowWriter&)>& WriteRow,
                       const std::string& DeleteSQL, const TParamArray& Params) {
        Held.ImportAndFree(
            [&](TDataSet& rows) {
                TBulkImport import(this->Connection(), Table);
            import.Run(
                [&](TBulkRowWriter& w) {
                    for (rows.First();
            !rows.Eof(); rows.Next()) WriteRow(rows, w);
            },
            DeleteSQL, Params);
    });
}
};

}  // namespace kestro
