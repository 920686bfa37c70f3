#include "impact/datagrids/CellValues.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kestro {

TCellValues::~TCellValues() { std::free(FData); }

TCellValues::TCellValues(TCellValues&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FStride(other.FStride),
      FSlots(std::exchange(other.FSlots, 0)),
      FCapacity(std::exchange(other.FCapacity, 0)) {}

TCellValues& TCellValues::operator=(TCellValues&& other) noexcept {
    if (this != &other) {
        std::free(FData);
        FData = std::exchange(other.FData, nullptr);
        FStride = other.FStride;
        FSlots = std::exchange(other.FSlots, 0);
        FCapacity = std::exchange(other.FCapacity, 0);
    }
    return *this;
}

void TCellValues::Grow(size_t capacity) {
    if (capacity <= FCapacity) return;
    if (FStride == 0) {
        FCapacity = capacity;
        return;
    }
    // realloc, not a new block and a copy: large blocks are mapped memory,
    // which the C library moves by remapping, and pages never written (the
    // room beyond the slots in use) take no memory.
    void* grown = std::realloc(FData, capacity * FStride * sizeof(float));
    if (!grown) throw std::bad_alloc();
    FData = static_cast<float*>(grown);
    FCapacity = capacity;
}

void TCellValues::Reserve(size_t slots) { Grow(slots); }

int32_t TCellValues::AddSlot() {
    if (FSlots == FCapacity) Grow(FCapacity < 64 ? 64 : FCapacity + FCapacity / 2);
    if (FStride) std::memset(Slot(FSlots), 0, FStride * sizeof(float));
    return static_cast<int32_t>(FSlots++);
}

void TCellValues::AssignZeros(size_t slots) {
    FSlots = 0;
    Grow(slots);
    if (FStride && slots) std::memset(FData, 0, slots * FStride * sizeof(float));
    FSlots = slots;
}

}  // namespace kestro
