#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "platform/win/internal.h"

namespace {

const void* At(uintptr_t address) { return reinterpret_cast<const void*>(address); }

// Random inserts and erases over a small pool of keys, checked against a node-based set at
// every step. Dense, aligned keys put long runs in the table, so erasing from the middle of
// a run (the backward shift) and growth while runs are full are both exercised.
TEST(PointerSet, ChurnMatchesAReferenceSet) {
    struct Case {
        uintptr_t base, stride;
    };
    for (const Case c : {Case{0x10000, 16}, Case{0x7f0000001000, 4096}, Case{0x5550, 1}}) {
        SCOPED_TRACE(c.stride);
        qz::win::PointerSet set;
        std::unordered_set<const void*> reference;
        std::mt19937 random(7);
        for (int step = 0; step < 40000; ++step) {
            const void* p = At(c.base + c.stride * (random() % 3000));
            if (random() % 3) {
                ASSERT_EQ(set.Insert(p), reference.insert(p).second);
            } else {
                ASSERT_EQ(set.Erase(p), reference.erase(p) == 1);
            }
            ASSERT_EQ(set.Size(), reference.size());
        }
        for (uintptr_t i = 0; i < 3000; ++i) {
            const void* p = At(c.base + c.stride * i);
            ASSERT_EQ(set.Contains(p), reference.count(p) == 1) << i;
        }
    }
}

TEST(PointerSet, NullIsNeverAMember) {
    qz::win::PointerSet set;
    EXPECT_FALSE(set.Contains(nullptr));
    EXPECT_FALSE(set.Erase(At(0x40)));
    EXPECT_FALSE(set.Insert(nullptr));
    EXPECT_TRUE(set.Insert(At(0x40)));
    EXPECT_FALSE(set.Contains(nullptr));
    EXPECT_FALSE(set.Erase(nullptr));
    EXPECT_EQ(set.Size(), 1u);
}

}  // namespace
