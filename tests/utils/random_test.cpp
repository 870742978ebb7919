// The shared random sequence: the runtime's generator, reproducible by seed, one state per
// thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qz/zarRandom.h"

namespace {

std::vector<ULONG> Draw(int n) {
    std::vector<ULONG> values;
    for (int i = 0; i < n; ++i) values.push_back(zarRandom_Rand());
    return values;
}

TEST(Random, UnseededSequenceAndRestart) {
    // A thread that never seeded starts from state 1, whatever this thread did before.
    zarRandom_SRand(12345);
    std::vector<ULONG> fresh;
    std::thread([&] { fresh = Draw(3); }).join();
    EXPECT_EQ(fresh, (std::vector<ULONG>{41, 18467, 6334}));

    zarRandom_SRand(1);
    EXPECT_EQ(Draw(3), (std::vector<ULONG>{41, 18467, 6334}));
    zarRandom_SRand(1);
    EXPECT_EQ(zarRandom_Rand(), 41u);
}

TEST(Random, ValuesStayInFifteenBitsAndFollowTheSeed) {
    zarRandom_SRand(0xFFFFFFFFu);
    const std::vector<ULONG> first = Draw(1000);
    for (ULONG v : first) EXPECT_LE(v, 32767u);
    zarRandom_SRand(0xFFFFFFFFu);
    EXPECT_EQ(Draw(1000), first);
    zarRandom_SRand(2);
    EXPECT_NE(Draw(1000), first);
}

}  // namespace
