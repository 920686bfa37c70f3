/*
 * Loads rows into database tables in bulk through a file read as an external table. Each row is
 * checked, padded into a fixed-width line and written to a file named after the table and the
 * process. A table is then declared over that file, and one batch deletes the old target rows and
 * copies the file's rows in with casts. After that the external table and the file are removed.
 * The TBulkTable constants give each table's column names, widths and casts. The member imports
 * read a TDataSet, turn names into IDs through lookups and feed the rows. A missing column or
 * unknown name shows a message and returns -1 before the database is touched.
 */
#include "objects/db/BulkImport.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/System.h"

namespace kestro {

namespace {

using C = TBulkCast;

// Columns whose names are reserved words are quoted in every statement.
std::string SqlName(const std::string& column) { return column == "Row" ? "\"ROW\"" : column; }

// Only spaces are removed, not tabs; an all-space text gives "", for example "  12 " gives "12".
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The whole text must be read, so "12a", " 12" and "+12" all fail; callers trim first, and IsWhole
// drops a leading plus.
template <class T>
bool Parses(const std::string& text, T& value) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The first line of an error about a field.
std::string Where(const TBulkTable& t, const TBulkColumn& c, const std::string& value) {
    return "Value '" + value + "' of field " + c.Name + " of " + t.ExternalTable;
}

// The error of a write of the bulk-load file that failed, with the system's reason.
std::string WriteFailure(const std::string& path, int error) {
    // An errno of 0 is reported as EIO, so the message always carries a reason.
    return "Cannot write the bulk-load file " + path + ": " + std::strerror(error ? error : EIO);
}

// Checks each row before formatting it, so a bad row stops the write before any of it reaches the
// file.
class FileRowWriter : public TBulkRowWriter {
public:
    FileRowWriter(const TBulkImport& import, std::ofstream& out) : FImport(import), FOut(out) {}
    void AddRow(const std::vector<std::string>& fields) override {
        FImport.CheckRow(fields);
        std::string line = FImport.Line(fields);
        FOut.write(line.data(), static_cast<std::streamsize>(line.size()));
        if (!FOut) throw EBulkImportError(WriteFailure(FImport.FilePath(), errno));
    }

private:
    const TBulkImport& FImport;
    std::ofstream& FOut;
};

}  // namespace

// Each width must match the CHAR width that CreateTableSQL declares, and the last text names the
// two-character column that takes the line end.
const TBulkTable BulkPopulationEntries{"extPopulationEntries",
                                       "PopulationEntries",
                                       {{"PopulationDataSetID", 3, C::SmallInt},
                                        {"RaceID", 2, C::SmallInt},
                                        {"GenderID", 2, C::SmallInt},
                                        {"AgeRangeID", 3, C::SmallInt},
                                        {"CColumn", 6, C::Integer},
                                        {"Row", 6, C::Integer},
                                        {"YYear", 4, C::SmallInt},
                                        {"VValue", 20, C::Float},
                                        {"EthnicityID", 2, C::SmallInt}},
                                       "Crlf"};

const TBulkTable BulkPopulationGrowthWeights{"extPopulationGrowthWeights",
                                             "PopulationGrowthWeights",
                                             {{"PopulationDataSetID", 3, C::SmallInt},
                                              {"YYear", 4, C::SmallInt},
                                              {"SourceColumn", 6, C::Integer},
                                              {"SourceRow", 6, C::Integer},
                                              {"TargetColumn", 6, C::Integer},
                                              {"TargetRow", 6, C::Integer},
                                              {"RaceID", 2, C::SmallInt},
                                              {"EthnicityID", 2, C::SmallInt},
                                              {"VValue", 20, C::Float}},
                                             "Crlf"};

const TBulkTable BulkIncidenceEntries{
    "extIncidenceEntries",
    "IncidenceEntries",
    {{"IncidenceRateID", 5, C::SmallInt}, {"CColumn", 6, C::Integer}, {"Row", 6, C::Integer}, {"VValue", 20, C::Float}},
    "CRLF"};

const TBulkTable BulkSetupGeographicVariables{
    "extSetupGeographicVariables",
    "SetupGeographicVariables",
    {{"SetupVariableID", 3, C::SmallInt}, {"CColumn", 5, C::Integer}, {"Row", 5, C::Integer}, {"VValue", 20, C::Float}},
    "CRLF"};

const TBulkTable BulkInflationEntries{"extInflationEntries",
                                      "InflationEntries",
                                      {{"InflationDataSetID", 5, C::SmallInt},
                                       {"YYear", 4, C::SmallInt},
                                       {"AllGoodsIndex", 20, C::Float},
                                       {"MedicalCostIndex", 20, C::Float},
                                       {"WageIndex", 20, C::Float}},
                                      "CRLF"};

const TBulkTable BulkIncomeGrowthAdjFactors{"extIncomeGrowthAdjFactors",
                                            "IncomeGrowthAdjFactors",
                                            {{"IncomeGrowthAdjDatasetID", 5, C::SmallInt},
                                             {"YYear", 4, C::SmallInt},
                                             {"Mean", 20, C::Float},
                                             {"EndpointGroups", 255, C::Text, true},
                                             {"Distribution", 50, C::Text, true},
                                             {"P1", 20, C::Float},
                                             {"P2", 20, C::Float}},
                                            "CRLF",
                                            850};

const TBulkTable BulkQALYEntries{"extQALYEntries",
                                 "QALYEntries",
                                 {{"QALYDatasetID", 3, C::SmallInt},
                                  {"StartAge", 2, C::SmallInt},
                                  {"EndAge", 2, C::SmallInt},
                                  {"QALY", 20, C::Float}},
                                 "CRLF"};

// Keys and cell positions take the full range of their INTEGER columns.
const TBulkTable BulkGridDefPercentageEntries{"extGridDefPercentageEntries",
                                              "GridDefinitionPercentageEntries",
                                              {{"PercentageID", 10, C::Integer},
                                               {"SourceColumn", 10, C::Integer},
                                               {"SourceRow", 10, C::Integer},
                                               {"TargetColumn", 10, C::Integer},
                                               {"TargetRow", 10, C::Integer},
                                               {"Percentage", 20, C::Float},
                                               {"NormalizationState", 1, C::SmallInt}},
                                              "CRLF"};

std::string BulkInteger(int64_t value) { return std::to_string(value); }

// Formats with 15 significant digits in general notation, for example 1.0/3 gives
// "0.333333333333333", 17 characters, which fits a Float column's width of 20.
std::string BulkFloat(double value) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// Trailing slashes are stripped but a lone "/" is kept, so "/data/bulk//" becomes "/data/bulk";
// without a connection the folder stays empty and WriteFile refuses it.
TBulkImport::TBulkImport(TFbConnection* connection, const TBulkTable& table)
    : TDbObject(connection), FTable(table), FFolder(connection ? connection->ExternalFileFolder() : "") {
    while (FFolder.size() > 1 && FFolder.back() == '/') FFolder.pop_back();
}

// The folder is shared by every process of the user, whatever library each
// one opens: the process number keeps two imports of the same table apart.
std::string TBulkImport::FilePath() const {
    // For example "/data/bulk/extQALYEntries.4711" for process 4711.
    return FFolder + "/" + FTable.ExternalTable + "." + std::to_string(::getpid());
}

// The width is tested on the untrimmed text, and a value that is blank after trimming passes for
// every cast; CopySQL then turns it into NULL. For example " 12 " in a SmallInt column of width 3
// fails on width, while "40000" in width 5 fails on range.
void TBulkImport::CheckRow(const std::vector<std::string>& fields) const {
    if (fields.size() != FTable.Columns.size())
        throw EBulkImportError("A row for " + FTable.ExternalTable + " has " + std::to_string(fields.size()) +
                               " fields instead of " + std::to_string(FTable.Columns.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
        const TBulkColumn& c = FTable.Columns[i];
        const std::string& v = fields[i];
        if (v.size() > static_cast<size_t>(c.Width))
            throw EBulkImportError(Where(FTable, c, v) + " is longer than its " + std::to_string(c.Width) +
                                   " characters");
        // A line break inside a field would shift every later record of the fixed-width file.
        if (v.find_first_of("\r\n") != std::string::npos)
            throw EBulkImportError(Where(FTable, c, v) + " holds a line break");
        std::string t = Trim(v);
        if (t.empty() || c.Cast == C::Text) continue;
        int64_t whole = 0;
        double real = 0;
        switch (c.Cast) {
            case C::SmallInt:
                if (!Parses(t, whole) || whole < -32768 || whole > 32767)
                    throw EBulkImportError(Where(FTable, c, v) + " is not a whole number from -32768 to 32767");
                break;
            case C::Integer:
                // The text is read as 64 bits first, so "3000000000" parses and then fails the
                // INTEGER range test.
                if (!Parses(t, whole) || whole < INT32_MIN || whole > INT32_MAX)
                    throw EBulkImportError(Where(FTable, c, v) + " is not a whole number");
                break;
            case C::Float:
                // This is needed because from_chars accepts "inf" and "nan", and isfinite rejects
                // them.
                if (!Parses(t, real) || !std::isfinite(real))
                    throw EBulkImportError(Where(FTable, c, v) + " is not a number");
                break;
            case C::Text:
                break;
        }
    }
}

// Numbers are right-aligned and left-aligned columns are padded on the right; for example "42" in
// a column of width 6 becomes "    42". The trailing "\r\n" fills the two-character column that
// CreateTableSQL adds. CheckRow has already kept each field within its width, and the min keeps
// the pad from going negative.
std::string TBulkImport::Line(const std::vector<std::string>& fields) const {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TBulkColumn& c = FTable.Columns[i];
        std::string pad(static_cast<size_t>(c.Width) - std::min(fields[i].size(), static_cast<size_t>(c.Width)), ' ');
        line += c.LeftAligned ? fields[i] + pad : pad + fields[i];
    }
    return line + "\r\n";
}

std::string TBulkImport::CreateTableSQL() const {
    // The columns are declared in table order with their widths, plus the two-character end
    // column. Each record is therefore the sum of the widths plus 2, exactly as Line writes it;
    // for QALYEntries that is 3+2+2+20+2 = 29 bytes.
    std::string sql = "CREATE TABLE " + FTable.ExternalTable + " EXTERNAL FILE '" + FilePath() + "' (";
    for (const TBulkColumn& c : FTable.Columns)
        sql += SqlName(c.Name) + " CHAR(" + std::to_string(c.Width) + ") CHARACTER SET NONE, ";
    return sql + FTable.CrlfColumn + " CHAR(2) CHARACTER SET NONE)";
}

std::string TBulkImport::CopySQL() const {
    std::string names, casts;
    for (const TBulkColumn& c : FTable.Columns) {
        std::string n = SqlName(c.Name);
        names += (names.empty() ? "" : ",") + n;
        // Blank padded text becomes NULL before the numeric cast, so an empty field loads as NULL
        // rather than failing the cast.
        std::string blankIsNull = "NULLIF(TRIM(" + n + "), '')";
        std::string cast;
        switch (c.Cast) {
            case C::SmallInt:
                cast = "CAST(" + blankIsNull + " AS SMALLINT)";
                break;
            case C::Integer:
                cast = "CAST(" + blankIsNull + " AS INTEGER)";
                break;
            case C::Float:
                cast = "CAST(" + blankIsNull + " AS FLOAT)";
                break;
            case C::Text:
                // Only trailing padding is cut, so leading spaces of left-aligned text are kept;
                // the VARCHAR length comes from the table's TextLength.
                cast = "CAST(TRIM(TRAILING FROM " + n + ") AS VARCHAR(" + std::to_string(FTable.TextLength) + "))";
                break;
        }
        casts += (casts.empty() ? "" : ", ") + cast;
    }
    // The target columns are listed under the same names as the external ones, so both tables must
    // use the same column names.
    return "INSERT INTO " + FTable.TargetTable + "(" + names + ") SELECT " + casts + " FROM " + FTable.ExternalTable;
}

bool TBulkImport::CreateExternalTable() {
    // A table left from an earlier run is dropped before the new declaration; if that drop fails
    // nothing is created.
    if (TableExists(FTable.ExternalTable) && !DropExternalTable()) return false;
    ExecSQL(CreateTableSQL());  // DDL affects no rows: success shows in the catalogue
    return TableExists(FTable.ExternalTable);
}

bool TBulkImport::DropExternalTable() {
    // A table that does not exist counts as dropped.
    if (!TableExists(FTable.ExternalTable)) return true;
    ExecSQL("DROP TABLE " + FTable.ExternalTable);
    return !TableExists(FTable.ExternalTable);
}

void TBulkImport::WriteFile(const std::function<void(TBulkRowWriter&)>& writeRows) {
    // The path is spliced into the table's declaration: refuse what could
    // end the quoted text rather than escape it.
    if (FFolder.empty() || FFolder[0] != '/' || FFolder.find_first_of("'\"\r\n;") != std::string::npos)
        throw EBulkImportError("The bulk-load folder '" + FFolder + "' cannot be used");
    // This throws std::filesystem::filesystem_error when the folder cannot be made, before any
    // file exists.
    std::filesystem::create_directories(FFolder);
    std::string path = FilePath();
    // Truncation empties a file left at the same path; binary mode writes "\r\n" byte for byte.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw EBulkImportError("Cannot create the bulk-load file " + path + ": " + std::strerror(errno));
    FileRowWriter writer(*this, out);
    // Any exception, including the stop of a member import, closes and removes the half-written
    // file before it is rethrown.
    try {
        writeRows(writer);
        // The close writes what the stream holds: a full disk may show only here.
        out.close();
        if (!out) throw EBulkImportError(WriteFailure(path, errno));
    } catch (...) {
        out.close();
        RemoveFile();
        throw;
    }
}

void TBulkImport::RemoveFile() {
    std::error_code ec;
    std::filesystem::remove(FilePath(), ec);
}

int64_t TBulkImport::Run(const std::function<void(TBulkRowWriter&)>& writeRows, const std::string& deleteSql,
                         const TParamArray& deleteParams) {
    // Every row is checked and written before any statement runs, so a bad row leaves the database
    // unchanged.
    WriteFile(writeRows);
    int64_t copied = -1;
    if (CreateExternalTable()) {
        std::vector<TFbStatement> statements;
        // The delete and the copy go in one batch, so the old rows are removed only together with
        // the copy.
        if (!deleteSql.empty()) statements.push_back({deleteSql, deleteParams});
        statements.push_back({CopySQL(), {}});
        std::vector<int64_t> affected;
        // The copy is the last statement, so the last count is the number of rows copied; -1 is
        // kept when the table could not be made or the batch failed.
        if (ExecSQLTogether(statements, &affected)) copied = affected.back();
    }
    // The external table and the file are cleaned up whether the copy worked or not.
    DropExternalTable();
    RemoveFile();
    return copied;
}

int64_t TBulkImport::Run(const std::vector<std::vector<std::string>>& rows, const std::string& deleteSql,
                         const TParamArray& deleteParams) {
    return Run(
        [&](TBulkRowWriter& writer) {
            for (const auto& row : rows) writer.AddRow(row);
        },
        deleteSql, deleteParams);
}

// ---------------------------------------------------------------- members

namespace {

// Ends an import that has shown its message; nothing has changed then.
struct TImportStopped {};

// The message is shown first; the exception only unwinds to RunMember or to the column check of
// the caller.
[[noreturn]] void Stop(const std::string& message) {
    ShowMessage(message);
    throw TImportStopped{};
}

// The first of the names the data set has, or -1.
int FindColumn(const TDataSet& rows, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (int i = rows.FindField(n); i >= 0) return i;
    return -1;
}

// The required columns, in the order they are tested; the first missing one
// is named in the message.
std::vector<int> RequiredColumns(
    const TDataSet& rows, std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> wanted) {
    // The indexes come back in the order of the wanted list, and callers address them by that
    // position, for example c[6] is Year in ImportPopulationEntries.
    std::vector<int> found;
    for (const auto& [shown, names] : wanted) {
        int i = FindColumn(rows, names);
        if (i < 0) Stop(std::string("Error: Field '") + shown + "' not found.");
        found.push_back(i);
    }
    return found;
}

std::string Text(const TDataSet& rows, int index) { return Trim(rows.AsString(index)); }

// A leading plus is dropped because from_chars rejects it, so "+2010" is whole while "2010.0" and
// "" are not; the value must fit 32 bits.
bool IsWhole(const std::string& text) {
    int32_t v = 0;
    std::string t = text;
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    return !t.empty() && Parses(t, v);
}

std::string LookUp(const std::function<int32_t(const std::string&)>& lookup, const char* what, const std::string& name,
                   const std::string& shown) {
    // A missing lookup function counts as an invalid value, just like a negative ID.
    int32_t id = lookup ? lookup(name) : -1;
    if (id < 0) Stop(std::string("Error: Invalid value for '") + what + "': " + shown + ".");
    return BulkInteger(id);
}

// Only the stop is turned into -1; EBulkImportError and other exceptions pass through to the
// caller.
int64_t RunMember(TBulkImport& import, const std::function<void(TBulkRowWriter&)>& rows, const std::string& deleteSQL,
                  const TParamArray& params) {
    try {
        return import.Run(rows, deleteSQL, params);
    } catch (const TImportStopped&) {
        return -1;
    }
}

}  // namespace

int64_t ImportPopulationEntries(TBulkImport& bulkImport, TDataSet& input, int32_t dataSetId,
                                const TPopulationNameLookup& nameLookup) {
    std::vector<int> c;
    try {
        c = RequiredColumns(input, {{"Column", {"Column", "Col"}},
                                    {"Row", {"Row"}},
                                    {"Race", {"Race"}},
                                    {"Gender", {"Gender"}},
                                    {"AgeRange", {"AgeRange", "Age Range"}},
                                    {"Population", {"Population", "Value"}},
                                    {"Year", {"Year"}}});
    } catch (const TImportStopped&) {
        return -1;
    }
    // Ethnicity is optional; without it every row gets the ID of "ALL", which is looked up once
    // per run.
    const int ethnicity = input.FindField("Ethnicity");
    const std::string id = BulkInteger(dataSetId);
    auto rows = [&](TBulkRowWriter& w) {
        std::string allEthnicities;
        if (ethnicity < 0) allEthnicities = LookUp(nameLookup.Ethnicity, "Ethnicity", "ALL", "ALL");
        auto named = [&](int index, const std::function<int32_t(const std::string&)>& lookup, const char* what) {
            const std::string& read = input.AsString(index);
            std::string name = Trim(read);
            // A blank name is looked up as "ALL", while the message shows the text as read.
            return LookUp(lookup, what, name.empty() ? "ALL" : name, read);
        };
        for (input.First(); !input.Eof(); input.Next()) {
            std::string year = Text(input, c[6]);
            // The year is tested before the blank-value skip, so a bad year fails even a row with
            // no population. This Exception is not a stop, so it leaves through RunMember after
            // WriteFile has removed the file.
            if (!IsWhole(year)) throw Exception("Invalid Year value: " + input.AsString(c[6]));
            std::string value = Text(input, c[5]);
            // Rows with a blank population are left out, not loaded as NULL.
            if (value.empty()) continue;
            std::string race = named(c[2], nameLookup.Race, "Race");
            std::string eth = ethnicity < 0 ? allEthnicities : named(ethnicity, nameLookup.Ethnicity, "Ethnicity");
            std::string gender = named(c[3], nameLookup.Gender, "Gender");
            std::string age = named(c[4], nameLookup.AgeRange, "AgeRange");
            // The fields follow the column order of BulkPopulationEntries: data set, race, gender,
            // age range, column, row, year, value and ethnicity.
            w.AddRow({id, race, gender, age, Text(input, c[0]), Text(input, c[1]), year, value, eth});
        }
    };
    return RunMember(bulkImport, rows, "DELETE FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID",
                     {{"PopulationDataSetID", int64_t(dataSetId)}});
}

int64_t ImportPopulationGrowthWeights(TBulkImport& bulkImport, TDataSet& input, int32_t dataSetId,
                                      const TPopulationNameLookup& nameLookup) {
    std::vector<int> c;
    try {
        c = RequiredColumns(input, {{"SourceColumn", {"SourceCol", "SourceColumn"}},
                                    {"SourceRow", {"SourceRow"}},
                                    {"TargetColumn", {"TargetCol", "TargetColumn"}},
                                    {"TargetRow", {"TargetRow"}},
                                    {"Race", {"Race"}},
                                    {"Population", {"Population", "Value"}}});
    } catch (const TImportStopped&) {
        return -1;
    }
    // Year is optional; a missing or non-whole year makes the row's year "2010".
    const int yearColumn = input.FindField("Year");
    const int ethnicity = input.FindField("Ethnicity");
    const std::string id = BulkInteger(dataSetId);
    auto rows = [&](TBulkRowWriter& w) {
        for (input.First(); !input.Eof(); input.Next()) {
            std::string weight = Text(input, c[5]);
            if (weight.empty()) continue;
            std::string year = "2010";
            if (yearColumn >= 0 && IsWhole(Text(input, yearColumn))) year = Text(input, yearColumn);
            // The race is taken exactly as read: an empty one is not "ALL".
            std::string race = LookUp(nameLookup.Race, "Race", input.AsString(c[4]), input.AsString(c[4]));
            std::string eth;
            // Without an Ethnicity column the field stays blank and is loaded as NULL.
            if (ethnicity >= 0)
                eth = LookUp(nameLookup.Ethnicity, "Ethnicity", input.AsString(ethnicity), input.AsString(ethnicity));
            // The fields follow the column order of BulkPopulationGrowthWeights, with the weight
            // last.
            w.AddRow({id, year, Text(input, c[0]), Text(input, c[1]), Text(input, c[2]), Text(input, c[3]), race, eth,
                      weight});
        }
    };
    return RunMember(bulkImport, rows,
                     "DELETE FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID",
                     {{"PopulationDataSetID", int64_t(dataSetId)}});
}

int64_t ImportIncidenceEntries(TBulkImport& bulkImport, TDataSet& input, int32_t rateId) {
    // Incidence rows are read by position, not by name: the first three fields are the column, the
    // row and the value. Too few fields throws instead of returning -1.
    if (input.FieldCount() < 3)
        throw EBulkImportError("Incidence rows need three fields (column, row and value); the data have " +
                               std::to_string(input.FieldCount()));
    const std::string id = BulkInteger(rateId);
    auto rows = [&](TBulkRowWriter& w) {
        // No row is skipped here; blank fields are loaded as NULL.
        for (input.First(); !input.Eof(); input.Next()) w.AddRow({id, Text(input, 0), Text(input, 1), Text(input, 2)});
    };
    return RunMember(bulkImport, rows, "DELETE FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID",
                     {{"IncidenceRateID", int64_t(rateId)}});
}

}  // namespace kestro
