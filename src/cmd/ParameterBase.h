#pragma once
// The typed options of a control-file command: a name that begins with "-",
// whether the control file gave it, the text it gave (after variable
// substitution) and, in the heirs, that text converted to the option's type.
//
// Setting a value always marks the option set first and converts afterwards,
// so an option whose conversion fails is already set when the error is raised.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace kestro {

class TParameterBase {
public:
    TParameterBase() = default;
    explicit TParameterBase(std::string name);
    // Name and value set, then SetValue(def), so the option counts as set.
    TParameterBase(std::string name, const std::string& def);
    virtual ~TParameterBase() = default;
    TParameterBase(const TParameterBase&) = delete;
    TParameterBase& operator=(const TParameterBase&) = delete;

    // Value := text; IsSet := True. Heirs convert after calling this.
    virtual void SetValue(const std::string& text);

    std::string Name;
    bool IsSet = false;
    std::string Value;
};

// Plain text; no conversion.
class TParameterString : public TParameterBase {
public:
    using TParameterBase::TParameterBase;
};

// A decimal 32-bit integer; default 0.
class TParameterInteger : public TParameterBase {
public:
    TParameterInteger() = default;
    explicit TParameterInteger(std::string name);
    TParameterInteger(std::string name, const std::string& def);
    void SetValue(const std::string& text) override;
    int32_t IntegerValue = 0;
};

// A number with '.' as the decimal point whatever the user's locale; default 0.
class TParameterDouble : public TParameterBase {
public:
    TParameterDouble() = default;
    explicit TParameterDouble(std::string name);
    TParameterDouble(std::string name, const std::string& def);
    void SetValue(const std::string& text) override;
    double DoubleValue = 0.0;
};

// One word of a closed set and the code it gives.
struct TChoiceWord {
    const char* Word;
    uint8_t Code;
};

// The closed set of words that an option's value is one of, compared without
// regard to case (ParameterTables.h holds every one): what the line of the
// choices calls them, the words and their codes, the code before any value,
// and the error of any other text, Before + the text + After, which the line
// of the choices follows.
struct TOptionChoices {
    const char* Kind;
    std::span<const TChoiceWord> Words;
    uint8_t Default;
    const char* Before;
    const char* After;
};

// "The <Kind>: <word>, <word>, ... (any letter case).", a word with a blank in
// the double quotes the control file needs for it.
std::string ChoicesLine(const TOptionChoices& choices);

// An option whose value is a word of a closed set: Code is the word's code.
// Any other text raises the set's error and the line of its choices.
class TParameterChoice : public TParameterBase {
public:
    TParameterChoice(std::string name, const TOptionChoices& choices);
    TParameterChoice(std::string name, const TOptionChoices& choices, const std::string& def);
    void SetValue(const std::string& text) override;
    const TOptionChoices& Choices() const { return *FChoices; }
    uint8_t Code;

private:
    const TOptionChoices* FChoices;
};

// The enumerations of the grid options: the interpolation methods
// (ClosestMonitor 0, VNA 1, VNA_Alt 2; 3, fixed radius, has no word in the
// control file; default 1), the scaling methods (Temporal 0, Spatial 1, Both
// 2, "Model Adjustment" 3; default 2) and the rollback methods (Percentage 0,
// Incremental 1, Quadratic 2, PeakShaving 3; default 0).
class TParameterInterpolationMethod : public TParameterChoice {
public:
    explicit TParameterInterpolationMethod(std::string name);
    TParameterInterpolationMethod(std::string name, const std::string& def);
};

class TParameterScalingMethod : public TParameterChoice {
public:
    explicit TParameterScalingMethod(std::string name);
    TParameterScalingMethod(std::string name, const std::string& def);
};

class TParameterRollbackMethod : public TParameterChoice {
public:
    explicit TParameterRollbackMethod(std::string name);
    TParameterRollbackMethod(std::string name, const std::string& def);
};

// A comma-separated list, split field by field with ExtractCSVToken; default empty.
class TParameterStringList : public TParameterBase {
public:
    TParameterStringList() = default;
    explicit TParameterStringList(std::string name);
    TParameterStringList(std::string name, const std::string& def);
    void SetValue(const std::string& text) override;
    std::vector<std::string> List;
};

// The "class" of an option in a table: makes a new option of that class
// with the given name.
using TParameterClass = std::unique_ptr<TParameterBase> (*)(const std::string& name);

template <class T>
std::unique_ptr<TParameterBase> CreateNamed(const std::string& name) {
    return std::make_unique<T>(name);
}

// The class of an option whose value is one of the words of Choices.
template <const TOptionChoices& Choices>
std::unique_ptr<TParameterBase> CreateChoice(const std::string& name) {
    return std::make_unique<TParameterChoice>(name, Choices);
}

}  // namespace kestro
