#pragma once
// The values of a grid's cells in one flat array of Singles: the cell of slot
// s holds Stride values from s x Stride on. A cell knows its slot; the array
// belongs to the grid.
//
// The array grows by reallocation, which for blocks of the size of national
// grids moves pages instead of copying them, so growing to N cells never
// needs room for two copies of the values.
#include <cstddef>
#include <cstdint>

namespace kestro {

class TCellValues {
public:
    explicit TCellValues(size_t stride = 0) : FStride(stride) {}
    ~TCellValues();
    TCellValues(TCellValues&& other) noexcept;
    TCellValues& operator=(TCellValues&& other) noexcept;
    TCellValues(const TCellValues&) = delete;
    TCellValues& operator=(const TCellValues&) = delete;

    size_t Stride() const { return FStride; }
    size_t Slots() const { return FSlots; }
    // A new slot with every value 0; its number.
    int32_t AddSlot();
    // Room for that many slots without further growth.
    void Reserve(size_t slots);
    // Slots slots of zeros, replacing what was held.
    void AssignZeros(size_t slots);

    float* Slot(size_t slot) { return FData + slot * FStride; }
    const float* Slot(size_t slot) const { return FData + slot * FStride; }
    // Bytes held for the values (the capacity, not only the slots in use).
    size_t Bytes() const { return FCapacity * FStride * sizeof(float); }

private:
    void Grow(size_t capacity);
    float* FData = nullptr;
    size_t FStride;
    size_t FSlots = 0;
    size_t FCapacity = 0;
};

}  // namespace kestro
