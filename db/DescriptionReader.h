#pragma once
// What the makers of configuration files share: the sections of a
// description, looked up by name, checked against the keys a section may
// hold, and errors that name the file, the section and the key.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigurationMaker.h"
#include "cmd/CommandTable.h"
#include "objects/base/StringUtilities.h"
#include "objects/base/dDefTypes.h"
#include "platform/TextCompare.h"

namespace kestro {

class TbSetup;

// Text without the blanks and tabs around it.
inline std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The section's name after Prefix ("Incidence Window "), or "" when it has another.
inline std::string NameAfter(const std::string& section, const char* prefix) {
    const std::string name = Trimmed(section);
    const size_t n = std::strlen(prefix);
    if (name.size() <= n || !SameText(name.substr(0, n), prefix)) return {};
    return Trimmed(name.substr(n));
}

// The texts separated by ", ".
inline std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() ? "" : ", ") + t;
    return joined;
}

// The number of Text (TextToDouble), which must be finite and within single
// precision, as the program computes with it; EConvertError otherwise.
inline double FiniteNumber(const std::string& text) {
    const double value = TextToDouble(text);
    if (!std::isfinite(value)) throw EConvertError("'" + text + "' is not a finite number");
    if (std::fabs(value) > FLT_MAX)
        throw EConvertError("'" + text + "' lies beyond single precision (at most 3.4E38 in size)");
    return value;
}

// The parts of Text between the separator, trimmed.
inline TStringArray Split(const std::string& text, char separator) {
    TStringArray parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The numbers of a comma-separated list (custom values), each FiniteNumber.
inline TSingleArray Numbers(const std::string& text) {
    TSingleArray numbers;
    for (const std::string& n : Split(text, ',')) numbers.push_back(static_cast<float>(FiniteNumber(n)));
    return numbers;
}

class TDescriptionReader {
public:
    explicit TDescriptionReader(std::string fileName) : FFileName(std::move(fileName)) {}

protected:
    [[noreturn]] void Fail(const TDescriptionSection& section, const std::string& key,
                           const std::string& detail) const {
        throw EDescriptionError(FFileName + ", [" + section.Name + "] " + key + ": " + detail);
    }

    static const TDescriptionKey* Find(const TDescriptionSection& section, const std::string& key) {
        for (const TDescriptionKey& k : section.Keys)
            if (SameText(k.Name, key)) return &k;
        return nullptr;
    }

    // The key that gave a field its value: the section's own, else
    // FromLibrary when the section starts from the library, else the key
    // (left out, it has the value a section without it gets).
    static std::string Origin(const TDescriptionSection& section, const std::string& key) {
        return Find(section, key) || !Find(section, "FromLibrary") ? key : std::string("FromLibrary");
    }

    // Every key of the section is one of Known (by KeyName of an entry).
    template <class Table>
    void CheckKeys(const TDescriptionSection& section, const Table& known) const {
        for (const TDescriptionKey& k : section.Keys) {
            bool found = false;
            for (const auto& entry : known) found = found || SameText(KeyName(entry), k.Name);
            if (!found) Fail(section, k.Name, "not a key of this section.");
        }
    }
    static const char* KeyName(const char* key) { return key; }
    template <class Entry>
    static const char* KeyName(const Entry& entry) {
        return entry.Key;
    }

    // The number of Key, or Fallback when the section lacks it.
    template <class T, class Parse>
    T Number(const TDescriptionSection& section, const char* key, T fallback, Parse parse) const {
        const TDescriptionKey* k = Find(section, key);
        if (!k) return fallback;
        try {
            return parse(k->Value);
        } catch (const EConvertError& e) {
            Fail(section, key, e.what() + std::string("."));
        }
    }

    // Detail followed by the line that lists the names of Collection, the <kind>s that exist.
    template <class TCollection>
    static std::string Listed(const std::string& detail, const std::string& kind, const TCollection& collection) {
        return detail + "\n" + NamesThatExistLine(kind, QuotedNames(collection));
    }

    static std::string Listed(const std::string& detail, const std::string& kind,
                              const std::vector<std::string>& names) {
        std::vector<std::string> quoted;
        quoted.reserve(names.size());
        for (const std::string& name : names) quoted.push_back("\"" + name + "\"");
        return detail + "\n" + NamesThatExistLine(kind, Joined(quoted));
    }

    // The setup has no <kind> dataset Name; the datasets of that kind it holds follow.
    template <class TCollection>
    std::string NoDataSet(const std::string& kind, const std::string& name, const TCollection& collection) const {
        return Listed(NoDataSetText(kind, name), kind + " dataset", collection);
    }
    std::string NoDataSetText(const std::string& kind, const std::string& name) const;

    // The library's setup that the section's key "Setup" names becomes the
    // one the description's configuration is made in (FSetup).
    void ChooseSetup(const TDescriptionSection& section);
    // The context the configuration is made in: that setup, in the library.
    TRunContext Context() const;

    std::string FFileName;
    TbSetup* FSetup = nullptr;
};

}  // namespace kestro
