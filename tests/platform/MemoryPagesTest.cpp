// When the program starts again to have its allocator take huge pages, and with what tunables.
#include "platform/MemoryPages.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(MemoryPages, TheTunableIsAddedOnceAndAUsersChoiceStands) {
    struct TCase {
        const char* Current;
        const char* Expected;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // Named already: by this program's first start, or by the user, whatever the value.
        {"glibc.malloc.hugetlb=1", ""},
        {"glibc.malloc.hugetlb=0", ""},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TunablesWithHugePages(c.Current), c.Expected) << (c.Current ? c.Current : "(not set)");
}

TEST(MemoryPages, HugePagesAreTakenOnlyWhereTheKernelGivesThemOnRequest) {
    EXPECT_TRUE(HugePagesOnRequest("always [madvise] never"));
    EXPECT_TRUE(HugePagesOnRequest("[always] madvise never"));
    EXPECT_FALSE(HugePagesOnRequest("always madvise [never]"));
    EXPECT_FALSE(HugePagesOnRequest(""));
}

}  // namespace
}  // namespace kestro
