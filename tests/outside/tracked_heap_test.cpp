// The kernel heap over the platform's global memory and the tracker: sizes come from the
// global-memory block behind each pointer.
#include <gtest/gtest.h>

#include <cstdint>

#include "qz/qzMemLeak.h"
#include "utils/internal.h"

using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

namespace {

// Tests compare two snapshots instead of fixed totals, because the tracker is global and may
// already hold other blocks.
struct Totals {
    ULONG blocks = 0, bytes = 0;
};
Totals Now() {
    Totals t;
    zarMemLeak_GetStats(&t.blocks, &t.bytes);
    return t;
}

TEST(TrackedHeap, RegistersSizeAndPlaceAndUnregistersOnFree) {
    const Totals before = Now();
    auto* block = static_cast<unsigned char*>(TrackedAlloc(300, "zarKernel\\zar3DAPI", 42));
    ASSERT_NE(block, nullptr);
    // The block must arrive zeroed.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(Now().blocks, before.blocks + 1);
    EXPECT_EQ(Now().bytes, before.bytes + 300) << "the size comes from the global block";
    struct Seen {
        void* block = nullptr;
        int line = 0;
        ULONG bytes = 0;
    } seen;
    // Each call overwrites seen, so the last listed block remains. Listings follow registration
    // order, which makes that the block just allocated.
    zarMemLeak_EnumBlocks(
        [](void* b, char*, int line, char*, ULONG bytes, int, void* ctx) {
            *static_cast<Seen*>(ctx) = Seen{b, line, bytes};
        },
        &seen);
    EXPECT_EQ(seen.block, block);
    EXPECT_EQ(seen.line, 42);
    // The pointer is taken by reference and set to null as well, so the caller keeps no stale
    // address.
    TrackedFree(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Now().blocks, before.blocks);
    EXPECT_EQ(Now().bytes, before.bytes);
}

TEST(TrackedHeap, ZeroSizeAndRefusedRequests) {
    EXPECT_EQ(TrackedAlloc(0, "zarKernel\\zarkernel", 1), nullptr);
    const ULONG failed = zarMemLeak_GetFailedCount();
    // Adding more than 4 bytes to this size would wrap round to a small number, so the request
    // must fail instead of giving a tiny block.
    EXPECT_EQ(TrackedAlloc(SIZE_MAX - 4, "zarKernel\\zarShape", 7), nullptr);
    EXPECT_EQ(zarMemLeak_GetFailedCount(), failed + 1) << "a refused request is reported";
    void* none = nullptr;
    TrackedFree(none);  // null is ignored
}

}  // namespace
