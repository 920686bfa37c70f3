// The draws of a result that are numbers: those that are NaN or infinite are
// left out and the others fill the result's slots, each slot the mean of its
// bin of equal probability, so that the mean of the slots is theirs.
#include "impact/sampling/ValidDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "support/TestSupport.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::SingleInf;
using test::SingleNaN;

struct TDrawsCase : test::NamedCase {
    std::vector<float> Draws, Slots;
    int32_t LeftOut;
};

class ValidDraws : public ::testing::TestWithParam<TDrawsCase> {};

TEST_P(ValidDraws, LeaveOutThoseThatAreNoNumbersAndSpreadTheOthersOverTheSlots) {
    const TDrawsCase& c = GetParam();
    std::vector<float> draws = c.Draws, scratch{99};
    EXPECT_EQ(KeepDrawsThatAreNumbers(draws, scratch), c.LeftOut);
    ASSERT_EQ(draws.size(), c.Slots.size());
    for (size_t i = 0; i < draws.size(); ++i)
        if (std::isnan(c.Slots[i]))
            EXPECT_TRUE(std::isnan(draws[i])) << i;
        else
            EXPECT_EQ(draws[i], c.Slots[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidDraws,
    ::testing::Values(
        // Every draw a number: untouched, in the order drawn; none: untouched too.
        TDrawsCase{{"EveryDrawANumber"}, {3, 1, 2}, {3, 1, 2}, 0},
        TDrawsCase{{"NoDrawANumber"}, {SingleNaN, SingleInf, -SingleInf}, {SingleNaN, SingleInf, -SingleInf}, 3},
        // Two of four: each fills two slots, in ascending order.
        TDrawsCase{{"HalfOfThem"}, {SingleNaN, 8, SingleNaN, 2}, {2, 2, 8, 8}, 2},
        // Three of four: the middle slots share a value with a neighbour by
        // a third and two thirds, so that the slots' mean is the three's.
        TDrawsCase{{"ThreeOfFour"}, {12, SingleInf, 3, 6}, {3, 5, 8, 12}, 1},
        // One of five: every slot that one.
        TDrawsCase{{"OneOfFive"}, {SingleNaN, SingleNaN, 7, SingleNaN, -SingleInf}, {7, 7, 7, 7, 7}, 4}),
    test::CaseName());

TEST(ValidDraws, TheSlotsKeepTheMeanAndTheRangeOfTheDrawsThatAreNumbers) {
    // 100 draws of which every seventh is not a number: 86 left, which do not
    // divide into 100 slots.
    std::vector<float> draws(100), kept, scratch;
    for (size_t i = 0; i < draws.size(); ++i) {
        const float value = std::exp(0.05f * static_cast<float>(i)) - 3.0f;
        draws[i] = i % 7 == 3 ? SingleNaN : value;
        if (i % 7 != 3) kept.push_back(value);
    }
    ASSERT_EQ(KeepDrawsThatAreNumbers(draws, scratch), 14);
    const long double keptMean = std::accumulate(kept.begin(), kept.end(), 0.0L) / kept.size();
    const long double slotMean = std::accumulate(draws.begin(), draws.end(), 0.0L) / draws.size();
    EXPECT_NEAR(static_cast<double>(slotMean), static_cast<double>(keptMean), 1e-5);
    EXPECT_TRUE(std::is_sorted(draws.begin(), draws.end()));
    EXPECT_EQ(draws.front(), kept.front());
    EXPECT_EQ(draws.back(), kept.back());
}

}  // namespace
}  // namespace kestro
