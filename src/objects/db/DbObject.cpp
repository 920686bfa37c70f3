#include "objects/db/DbObject.h"
#include "platform/Interrupt.h"

#include "platform/System.h"
#include "platform/TextCompare.h"

#include <new>

namespace kestro {

namespace {

// The message every failed helper shows: the class of the error, the helper's
// own words, the message, a line break and what was being run. Called in the
// helper's handler: a want of memory is no failure of the statement, and goes
// on to end the run (raised again) as an interrupt does.
void ShowFailure(const std::exception& e, const char* words, const char* what, const std::string& text) {
    CheckInterrupt();  // a statement the interrupt cancelled ends the run instead
    if (dynamic_cast<const std::bad_alloc*>(&e)) throw;
    ShowMessage(ExceptionClassName(e) + words + e.what() + "\r\n" + what + text);
}

}  // namespace

TFbConnection& TDbObject::Live() {
    if (!Connection()) throw EFbError("No database connection");
    if (!Connection()->Connected()) throw EFbError("The database is not connected");
    return *Connection();
}

TFbQuery TDbObject::OpenQuery(const std::string& sql, const TParamArray& params) {
    try {
        return Live().Query(sql, params);
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", sql);
        return TFbQuery();
    }
}

TFbCursor TDbObject::OpenCursor(const std::string& sql, const TParamArray& params) {
    try {
        return Live().OpenCursor(sql, params);
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", sql);
        return TFbCursor();
    }
}

int32_t TDbObject::ExecSQL(const std::string& sql, const TParamArray& params) {
    try {
        return static_cast<int32_t>(Live().Execute(sql, params));
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", sql);
        return 0;
    }
}

bool TDbObject::ExecSQLTogether(const std::vector<TFbStatement>& statements, std::vector<int64_t>* affected) {
    size_t failed = 0;
    try {
        std::vector<int64_t> counts = Live().ExecuteTogether(statements, &failed);
        if (affected) *affected = std::move(counts);
        return true;
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised : ", "CmdText: ", failed < statements.size() ? statements[failed].SQL : "COMMIT");
        return false;
    }
}

int32_t TDbObject::InsertRow(const std::string& tableName, const std::string& generatorName,
                             const std::string& keyField, const std::string& cmdText, const TParamArray& params) {
    if (tableName.empty() || generatorName.empty() || keyField.empty() || cmdText.empty()) return -1;
    try {
        // The names reach the SQL text, so only plain names pass; the values
        // are bound. A value given for the key itself yields to the generator.
        for (const std::string* name : {&tableName, &generatorName, &keyField})
            if (!IsPlainSqlName(*name)) throw EFbError("Invalid name '" + *name + "'");
        std::string columns = keyField, values = "NEXT VALUE FOR " + generatorName;
        TParamArray bound;
        for (const TParam& p : params) {
            if (!IsPlainSqlName(p.Name)) throw EFbError("Invalid column name '" + p.Name + "'");
            if (SameText(p.Name, keyField)) continue;
            columns += ", " + p.Name;
            values += ", :" + p.Name;
            bound.push_back(p);
        }
        auto row = Live().Query(
            "INSERT INTO " + tableName + " (" + columns + ") VALUES (" + values + ") RETURNING " + keyField, bound);
        return row.FieldByName(keyField).AsInteger();
    } catch (const std::exception& e) {
        ShowFailure(e, " InsertRow : ", "CmdText: ", cmdText);
        return -1;
    }
}

bool TDbObject::ExecProc(const std::string& procName, const TParamArray& params, int32_t& newId) {
    try {
        if (params.empty()) throw EFbError("A stored procedure call needs at least one parameter");
        auto out = Live().ExecuteProcedure(procName, params);
        const TFbField* key = out.FindField(params[0].Name);
        newId = key ? key->AsInteger() : TFbField(params[0].Name, params[0].Value).AsInteger();
        return true;
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised: ", "StoredProcName: ", procName);
        return false;
    }
}

bool TDbObject::TableExists(const std::string& name) {
    return !OpenQuery("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :RelationName",
                      {{"RelationName", UpperAscii(name)}})
                .Eof();
}

TFbQuery TDbObject::OpenProc(const std::string& procName, const TParamArray& params) {
    try {
        return Live().SelectProcedure(procName, params);
    } catch (const std::exception& e) {
        ShowFailure(e, " error raised: ", "StoredProcName: ", procName);
        return TFbQuery();
    }
}

}  // namespace kestro
