#include "objects/db/DbObject.h"
#include "platform/Interrupt.h"

#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The message every failed helper shows: the class of the error, the helper's
// own words, the message, a line break and what was being run.
void ShowFailure(const std::exception& e, const char* words, const char* what, const std::string& text) {
    CheckInterrupt();  // a statement the interrupt cancelled ends the run instead
    ShowMessage(ExceptionClassName(e) + words + e.what() + "\r\n" + what + text);
}

}  // namespace

TFbConnection& TDbObject::Live() {
    if (!Connection()) throw EFbError("No database connection");
    if (!Connection()->Connected()) throw EFbError("The database is not connected");
    return *Connection();
}

TFbQuery TDbObject::OpenQuery(const std::string& SQL, const TParamArray& Params) {
    try {
        return Live().Query(SQL, Params);
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", SQL);
        return TFbQuery();
    }
}

TFbCursor TDbObject::OpenCursor(const std::string& SQL, const TParamArray& Params) {
    try {
        return Live().OpenCursor(SQL, Params);
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", SQL);
        return TFbCursor();
    }
}

int32_t TDbObject::ExecSQL(const std::string& SQL, const TParamArray& Params) {
    try {
        return static_cast<int32_t>(Live().Execute(SQL, Params));
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", SQL);
        return 0;
    }
}

bool TDbObject::ExecSQLTogether(const std::vector<TFbStatement>& Statements, std::vector<int64_t>* Affected) {
    size_t failed = 0;
    try {
        std::vector<int64_t> counts = Live().ExecuteTogether(Statements, &failed);
        if (Affected) *Affected = std::move(counts);
        return true;
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", failed < Statements.size() ? Statements[failed].SQL : "COMMIT");
        return false;
    }
}

int32_t TDbObject::InsertRow(const std::string& TableName, const std::string& GeneratorName,
                             const std::string& KeyField, const std::string& CmdText, const TParamArray& Params) {
    if (TableName.empty() || GeneratorName.empty() || KeyField.empty() || CmdText.empty()) return -1;
    try {
        // The names reach the SQL text, so only plain names pass; the values
        // are bound. A value given for the key itself yields to the generator.
        for (const std::string* name : {&TableName, &GeneratorName, &KeyField})
            if (!IsPlainSqlName(*name)) throw EFbError("Invalid name '" + *name + "'");
        std::string columns = KeyField, values = "NEXT VALUE FOR " + GeneratorName;
        TParamArray bound;
        for (const TParam& p : Params) {
            if (!IsPlainSqlName(p.Name)) throw EFbError("Invalid column name '" + p.Name + "'");
            if (SameText(p.Name, KeyField)) continue;
            columns += ", " + p.Name;
            values += ", :" + p.Name;
            bound.push_back(p);
        }
        auto row = Live().Query(
            "INSERT INTO " + TableName + " (" + columns + ") VALUES (" + values + ") RETURNING " + KeyField, bound);
        return row.FieldByName(KeyField).AsInteger();
    } catch (const std::exception& e) {
        ShowFailure(e, " InsertRow : ", "CmdText: ", CmdText);
        return -1;
    }
}

bool TDbObject::ExecProc(const std::string& ProcName, const TParamArray& Params, int32_t& NewID) {
    try {
        if (Params.empty()) throw EFbError("A stored procedure call needs at least one parameter");
        auto out = Live().ExecuteProcedure(ProcName, Params);
        const TFbField* key = out.FindField(Params[0].Name);
        NewID = key ? key->AsInteger() : TFbField(Params[0].Name, Params[0].Value).AsInteger();
        return true;
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised: ", "StoredProcName: ", ProcName);
        return false;
    }
}

bool TDbObject::TableExists(const std::string& Name) {
    return !OpenQuery("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :RelationName",
                      {{"RelationName", UpperAscii(Name)}})
                .Eof();
}

TFbQuery TDbObject::OpenProc(const std::string& ProcName, const TParamArray& Params) {
    try {
        return Live().SelectProcedure(ProcName, Params);
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised: ", "StoredProcName: ", ProcName);
        return TFbQuery();
    }
}

}  // namespace kestro
