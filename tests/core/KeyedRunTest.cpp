/*
 * Exercises TKeyedRun, a container of slots keyed by int32 values, through its public calls only.
 * Slot creates or returns the slot of a key, Find returns a pointer to a slot or null, ForEach
 * visits the held items, FirstHeld gives the item of the lowest held key, and Slots reports the
 * room taken. The checks cover key sets of many shapes: that each key is found, that visits come
 * in ascending order, and that the room stays within a bound set by Spread and Slack for the
 * number of keys held.
 */
#include "core/KeyedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace {

using TIntRun = TKeyedRun<std::unique_ptr<int>>;

// The keys and values the run visits, in its order.
std::map<int32_t, int> Visited(const TIntRun& run, std::vector<int32_t>& order) {
    // A map is used so the result can be compared with the expected key-to-value map, while the
    // order vector keeps the visit sequence the map would hide.
    std::map<int32_t, int> held;
    run.ForEach([&](int32_t key, const std::unique_ptr<int>& item) {
        order.push_back(key);
        held[key] = *item;
    });
    return held;
}

// Keys given in any order, close together or far apart, are each found with their item and
// visited in ascending order, and the slots taken follow the count of keys, never their span.
TEST(KeyedRun, FindsAndOrdersEveryKeyInRoomThatFollowsTheKeysHeld) {
    // A negative step gives descending keys, e.g. ascending(2'000, 300, -1) yields 2000, 1999, …
    // 1701.
    auto ascending = [](int32_t from, int32_t count, int32_t step) {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < count; ++i) keys.push_back(from + i * step);
        return keys;
    };
    auto joined = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The lowest key is written as -2'147'483'647 - 1 because the literal 2147483648 does not fit
    // an int, so negating it would not give an int32_t.
    const struct Case {
        std::string name;
        std::vector<int32_t> keys;
    } cases[] = {
        {"a run from 1", ascending(1, 500, 1)},
        {"a run high up", ascending(9'000, 999, 1)},
        {"descending", ascending(2'000, 300, -1)},
        {"far apart", ascending(1, 200, 9'999)},
        {"the first and last of a claimed column", {1, 9'999}},
        {"the ends of the key range", {-2'147'483'647 - 1, 2'147'483'647, 0}},
        {"far apart, then close enough for one run", joined({1, 5'000}, ascending(2, 2'000, 1))},
        {"a run, then one far away, then more of the run",
         joined(joined(ascending(100, 50, 1), {1'000'000'000}), ascending(150, 50, 1))},
        {"holes between runs", joined(ascending(1, 40, 3), ascending(10'000, 40, 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIntRun run;
        std::map<int32_t, int> expected;
        for (int32_t key : c.keys) {
            auto& slot = run.Slot(key);
            // A slot already filled keeps its first item. Negative keys give negative values
            // because % truncates toward zero, e.g. INT32_MIN % 1000 is -648.
            if (!slot) slot = std::make_unique<int>(key % 1000);
            expected[key] = key % 1000;
        }
        for (const auto& [key, value] : expected) {
            const std::unique_ptr<int>* found = run.Find(key);
            ASSERT_NE(found, nullptr) << key;
            ASSERT_TRUE(*found) << key;
            EXPECT_EQ(**found, value);
        }
        // Probes that are keys of the case are skipped. For the others, a key inside room the run
        // has claimed may yield an existing but empty slot, so either null or an empty pointer
        // counts as absent.
        for (int32_t absent : {0, 2, 9'998, 1'000'001}) {
            if (expected.count(absent)) continue;
            const std::unique_ptr<int>* found = run.Find(absent);
            EXPECT_TRUE(found == nullptr || !*found) << absent;
        }
        std::vector<int32_t> order;
        EXPECT_EQ(Visited(run, order), expected);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        const auto held = static_cast<int64_t>(expected.size());
        // The bound depends only on the number of keys held. For "far apart", 200 keys span almost
        // two million, yet the slots must stay within 2 × (Spread × 200 + Slack).
        EXPECT_LE(static_cast<int64_t>(run.Slots()), 2 * (TIntRun::Spread * held + TIntRun::Slack));
        // expected.begin() holds the smallest key, so FirstHeld must give the item of the lowest
        // key, whatever order the keys went in.
        ASSERT_NE(run.FirstHeld(), nullptr);
        EXPECT_EQ(**run.FirstHeld(), expected.begin()->second);
    }
}

// Resetting a slot's pointer empties it without removing it. ForEach and FirstHeld then skip it,
// so the far key 1'000'000 and key 3 vanish from the visit. Clear leaves nothing to find.
TEST(KeyedRun, EmptiedSlotsAreFoundEmptyAndNotVisited) {
    TIntRun run;
    EXPECT_EQ(run.Find(3), nullptr);
    EXPECT_EQ(run.FirstHeld(), nullptr);
    for (int32_t key : {3, 4, 5, 1'000'000}) run.Slot(key) = std::make_unique<int>(key);
    run.Find(3)->reset();
    run.Find(1'000'000)->reset();
    std::vector<int32_t> order;
    Visited(run, order);
    EXPECT_EQ(order, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(**run.FirstHeld(), 4);
    run.Clear();
    EXPECT_TRUE(run.Empty());
    EXPECT_EQ(run.Find(4), nullptr);
}

}  // namespace
}  // namespace kestro
