#pragma once
// An in-memory table read from a client dataset's XML file: a DATAPACKET
// whose METADATA lists the fields (FIELD attrname and fieldtype) and whose
// ROWDATA holds one ROW element per row, each field an attribute (a missing
// attribute is null). Integer field types (i1, i2, i4, i8, ui1, ui2, ui4)
// read as integers, r4, r8 and fixed as floating point, boolean as 0 or 1,
// every other type as text.
#include "platform/FirebirdDb.h"

#include <string>

namespace kestro {

// A file that is missing, is not XML or is not a client dataset's packet.
class EClientDataSetError : public Exception {
public:
    explicit EClientDataSetError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EClientDataSetError"; }
};

class TClientDataSet {
public:
    // The file that Open reads; set before opening.
    std::string FileName;

    // Reads every row of FileName and stands on the first; raises
    // EClientDataSetError naming the file when it cannot be read.
    void Open();
    void Close();
    bool Active() const { return FRows.Active(); }

    bool Eof() const { return FRows.Eof(); }
    void First() { FRows.First(); }
    void Next() { FRows.Next(); }
    size_t RecordCount() const { return FRows.RecordCount(); }
    // Field of the current row, by name without regard to case; EFbError
    // when there is no such field or no current row.
    const TFbField& FieldByName(const std::string& name) const { return FRows.FieldByName(name); }

    // Moves to the first row whose field equals value (numbers by value, text
    // exactly) and gives True; False, at Eof, when none does.
    bool Locate(const std::string& field, const TParamValue& value);

private:
    TFbQuery FRows;
};

}  // namespace kestro
