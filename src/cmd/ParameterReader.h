#pragma once
// The options of one command: a list of option objects sorted by name without
// regard to case, filled from option tables, set by the tokenizer and then read
// by the command's handler.
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/ParameterBase.h"

namespace kestro {

// One entry of an option table: the option's name and its class.
struct TParameterRecord {
    const char* Name;
    TParameterClass ParamClass;
};

class TParameterReader {
public:
    TParameterReader() = default;
    TParameterReader(const TParameterReader&) = delete;
    TParameterReader& operator=(const TParameterReader&) = delete;

    // Adds a new option of ParamClass under Name and returns its index in the
    // sorted list. A name already present keeps its first option.
    int AddParameter(const std::string& name, TParameterClass paramClass);
    void AddParameterRecord(const TParameterRecord& rec);
    // Every entry of an option table, in order.
    void AddParameters(std::span<const TParameterRecord> table);

    // The option of that name (any letter case), or nullptr.
    TParameterBase* Find(const std::string& name) const;

    // False when the reader has no option of that name; else the option's
    // SetValue(text) and True.
    bool SetValue(const std::string& name, const std::string& text);

    // Shorthands for handlers, which only ask for options of their own tables.
    bool IsSet(const std::string& name) const { return Get<TParameterBase>(name).IsSet; }
    const std::string& Value(const std::string& name) const { return Get<TParameterBase>(name).Value; }

    // A command error with message when the option was not given.
    void Require(const std::string& name, const std::string& message) const;

    // The option of that name as its class; a name that is not in the reader,
    // or an option of another class, is a fault of the calling handler.
    template <class T>
    T& Get(const std::string& name) const {
        T* p = dynamic_cast<T*>(Find(name));
        if (!p) throw std::logic_error("option " + name + " is not in this command's reader");
        return *p;
    }

    // The options in sorted order.
    const std::vector<std::unique_ptr<TParameterBase>>& Items() const { return FItems; }

private:
    std::vector<std::unique_ptr<TParameterBase>> FItems;
    // Index of the first option whose name is not before name (case-insensitive).
    size_t LowerBound(const std::string& name) const;
};

}  // namespace kestro
