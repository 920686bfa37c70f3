#pragma once
// Steps that run when a scope ends: TScopeExit's always, TScopeFailure's only when the
// scope is left by an exception (the undo of a change that did not complete). A step
// runs from a destructor, so it must not throw: a flag reset, a value cleared, an entry
// dropped.
#include <exception>
#include <utility>

namespace kestro {

template <class TStep>
class [[nodiscard]] TScopeExit {
public:
    explicit TScopeExit(TStep step) : FStep(std::move(step)) {}
    ~TScopeExit() { FStep(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    TStep FStep;
};

template <class TStep>
class [[nodiscard]] TScopeFailure {
public:
    explicit TScopeFailure(TStep step) : FStep(std::move(step)), FUncaught(std::uncaught_exceptions()) {}
    ~TScopeFailure() {
        if (std::uncaught_exceptions() > FUncaught) FStep();
    }
    TScopeFailure(const TScopeFailure&) = delete;
    TScopeFailure& operator=(const TScopeFailure&) = delete;

private:
    TStep FStep;
    int FUncaught;
};

}  // namespace kestro
