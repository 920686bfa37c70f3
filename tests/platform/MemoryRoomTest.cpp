// The memory a process can still get: the least of the room under its limit of address space,
// under each level of its cgroup's memory limit and the machine's available memory, and the
// refusal of work that needs more, which names the work, the memory and the bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/MemoryShortage.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

constexpr uint64_t NoLimit = std::numeric_limits<uint64_t>::max();
const std::string Meminfo = "MemTotal:       24000000 kB\nMemFree:         1000000 kB\nMemAvailable:   20000000 kB\n";

struct TRoomCase : test::NamedCase {
    uint64_t AddressSpace;
    std::string Meminfo;
    std::vector<TCgroupLevel> Cgroup;
    uint64_t Bytes;
    std::string Bound;
};

class MemoryRoomTest : public ::testing::TestWithParam<TRoomCase> {};

TEST_P(MemoryRoomTest, TheLeastRoomBoundsIt) {
    const TRoomCase& c = GetParam();
    const TMemoryRoom room = MemoryRoomOf(c.AddressSpace, c.Meminfo, c.Cgroup);
    EXPECT_EQ(room.Bytes, c.Bytes);
    EXPECT_EQ(room.Bound, c.Bound);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, MemoryRoomTest,
    ::testing::Values(
        TRoomCase{{"AvailableMemoryAlone"}, NoLimit, Meminfo, {}, 20000000ull * 1024, "the machine's available memory"},
        TRoomCase{{"AddressSpaceBelowIt"}, 4000000000ull, Meminfo, {}, 4000000000ull, "its address-space limit"},
        // The innermost level has no limit; the one above it leaves 1 GB.
        TRoomCase{{"CgroupLevelAbove"},
                  4000000000ull,
                  Meminfo,
                  {{"max\n", "500000000\n"}, {"3000000000\n", "2000000000\n"}},
                  1000000000ull,
                  "its cgroup's memory limit"},
        TRoomCase{{"CgroupOverItsLimit"}, NoLimit, Meminfo, {{"1000\n", "5000\n"}}, 0, "its cgroup's memory limit"},
        TRoomCase{{"NothingReadable"}, NoLimit, "", {{"", ""}}, NoLimit, ""}),
    test::CaseName());

TEST(MemoryNeed, IsRefusedNamingTheWorkTheMemoryAndTheBound) {
    const TMemoryRoom room{3500000000ull, "its address-space limit"};
    EXPECT_NO_THROW(RequireMemory(3500000000ull, room, "The work"));
    EXPECT_EQ(test::MessageOf([&] { RequireMemory(41900000000ull, room, "The work on 10 cells"); }),
              "The work on 10 cells: it would need about 41.9 GB of memory, more than the process can get (its "
              "address-space limit).");
    EXPECT_EQ(MemoryText(999), "999 bytes");
    EXPECT_EQ(MemoryText(1500000), "1.5 MB");
    EXPECT_EQ(MemoryText(99990000000ull), "100 GB");
}

}  // namespace
}  // namespace kestro
