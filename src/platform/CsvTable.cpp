// The native text source: a folder of comma-separated tables.
#include "platform/CsvTable.h"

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
    : path_(std::move(path)), buffer_(std::max<size_t>(bufferSize, 1)) {
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) throw EDataAccessError("Cannot open " + path_ + ": " + std::strerror(errno));
    Rewind();
}

TCsvReader::~TCsvReader() {
    if (file_) std::fclose(file_);
}

void TCsvReader::Rewind() {
    std::rewind(file_);
    char start[3];
    if (std::fread(start, 1, 3, file_) != 3 || std::memcmp(start, "\xEF\xBB\xBF", 3) != 0) std::rewind(file_);
    pos_ = end_ = 0;
    line_ = 1;
    recordLine_ = 0;
}

bool TCsvReader::Fill() {
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (end_ == 0 && std::ferror(file_)) throw EDataAccessError("Cannot read " + path_ + ": " + std::strerror(errno));
    return end_ > 0;
}

void TCsvReader::Damaged(int64_t line, const std::string& what) const {
    throw EDataAccessError("Damaged text table " + path_ + ", line " + std::to_string(line) + ": " + what);
}

// Up to the next comma or line end (left unread); CRs are dropped.
void TCsvReader::ReadPlainField(std::string& field) {
    while (!AtEnd()) {
        const char* start = buffer_.data() + pos_;
        const char* stop = buffer_.data() + end_;
        const char* p = start;
        while (p < stop && *p != ',' && *p != '\n' && *p != '\r') ++p;
        field.append(start, p);
        pos_ += p - start;
        if (p == stop) continue;
        if (*p != '\r') return;
        ++pos_;
    }
}

// From the opening quote to the comma or line end after the closing quote
// (left unread).
void TCsvReader::ReadQuotedField(std::string& field) {
    const int64_t startLine = line_;
    ++pos_;  // the opening quote
    for (;;) {
        if (AtEnd()) Damaged(startLine, "a quoted field is not closed");
        const char* start = buffer_.data() + pos_;
        const char* stop = buffer_.data() + end_;
        const char* quote = static_cast<const char*>(std::memchr(start, '"', stop - start));
        const char* p = quote ? quote : stop;
        line_ += std::count(start, p, '\n');
        field.append(start, p);
        pos_ += p - start;
        if (!quote) continue;
        ++pos_;
        if (!AtEnd() && buffer_[pos_] == '"') {  // a doubled quote
            field += '"';
            ++pos_;
            continue;
        }
        break;
    }
    if (field.find('\r') != std::string::npos) {
        // Line breaks inside the field lose their CR like every other line end.
        std::string::size_type at = 0;
        while ((at = field.find("\r\n", at)) != std::string::npos) field.erase(at, 1);
    }
    while (!AtEnd() && (buffer_[pos_] == ' ' || buffer_[pos_] == '\t' || buffer_[pos_] == '\r')) ++pos_;
    if (!AtEnd() && buffer_[pos_] != ',' && buffer_[pos_] != '\n') Damaged(line_, "text after a closing quote");
}

size_t TCsvReader::ReadRecord(std::vector<std::string>& fields, std::vector<char>& nulls) {
    for (;;) {
        if (AtEnd()) return 0;
        recordLine_ = line_;
        size_t count = 0;
        bool blank = true;
        for (;;) {
            if (count == fields.size()) fields.emplace_back();
            if (count == nulls.size()) nulls.push_back(0);
            std::string& field = fields[count];
            field.clear();
            bool quoted = !AtEnd() && buffer_[pos_] == '"';
            if (quoted)
                ReadQuotedField(field);
            else
                ReadPlainField(field);
            nulls[count] = !quoted && field.empty();
            blank = blank && !quoted && field.empty();
            ++count;
            if (AtEnd()) break;
            char delimiter = buffer_[pos_++];
            if (delimiter == '\n') {
                ++line_;
                break;
            }
            blank = false;  // a comma
        }
        if (!(blank && count == 1)) return count;
    }
}

// ---------------------------------------------------------------------------
// Text tables and folders

namespace {

class TCsvDataSet : public TDataSet {
public:
    explicit TCsvDataSet(const std::string& path) : reader_(path) {
        std::vector<std::string> names;
        std::vector<char> nulls;
        size_t count = reader_.ReadRecord(names, nulls);
        if (count == 0) throw EDataAccessError("Damaged text table " + path + ": no header line of column names");
        names.resize(count);
        Start(std::move(names));
    }

    std::string RowPlace() const override {
        return reader_.Path() + ", line " + std::to_string(reader_.RecordLine());
    }

protected:
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override {
        size_t count = reader_.ReadRecord(values, nulls);
        if (count == 0) return false;
        size_t expected = static_cast<size_t>(FieldCount());
        if (count != expected)
            throw EDataAccessError("Damaged text table " + reader_.Path() + ", line " +
                                   std::to_string(reader_.RecordLine()) + ": the row has " + std::to_string(count) +
                                   " fields where the header has " + std::to_string(expected));
        return true;
    }

    void Rewind() override {
        reader_.Rewind();
        std::vector<std::string> header;
        std::vector<char> nulls;
        reader_.ReadRecord(header, nulls);
    }

private:
    TCsvReader reader_;
};

bool IsTextTableName(const fs::path& name) {
    std::string extension = name.extension().string();
    return SameAsciiText(extension, ".csv") || SameAsciiText(extension, ".txt");
}

class TTextFolderConnection : public TDataConnection {
public:
    TTextFolderConnection(const std::string& connectionString, const std::string& folder)
        : TDataConnection(connectionString), folder_(folder) {
        std::error_code ec;
        if (!fs::is_directory(folder_, ec))
            throw EDataAccessError("The text data source needs a folder; " + folder + " is not one");
    }

    std::vector<std::string> TableNames(bool) override {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
            if (it->is_regular_file(fileError) && IsTextTableName(it->path().filename()))
                names.push_back(it->path().filename().string());
        }
        if (ec) throw EDataAccessError("Cannot list the folder " + folder_.string() + ": " + ec.message());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TDataSet> OpenTable(const std::string& table) override {
        RequireListedTable(table);
        return std::make_unique<TCsvDataSet>((folder_ / table).string());
    }

private:
    fs::path folder_;
};

}  // namespace

std::unique_ptr<TDataConnection> OpenTextFolder(const std::string& connectionString, const std::string& folder) {
    return std::make_unique<TTextFolderConnection>(connectionString, folder);
}

}  // namespace kestro
