#include "cmd/ParameterBase.h"

#include <charconv>
#include <cmath>

#include "cmd/CommandText.h"
#include "objects/base/KestroCmdException.h"
#include "objects/base/StringUtilities.h"

namespace kestro {

namespace {

// The text without blanks and tabs around it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

// from_chars accepts no leading '+'; the control file may write one.
std::string_view WithoutPlus(std::string_view s) {
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return s;
}

[[noreturn]] void ConversionFailed(const std::string& text, const char* kind, const std::string& name) {
    std::string msg = "'" + text + "' is not a valid " + kind + " value";
    if (!name.empty()) msg += " for " + name;
    throw EConvertError(msg + ".");
}

struct TEnumWord {
    const char* Word;
    uint8_t Code;
};

// The code of the word; another raises the error that names what was asked
// for, followed by the line of the choices (the option's kind, a word with a
// blank in the double quotes the control file needs for it).
template <size_t N>
uint8_t LookupEnumWord(const std::string& text, const TEnumWord (&words)[N], const char* what, const char* kind) {
    std::vector<std::string> choices;
    for (const auto& w : words) {
        if (SameText(text, w.Word)) return w.Code;
        const std::string word = w.Word;
        choices.push_back(word.find(' ') == std::string::npos ? word : "\"" + word + "\"");
    }
    throw TKestroCmdException(" " + text + " is not a supported " + what + ".\n" + ChoicesLine(kind, choices));
}

constexpr TEnumWord InterpolationWords[] = {{"ClosestMonitor", 0}, {"VNA", 1}, {"VNA_Alt", 2}};
constexpr TEnumWord ScalingWords[] = {{"Temporal", 0}, {"Spatial", 1}, {"Both", 2}, {"Model Adjustment", 3}};
constexpr TEnumWord RollbackWords[] = {{"Percentage", 0}, {"Incremental", 1}, {"Quadratic", 2}, {"PeakShaving", 3}};

}  // namespace

TParameterBase::TParameterBase(std::string name) : Name(std::move(name)) {}

TParameterBase::TParameterBase(std::string name, const std::string& def) : Name(std::move(name)), Value(def) {
    TParameterBase::SetValue(def);
}

void TParameterBase::SetValue(const std::string& text) {
    Value = text;
    IsSet = true;
}

// Each heir's (name, default) constructor calls its own SetValue, so the
// default is converted like any other value.
#define KESTRO_PARAMETER_CONSTRUCTORS(Class)                                          \
    Class::Class(std::string name) : TParameterBase(std::move(name)) {}               \
    Class::Class(std::string name, const std::string& def) : Class(std::move(name)) { \
        Value = def;                                                                  \
        Class::SetValue(def);                                                         \
    }

KESTRO_PARAMETER_CONSTRUCTORS(TParameterInteger)
KESTRO_PARAMETER_CONSTRUCTORS(TParameterDouble)
KESTRO_PARAMETER_CONSTRUCTORS(TParameterInterpolationMethod)
KESTRO_PARAMETER_CONSTRUCTORS(TParameterScalingMethod)
KESTRO_PARAMETER_CONSTRUCTORS(TParameterRollbackMethod)
KESTRO_PARAMETER_CONSTRUCTORS(TParameterStringList)
#undef KESTRO_PARAMETER_CONSTRUCTORS

void TParameterInteger::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    std::string_view s = WithoutPlus(TrimBlanks(text));
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) ConversionFailed(text, "integer", Name);
    IntegerValue = v;
}

void TParameterDouble::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    std::string_view s = WithoutPlus(TrimBlanks(text));
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Infinities and NaN are refused: no option means either, and they would
    // only turn up later as silently wrong results.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        ConversionFailed(text, "floating point", Name);
    DoubleValue = v;
}

void TParameterInterpolationMethod::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    InterpolationMethod = LookupEnumWord(text, InterpolationWords, "interpolation type", "InterpolationMethods");
}

void TParameterScalingMethod::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    ScalingMethod = LookupEnumWord(text, ScalingWords, "ScalingMethod", "ScalingMethods");
}

void TParameterRollbackMethod::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    RollbackMethod = LookupEnumWord(text, RollbackWords, "RollbackMethod", "RollbackMethods");
}

void TParameterStringList::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    List.clear();
    std::string rest = text;
    while (!rest.empty()) List.push_back(ExtractCSVToken(rest));
}

}  // namespace kestro
