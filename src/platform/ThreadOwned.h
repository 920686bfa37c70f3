#pragma once
// Data a thread keeps for itself until it ends (buffers reused call after
// call, the last message of a library). The C library ends the destructor of
// a C++ thread_local through a record that it allocates when the thread first
// uses the object, and when that allocation finds no memory it ends the
// process ("failed to register TLS destructor"), so a worker that first
// reached such a buffer under a memory limit aborted the program. Here the
// thread_local is a TThreadOwned, which has no destructor: it makes its
// object on first use, in storage of its own, and links itself into a list
// of the thread's that a destructor of a thread-specific key runs when the
// thread ends. Nothing is allocated on the way but the thread's slot of that
// key (once per thread), and a failure there is std::bad_alloc, raised where
// the object was asked for. The process's first thread never runs its list:
// its end is the process's.
#include <cstddef>
#include <new>
#include <utility>

namespace kestro {

// An entry of what a thread does when it ends: Run(Owner), entries run last
// registered first. The entry lives in thread-local storage of that thread.
struct TThreadEnd {
    void (*Run)(void* owner) = nullptr;
    void* Owner = nullptr;
    TThreadEnd* Next = nullptr;
};

// Adds the entry to the calling thread's list; false, the list unchanged,
// when the thread's slot cannot be made (no memory).
bool AtThreadEnd(TThreadEnd& entry) noexcept;

// Usage: `thread_local TThreadOwned<TSingleArray> buffer;` then `buffer.Get()`.
template <class T>
class TThreadOwned {
public:
    TThreadOwned() = default;
    TThreadOwned(const TThreadOwned&) = delete;
    TThreadOwned& operator=(const TThreadOwned&) = delete;

    // The object, made from args on the thread's first call (later calls
    // ignore them); std::bad_alloc when it cannot be made.
    template <class... TArgs>
    T& Get(TArgs&&... args) {
        if (!FMade) Make(std::forward<TArgs>(args)...);
        return *std::launder(reinterpret_cast<T*>(FStorage));
    }
    // The object when the thread made it, else nullptr.
    T* IfMade() noexcept { return FMade ? std::launder(reinterpret_cast<T*>(FStorage)) : nullptr; }

private:
    template <class... TArgs>
    void Make(TArgs&&... args) {
        T* object = ::new (static_cast<void*>(FStorage)) T(std::forward<TArgs>(args)...);
        FEnd.Run = &End;
        FEnd.Owner = this;
        if (!AtThreadEnd(FEnd)) {
            object->~T();
            throw std::bad_alloc();
        }
        FMade = true;
    }
    static void End(void* owner) {
        auto* self = static_cast<TThreadOwned*>(owner);
        self->FMade = false;
        std::launder(reinterpret_cast<T*>(self->FStorage))->~T();
    }

    alignas(T) std::byte FStorage[sizeof(T)];
    bool FMade = false;
    TThreadEnd FEnd;
};

}  // namespace kestro
