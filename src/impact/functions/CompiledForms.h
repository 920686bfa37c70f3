#pragma once
// Compiled paths of the known health impact formulas. A health impact function
// carries two formula texts, the function form (cases caused by a change in
// air quality) and the baseline form (cases at baseline). For the 136 function
// forms and 54 baseline forms listed in CompiledForms.cpp the engine calls a
// built-in routine instead of the expression engine; each routine returns the
// value of its form text as the expression language defines it, computed in
// extended precision and returned as a Single.
//
// A path reads the observation (Beta, Q0, Q1) from its arguments and everything
// else from a TFormInputs record that the engine fills: the function's
// coefficients once per function, the group's population and rates once per
// group, and the setup variables once per cell, in the slots the matched entry
// lists. The record is plain data, so filling it costs a few stores.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The most setup variables one known form reads (the work-loss forms read six).
constexpr int32_t MaxFormVariables = 8;

// What a path reads besides the observation.
struct TFormInputs {
    // The function's coefficients A, B and C.
    double A = 0;
    double B = 0;
    double C = 0;
    // POP, Incidence and Prevalence of the population group being evaluated.
    float Population = 0;
    float Incidence = 0;
    float Prevalence = 0;
    // The setup variables of the cell, slot k holding the value of the matched
    // entry's Variables[k].
    std::array<float, MaxFormVariables> Variables{};
    // The engine that fills the record, for paths that call back into it (the
    // expression paths); the compiled paths never read it.
    void* Host = nullptr;
};

// A path: the value of a form for one observation, with Beta the function's
// Beta or one of its draws, Q1 the baseline and Q0 the control air quality
// value (both after the threshold); DELTAQ is Q1 - Q0.
using TFormPath = float (*)(const TFormInputs& inputs, float beta, float q0, float q1);

struct TFormEntry {
    int32_t Index = 0;      // position in its table
    std::string_view Text;  // the form text as it is matched
    bool Prefix = false;    // matches also every text that begins with Text
    TFormPath Path = nullptr;
    // The setup variables the path reads, slot order: the identifiers of Text
    // other than the formula variables (A, B, C, Beta, Q0, Q1, DELTAQ, POP,
    // Incidence, Prevalence), functions and keywords, in order of first
    // appearance, spelled as Text writes them.
    std::vector<std::string> Variables;
};

// The two tables in table order.
const std::vector<TFormEntry>& FunctionForms();
const std::vector<TFormEntry>& BaselineForms();

// The first entry whose text equals Text ignoring case (or, for a prefix
// entry, begins Text ignoring case); nullptr when none does, and the form is
// then evaluated by the expression engine. A function form is looked up only
// among the function forms and a baseline form only among the baseline forms,
// which have no prefix entries.
const TFormEntry* MatchFunctionForm(std::string_view text);
const TFormEntry* MatchBaselineForm(std::string_view text);

// Whether Name is one of the formula variables that the engine binds itself
// (A, B, C, Beta, Q0, Q1, DELTAQ, POP, Incidence, Prevalence; any case).
bool IsFormulaVariable(std::string_view name);

}  // namespace kestro
