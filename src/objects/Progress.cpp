/*
 * No progress form exists: GetProgressForm always returns nullptr, so callers that test the
 * pointer show no status.
 */
#include "objects/Progress.h"

namespace kestro {

TProgressForm* GetProgressForm() { return nullptr; }

}  // namespace kestro
