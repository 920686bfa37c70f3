/*
 * Builds a formula's error message, adding the names line only after a refused call.
 */
#include "expr/ParserErrors.h"

namespace kestro {

std::string FormulaErrorMessage(const std::string& subject, const std::exception& e, const std::string& namesLine) {
    std::string text = subject + ": " + e.what();
    if (!namesLine.empty() && dynamic_cast<const ECallRefused*>(&e)) text += "\n" + namesLine;
    return text;
}

}  // namespace kestro
