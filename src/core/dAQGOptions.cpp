/*
 * Turns a scaling method code into its log text, with an empty text past the table.
 */
#include "core/dAQGOptions.h"

namespace kestro {

std::string ScalingMethodToText(TScalingMethod code) {
    static const char* const texts[] = {"Temporal", "Spatial", "Both", "Model Adjustment"};
    return code < std::size(texts) ? texts[code] : "";
}

}  // namespace kestro
