#pragma once
// The six helpers through which every statement reaches the setup database.
// None of them raises: a failure shows one message (a line on standard
// error) and gives the helper's failure result, and the caller goes on.
#include "objects/db/ConnectedObject.h"
#include "platform/DbValue.h"
#include "platform/FirebirdDb.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class TDbObject : public TConnectedObject {
public:
    using TConnectedObject::TConnectedObject;

    // Runs a SELECT with ":Name" parameters; the query is open on its first
    // row, or closed (at Eof) after a failure.
    TFbQuery OpenQuery(const std::string& sql, const TParamArray& params = {});

    // The same for a SELECT of many rows, read one at a time (population and
    // incidence entries): the cursor stands on its first row, or is at Eof
    // after a failure. Free it before the connection closes.
    TFbCursor OpenCursor(const std::string& sql, const TParamArray& params = {});

    // Executes a statement; the number of rows it affected, 0 on failure.
    int32_t ExecSQL(const std::string& sql, const TParamArray& params = {});

    // Executes the statements in one transaction, all or none; the rows each
    // affected go to Affected. False on failure, shown like ExecSQL's with the
    // statement that failed.
    bool ExecSQLTogether(const std::vector<TFbStatement>& statements, std::vector<int64_t>* affected = nullptr);

    // Inserts one row into TableName with the column values of Params (named
    // by column) and the next value of GeneratorName in KeyField; returns that
    // key, or -1 on failure or when a name is empty. CmdText is only quoted
    // in the failure message.
    int32_t InsertRow(const std::string& tableName, const std::string& generatorName, const std::string& keyField,
                      const std::string& cmdText, const TParamArray& params);

    // Executes stored procedure ProcName with Params matched by name; NewId
    // takes the value the procedure leaves in the parameter named like
    // Params[0] (its output of that name, else the input). False on failure,
    // NewId then unchanged.
    bool ExecProc(const std::string& procName, const TParamArray& params, int32_t& newId);

    // True when the database has a table or view of that name (any case).
    bool TableExists(const std::string& name);

    // Opens a selectable stored procedure; closed after a failure.
    TFbQuery OpenProc(const std::string& procName, const TParamArray& params = {});

protected:
    // The connection; EFbError when there is none or it is not connected.
    // For the reads whose failure must raise rather than show a message.
    TFbConnection& Live();
};

}  // namespace kestro
