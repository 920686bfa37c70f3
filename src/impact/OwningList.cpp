#include "impact/OwningList.h"

#include "impact/CRFunction.h"
#include "impact/QALYValuation.h"
#include "impact/Valuation.h"

namespace kestro {

template <class List>
TWithCRFunction<List>::TWithCRFunction() = default;

// The function goes first, then the list with its items.
template <class List>
TWithCRFunction<List>::~TWithCRFunction() {
    FCRFunction.reset();
}

template <class List>
void TWithCRFunction<List>::SetCRFunction(std::unique_ptr<TCRFunction> function) {
    FCRFunction = std::move(function);
}

template class TWithCRFunction<TValuationCollection>;
template class TWithCRFunction<TQALYValuationCollection>;

}  // namespace kestro
