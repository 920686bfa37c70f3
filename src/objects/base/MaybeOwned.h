#pragma once
// A reference to an object that its holder may or may not own: a grid made on
// a caller's grid definition or pollutant borrows it, a grid read from a file
// owns the one it read. Owning or not, the holder gives the object the same way.
#include <memory>

namespace kestro {

template <class T>
class TMaybeOwned {
public:
    TMaybeOwned() = default;
    // Borrows the object (nullptr for none); the caller keeps it alive.
    explicit TMaybeOwned(T* borrowed) : FObject(borrowed) {}
    // Owns the object from now on.
    explicit TMaybeOwned(std::unique_ptr<T> owned) : FOwned(std::move(owned)), FObject(FOwned.get()) {}

    TMaybeOwned(TMaybeOwned&&) noexcept = default;
    TMaybeOwned& operator=(TMaybeOwned&&) noexcept = default;
    TMaybeOwned(const TMaybeOwned&) = delete;
    TMaybeOwned& operator=(const TMaybeOwned&) = delete;

    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    T& operator*() const { return *FObject; }
    explicit operator bool() const { return FObject != nullptr; }
    bool Owns() const { return FOwned != nullptr; }

    // Frees an owned object and borrows another.
    void Borrow(T* borrowed) {
        FOwned.reset();
        FObject = borrowed;
    }
    // Frees an owned object and owns another (which may be the one borrowed
    // until now).
    void Own(std::unique_ptr<T> owned) {
        FOwned = std::move(owned);
        FObject = FOwned.get();
    }
    // Hands the owned object over (nullptr when it is borrowed); the holder has none from now on.
    std::unique_ptr<T> Release() {
        FObject = nullptr;
        return std::move(FOwned);
    }

private:
    std::unique_ptr<T> FOwned;
    T* FObject = nullptr;
};

}  // namespace kestro
