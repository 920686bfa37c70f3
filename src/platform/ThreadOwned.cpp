#include "platform/ThreadOwned.h"

#include <pthread.h>

namespace kestro {

namespace {

// The calling thread's entries, last registered first.
thread_local TThreadEnd* ThreadEnds = nullptr;

// Run by the system when a thread whose slot is set ends, after the
// destructors of its C++ thread_local objects and while its thread-local
// storage is still there. An entry may register another as it runs: the
// slot is set again, and the system comes back for it.
void RunThreadEnds(void* /*slot*/) {
    while (TThreadEnd* entry = ThreadEnds) {
        ThreadEnds = entry->Next;
        entry->Run(entry->Owner);
    }
}

struct TThreadEndKey {
    pthread_key_t Key{};
    bool Made = false;
    TThreadEndKey() { Made = pthread_key_create(&Key, &RunThreadEnds) == 0; }
};

}  // namespace

bool AtThreadEnd(TThreadEnd& entry) noexcept {
    static const TThreadEndKey key;
    if (!key.Made) return false;
    // The slot holds any value but null: the system runs the list of a thread whose slot is set.
    if (ThreadEnds == nullptr && pthread_setspecific(key.Key, &ThreadEnds) != 0) return false;
    entry.Next = ThreadEnds;
    ThreadEnds = &entry;
    return true;
}

}  // namespace kestro
