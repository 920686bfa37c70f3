// The native text source: a folder of comma-separated tables.
#include "platform/CsvTable.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"

#include "platform/TextCompare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// TCsvReader

TCsvReader::TCsvReader(std::string path, size_t bufferSize)
    : FPath(std::move(path)), FBuffer(std::max<size_t>(bufferSize, 1)) {
    // OpenRegularFile fills reason when it fails, and construction then ends with
    // EDataAccessError. A reader that exists therefore always has an open file, which Rewind and
    // Fill use without checking.
    std::string reason;
    FFile = OpenRegularFile(FPath, reason);
    if (!FFile) throw EDataAccessError("Cannot open " + FPath + ": " + reason);
    // Rewind also steps over a byte-order mark and resets the line counters, so a new reader
    // starts in the same state as a rewound one.
    Rewind();
}

TCsvReader::~TCsvReader() {
    if (FFile) std::fclose(FFile);
}

void TCsvReader::Rewind() {
    std::rewind(FFile);
    char start[3];
    // Only an exact three-byte UTF-8 mark stays skipped. Any other start, including a file shorter
    // than three bytes, rewinds again so those bytes are read as data.
    if (std::fread(start, 1, 3, FFile) != 3 || std::memcmp(start, "\xEF\xBB\xBF", 3) != 0) std::rewind(FFile);
    // An empty buffer makes the next AtEnd call Fill, which reads from just after the mark.
    FPos = FEnd = 0;
    FLine = 1;
    FRecordLine = 0;
}

bool TCsvReader::Fill() {
    FPos = 0;
    // A zero count means end of file or a read error. ferror tells them apart, so a failing read
    // raises instead of looking like the end of the table.
    FEnd = std::fread(FBuffer.data(), 1, FBuffer.size(), FFile);
    if (FEnd == 0 && std::ferror(FFile)) throw EDataAccessError("Cannot read " + FPath + ": " + std::strerror(errno));
    return FEnd > 0;
}

void TCsvReader::Damaged(int64_t line, const std::string& what) const {
    throw EDataAccessError("Damaged text table " + FPath + ", line " + std::to_string(line) + ": " + what);
}

// Up to the next comma or line end (left unread); CRs are dropped.
void TCsvReader::ReadPlainField(std::string& field) {
    // A field may span several buffer fills: when the scan reaches the end of the buffered bytes,
    // AtEnd refills and the loop goes on appending.
    while (!AtEnd()) {
        const char* start = FBuffer.data() + FPos;
        const char* stop = FBuffer.data() + FEnd;
        const char* p = start;
        while (p < stop && *p != ',' && *p != '\n' && *p != '\r') ++p;
        field.append(start, p);
        FPos += p - start;
        if (p == stop) continue;
        // A comma or LF ends the field and is left for ReadRecord. A CR is stepped over wherever
        // it appears, so "a\r\n" gives "a" and a lone CR inside the field is dropped too.
        if (*p != '\r') return;
        ++FPos;
    }
}

// From the opening quote to the comma or line end after the closing quote
// (left unread).
void TCsvReader::ReadQuotedField(std::string& field) {
    // An unclosed field is reported at the line of its opening quote. FLine itself moves on past
    // every line break inside the quotes.
    const int64_t startLine = FLine;
    ++FPos;  // the opening quote
    for (;;) {
        if (AtEnd()) Damaged(startLine, "a quoted field is not closed");
        const char* start = FBuffer.data() + FPos;
        const char* stop = FBuffer.data() + FEnd;
        const char* quote = static_cast<const char*>(std::memchr(start, '"', stop - start));
        const char* p = quote ? quote : stop;
        // Each LF inside the field is counted so FLine stays the file's physical line for later
        // records and their errors.
        for (const char* n = start; (n = static_cast<const char*>(std::memchr(n, '\n', p - n))) != nullptr; ++n)
            ++FLine;
        field.append(start, p);
        FPos += p - start;
        if (!quote) continue;
        ++FPos;
        // A quote followed at once by another stands for one literal quote, even across a refill,
        // because AtEnd reads on. For example, "a""b" gives a"b.
        if (!AtEnd() && FBuffer[FPos] == '"') {  // a doubled quote
            field += '"';
            ++FPos;
            continue;
        }
        break;
    }
    // Only CR LF pairs lose their CR, so "x\r\ny" in quotes becomes "x\ny", while a lone CR
    // between quotes is kept.
    if (field.find('\r') != std::string::npos) {
        // Line breaks inside the field lose their CR like every other line end.
        std::string::size_type at = 0;
        while ((at = field.find("\r\n", at)) != std::string::npos) field.erase(at, 1);
    }
    while (!AtEnd() && (FBuffer[FPos] == ' ' || FBuffer[FPos] == '\t' || FBuffer[FPos] == '\r')) ++FPos;
    // Blanks, tabs and CRs after the closing quote are skipped; end of file is accepted. Anything
    // other than a comma or LF is damage, such as "ab"c.
    if (!AtEnd() && FBuffer[FPos] != ',' && FBuffer[FPos] != '\n') Damaged(FLine, "text after a closing quote");
}

size_t TCsvReader::ReadRecord(std::vector<std::string>& fields, std::vector<char>& nulls) {
    for (;;) {
        if (AtEnd()) return 0;
        // Set before any field is read, so errors and RowPlace name the line where a multi-line
        // record began.
        FRecordLine = FLine;
        size_t count = 0;
        bool blank = true;
        for (;;) {
            // The vectors only grow to the widest record seen, so callers must use just the first
            // count entries.
            if (count == fields.size()) fields.emplace_back();
            if (count == nulls.size()) nulls.push_back(0);
            std::string& field = fields[count];
            field.clear();
            bool quoted = !AtEnd() && FBuffer[FPos] == '"';
            if (quoted)
                ReadQuotedField(field);
            else
                ReadPlainField(field);
            // Only an empty unquoted field is null; "" gives a non-null empty string.
            nulls[count] = static_cast<char>(!quoted && field.empty());
            blank = blank && !quoted && field.empty();
            ++count;
            // A last line without a line break still ends its record normally.
            if (AtEnd()) break;
            char delimiter = FBuffer[FPos++];
            if (delimiter == '\n') {
                ++FLine;
                break;
            }
            blank = false;  // a comma
        }
        // A record of one empty unquoted field, that is a blank line (or a lone "\r\n"), is
        // skipped and reading goes on. A line holding only "" is kept as a record.
        if (!(blank && count == 1)) return count;
    }
}

// ---------------------------------------------------------------------------
// Text tables and folders

namespace {

class TCsvDataSet : public TDataSet {
public:
    explicit TCsvDataSet(const std::string& path) : FReader(path) {
        std::vector<std::string> names;
        std::vector<char> nulls;
        size_t count = FReader.ReadRecord(names, nulls);
        // Fails for an empty file, or one holding only blank lines.
        if (count == 0) throw EDataAccessError("Damaged text table " + path + ": no header line of column names");
        names.resize(count);
        Start(std::move(names));
    }

    std::string RowPlace() const override { return FReader.Path() + ", line " + std::to_string(FReader.RecordLine()); }

protected:
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override {
        size_t count = FReader.ReadRecord(values, nulls);
        if (count == 0) return false;
        size_t expected = static_cast<size_t>(FieldCount());
        // A row with more or fewer fields than the header is damage, reported at the line where
        // the record began.
        if (count != expected)
            throw EDataAccessError("Damaged text table " + FReader.Path() + ", line " +
                                   std::to_string(FReader.RecordLine()) + ": the row has " + std::to_string(count) +
                                   " fields where the header has " + std::to_string(expected));
        return true;
    }

    void Rewind() override {
        FReader.Rewind();
        std::vector<std::string> header;
        std::vector<char> nulls;
        // The header record is read and thrown away so that the next ReadRow, called by
        // TDataSet::First, returns the first data row.
        FReader.ReadRecord(header, nulls);
    }

private:
    TCsvReader FReader;
};

bool IsTextTableName(const fs::path& name) {
    // Files named as temporary outputs are never listed, so half-written tables are not offered.
    if (IsTemporaryName(name.string())) return false;  // an output still being written
    std::string extension = name.extension().string();
    // The extension is compared ignoring letter case, so "DATA.CSV" is a table.
    return SameText(extension, ".csv") || SameText(extension, ".txt");
}

class TTextFolderConnection : public TDataConnection {
public:
    TTextFolderConnection(const std::string& connectionString, const std::string& folder)
        : TDataConnection(connectionString), FFolder(folder) {
        std::error_code ec;
        if (!fs::is_directory(FFolder, ec))
            throw EDataAccessError("The text data source needs a folder; " + folder + " is not one");
    }

    std::vector<std::string> TableNames(bool) override {
        std::vector<std::string> names;
        std::error_code ec;
        // Iteration stops at the first listing error, which is raised after the loop. An entry
        // whose type cannot be read is skipped, since is_regular_file then returns false.
        for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
            if (it->is_regular_file(fileError) && IsTextTableName(it->path().filename()))
                names.push_back(it->path().filename().string());
        }
        if (ec) throw EDataAccessError("Cannot list the folder " + FFolder.string() + ": " + ec.message());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TDataSet> OpenTable(const std::string& table) override {
        // Only a name that TableNames lists exactly is opened, so no other path can be reached
        // through the table name.
        RequireListedTable(table);
        return std::make_unique<TCsvDataSet>((FFolder / table).string());
    }

private:
    fs::path FFolder;
};

}  // namespace

std::unique_ptr<TDataSet> OpenWaitingTextTable(const std::string& waitingPath, const std::string& target) {
    // Only target's file name decides whether this is a table; the bytes are read from
    // waitingPath.
    const fs::path name = fs::path(target).filename();
    if (!IsTextTableName(name)) throw EDataAccessError("The data source has no table named '" + name.string() + "'");
    return std::make_unique<TCsvDataSet>(waitingPath);
}

std::unique_ptr<TDataConnection> OpenTextFolder(const std::string& connectionString, const std::string& folder) {
    return std::make_unique<TTextFolderConnection>(connectionString, folder);
}

}  // namespace kestro
