/*
 * Supplies no progress window: every caller that asks gets nullptr.
 */
#include "objects/base/Progress.h"

namespace kestro {

TProgressForm* GetProgressForm() { return nullptr; }

}  // namespace kestro
