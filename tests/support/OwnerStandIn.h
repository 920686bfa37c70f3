#pragma once
// Stands for the owner of the objects under test (a setup, say) when only its
// key matters: the rows it owns carry that key.
#include <cstdint>

#include "objects/db/BusinessObject.h"

namespace kestro::test {

class TOwnerStandIn : public TBusinessObject {
public:
    explicit TOwnerStandIn(int32_t id) : TBusinessObject(nullptr), ID(id) {}
    int32_t ID;
    int32_t GetID() const override { return ID; }
    bool Delete() override { return false; }
    void Clear() override {}
    bool LoadByID(int32_t) override { return false; }
    void Assign(const TBusinessObject&) override {}
    void SaveToStream(TStream&, TProgressForm*) override {}
    void LoadFromStream(TStream&, TProgressForm*) override {}
};

}  // namespace kestro::test
