/*
 * Converts each typed option's control-file text. Every SetValue first records the text and marks
 * the option set through the base, then parses it into the heir's field or throws. Numbers go
 * through std::from_chars after trimming blanks and a leading '+', so the user's locale plays no
 * part. Choice words are looked up in their set, and lists are split field by field.
 */
#include "cmd/ParameterBase.h"

#include <charconv>
#include <cmath>

#include "cmd/CommandText.h"
#include "cmd/ParameterTables.h"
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
    // Only a '+' before something other than a sign is dropped: "+5" becomes "5", while "+", "++5"
    // and "+-5" stay as they are and then fail conversion.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return s;
}

[[noreturn]] void ConversionFailed(const std::string& text, const char* kind, const std::string& name) {
    std::string msg = "'" + text + "' is not a valid " + kind + " value";
    if (!name.empty()) msg += " for " + name;
    throw EConvertError(msg + ".");
}

}  // namespace

TParameterBase::TParameterBase(std::string name) : Name(std::move(name)) {}

TParameterBase::TParameterBase(std::string name, const std::string& def) : Name(std::move(name)), Value(def) {
    // An option built with a default counts as set, as if the control file gave it; the option
    // tables build options by name alone, so those start unset.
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
KESTRO_PARAMETER_CONSTRUCTORS(TParameterStringList)
#undef KESTRO_PARAMETER_CONSTRUCTORS

TParameterChoice::TParameterChoice(std::string name, const TOptionChoices& choices)
    : TParameterBase(std::move(name)), Code(choices.Default), FChoices(&choices) {}

TParameterChoice::TParameterChoice(std::string name, const TOptionChoices& choices, const std::string& def)
    : TParameterChoice(std::move(name), choices) {
    Value = def;
    // A default that is no word of the set throws out of the constructor; otherwise Code becomes
    // the default word's code.
    TParameterChoice::SetValue(def);
}

// The enumerations take their sets from the option tables.
#define KESTRO_CHOICE_CONSTRUCTORS(Class, Choices)                                 \
    Class::Class(std::string name) : TParameterChoice(std::move(name), Choices) {} \
    Class::Class(std::string name, const std::string& def) : TParameterChoice(std::move(name), Choices, def) {}

KESTRO_CHOICE_CONSTRUCTORS(TParameterInterpolationMethod, option_choices::Interpolation)
KESTRO_CHOICE_CONSTRUCTORS(TParameterScalingMethod, option_choices::Scaling)
KESTRO_CHOICE_CONSTRUCTORS(TParameterRollbackMethod, option_choices::Rollback)
#undef KESTRO_CHOICE_CONSTRUCTORS

void TParameterInteger::SetValue(const std::string& text) {
    // When conversion then fails, Value already holds the new text and IsSet is true, while
    // IntegerValue keeps its earlier number.
    TParameterBase::SetValue(text);
    std::string_view s = WithoutPlus(TrimBlanks(text));
    int32_t v = 0;
    // Base 10 only: "0x10" stops after the 0 and fails the end check, and 3000000000 lies outside
    // int32_t and fails with result_out_of_range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) ConversionFailed(text, "integer", Name);
    IntegerValue = v;
}

void TParameterDouble::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    std::string_view s = WithoutPlus(TrimBlanks(text));
    double v = 0;
    // The general format takes "2.5" and "1e3" (giving 1000) but no hexadecimal; "1e400" is out of
    // range and fails.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Infinities and NaN are refused: no option means either, and they would
    // only turn up later as silently wrong results.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        ConversionFailed(text, "floating point", Name);
    DoubleValue = v;
}

std::string ChoicesLine(const TOptionChoices& choices) {
    std::vector<std::string> words;
    for (const TChoiceWord& w : choices.Words) {
        const std::string word = w.Word;
        // A word with a blank is quoted, so "Model Adjustment" is listed inside double quotes.
        words.push_back(word.find(' ') == std::string::npos ? word : "\"" + word + "\"");
    }
    return ChoicesLine(choices.Kind, words);
}

void TParameterChoice::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    // The first word that matches in any letter case wins; with no match, Code keeps its earlier
    // code.
    for (const TChoiceWord& w : FChoices->Words)
        if (SameText(text, w.Word)) {
            Code = w.Code;
            return;
        }
    // For the interpolation set and the text Kriging, this gives " Kriging is not a supported
    // interpolation type.", then a line break and the line of the choices.
    throw TKestroCmdException(FChoices->Before + text + FChoices->After + "\n" + ChoicesLine(*FChoices));
}

void TParameterStringList::SetValue(const std::string& text) {
    TParameterBase::SetValue(text);
    // The list is cleared first, so a second value replaces it instead of adding to it; empty text
    // leaves it empty.
    List.clear();
    std::string rest = text;
    while (!rest.empty()) List.push_back(ExtractCSVToken(rest));
}

}  // namespace kestro
