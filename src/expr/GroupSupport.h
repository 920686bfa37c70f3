#pragma once
// Pieces shared by the optional function groups: type-code lists of native rows, the
// refusal of functions that formulas may not run, and the calendar of date values
// (days since 30 December 1899, the fraction being the time of day).
#include <cstdint>
#include <string>

#include "expr/BuiltinTables.h"
#include "expr/ParserErrors.h"
#include "expr/ValueText.h"

namespace kestro {

// A function that stays registered (so formulas compile as before) but does not run:
// it would change files or folders, write through a memory address, create an
// automation object or show a message box. Formulas arrive in files that others write.
// A function that a registry refuses (TEPRegFuncs::RefuseOutsideInputs) is refused with
// it when a formula that calls it is compiled.
class EFunctionRefused : public ECallRefused {
public:
    explicit EFunctionRefused(const std::string& name)
        : ECallRefused("Function not allowed in formulas: " + name, name) {}
    std::string ClassName() const override { return "EFunctionRefused"; }
};

[[noreturn]] inline void RefuseFunction(const char* name) { throw EFunctionRefused(name); }

// Parameter code lists of native rows.
namespace types {
inline constexpr uint8_t None[] = {ntNone};
inline constexpr uint8_t Any[] = {ntOpenArray};
inline constexpr uint8_t S[] = {ntString};
inline constexpr uint8_t SS[] = {ntString, ntString};
inline constexpr uint8_t SSS[] = {ntString, ntString, ntString};
inline constexpr uint8_t SI[] = {ntString, ntInteger};
inline constexpr uint8_t SSI[] = {ntString, ntString, ntInteger};
inline constexpr uint8_t SSSI[] = {ntString, ntString, ntString, ntInteger};
inline constexpr uint8_t SV[] = {ntString, ntVariantRef};
inline constexpr uint8_t SE[] = {ntString, ntExtended};
inline constexpr uint8_t V[] = {ntVariantRef};
inline constexpr uint8_t VI[] = {ntVariantRef, ntInteger};
inline constexpr uint8_t I[] = {ntInteger};
inline constexpr uint8_t II[] = {ntInteger, ntInteger};
inline constexpr uint8_t III[] = {ntInteger, ntInteger, ntInteger};
inline constexpr uint8_t E[] = {ntExtended};
inline constexpr uint8_t EIII[] = {ntExtended, ntInteger, ntInteger, ntInteger};
inline constexpr uint8_t W[] = {ntWord};
inline constexpr uint8_t WWWW[] = {ntWord, ntWord, ntWord, ntWord};
inline constexpr uint8_t B[] = {ntByte};
inline constexpr uint8_t A[] = {ntCardinal};  // an address
inline constexpr uint8_t AAI[] = {ntCardinal, ntCardinal, ntInteger};
inline constexpr uint8_t AIB[] = {ntCardinal, ntInteger, ntByte};
inline constexpr uint8_t IAI[] = {ntInteger, ntCardinal, ntInteger};
inline constexpr uint8_t ISSA[] = {ntInteger, ntString, ntString, ntCardinal};
inline constexpr uint8_t SIIA[] = {ntString, ntInteger, ntInteger, ntCardinal};
}  // namespace types

}  // namespace kestro
