#pragma once
// Small helpers of the engine's text side: quote and character removal, unique names,
// the settings-file lookup, a sorted name list with objects, and format arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr/Variant.h"

namespace kestro {

// Each doubled double quote becomes one (in place).
void CollapseQuotes(std::string& text);
// Removes every occurrence of a character (in place).
void RemoveChar(std::string& text, char c);
// prefix + name + number, the form generated names take.
std::string MakeUniqueName(const std::string& prefix, const std::string& name, int number);
// A name with a folder is checked as it stands; a bare name is looked for in the
// executable's folder (the settings folder of this program).
bool IniFileExists(const std::string& fileName);

// A string list with objects kept sorted by name without regard to ASCII case.
class TSortedObjList {
public:
    explicit TSortedObjList(bool acceptDuplicates = false) : FDuplicates(acceptDuplicates) {}
    int Count() const { return static_cast<int>(FItems.size()); }
    // Binary search; with duplicates the first of equal names.
    bool Find(std::string_view name, int& index) const;
    int Add(const std::string& name, void* object);
    void Delete(int index);
    const std::string& Get(int index) const;
    void* Objects(int index) const;
    // Replacing an entry would break the order: always refused.
    void Put(int index, const std::string& name);
    void Sort();

private:
    void Check(int index) const;
    bool FDuplicates;
    std::vector<std::pair<std::string, void*>> FItems;
};

// One argument of a formatted text.
struct TFormatArg {
    enum TKind { Integer, Extended, Currency, Boolean, String };
    TKind Kind = Integer;
    int32_t IntValue = 0;
    long double RealValue = 0;
    int64_t CurrencyUnits = 0;
    bool BoolValue = false;
    std::string StringValue;
};
// Small and 32-bit integers become integers; single, double and date values extended
// values; currency stays currency; Boolean stays Boolean; strings become strings. Any
// other kind raises EVariantError.
std::vector<TFormatArg> VariantsToFormatArgs(const Variant* values, int count);

}  // namespace kestro
