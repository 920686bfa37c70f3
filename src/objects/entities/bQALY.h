#pragma once
// QALY datasets of a setup. No command reads them; they belong to the setup's
// object model and its stream form.
//
// Entries handed in (SetEntries, or a stream load) need the fields
// "StartAge" (or "Start Age"), "EndAge" (or "End Age") and "QALY" (or
// "Value"); without them a message is shown and the entries stay held.
//
// Stream form: the version tag; name, endpoint group, endpoint, qualifier,
// description (strings); Int32 N; N times StartAge, EndAge (Int32) and QALY
// (Single). A stream without the tag carries neither tag nor the four texts
// (the dataset then keeps those of the library's row of its name).
#include "objects/db/DataSetObjects.h"
#include "objects/entities/dQALY.h"

namespace kestro {

class TbQALYDataSet : public TBulkRowsObject<TQALYDataSetRecord, TdQALY> {
public:
    using TBulkRowsObject::TBulkRowsObject;

    TDataSet* GetEntries() { return GetRows(); }
    void SetEntries(std::unique_ptr<TDataSet> entries) { SetRows(std::move(entries)); }

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    TFbQuery OpenStoredRows() override { return Data.GetQALYEntries(GetID()); }
    void ImportHeld() override;
};

using TbQALYDataSetCollection = TRecordCollection<TbQALYDataSet>;

}  // namespace kestro
