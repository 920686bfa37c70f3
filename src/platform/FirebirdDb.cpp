#include "platform/FirebirdDb.h"
#include "platform/EmptyValue.h"
#include "platform/EngineRoot.h"
#include "platform/Interrupt.h"
#include "platform/MemoryShortage.h"
#include "platform/ProgressLine.h"
#include "platform/SchemaNames.h"
#include "platform/TextCompare.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

namespace kestro {

using namespace Firebird;

namespace {

// The room in its address space that an embedded attachment is not begun
// without: the engine starts threads of its own for it, and one it could not
// start left it crashing or waiting forever inside the attachment.
constexpr uint64_t AttachmentAddressSpace = uint64_t{32} << 20;

// An embedded attachment that the engine has not made while the process had no
// room to start a thread under its limit of address space (NoRoomForAThread) for
// this long ends the run: the engine then waits forever on a thread of its own
// that never started. The sign, not the time alone, tells that wait from the
// attachment's rightful ones: for another run on the library that holds what it
// needs (which may be stopped with Ctrl-Z), or while the run itself was stopped;
// with room for a thread, or with no limit, the attachment is let wait. The
// program keeps 30 seconds (SetAttachmentStallLimit).
std::chrono::seconds AttachmentStallLimit{30};

IMaster* Master() {
    static IMaster* master = (UseSharedEngineRoot(), fb_get_master_interface());
    return master;
}

std::string StatusText(IStatus* status) {
    char buf[2048];
    Master()->getUtilInterface()->formatStatus(buf, sizeof buf, status);
    std::string text = buf;
    // The engine's texts run over several lines; one line reads better in a report.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// True when the engine failed for want of memory (its own, its sort's, or a
// mapping the system refused for it): a failure of the run, not of the
// statement, which reaches the entry as std::bad_alloc past every handler of
// database errors.
bool OutOfMemory(IStatus* status) {
    for (const intptr_t* at = status->getErrors(); *at != isc_arg_end;) {
        const intptr_t kind = *at++;
        if (kind == isc_arg_gds && (*at == isc_virmemexh || *at == isc_sort_mem_err)) return true;
        if (kind == isc_arg_unix && *at == ENOMEM) return true;
        at += kind == isc_arg_cstring ? 2 : 1;
    }
    return false;
}

// True when the engine refused to compile a statement (its text, a feature
// or one of its limits), as against failing to run it: a lost connection, a
// cancelled call, a shortage of memory.
bool RefusesStatement(IStatus* status) {
    const intptr_t* errors = status->getErrors();
    if (errors[0] != isc_arg_gds) return false;
    switch (errors[1]) {
        case isc_dsql_error:
        case isc_sqlerr:
        case isc_imp_exc:
        case isc_too_big_blr:
        case isc_wish_list:
        case isc_dsql_command_err:
            return true;
        default:
            return false;
    }
}

// A failure the engine reported, taken from its status while the status is
// there: whether it is a want of memory, whether the engine refused the
// statement, and its text. The client library's own exception copies the
// status through the library, and that copy crashed the program when the
// library found no memory for it.
class TFbFailure {
public:
    explicit TFbFailure(IStatus* status)
        : FOutOfMemory(OutOfMemory(status)), FRefusesStatement(RefusesStatement(status)) {
        if (!FOutOfMemory) FText = StatusText(status);
    }
    bool IsOutOfMemory() const { return FOutOfMemory; }
    bool RefusesTheStatement() const { return FRefusesStatement; }
    const std::string& Text() const { return FText; }

private:
    bool FOutOfMemory;
    bool FRefusesStatement;
    std::string FText;
};

// The status wrapper of every call: a failure raises TFbFailure.
class TStatusWrapper : public BaseStatusWrapper<TStatusWrapper> {
public:
    explicit TStatusWrapper(IStatus* raw) : BaseStatusWrapper(raw) {}
    // The name is the one the client library's interfaces call.
    // NOLINTNEXTLINE(readability-identifier-naming)
    static void checkException(TStatusWrapper* wrapper) {
        if (wrapper->dirty && (wrapper->getState() & IStatus::STATE_ERRORS)) throw TFbFailure(wrapper->status);
    }
};

// A status vector that throws TFbFailure and is disposed of on scope exit.
// The client library gives no status when it finds no memory for one (its
// interface returns null rather than raise): that is std::bad_alloc here, where
// the null status crashed the call it was handed to.
class Status {
public:
    Status() : FRaw(NewStatus()), FWrapper(FRaw) {}
    ~Status() { FRaw->dispose(); }
    TStatusWrapper* operator&() { return &FWrapper; }

private:
    static IStatus* NewStatus() {
        IStatus* status = Master()->getStatus();
        if (status == nullptr) RaiseMemoryShortage();
        return status;
    }

    IStatus* FRaw;
    TStatusWrapper FWrapper;
};

// Stops the engine's threads at exit (the embedded engine keeps some after
// the last detach); attachments still open are closed by the engine.
void ShutdownEngine() {
    if (MemoryShortageNoted()) return;
    IProvider* dispatcher = Master()->getDispatcher();
    if (dispatcher == nullptr) return;  // no memory for it: the engine ends with the process
    try {
        Status status;
        dispatcher->shutdown(&status, 0, fb_shutrsn_exit_called);
    } catch (const TFbFailure&) {
    } catch (const std::bad_alloc&) {}
    dispatcher->release();
}

// The client library installs SIGINT and SIGTERM handlers of its own when it
// starts, which shut the engine down from a thread of theirs; a signal that
// comes before ours are installed again (during the first attachment) would
// unload the engine under the attachment in progress. The run's own handling
// ends it instead (platform/Interrupt.h): the client's shutdown is declined.
int DeclineShutdownOnSignal(const int reason, const int /*mask*/, void* /*arg*/) {
    return reason == fb_shutrsn_signal ? 1 : 0;
}

void ShutdownEngineAtExit() {
    static bool registered = false;
    if (registered) return;
    registered = std::atexit(ShutdownEngine) == 0;
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, DeclineShutdownOnSignal, fb_shut_confirmation, nullptr);
}

// A statement that the interrupt cancelled ends the run as an interrupt, not as a database error.
[[noreturn]] void RaiseFbError(const std::string& message) {
    CheckInterrupt();
    throw EFbError(message);
}

[[noreturn]] void Rethrow(const TFbFailure& e) {
    if (e.IsOutOfMemory()) {
        NoteMemoryShortage();
        CheckInterrupt();
        throw std::bad_alloc();
    }
    RaiseFbError(e.Text());
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string FormatDouble(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Checks a value text for a conversion to a number and names it when it fails.
template <typename T>
T ParseNumber(const std::string& text, const std::string& field) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t start = t.find_first_not_of(' ');
    if (start == std::string::npos) throw EFbError("'" + text + "' is not a valid number in field " + field);
    T value{};
    const char* b = t.data() + start;
    if (*b == '+') ++b;
    auto r = std::from_chars(b, t.data() + t.size(), value);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw EFbError("'" + text + "' is not a valid number in field " + field);
    return value;
}

// Holds one Firebird interface and lets it go on scope exit: release() for a
// reference-counted interface, dispose() for the others. A call that ends the
// interface itself when it succeeds (close, commit, rollback, detach) goes
// through End: when the call raises, the holder still lets the interface go.
template <class T>
class TFbHandle {
public:
    TFbHandle() = default;
    explicit TFbHandle(T* p) : FPtr(p) {}
    TFbHandle(TFbHandle&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    TFbHandle& operator=(TFbHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.FPtr, nullptr));
        return *this;
    }
    ~TFbHandle() { Reset(); }

    T* Get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

    void Reset(T* p = nullptr) {
        if (FPtr) {
            if constexpr (std::is_base_of_v<IReferenceCounted, T>)
                FPtr->release();
            else
                FPtr->dispose();
        }
        FPtr = p;
    }
    template <class F>
    void End(F end) {
        if (!FPtr) return;
        end(FPtr);
        FPtr = nullptr;
    }
    // Forgets the interface without letting it go: its owner has ended it
    // (a detached attachment takes its transactions with it).
    void Drop() { FPtr = nullptr; }

private:
    T* FPtr = nullptr;
};

// Raises std::bad_alloc once the process ran short of memory: the run ends for
// want of it, and an engine left half made may wait forever in a call (an
// attachment that its own failed one blocks), where the call would hang the run.
void RequireEngineMemory() {
    if (MemoryShortageNoted()) throw std::bad_alloc();
}

// Runs body and turns the engine's exceptions into EFbError; a call after the
// engine ran short of memory raises std::bad_alloc without calling it.
template <class F>
auto Translated(F body) -> decltype(body()) {
    try {
        RequireEngineMemory();
        return body();
    } catch (const TFbFailure& e) {
        Rethrow(e);
    } catch (const std::bad_alloc&) {
        NoteMemoryShortage();
        throw;
    }
}

// Rolls a transaction back; one whose rollback fails, or that finds no memory
// for the call, is let go all the same (the engine rolls back what is let go).
// Raises nothing: it runs in destructors and on the way out of failures.
void Abandon(TFbHandle<ITransaction>& tra) {
    try {
        Status status;
        tra.End([&](ITransaction* t) { t->rollback(&status); });
    } catch (const TFbFailure&) {
    } catch (const std::bad_alloc&) {}
    tra.Reset();
}

// Commits a transaction; raises EFbError (std::bad_alloc for want of memory)
// when the commit fails, and the transaction is rolled back then.
void Commit(TFbHandle<ITransaction>& tra) {
    try {
        Status status;
        tra.End([&](ITransaction* t) { t->commit(&status); });
    } catch (const std::bad_alloc&) {
        Abandon(tra);
        NoteMemoryShortage();
        throw;
    } catch (const TFbFailure& e) {
        const bool memory = e.IsOutOfMemory();
        std::string msg = memory ? std::string() : e.Text();
        Abandon(tra);
        if (memory) RaiseMemoryShortage();
        RaiseFbError(msg);
    }
}

// The SQL name of a numeric type of a message (integers of no scale, FLOAT,
// DOUBLE PRECISION, BOOLEAN), nullptr for any other: the types a block of
// rows carries over unchanged.
const char* NumericTypeName(unsigned type, int scale) {
    switch (type & ~1u) {
        case SQL_SHORT:
            return scale == 0 ? "SMALLINT" : nullptr;
        case SQL_LONG:
            return scale == 0 ? "INTEGER" : nullptr;
        case SQL_INT64:
            return scale == 0 ? "BIGINT" : nullptr;
        case SQL_FLOAT:
            return "FLOAT";
        case SQL_DOUBLE:
            return "DOUBLE PRECISION";
        case SQL_BOOLEAN:
            return "BOOLEAN";
        default:
            return nullptr;
    }
}

// Rows a block of a cursor holds, and the most columns a row of a block may have.
constexpr unsigned BlockRows = 64, MaxBlockColumns = 16;

// A SELECT (its parameters marked '?' at Marks, of the types Inputs, its
// columns of the types Columns) as a block that hands its rows over
// BlockRows at a time. Each row of the block is N, the rows it holds, then
// the columns of its first row, of its second and so on; a row the block does
// not hold keeps what an earlier block left there. Every row costs the engine
// a fetch of its own at the client's call; inside the block it costs an
// assignment.
std::string BlockSelect(const std::string& select, const std::vector<size_t>& marks,
                        const std::vector<const char*>& inputs, const std::vector<const char*>& columns) {
    std::string inner = select;
    for (size_t k = marks.size(); k-- > 0;) inner.replace(marks[k], 1, ":P" + std::to_string(k));
    std::string text = "EXECUTE BLOCK";
    for (size_t k = 0; k < inputs.size(); ++k)
        text +=
            (k ? ", P" : " (P") + std::to_string(k) + " " + inputs[k] + " = ?" + (k + 1 == inputs.size() ? ")" : "");
    auto variable = [](unsigned row, size_t column) {
        return "C" + std::to_string(row) + "_" + std::to_string(column);
    };
    text += " RETURNS (N INTEGER";
    for (unsigned r = 0; r < BlockRows; ++r)
        for (size_t c = 0; c < columns.size(); ++c) text += ", " + variable(r, c) + " " + columns[c];
    const std::string full = std::to_string(BlockRows);
    text += ") AS DECLARE Q CURSOR FOR (" + inner + "); BEGIN OPEN Q; N = " + full + "; WHILE (N = " + full +
            ") DO BEGIN N = 0;";
    // Each fetch that finds a row counts it and goes on to the next; the
    // first that finds none ends the block.
    for (unsigned r = 0; r < BlockRows; ++r) {
        text += " FETCH Q INTO ";
        for (size_t c = 0; c < columns.size(); ++c) text += (c ? ", " : "") + variable(r, c);
        text += "; IF (ROW_COUNT > 0) THEN BEGIN N = " + std::to_string(r + 1) + ";";
    }
    for (unsigned r = 0; r < BlockRows; ++r) text += " END";
    text += " IF (N > 0) THEN SUSPEND; END CLOSE Q; END";
    return text;
}

// True unless the statement is plainly one that reads or writes rows
// (SELECT, WITH, INSERT, UPDATE, DELETE, MERGE, EXECUTE): told by its first
// word after blanks and comments, so that statements run by the thousand
// cost no question to the engine about their type.
bool MayChangeSchema(const std::string& text) {
    size_t at = 0;
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (text.compare(at, 2, "--") == 0) {
            at = text.find('\n', at);
        } else if (text.compare(at, 2, "/*") == 0) {
            at = text.find("*/", at + 2);
            if (at != std::string::npos) at += 2;
        } else {
            break;
        }
        if (at == std::string::npos) return true;
    }
    size_t end = at;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word = UpperAscii(text.substr(at, end - at));
    for (const char* rows : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "MERGE", "EXECUTE"})
        if (word == rows) return false;
    return true;
}

// The column of a table that an output column of a statement reads (as the
// schema spells it), kept for as long as the process runs so that every field
// read from it points to the one text; nullptr for a value the statement
// computes. Statements are prepared by the hundred, their rows read by the
// million: the rows point, the statements look up.
const std::string* ColumnOrigin(TStatusWrapper* st, IMessageMetadata* out, unsigned i) {
    const std::string table = TrimRight(out->getRelation(st, i));
    const std::string column = TrimRight(out->getField(st, i));
    if (table.empty() || column.empty()) return nullptr;
    static std::mutex guard;
    static std::set<std::string> origins;
    std::lock_guard<std::mutex> lock(guard);
    return &*origins.insert(SchemaColumnName(table, column)).first;
}

}  // namespace

// ---------------------------------------------------------------- names

bool FbNameHasHost(const std::string& database) {
    auto colon = database.find(':');
    if (colon == std::string::npos || colon == 0 || database[0] == '/') return false;
    return !(colon == 1 && std::isalpha(static_cast<unsigned char>(database[0])));  // a drive letter
}

bool IsPlainSqlName(const std::string& name) {
    if (name.empty() || name.size() > 31 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; });
}

TFbTranslatedSql TranslateNamedParams(const std::string& sql) {
    TFbTranslatedSql out;
    out.Text.reserve(sql.size());
    size_t i = 0, n = sql.size();
    auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {  // string literal or quoted identifier; doubled quotes stay inside
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out.Text.append(sql, i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            j = j == std::string::npos ? n : j;
            out.Text.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            out.Text.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n &&
                   (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            size_t j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            out.Names.push_back(sql.substr(i + 1, j - i - 1));
            out.Marks.push_back(out.Text.size());
            out.Text += '?';
            i = j;
        } else {
            out.Text += c;
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------- fields

int64_t TFbField::AsInt64() const {
    switch (Value.index()) {
        case pkInteger:
            return std::get<int64_t>(Value);
        case pkFloat:
            return std::llround(std::get<double>(Value));
        case pkText:
            return ParseNumber<int64_t>(std::get<std::string>(Value), Name);
        case pkBlob:
            throw EFbError("Field " + Name + " holds binary data, not a number");
        default:
            throw EEmptyValue(Place());
    }
}

int32_t TFbField::AsInteger() const {
    int64_t v = AsInt64();
    if (v < INT32_MIN || v > INT32_MAX) throw EFbError("Value of field " + Name + " is out of the integer range");
    return static_cast<int32_t>(v);
}

double TFbField::AsDouble() const {
    switch (Value.index()) {
        case pkInteger:
            return static_cast<double>(std::get<int64_t>(Value));
        case pkFloat:
            return std::get<double>(Value);
        case pkText:
            return ParseNumber<double>(std::get<std::string>(Value), Name);
        case pkBlob:
            throw EFbError("Field " + Name + " holds binary data, not a number");
        default:
            throw EEmptyValue(Place());
    }
}

bool TFbField::AsBoolean() const {
    if (Value.index() == pkText) {
        std::string t = UpperAscii(TrimRight(std::get<std::string>(Value)));
        if (t == "TRUE" || t == "T" || t == "Y" || t == "YES") return true;
        if (t == "FALSE" || t == "F" || t == "N" || t == "NO" || t.empty()) return false;
    }
    return AsInt64() != 0;
}

std::string TFbField::AsString() const {
    switch (Value.index()) {
        case pkInteger:
            return std::to_string(std::get<int64_t>(Value));
        case pkFloat:
            return FormatDouble(std::get<double>(Value));
        case pkText:
            return std::get<std::string>(Value);
        case pkBlob:
            return std::get<TBlobValue>(Value).Bytes;
        default:
            return "";
    }
}

std::string TFbField::AsBytes() const { return AsString(); }

// ---------------------------------------------------------------- query

void TFbQuery::Open(std::vector<std::string> names, std::vector<std::vector<TFbField>> rows) {
    FNames = std::move(names);
    FRows = std::move(rows);
    FRow = 0;
    FActive = true;
}

void TFbQuery::Close() {
    FRows.clear();
    FRow = 0;
    FActive = false;
}

const TFbField* TFbQuery::FindField(const std::string& name) const {
    if (Eof()) return nullptr;
    for (const TFbField& f : FRows[FRow])
        if (SameText(f.Name, name)) return &f;
    return nullptr;
}

const TFbField& TFbQuery::FieldByName(const std::string& name) const {
    if (Eof()) throw EFbError("No current row to read field " + name + " from");
    if (const TFbField* f = FindField(name)) return *f;
    throw EFbError("Field '" + name + "' not found");
}

// ---------------------------------------------------------------- connection

struct TFbConnection::Impl {
    TFbHandle<IProvider> Provider;
    TFbHandle<IAttachment> Attachment;
    int Canceller = 0;  // id of the interrupt's canceller of this attachment's statements
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> Procedures;

    struct Result {
        std::vector<std::string> Names;
        std::vector<std::vector<TFbField>> Rows;
        int64_t Affected = 0;
    };

    // Where an output field lies in the message and how it is held: read once
    // from the metadata, so that a row of many is decoded without asking it.
    struct Column {
        unsigned Offset = 0, NullOffset = 0, Type = 0, Length = 0;
        int SubType = 0, Scale = 0;
    };

    // A statement prepared with its input message filled in, and the names
    // and metadata of its output columns.
    struct Prepared {
        TFbHandle<IStatement> Stmt;
        TFbHandle<IMessageMetadata> In;
        std::vector<int64_t> InBuf;
        TFbHandle<IMessageMetadata> Out;
        std::vector<std::string> Names;
        std::vector<Column> Columns;              // of out
        std::vector<const std::string*> Origins;  // of out's columns (ColumnOrigin)

        void* Input() { return InBuf.data(); }
    };

    void CheckConnected() const {
        if (!Attachment) throw EFbError("The database is not connected");
    }

    TFbHandle<ITransaction> Start(TStatusWrapper* st, bool readOnly = false) {
        static const unsigned char writing[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_wait};
        static const unsigned char reading[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_wait};
        static_assert(sizeof writing == sizeof reading);
        return TFbHandle<ITransaction>(Attachment->startTransaction(st, sizeof writing, readOnly ? reading : writing));
    }

    void WriteBlob(TStatusWrapper* st, ITransaction* tra, ISC_QUAD* id, const std::string& bytes) {
        TFbHandle<IBlob> blob(Attachment->createBlob(st, tra, id, 0, nullptr));
        size_t pos = 0;
        while (pos < bytes.size()) {
            unsigned len = static_cast<unsigned>(std::min<size_t>(bytes.size() - pos, 32768));
            blob->putSegment(st, len, bytes.data() + pos);
            pos += len;
        }
        blob.End([&](IBlob* b) { b->close(st); });
    }

    std::string ReadBlob(TStatusWrapper* st, ITransaction* tra, ISC_QUAD* id) {
        TFbHandle<IBlob> blob(Attachment->openBlob(st, tra, id, 0, nullptr));
        std::string bytes;
        char buf[32768];
        for (;;) {
            unsigned len = 0;
            int rc = blob->getSegment(st, sizeof buf, buf, &len);
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                bytes.append(buf, len);
            else
                break;
        }
        blob.End([&](IBlob* b) { b->close(st); });
        return bytes;
    }

    // Describes the input message so that each value travels in its own type;
    // the engine converts it to the parameter's type.
    TFbHandle<IMessageMetadata> InputMetadata(TStatusWrapper* st, IMessageMetadata* declared,
                                              const std::vector<const TParamValue*>& values) {
        TFbHandle<IMetadataBuilder> b(declared->getBuilder(st));
        for (unsigned i = 0; i < values.size(); ++i) {
            unsigned type = declared->getType(st, i) & ~1u;
            const TParamValue& v = *values[i];
            switch (v.index()) {
                case pkNull:
                    b->setType(st, i, type + 1);
                    break;
                case pkInteger:
                case pkFloat:
                    if (type == SQL_BOOLEAN) {
                        b->setType(st, i, SQL_BOOLEAN + 1);
                    } else if (type == SQL_BLOB) {
                        b->setType(st, i, SQL_BLOB + 1);
                    } else {
                        b->setType(st, i, (v.index() == pkInteger ? SQL_INT64 : SQL_DOUBLE) + 1);
                        b->setLength(st, i, 8);
                        b->setScale(st, i, 0);
                    }
                    break;
                case pkText:
                case pkBlob: {
                    const std::string& s =
                        v.index() == pkText ? std::get<std::string>(v) : std::get<TBlobValue>(v).Bytes;
                    if (type == SQL_BLOB) {
                        b->setType(st, i, SQL_BLOB + 1);
                    } else {
                        if (s.size() > 32765)
                            throw EFbError("Text of parameter " + std::to_string(i + 1) + " is too long");
                        b->setType(st, i, SQL_VARYING + 1);
                        b->setLength(st, i, static_cast<unsigned>(std::max<size_t>(s.size(), 1)));
                        if (type != SQL_TEXT && type != SQL_VARYING) b->setCharSet(st, i, 0);
                    }
                    break;
                }
            }
        }
        return TFbHandle<IMessageMetadata>(b->getMetadata(st));
    }

    void FillInput(TStatusWrapper* st, ITransaction* tra, IMessageMetadata* meta,
                   const std::vector<const TParamValue*>& values, unsigned char* buf) {
        for (unsigned i = 0; i < values.size(); ++i) {
            const TParamValue& v = *values[i];
            unsigned char* p = buf + meta->getOffset(st, i);
            auto* isNull = reinterpret_cast<short*>(buf + meta->getNullOffset(st, i));
            *isNull = v.index() == pkNull ? -1 : 0;
            if (v.index() == pkNull) continue;
            unsigned type = meta->getType(st, i) & ~1u;
            std::string text;
            if (v.index() == pkText)
                text = std::get<std::string>(v);
            else if (v.index() == pkBlob)
                text = std::get<TBlobValue>(v).Bytes;
            else if (v.index() == pkInteger)
                text = std::to_string(std::get<int64_t>(v));
            else
                text = FormatDouble(std::get<double>(v));
            switch (type) {
                case SQL_BOOLEAN:
                    *p = v.index() == pkInteger ? std::get<int64_t>(v) != 0 : std::get<double>(v) != 0;
                    break;
                case SQL_INT64: {
                    int64_t x = std::get<int64_t>(v);
                    std::memcpy(p, &x, 8);
                    break;
                }
                case SQL_DOUBLE: {
                    double x = std::get<double>(v);
                    std::memcpy(p, &x, 8);
                    break;
                }
                case SQL_BLOB:
                    WriteBlob(st, tra, reinterpret_cast<ISC_QUAD*>(p), text);
                    break;
                case SQL_VARYING: {
                    auto len = static_cast<unsigned short>(text.size());
                    std::memcpy(p, &len, 2);
                    // A VARCHAR's bytes follow its length, with no terminating zero.
                    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
                    std::memcpy(p + 2, text.data(), text.size());
                    break;
                }
                default:
                    throw EFbError("Unsupported parameter type");
            }
        }
    }

    TParamValue Decode(TStatusWrapper* st, ITransaction* tra, const Column& column, unsigned char* buf) {
        short isNull;
        std::memcpy(&isNull, buf + column.NullOffset, sizeof isNull);
        if (isNull) return std::monostate{};
        unsigned char* p = buf + column.Offset;
        const unsigned type = column.Type;
        const int scale = column.Scale;
        auto scaled = [&](int64_t x) -> TParamValue {
            if (scale >= 0) return x;
            return static_cast<double>(x) / std::pow(10.0, -scale);
        };
        switch (type) {
            case SQL_TEXT:
                return TrimRight(std::string(reinterpret_cast<char*>(p), column.Length));
            case SQL_VARYING: {
                unsigned short len;
                std::memcpy(&len, p, 2);
                return std::string(reinterpret_cast<char*>(p + 2), len);
            }
            case SQL_SHORT: {
                int16_t x;
                std::memcpy(&x, p, 2);
                return scaled(x);
            }
            case SQL_LONG: {
                int32_t x;
                std::memcpy(&x, p, 4);
                return scaled(x);
            }
            case SQL_INT64: {
                int64_t x;
                std::memcpy(&x, p, 8);
                return scaled(x);
            }
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, p, 4);
                return static_cast<double>(x);
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double x;
                std::memcpy(&x, p, 8);
                return x;
            }
            case SQL_BOOLEAN:
                return static_cast<int64_t>(*p != 0);
            case SQL_BLOB: {
                std::string bytes = ReadBlob(st, tra, reinterpret_cast<ISC_QUAD*>(p));
                if (column.SubType == 1) return bytes;
                return TBlobValue{std::move(bytes)};
            }
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TIMESTAMP: {
                IUtil* util = Master()->getUtilInterface();
                unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, frac = 0;
                char text[40];
                if (type == SQL_TYPE_DATE) {
                    util->decodeDate(*reinterpret_cast<ISC_DATE*>(p), &y, &mo, &d);
                    std::snprintf(text, sizeof text, "%04u-%02u-%02u", y, mo, d);
                } else if (type == SQL_TYPE_TIME) {
                    util->decodeTime(*reinterpret_cast<ISC_TIME*>(p), &h, &mi, &s, &frac);
                    std::snprintf(text, sizeof text, "%02u:%02u:%02u", h, mi, s);
                } else {
                    auto* ts = reinterpret_cast<ISC_TIMESTAMP*>(p);
                    util->decodeDate(ts->timestamp_date, &y, &mo, &d);
                    util->decodeTime(ts->timestamp_time, &h, &mi, &s, &frac);
                    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
                }
                return std::string(text);
            }
            default:
                return std::monostate{};
        }
    }

    // Prepares text in tra and fills its input message with values, which
    // must match its parameters in number. With rowsWanted, a statement that
    // returns no rows is refused before anything else is done.
    Prepared Prepare(TStatusWrapper* st, ITransaction* tra, const std::string& text,
                     const std::vector<const TParamValue*>& values, bool rowsWanted = false) {
        Prepared p;
        p.Stmt.Reset(Attachment->prepare(st, tra, 0, text.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        if (rowsWanted && !(p.Stmt->getFlags(st) & IStatement::FLAG_HAS_CURSOR))
            throw EFbError("The statement returns no rows");
        TFbHandle<IMessageMetadata> declared(p.Stmt->getInputMetadata(st));
        if (declared->getCount(st) != values.size())
            throw EFbError("The statement has " + std::to_string(declared->getCount(st)) + " parameters, " +
                           std::to_string(values.size()) + " given");
        p.In = InputMetadata(st, declared.Get(), values);
        p.InBuf.resize(p.In->getMessageLength(st) / 8 + 1);
        FillInput(st, tra, p.In.Get(), values, static_cast<unsigned char*>(p.Input()));
        p.Out.Reset(p.Stmt->getOutputMetadata(st));
        for (unsigned i = 0, count = p.Out->getCount(st); i < count; ++i) {
            std::string name = p.Out->getAlias(st, i);
            p.Names.push_back(name.empty() ? std::string(p.Out->getField(st, i)) : name);
            p.Origins.push_back(ColumnOrigin(st, p.Out.Get(), i));
            p.Columns.push_back({p.Out->getOffset(st, i), p.Out->getNullOffset(st, i), p.Out->getType(st, i) & ~1u,
                                 p.Out->getLength(st, i), p.Out->getSubType(st, i), p.Out->getScale(st, i)});
        }
        return p;
    }

    // How the cursors over one SELECT read it: through its block form
    // (BlockSelect) of the columns Names, read from the columns Origins of the
    // tables, or row by row when Block is empty. Decided when the first cursor
    // over the text opens and kept until a statement of this connection
    // changes the schema.
    struct CursorForm {
        std::string Block;
        std::vector<std::string> Names;
        std::vector<const std::string*> Origins;
    };
    static constexpr size_t MaxCursorForms = 256;
    std::map<std::string, CursorForm> CursorForms;

    // A reading cursor over text (its parameters marked '?' at marks) in a
    // read-only transaction of its own, in blocks of rows when its form is.
    std::unique_ptr<TFbCursor::State> OpenCursorState(const std::string& text,
                                                      const std::vector<const TParamValue*>& values,
                                                      const std::vector<size_t>& marks);
    // The form of a SELECT prepared as select: a block when its parameters
    // and its columns are all numbers, of no more than MaxBlockColumns.
    static CursorForm BlockFormOf(TStatusWrapper* st, const Prepared& select, const std::string& text,
                                  const std::vector<size_t>& marks);

    // Runs body in a transaction of its own: committed when body returns,
    // rolled back when it raises.
    template <class F>
    auto InTransaction(F body) {
        CheckConnected();
        Status status;
        TFbHandle<ITransaction> tra = Translated([&] { return Start(&status); });
        try {
            auto result = Translated([&] { return body(tra.Get()); });
            Commit(tra);
            return result;
        } catch (...) {
            Abandon(tra);
            throw;
        }
    }

    Result Run(const std::string& text, const std::vector<const TParamValue*>& values) {
        return InTransaction([&](ITransaction* tra) { return RunIn(tra, text, values); });
    }

    // Prepares, runs and frees one statement in tra.
    Result RunIn(ITransaction* tra, const std::string& text, const std::vector<const TParamValue*>& values) {
        return Translated([&] {
            Status status;
            TStatusWrapper* st = &status;
            Prepared p = Prepare(st, tra, text, values);
            // A change of the schema may change the columns a SELECT reads.
            if (MayChangeSchema(text)) CursorForms.clear();
            Result result;
            result.Names = std::move(p.Names);
            const auto count = static_cast<unsigned>(result.Names.size());
            std::vector<int64_t> outBuf(p.Out->getMessageLength(st) / 8 + 1);
            auto* ob = reinterpret_cast<unsigned char*>(outBuf.data());
            auto readRow = [&] {
                std::vector<TFbField> row;
                row.reserve(count);
                for (unsigned i = 0; i < count; ++i)
                    row.emplace_back(result.Names[i], Decode(st, tra, p.Columns[i], ob), p.Origins[i]);
                result.Rows.push_back(std::move(row));
            };
            if (p.Stmt->getFlags(st) & IStatement::FLAG_HAS_CURSOR) {
                TFbHandle<IResultSet> cursor(p.Stmt->openCursor(st, tra, p.In.Get(), p.Input(), p.Out.Get(), 0));
                while (cursor->fetchNext(st, ob) == IStatus::RESULT_OK) {
                    CheckInterrupt();
                    readRow();
                }
                cursor.End([&](IResultSet* c) { c->close(st); });
            } else {
                p.Stmt->execute(st, tra, p.In.Get(), p.Input(), count ? p.Out.Get() : nullptr, count ? ob : nullptr);
                if (count) readRow();
                result.Affected = static_cast<int64_t>(p.Stmt->getAffectedRecords(st));
            }
            return result;
        });
    }

    // Binds each ":Name" of the statement to the value of the element of that
    // name; every element must be used by the statement.
    struct Bound {
        std::string Text;
        std::vector<const TParamValue*> Values;
        std::vector<size_t> Marks;  // of the values in Text
    };
    static Bound Bind(const std::string& sql, const TParamArray& params) {
        TFbTranslatedSql t = TranslateNamedParams(sql);
        static const TParamValue null;
        Bound b{t.Text, std::vector<const TParamValue*>(t.Names.size(), &null), t.Marks};
        for (const TParam& p : params) {
            bool used = false;
            for (size_t i = 0; i < t.Names.size(); ++i)
                if (SameText(t.Names[i], p.Name)) {
                    b.Values[i] = &p.Value;
                    used = true;
                }
            if (!used) throw EFbError("Parameter '" + p.Name + "' not found");
        }
        return b;
    }

    Result RunNamed(const std::string& sql, const TParamArray& params) {
        Bound b = Bind(sql, params);
        return Run(b.Text, b.Values);
    }

    // Inputs and outputs of a stored procedure, in declaration order.
    const std::pair<std::vector<std::string>, std::vector<std::string>>& Procedure(const std::string& name) {
        if (!IsPlainSqlName(name)) throw EFbError("Invalid procedure name '" + name + "'");
        std::string key = UpperAscii(name);
        auto it = Procedures.find(key);
        if (it != Procedures.end()) return it->second;
        TParamValue v = key;
        Result r = Run("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?", {&v});
        if (r.Rows.empty()) throw EFbError("Procedure unknown: " + name);
        r =
            Run("SELECT RDB$PARAMETER_NAME, RDB$PARAMETER_TYPE FROM RDB$PROCEDURE_PARAMETERS "
                "WHERE RDB$PROCEDURE_NAME = ? ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER",
                {&v});
        std::pair<std::vector<std::string>, std::vector<std::string>> decl;
        for (auto& row : r.Rows) (row[1].AsInteger() == 0 ? decl.first : decl.second).push_back(row[0].AsString());
        return Procedures.emplace(key, std::move(decl)).first->second;
    }

    Result RunProcedure(const std::string& name, const TParamArray& params, bool selectable) {
        const auto& [inputs, outputs] = Procedure(name);
        static const TParamValue null;
        std::vector<const TParamValue*> values(inputs.size(), &null);
        for (const TParam& p : params) {
            auto in =
                std::find_if(inputs.begin(), inputs.end(), [&](const std::string& s) { return SameText(s, p.Name); });
            if (in != inputs.end()) {
                values[static_cast<size_t>(in - inputs.begin())] = &p.Value;
                continue;
            }
            bool isOutput =
                std::any_of(outputs.begin(), outputs.end(), [&](const std::string& s) { return SameText(s, p.Name); });
            if (!isOutput) throw EFbError("Parameter '" + p.Name + "' not found in procedure " + name);
        }
        std::string marks;
        for (size_t i = 0; i < inputs.size(); ++i) marks += i ? ", ?" : "?";
        std::string call = UpperAscii(name) + (inputs.empty() ? "" : "(" + marks + ")");
        return Run((selectable ? "SELECT * FROM " : "EXECUTE PROCEDURE ") + call, values);
    }
};

// ---------------------------------------------------------------- cursor

struct TFbCursor::State {
    TFbConnection::Impl* Impl = nullptr;
    TFbHandle<ITransaction> Tra;
    TFbConnection::Impl::Prepared Statement;
    TFbHandle<IResultSet> Cursor;
    std::vector<int64_t> Buffer;
    std::vector<std::string> Names;  // of the rows' columns
    std::vector<TFbField> Row;
    bool Eof = true;
    // A cursor over a block (BlockSelect): the rows the block in the buffer
    // holds, and the one of them to hand out next.
    bool Blocks = false;
    unsigned Held = 0, Next = 0;
    TProgressLine* Progress = nullptr;  // counts the rows fetched
    // The status of the fetches, made once per cursor rather than once per row: making one
    // asks the client library for a new object, and most rows come from the block at hand.
    Status FetchStatus;

    void Fetch() {
        TStatusWrapper* status = &FetchStatus;
        try {
            auto* ob = reinterpret_cast<unsigned char*>(Buffer.data());
            if (!Blocks || Next == Held) {
                CheckInterrupt();
                RequireEngineMemory();
                if (Cursor->fetchNext(status, ob) != IStatus::RESULT_OK) {
                    Eof = true;
                    Row.clear();
                    return;
                }
                Next = 0;
                if (Blocks) {
                    int32_t held = 0;
                    std::memcpy(&held, ob + Statement.Columns[0].Offset, sizeof held);
                    if (held < 1 || held > static_cast<int32_t>(BlockRows))
                        throw EFbError("A block of rows holds " + std::to_string(held) + " rows");
                    Held = static_cast<unsigned>(held);
                }
                if (Progress) Progress->Advance(Blocks ? Held : 1);
            }
            // Row r of a block lies after N and the r rows before it.
            const size_t first = Blocks ? 1 + size_t{Next++} * Row.size() : 0;
            for (unsigned i = 0; i < Row.size(); ++i)
                Row[i].Value = Impl->Decode(status, Tra.Get(), Statement.Columns[first + i], ob);
            Eof = false;
        } catch (const TFbFailure& e) {
            Eof = true;
            Row.clear();
            Rethrow(e);
        } catch (const EFbError&) {
            Eof = true;
            Row.clear();
            throw;
        } catch (const std::bad_alloc&) {
            NoteMemoryShortage();
            Eof = true;
            Row.clear();
            throw;
        }
    }

    // Ends what it holds whatever fails: a close or commit refused, or no
    // memory for the call (the handles are let go all the same).
    ~State() {
        try {
            Status status;
            Cursor.End([&](IResultSet* c) { c->close(&status); });
        } catch (const TFbFailure&) {
        } catch (const std::bad_alloc&) {}
        Cursor.Reset();
        Statement = {};
        try {
            Commit(Tra);
        } catch (const EFbError&) {
        } catch (const std::bad_alloc&) {}
    }
};

std::unique_ptr<TFbCursor::State> TFbConnection::Impl::OpenCursorState(const std::string& text,
                                                                       const std::vector<const TParamValue*>& values,
                                                                       const std::vector<size_t>& marks) {
    CheckConnected();
    auto state = std::make_unique<TFbCursor::State>();
    state->Impl = this;
    Translated([&] {
        Status status;
        TStatusWrapper* st = &status;
        state->Tra = Start(st, true);
        auto form = CursorForms.find(text);
        if (form == CursorForms.end()) {
            // The first cursor over a text prepares the SELECT itself: its
            // parameters and columns decide the form, and it is read row by
            // row when that is the form.
            state->Statement = Prepare(st, state->Tra.Get(), text, values, true);
            if (CursorForms.size() >= MaxCursorForms) CursorForms.clear();
            form = CursorForms.emplace(text, BlockFormOf(st, state->Statement, text, marks)).first;
        }
        if (!form->second.Block.empty()) {
            try {
                state->Statement = Prepare(st, state->Tra.Get(), form->second.Block, values, true);
                state->Blocks = true;
            } catch (const TFbFailure& e) {
                // Only the engine refusing the block's text makes the SELECT
                // one read row by row; any other failure is the read's own.
                if (!e.RefusesTheStatement()) throw;
                form->second.Block.clear();
            }
        }
        if (!state->Blocks && !state->Statement.Stmt)
            state->Statement = Prepare(st, state->Tra.Get(), text, values, true);
        state->Names = state->Blocks ? form->second.Names : state->Statement.Names;
        const std::vector<const std::string*>& origins =
            state->Blocks ? form->second.Origins : state->Statement.Origins;
        for (size_t i = 0; i < state->Names.size(); ++i)
            state->Row.emplace_back(state->Names[i], std::monostate{}, origins[i]);
        state->Buffer.resize(state->Statement.Out->getMessageLength(st) / 8 + 1);
        state->Cursor.Reset(state->Statement.Stmt->openCursor(st, state->Tra.Get(), state->Statement.In.Get(),
                                                              state->Statement.Input(), state->Statement.Out.Get(), 0));
    });
    state->Fetch();
    return state;
}

TFbConnection::Impl::CursorForm TFbConnection::Impl::BlockFormOf(TStatusWrapper* st, const Prepared& select,
                                                                 const std::string& text,
                                                                 const std::vector<size_t>& marks) {
    CursorForm form;
    if (select.Columns.empty() || select.Columns.size() > MaxBlockColumns) return form;
    std::vector<const char*> inputs, columns;
    TFbHandle<IMessageMetadata> declared(select.Stmt->getInputMetadata(st));
    for (unsigned i = 0; i < declared->getCount(st); ++i) {
        inputs.push_back(NumericTypeName(declared->getType(st, i), declared->getScale(st, i)));
        if (!inputs.back()) return form;
    }
    for (const Column& column : select.Columns) {
        columns.push_back(NumericTypeName(column.Type, column.Scale));
        if (!columns.back()) return form;
    }
    form.Block = BlockSelect(text, marks, inputs, columns);
    form.Names = select.Names;
    form.Origins = select.Origins;
    return form;
}

// ---------------------------------------------------------------- transaction

struct TFbTransaction::State {
    TFbConnection::Impl* Impl = nullptr;
    TFbHandle<ITransaction> Tra;

    ITransaction* Live() const {
        if (!Tra) throw EFbError("The transaction has ended");
        Impl->CheckConnected();
        return Tra.Get();
    }
};

TFbTransaction::TFbTransaction(TFbConnection& connection) : FState(std::make_unique<State>()) {
    FState->Impl = connection.FImpl.get();
    FState->Impl->CheckConnected();
    Status status;
    FState->Tra = Translated([&] { return FState->Impl->Start(&status); });
}

TFbTransaction::~TFbTransaction() { Rollback(); }

bool TFbTransaction::Active() const { return static_cast<bool>(FState->Tra); }

TFbQuery TFbTransaction::Query(const std::string& sql, const TParamArray& params) {
    TFbConnection::Impl::Bound b = TFbConnection::Impl::Bind(sql, params);
    auto r = FState->Impl->RunIn(FState->Live(), b.Text, b.Values);
    return TFbQuery(std::move(r.Names), std::move(r.Rows));
}

int64_t TFbTransaction::Execute(const std::string& sql, const TParamArray& params) {
    TFbConnection::Impl::Bound b = TFbConnection::Impl::Bind(sql, params);
    return FState->Impl->RunIn(FState->Live(), b.Text, b.Values).Affected;
}

void TFbTransaction::Commit() {
    FState->Live();
    kestro::Commit(FState->Tra);
}

void TFbTransaction::Rollback() {
    // A connection closed meanwhile has taken its transactions with it.
    if (FState->Impl->Attachment)
        Abandon(FState->Tra);
    else
        FState->Tra.Drop();
}

TFbCursor::TFbCursor() = default;
TFbCursor::TFbCursor(std::unique_ptr<State> state) : FState(std::move(state)) {}
TFbCursor::TFbCursor(TFbCursor&&) noexcept = default;
TFbCursor& TFbCursor::operator=(TFbCursor&&) noexcept = default;
TFbCursor::~TFbCursor() = default;

bool TFbCursor::Eof() const { return !FState || FState->Eof; }

const std::vector<std::string>& TFbCursor::FieldNames() const {
    static const std::vector<std::string> none;
    return FState ? FState->Names : none;
}

void TFbCursor::Next() {
    if (!Eof()) FState->Fetch();
}

void TFbCursor::CountRowsInto(TProgressLine& progress) {
    if (!progress.Active() || !FState) return;
    FState->Progress = &progress;
    if (!FState->Eof) progress.Advance(FState->Blocks ? FState->Held : 1);
}

int TFbCursor::FieldIndex(const std::string& name) const {
    const auto& names = FieldNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<int>(i);
    return -1;
}

const TFbField& TFbCursor::Field(int index) const {
    if (Eof()) throw EFbError("No current row to read a field from");
    return FState->Row.at(static_cast<size_t>(index));
}

const TFbField* TFbCursor::FindField(const std::string& name) const {
    int i = FieldIndex(name);
    return i < 0 || Eof() ? nullptr : &FState->Row[static_cast<size_t>(i)];
}

const TFbField& TFbCursor::FieldByName(const std::string& name) const {
    if (Eof()) throw EFbError("No current row to read field " + name + " from");
    if (const TFbField* f = FindField(name)) return *f;
    throw EFbError("Field '" + name + "' not found");
}

// ---------------------------------------------------------------- connection

TFbConnection::TFbConnection() : FImpl(std::make_unique<Impl>()) {}

TFbConnection::~TFbConnection() {
    try {
        Close();
    } catch (const std::runtime_error&) {
        // A detach that fails leaves nothing to undo (the engine's errors and
        // the system's are runtime errors; a fault of the program goes through).
    } catch (const std::bad_alloc&) {
        // Nor one that finds no memory: the attachment is let go as it is.
    }
}

void SetAttachmentStallLimit(std::chrono::seconds limit) { AttachmentStallLimit = limit; }

bool TFbConnection::Connected() const { return static_cast<bool>(FImpl->Attachment); }

void TFbConnection::Open(const TFbConnectParams& params) { Attach(params, nullptr); }

void TFbConnection::Create(const TFbConnectParams& params, const TFbDatabaseForm& form) { Attach(params, &form); }

void TFbConnection::Attach(const TFbConnectParams& params, const TFbDatabaseForm* form) {
    Close();
    const std::string& folder = params.ExternalFileFolder;
    if (folder.find_first_of(";\"'\r\n") != std::string::npos)
        throw EFbError("The bulk-load folder '" + folder + "' holds a character the database cannot take");
    ShutdownEngineAtExit();
    // One attachment is made at a time, and none once the process ran short of
    // memory: an attachment that failed for want of it has left the engine
    // half made, and one made beside it crashed or waited forever.
    static std::mutex attaching;
    std::lock_guard<std::mutex> lock(attaching);
    if (!FbNameHasHost(params.Database) && AddressSpaceLeft() < AttachmentAddressSpace) RaiseMemoryShortage();
    Translated([&] {
        Status status;
        TStatusWrapper* st = &status;
        IUtil* util = Master()->getUtilInterface();
        TFbHandle<IXpbBuilder> dpb(util->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(st, isc_dpb_user_name, params.User.c_str());
        dpb->insertString(st, isc_dpb_password, params.Password.c_str());
        dpb->insertInt(st, isc_dpb_sql_dialect, 3);
        // Strings are 8-bit characters; they pass without transliteration.
        dpb->insertString(st, isc_dpb_lc_ctype, "NONE");
        std::string config;
        if (!FbNameHasHost(params.Database)) config += "Providers = Engine12\n";
        if (!folder.empty()) config += "ExternalFileAccess = Restrict " + folder + "\n";
        if (!config.empty()) dpb->insertString(st, isc_dpb_config, config.c_str());
        if (params.ForcedWrites) dpb->insertInt(st, isc_dpb_force_write, *params.ForcedWrites ? 1 : 0);
        if (form) {
            dpb->insertInt(st, isc_dpb_page_size, form->PageSize);
            dpb->insertString(st, isc_dpb_set_db_charset, form->CharacterSet.c_str());
        }
        if (!FImpl->Provider) FImpl->Provider.Reset(Master()->getDispatcher());
        if (!FImpl->Provider) RaiseMemoryShortage();  // the client library found no memory for it
        const char* name = params.Database.c_str();
        const unsigned length = dpb->getBufferLength(st);
        const unsigned char* buffer = dpb->getBuffer(st);
        // Under a limit of address space the engine may wait forever on a thread
        // of its own it could not start, and the run then ends with an error
        // (AttachmentStallLimit). A server's attachment keeps the client
        // library's own timeouts.
        std::optional<TStallGuard> stall;
        if (!FbNameHasHost(params.Database)) {
            const auto seconds = AttachmentStallLimit.count();
            stall.emplace(AttachmentStallLimit, NoRoomForAThread,
                          "The database engine made no attachment to the library: for " + std::to_string(seconds) +
                              (seconds == 1 ? " second" : " seconds") +
                              " the limit of address space (ulimit -v) left no room to start a thread. The run was "
                              "stopped.");
        }
        FImpl->Attachment.Reset(form ? FImpl->Provider->createDatabase(st, name, length, buffer)
                                     : FImpl->Provider->attachDatabase(st, name, length, buffer));
    });
    FDatabase = params.Database;
    FExternalFileFolder = folder;
    FParams = params;
    // The engine installs signal handlers of its own when it starts.
    ReinstallInterruptHandlers();
    // An interrupt cancels the statement running on this attachment.
    FImpl->Canceller = AddInterruptCanceller([attachment = FImpl->Attachment.Get()] {
        try {
            Status cancelStatus;
            attachment->cancelOperation(&cancelStatus, fb_cancel_raise);
        } catch (const TFbFailure&) {
            // Nothing was running.
        } catch (const std::bad_alloc&) {
            // No memory for the call: the next round of the watcher calls again.
        }
    });
}

std::unique_ptr<TFbConnection> TFbConnection::OpenAnother() const {
    if (!Connected()) throw EFbError("The database is not connected");
    auto another = std::make_unique<TFbConnection>();
    another->Open(FParams);
    return another;
}

void TFbConnection::Close() {
    FImpl->Procedures.clear();
    FImpl->CursorForms.clear();
    if (FImpl->Canceller) RemoveInterruptCanceller(FImpl->Canceller);
    FImpl->Canceller = 0;
    // An engine that ran out of memory has crashed in the detach of an
    // attachment it had failed on: none is detached any more, and the
    // program leaves without shutting the engine down (platform/MemoryShortage.h).
    if (MemoryShortageNoted()) FImpl->Attachment.Drop();
    try {
        Status status;
        FImpl->Attachment.End([&](IAttachment* a) { a->detach(&status); });
    } catch (const TFbFailure&) {
    } catch (const std::bad_alloc&) {}
    FImpl->Attachment.Reset();
    FImpl->Provider.Reset();
}

TFbQuery TFbConnection::Query(const std::string& sql, const TParamArray& params) {
    auto r = FImpl->RunNamed(sql, params);
    return TFbQuery(std::move(r.Names), std::move(r.Rows));
}

TFbCursor TFbConnection::OpenCursor(const std::string& sql, const TParamArray& params) {
    Impl::Bound b = Impl::Bind(sql, params);
    return TFbCursor(FImpl->OpenCursorState(b.Text, b.Values, b.Marks));
}

int64_t TFbConnection::Execute(const std::string& sql, const TParamArray& params) {
    return FImpl->RunNamed(sql, params).Affected;
}

void TFbConnection::ExecuteImmediate(const std::string& sql) { FImpl->Run(sql, {}); }

std::vector<int64_t> TFbConnection::ExecuteTogether(const std::vector<TFbStatement>& statements, size_t* failed) {
    return FImpl->InTransaction([&](ITransaction* tra) {
        std::vector<int64_t> affected;
        for (size_t i = 0; i < statements.size(); ++i) {
            if (failed) *failed = i;
            Impl::Bound b = Impl::Bind(statements[i].SQL, statements[i].Params);
            affected.push_back(FImpl->RunIn(tra, b.Text, b.Values).Affected);
        }
        if (failed) *failed = statements.size();
        return affected;
    });
}

TFbQuery TFbConnection::ExecuteProcedure(const std::string& name, const TParamArray& params) {
    auto r = FImpl->RunProcedure(name, params, false);
    return TFbQuery(std::move(r.Names), std::move(r.Rows));
}

TFbQuery TFbConnection::SelectProcedure(const std::string& name, const TParamArray& params) {
    auto r = FImpl->RunProcedure(name, params, true);
    return TFbQuery(std::move(r.Names), std::move(r.Rows));
}

}  // namespace kestro
