#pragma once
// A list of the configuration's parts that owns the health impact function
// describing its column (the valuations and QALY valuations of one pooled result).
#include <memory>

#include "impact/functions/CRFunction.h"

namespace kestro {

template <class List>
class TWithCRFunction : public List {
public:
    TWithCRFunction() = default;
    // The function goes first, then the list with its items.
    ~TWithCRFunction() override { FCRFunction.reset(); }
    TCRFunction* CRFunction() const { return FCRFunction.get(); }
    void SetCRFunction(std::unique_ptr<TCRFunction> function) { FCRFunction = std::move(function); }

private:
    std::unique_ptr<TCRFunction> FCRFunction;
};

}  // namespace kestro
