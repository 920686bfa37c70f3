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
    TBulkRowsObject(TFbConnection* connection, TBusinessObject* owner) : Base(connection, owner) {}
    TBulkRowsObject(TConnectedObject::OwnConnection own, TBusinessObject* owner) : Base(own, owner) {}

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
        return FHeld.Get(
            this->GetID() != -1, [this] { return OpenStoredRows(); }, !FKeepStoredRows);
    }
    // Holds Rows (taking ownership) for the next Insert or Update to import.
    void SetRows(std::unique_ptr<TDataSet> rows) { FHeld.Set(std::move(rows)); }
    bool RowsPending() const { return FHeld.IsPending(); }

protected:
    THeldRows FHeld;
    // The stored rows' query is read once and kept.
    bool FKeepStoredRows = false;

    void ChildStep(TChildStep step) override {
        if (step == TChildStep::Clear) FHeld.Free();
    }
    virtual TFbQuery OpenStoredRows() = 0;
    // Imports Held.Pending() when there is one.
    virtual void ImportHeld() = 0;

    // Bulk-imports the pending rows into Table (WriteRow hands on the fields
    // of the current row), replacing the rows that DeleteSQL selects.
    void ImportPending(const TBulkTable& table, const std::function<void(TDataSet&, TBulkRowWriter&)>& writeRow,
                       const std::string& deleteSql, const TParamArray& params) {
        FHeld.ImportAndFree(
            [&](TDataSet& rows) {
                TBulkImport import(this->Connection(), table);
            import.Run(
                [&](TBulkRowWriter& w) {
                    for (rows.First();
            !rows.Eof(); rows.Next()) writeRow(rows, w);
            },
            deleteSql, params);
    });
}
};

}  // namespace kestro
