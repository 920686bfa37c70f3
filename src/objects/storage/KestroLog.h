#pragma once
// The audit log that every grid, configuration and result file carries, and
// the base of every object saved as a compound file.
//
// A log is a tree: ordered value lines (a name, "=" and a value) and ordered
// named child logs. Names are compared without regard to letter case.
// Stream "Log": Int32 N, N strings each holding one whole line, Int32 M, M
// times the child's name as a string followed by the child in this same form.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"

namespace kestro {

class TKestroLog {
public:
    TKestroLog() = default;
    // A deep copy of source.
    static std::unique_ptr<TKestroLog> CreateCopy(const TKestroLog& source);
    TKestroLog(const TKestroLog&) = delete;
    TKestroLog& operator=(const TKestroLog&) = delete;

    // Appends every value line of source unchanged, then a deep copy of each of
    // its children; what the log holds already stays.
    void Assign(const TKestroLog& source);

    int32_t ValueCount() const { return static_cast<int32_t>(FValues.size()); }
    // The name part of line index (the text before its first "="); raises
    // ERangeError for an index outside the lines.
    std::string ValueName(int32_t index) const;
    // The text after the first "=" of the first line named name; empty when none.
    std::string GetValue(const std::string& name) const;
    // A non-empty value replaces the first line of that name in place or is
    // appended as a new line; an empty value deletes the first line of that name.
    void SetValue(const std::string& name, const std::string& value);
    // For every value line in order, what GetValue gives for that line's name (the value
    // of the first line of the same name); one pass over the lines.
    std::vector<std::string> FirstValuesOfLineNames() const;
    // Appends the line name=value even when a line of that name exists (for
    // lists whose entries share a name); an empty value adds nothing.
    void AddValue(const std::string& name, const std::string& value);

    int32_t ChildCount() const { return static_cast<int32_t>(FChildren.size()); }
    std::string ChildName(int32_t index) const;
    // The first child of that name, or nullptr.
    TKestroLog* FindChild(const std::string& name) const;
    // For every child in order, what FindChild gives for its name; one pass.
    std::vector<const TKestroLog*> FirstChildrenOfNames() const;
    // Removes a child of that name, then appends (name, log); the log owns it.
    void SetChild(const std::string& name, std::unique_ptr<TKestroLog> log);

    void SaveToStream(TStream& stream) const;
    // Replaces the log's content with the log read from stream. A damaged
    // stream raises EStreamError and leaves the log as it was.
    void LoadFromStream(TStream& stream);

    // The whole value lines, in order.
    const std::vector<std::string>& Lines() const { return FValues; }

private:
    void ReadFrom(TStream& stream, int depth);
    std::vector<std::string> FValues;
    std::vector<std::pair<std::string, std::unique_ptr<TKestroLog>>> FChildren;
};

// Base of every object saved as a compound file: it owns the object's log and
// stores it as the stream "Log" of the file.
class TKestroLoggingObject {
public:
    TKestroLoggingObject();
    virtual ~TKestroLoggingObject();
    TKestroLoggingObject(const TKestroLoggingObject&) = delete;
    TKestroLoggingObject& operator=(const TKestroLoggingObject&) = delete;

    TKestroLog& GetLog();
    // Writes the object's settings into the log just before it is saved. Empty
    // here; heirs call the inherited one.
    virtual void UpdateLog();
    // Creates the stream "Log", calls UpdateLog and writes the log. Heirs write
    // their own streams and folders first, then call the inherited one.
    virtual void SaveToStorage(TStructuredStorage& storage);
    // Reads the stream "Log" into the log (replacing its content). Heirs read
    // their own streams, then call the inherited one.
    virtual void LoadFromStorage(TStructuredStorage& storage);

    // Saves the object as the compound file fileName. The file is written
    // beside its target and put in place only when complete; when the save
    // fails the previous file stays as it was.
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    // The log of the compound file fileName; the caller owns it.
    static std::unique_ptr<TKestroLog> LoadLogFromFile(const std::string& fileName);

protected:
    // For heirs stored as one stream of their own beside the log: opens
    // streamName, hands it to read and then reads the log. A missing stream,
    // bytes that do not read and a log that cannot be read each raise
    // Error("Damaged <kind> <path>: <what went wrong>").
    template <class Error, class Read>
    void LoadOwnStreamAndLog(TStructuredStorage& storage, const std::string& streamName, const std::string& kind,
                             Read&& read) {
        const auto damaged = [&](const std::string& detail) {
            return Error("Damaged " + kind + " " + storage.PathName() + ": " + detail);
        };
        std::unique_ptr<TStream> stream;
        try {
            stream = storage.OpenStream(streamName);
        } catch (const Exception&) {
            throw damaged("the stream \"" + streamName + "\" is missing.");
        }
        try {
            read(*stream);
        } catch (const EStreamError& e) {
            throw damaged(e.what());
        }
        try {
            TKestroLoggingObject::LoadFromStorage(storage);
        } catch (const Exception& e) {
            throw damaged(std::string("its \"Log\" stream cannot be read: ") + e.what());
        }
    }

    std::unique_ptr<TKestroLog> FLog;
};

}  // namespace kestro
