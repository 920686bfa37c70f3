#pragma once
// Health impact function records as older versions of the program streamed
// them, for the tests of the library's function and of the run's function.
#include "objects/entities/dCRFunction.h"
#include "objects/storage/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace kestro::test {

// A function's version tag as its stream carries it.
inline std::string FunctionVersionTag(int32_t version) { return "X@X@0000" + std::to_string(version); }

// The record as Version wrote it: its tag (none for 20400), every streamed
// field but those of later versions (Ethnicity came with 20500, Percentile
// with 30001), then a custom value count of 0.
inline void WriteOlderFunctionRecord(TStream& s, const TCRFunctionRecord& r, int32_t version) {
    if (version > 20400) WriteVersion(FunctionVersionTag(version), s);
    for (const auto& f : TCRFunctionRecord::Layout().Fields) {
        if (f.Role != TFieldRole::Content || !f.Streamed) continue;
        if ((f.Column == "Ethnicity" && version < 20500) || (f.Column == "Percentile" && version < 30001)) continue;
        std::visit(
            [&](auto member) {
                const auto& v = FieldRef(r, member);
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    s.WriteInt32(v);
                else if constexpr (std::is_same_v<T, uint8_t>)
                    s.WriteByte(v);
                else if constexpr (std::is_same_v<T, double>)
                    s.WriteDouble(v);
                else if constexpr (std::is_same_v<T, std::string>)
                    s.WriteString(v);
                else
                    ADD_FAILURE() << "a field of another type: " << f.Column;
            },
            f.Field);
    }
    s.WriteInt32(0);
}

}  // namespace kestro::test
