#pragma once
// Comma-separated text tables, read natively: the "Text Files" data source.
//
// A table is a file with a header line of column names followed by one row
// per line: fields separated by commas; a field in double quotes may hold
// commas, line breaks and doubled double quotes (one quote each); CR before
// a line end is dropped; blank lines are skipped; an empty unquoted field is
// null. A UTF-8 byte-order mark at the start of the file is dropped. Every
// row must have as many fields as the header; a row that differs, an
// unclosed quote or text after a closing quote is damaged input, reported
// with the file and the line.
#include "platform/DataAccess.h"

#include <cstdint>
#include <cstdio>

namespace kestro {

// Reads the records of a comma-separated file one at a time, through a
// fixed buffer of bufferSize bytes.
class TCsvReader {
public:
    explicit TCsvReader(std::string path, size_t bufferSize = 1 << 20);
    ~TCsvReader();
    TCsvReader(const TCsvReader&) = delete;
    TCsvReader& operator=(const TCsvReader&) = delete;

    // Reads the next record into the first entries of fields and nulls
    // (grown when needed, never shrunk) and returns its field count; 0 at
    // the end of the file. Raises EDataAccessError for damaged input.
    size_t ReadRecord(std::vector<std::string>& fields, std::vector<char>& nulls);
    // Line (from 1) on which the last record began.
    int64_t RecordLine() const { return FRecordLine; }
    const std::string& Path() const { return FPath; }
    // Back to the start of the file.
    void Rewind();

private:
    bool Fill();
    bool AtEnd() { return FPos == FEnd && !Fill(); }
    void ReadPlainField(std::string& field);
    void ReadQuotedField(std::string& field);
    [[noreturn]] void Damaged(int64_t line, const std::string& what) const;

    std::string FPath;
    std::FILE* FFile = nullptr;
    std::vector<char> FBuffer;
    size_t FPos = 0;
    size_t FEnd = 0;
    int64_t FLine = 1;
    int64_t FRecordLine = 0;
};

// The table of a complete file that waits under a temporary name to be put in
// place as target (platform/AtomicFile.h: TOutputSet), read as the text source
// reads target once it is there. Raises EDataAccessError when target's name is
// not one of a table (".csv" or ".txt").
std::unique_ptr<TDataSet> OpenWaitingTextTable(const std::string& waitingPath, const std::string& target);

// Opens a folder of text tables. Raises EDataAccessError when folder is not
// an existing folder.
std::unique_ptr<TDataConnection> OpenTextFolder(const std::string& connectionString, const std::string& folder);

}  // namespace kestro
