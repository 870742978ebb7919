/*
 * Drives the leak tracker through its C interface: blocks are registered with a file and line,
 * given comments, freed, listed and dumped, and the totals and order it reports are checked. The
 * tracker is global, so a test starts from an empty table only because the fixture's teardown
 * frees what the previous one registered. Sizes come back the other way, through SizeOf and
 * gSizes, so Block records a size before it registers the pointer. Collect turns the listing
 * callbacks into plain records that outlive the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "qz/qzMemLeak.h"

namespace {

// Sizes come from the owner's query; the fixture's blocks are plain buffers whose size is
// looked up in a side table.
std::map<void*, size_t> gSizes;
// The count test keeps operator[] from adding an entry for a pointer that was never recorded; such
// a pointer has size 0.
size_t SizeOf(void* block) { return gSizes.count(block) ? gSizes[block] : 0; }

struct Seen {
    void* block;
    std::string file;
    int line;
    std::string comment;
    // Kept beside the text because Collect stores a null comment as "", which would otherwise look
    // the same as an empty one.
    bool hasComment;
    ULONG bytes;
    int count;
};
// ctx must point to a std::vector<Seen>. Both strings are copied, so the records do not depend on
// the callback's pointers.
void Collect(void* block, char* file, int line, char* comment, ULONG bytes, int count, void* ctx) {
    static_cast<std::vector<Seen>*>(ctx)->push_back(
        Seen{block, file, line, comment ? comment : "", comment != nullptr, bytes, count});
}

class MemLeak : public ::testing::Test {
protected:
    void SetUp() override { zarMemLeak_SetSizeQuery(SizeOf); }
    void* Block(size_t size, const char* file, int line) {
        // A request for 0 still gets one byte, since an empty vector's data() may be null, while
        // gSizes keeps the size asked for.
        storage.emplace_back(size ? size : 1);
        void* p = storage.back().data();
        gSizes[p] = size;
        // An ASSERT cannot be used here: it returns without a value, and this function returns
        // one.
        EXPECT_EQ(zarMemLeak_Alloc(p, file, line), 0);
        return p;
    }
    std::vector<std::vector<char>> storage = std::vector<std::vector<char>>();
    void TearDown() override {
        // Runs while the buffers still exist, so the tracker keeps no pointer to dead memory.
        // Blocks the test already freed are refused again, and that result is ignored.
        for (auto& s : storage) zarMemLeak_Free(s.data());
    }
};

TEST_F(MemLeak, StatsFollowRegistrationAndRemoval) {
    // The odd starting values show that GetStats really writes its zeros.
    ULONG blocks = 99, bytes = 99;
    zarMemLeak_GetStats(&blocks, &bytes);
    EXPECT_EQ(blocks, 0u);
    EXPECT_EQ(bytes, 0u);
    storage.reserve(8);
    void* a = Block(100, "zarKernel\\zarkernel", 10);
    Block(28, "zarKernel\\zar3DAPI", 20);
    zarMemLeak_GetStats(&blocks, &bytes);
    EXPECT_EQ(blocks, 2u);
    EXPECT_EQ(bytes, 128u);
    EXPECT_EQ(zarMemLeak_Free(a), 0);
    EXPECT_LT(zarMemLeak_Free(a), 0) << "a second free of the same block is refused";
    // The refused free must not be subtracted a second time: 128 - 100 leaves 28.
    zarMemLeak_GetStats(&blocks, &bytes);
    EXPECT_EQ(blocks, 1u);
    EXPECT_EQ(bytes, 28u);
}

TEST_F(MemLeak, EnumerationsGroupByFileAndPlace) {
    storage.reserve(8);
    void* first = Block(10, "zarKernel\\zarTimer", 5);
    Block(20, "zarKernel\\zar3DAPI", 7);
    Block(30, "zarKernel\\zarTimer", 5);
    Block(300, "zarKernel\\zarTimer", 9);
    ASSERT_EQ(zarMemLeak_SetComment(first, "timer table"), 0);

    std::vector<std::tuple<std::string, ULONG, ULONG>> files;
    zarMemLeak_EnumFiles(
        [](char* file, ULONG blocks, ULONG bytes, void* ctx) {
            // decltype only names the type, so the lambda captures nothing and can still convert
            // to a plain function pointer.
            static_cast<decltype(files)*>(ctx)->emplace_back(file, blocks, bytes);
        },
        &files);
    ASSERT_EQ(files.size(), 2u);
    // Files come in the order they were first seen; zarTimer sums 10 + 30 + 300 = 340 over its
    // three blocks.
    EXPECT_EQ(files[0], std::make_tuple(std::string("zarKernel\\zarTimer"), 3u, 340u));
    EXPECT_EQ(files[1], std::make_tuple(std::string("zarKernel\\zar3DAPI"), 1u, 20u));

    std::vector<Seen> places;
    // A limit of 0 lists every place, and the result is the sum of the listed bytes: 10 + 20 + 30
    // + 300 = 360.
    EXPECT_EQ(zarMemLeak_EnumLeaks(0, LEAK_SORT_NONE, Collect, &places), 360u);
    ASSERT_EQ(places.size(), 3u);  // (zarTimer,5) twice is one place
    EXPECT_EQ(places[0].line, 5);
    EXPECT_EQ(places[0].count, 2);
    EXPECT_EQ(places[0].bytes, 40u);
    EXPECT_EQ(places[0].comment, "timer table");
    EXPECT_FALSE(places[2].hasComment);

    // A place's comment is that of its first block that has one, not only of its first block.
    ASSERT_EQ(zarMemLeak_SetComment(first, nullptr), 0);
    void* third = storage[2].data();
    ASSERT_EQ(zarMemLeak_SetComment(third, "second timer"), 0);
    places.clear();
    zarMemLeak_EnumLeaks(0, LEAK_SORT_NONE, Collect, &places);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_TRUE(places[0].hasComment);
    EXPECT_EQ(places[0].comment, "second timer");
    EXPECT_EQ(places[0].block, first) << "the place is still named by its first block";
    ASSERT_EQ(zarMemLeak_SetComment(first, "timer table"), 0);
    ASSERT_EQ(zarMemLeak_SetComment(third, nullptr), 0);

    std::vector<Seen> sorted;
    // The result covers only the places listed: 300 + 40 = 340, without the 20 bytes that missed
    // the limit.
    EXPECT_EQ(zarMemLeak_EnumLeaks(2, LEAK_SORT_SIZE, Collect, &sorted), 340u) << "top two places by size";
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].bytes, 300u);
    EXPECT_EQ(sorted[1].bytes, 40u);

    std::vector<Seen> blocks;
    EXPECT_EQ(zarMemLeak_EnumBlocks(Collect, &blocks), 4);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].block, first);
    EXPECT_TRUE(blocks[0].hasComment);
    EXPECT_FALSE(blocks[1].hasComment) << "a block without a comment gets null";
    EXPECT_EQ(blocks[3].bytes, 300u);
    for (const Seen& s : blocks) EXPECT_EQ(s.count, 1);
}

TEST_F(MemLeak, CallbacksMayRegisterAndFreeWhileListing) {
    storage.reserve(8);
    Block(8, "a", 1);
    Block(8, "a", 2);
    struct Ctx {
        MemLeak* self;
        int calls = 0;
    } ctx{this};
    // Each call frees the very block being listed; two calls show that this neither skips the
    // second block nor ends the listing early.
    zarMemLeak_EnumBlocks(
        [](void* block, char*, int, char*, ULONG, int, void* c) {
            auto* x = static_cast<Ctx*>(c);
            ++x->calls;
            zarMemLeak_Free(block);
        },
        &ctx);
    EXPECT_EQ(ctx.calls, 2);
    ULONG blocks = 1;
    zarMemLeak_GetStats(&blocks, nullptr);
    EXPECT_EQ(blocks, 0u);
}

TEST_F(MemLeak, ListingKeepsRegistrationOrderThroughFreesAndReRegistration) {
    storage.reserve(200);
    std::vector<void*> kept;
    for (int i = 0; i < 200; ++i) {
        void* p = Block(size_t(i + 1), "zarKernel\\zarRender", i);
        if (i % 3 == 0) kept.push_back(p);
    }
    // Index 198 divides by three, so this block survives the frees below, while 197 does not.
    ASSERT_EQ(zarMemLeak_SetComment(storage[198].data(), "late"), 0);
    for (int i = 0; i < 200; ++i)
        if (i % 3 != 0) {
            ASSERT_EQ(zarMemLeak_Free(storage[size_t(i)].data()), 0);
        }
    // Registered again without a free: it now lists last, with its new place.
    ASSERT_EQ(zarMemLeak_Alloc(kept[0], "zarKernel\\zarTimer", 7), 0);
    // Puts the expected order right for the new registration: 0, 3, ..., 198 becomes 3, 6, ...,
    // 198, 0.
    std::rotate(kept.begin(), kept.begin() + 1, kept.end());

    std::vector<Seen> blocks;
    ASSERT_EQ(zarMemLeak_EnumBlocks(Collect, &blocks), LONG(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(blocks[i].block, kept[i]) << i;
    EXPECT_EQ(blocks.back().line, 7);
    EXPECT_EQ(blocks[kept.size() - 2].comment, "late") << "a comment stays with its block";
    EXPECT_LT(zarMemLeak_SetComment(storage[197].data(), "gone"), 0) << "a freed block takes no comment";
    ULONG count = 0, bytes = 0;
    zarMemLeak_GetStats(&count, &bytes);
    EXPECT_EQ(count, ULONG(kept.size()));
    ULONG expected = 0;
    // The block registered twice is in kept once, so its size must count once.
    for (void* p : kept) expected += ULONG(gSizes[p]);
    EXPECT_EQ(bytes, expected);
}

TEST_F(MemLeak, FailuresAreCountedAndDumped) {
    storage.reserve(4);
    Block(64, "zarUtils\\zarParam", 42);
    // Nothing in the fixture resets the failure count, so only its growth is checked.
    ULONG before = zarMemLeak_GetFailedCount();
    zarMemLeak_AllocFailed(0, "zarKernel\\zarkernel", 1);  // the test command's call
    // Nothing is allocated here, only reported; 1u << 30 is the 1073741824 looked for in the dump.
    zarMemLeak_AllocFailed(1u << 30, "zarKernel\\zar3DAPI", 77);
    EXPECT_EQ(zarMemLeak_GetFailedCount(), before + 2);
    std::string path = ::testing::TempDir() + "memleak_dump.txt";
    ASSERT_EQ(zarMemLeak_MakeDumpTo(path.c_str()), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("1 live blocks, 64 bytes"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("zarUtils\\zarParam(42)"), std::string::npos);
    EXPECT_NE(text.str().find("failed 1073741824 bytes  zarKernel\\zar3DAPI(77)"), std::string::npos);
    EXPECT_LT(zarMemLeak_MakeDumpTo("/nonexistent-folder/x/dump.txt"), 0);
    std::remove(path.c_str());
}

}  // namespace
