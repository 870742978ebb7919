// Level storage: large blocks come back from a bounded cache, cleared whenever the new
// owner may read before writing, and only a loader's UnclearedLevels skips the clearing.
#include <algorithm>
#include <vector>

#include "platform/d3d/internal.h"
#include "platform/d3d/pixel_store.h"
#include "tests/platform_d3d/fixture.h"

using namespace qz::test;
using qz::d3d::PixelCacheContents;
using qz::d3d::PixelStore;

namespace {

bool AllBytes(const uint8_t* p, size_t n, uint8_t v) {
    return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
}

TEST(PixelStore, FreedBlocksComeBackClearedWhenAskedFor) {
    struct Case {
        size_t bytes;
        bool cached;  // large enough to be mapped and recycled
    };
    for (const Case& c : {Case{1000, false}, Case{1u << 20, true}, Case{(16u << 20) + 4, true}}) {
        qz::d3d::TrimPixelCache();  // the last case's blocks
        const uint8_t* first;
        {
            PixelStore s;
            s.allocate(c.bytes, false);
            std::fill_n(s.data(), c.bytes, 0xAB);
            first = s.data();
        }
        EXPECT_EQ(PixelCacheContents().blocks, c.cached ? 1u : 0u) << c.bytes;
        PixelStore again;
        again.allocate(c.bytes, true);
        ASSERT_EQ(again.size(), c.bytes);
        EXPECT_TRUE(AllBytes(again.data(), c.bytes, 0)) << c.bytes;
        if (c.cached) {
            EXPECT_EQ(again.data(), first) << c.bytes;
        }
        EXPECT_EQ(PixelCacheContents().blocks, 0u);
    }
}

TEST(PixelStore, ABlockServesOnlyRequestsItDoesNotOversizeByAQuarter) {
    const uint8_t* block;
    {
        PixelStore s;
        s.allocate(1u << 20, false);
        block = s.data();
    }
    PixelStore smaller, close;
    smaller.allocate(700u << 10, false);  // the 1 MB block would waste more than a quarter
    EXPECT_NE(smaller.data(), block);
    close.allocate(900u << 10, false);
    EXPECT_EQ(close.data(), block);
}

TEST(PixelStore, TheCacheIsBoundedAndTrimmed) {
    {
        std::vector<PixelStore> many(24);
        for (PixelStore& s : many) s.allocate(16u << 20, false);  // untouched: no pages faulted
        PixelStore huge;
        huge.allocate(100u << 20, false);
    }
    qz::d3d::PixelCacheStats held = PixelCacheContents();
    EXPECT_LE(held.bytes, 64u << 20);
    EXPECT_GE(held.blocks, 1u);  // the newest freed blocks stay, the 100 MB one did not fit
    {
        std::vector<PixelStore> many(40);
        for (PixelStore& s : many) s.allocate(64u << 10, false);
    }
    EXPECT_LE(PixelCacheContents().blocks, 16u);
    qz::d3d::TrimPixelCache();
    EXPECT_EQ(PixelCacheContents().blocks, 0u);
    EXPECT_EQ(PixelCacheContents().bytes, 0u);
}

TEST(PixelStore, CopiesAreDeepAndMovesEmptyTheSource) {
    PixelStore a;
    a.allocate(1u << 20, false);
    std::fill_n(a.data(), a.size(), 0x5A);
    PixelStore b(a);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_NE(b.data(), a.data());
    b[7] = 1;
    EXPECT_EQ(a[7], 0x5A);
    a = a;  // self-assignment keeps the bytes
    EXPECT_TRUE(AllBytes(a.data(), a.size(), 0x5A));
    PixelStore c;
    c = b;
    EXPECT_EQ(c[7], 1);
    c = PixelStore();
    EXPECT_TRUE(c.empty());
    PixelStore d(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(d[7], 1);
}

class LevelStorage : public DeviceTest {
protected:
    // A 512 x 512 mip-mapped texture with every byte of every level set to `v`, released.
    void FillAndRelease(uint8_t v) {
        IDirect3DTexture8* t = Create();
        for (UINT lv = 0; lv < t->GetLevelCount(); ++lv) {
            D3DLOCKED_RECT lr;
            ASSERT_EQ(t->LockRect(lv, &lr, nullptr, 0), S_OK);
            std::fill_n(static_cast<uint8_t*>(lr.pBits), LevelSize(t, lv), v);
            t->UnlockRect(lv);
        }
        t->Release();
    }
    IDirect3DTexture8* Create() {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(512, 512, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        return t;
    }
    static size_t LevelSize(IDirect3DTexture8* t, UINT lv) {
        D3DSURFACE_DESC d;
        EXPECT_EQ(t->GetLevelDesc(lv, &d), S_OK);
        return d.Size;
    }
    // Whether level `lv` holds `v` in every byte.
    static bool Holds(IDirect3DTexture8* t, UINT lv, uint8_t v) {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(lv, &lr, nullptr, D3DLOCK_READONLY), S_OK);
        const bool all = AllBytes(static_cast<const uint8_t*>(lr.pBits), LevelSize(t, lv), v);
        t->UnlockRect(lv);
        return all;
    }
};

TEST_F(LevelStorage, ANewTextureReadsZeroWhereAFreedOneWrote) {
    FillAndRelease(0xAB);
    IDirect3DTexture8* t = Create();
    for (UINT lv = 0; lv < t->GetLevelCount(); ++lv) EXPECT_TRUE(Holds(t, lv, 0)) << "level " << lv;
    t->Release();
    IDirect3DCubeTexture8* cube = nullptr;
    FillAndRelease(0xCD);  // the same blocks serve a cube's faces
    ASSERT_EQ(dev->CreateCubeTexture(512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), S_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_TRUE(AllBytes(static_cast<const uint8_t*>(lr.pBits), 512u * 512 * 4, 0));
    cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
    cube->Release();
}

TEST_F(LevelStorage, UnclearedLevelsCoverOnlyTheNextCreation) {
    // Whether storage was cleared shows in the cache's count of cleared bytes (the contents
    // of an uncleared block are whatever it held, or zeros if the system took its pages).
    auto cleared = [] { return PixelCacheContents().clearedBytes; };
    FillAndRelease(0xAB);
    {
        qz::d3d::UnclearedLevels uncleared;
        const size_t before = cleared(), cachedBefore = PixelCacheContents().blocks;
        IDirect3DTexture8* t = Create();
        EXPECT_LT(PixelCacheContents().blocks, cachedBefore);  // freed levels were reused...
        EXPECT_EQ(cleared(), before);                           // ...and not cleared
        t->Release();
        IDirect3DTexture8* next = Create();  // the scope still lives, but was used up
        EXPECT_GE(cleared(), before + 512u * 512 * 4);
        EXPECT_TRUE(Holds(next, 0, 0));
        next->Release();
    }
    FillAndRelease(0xAB);
    { qz::d3d::UnclearedLevels unused; }
    IDirect3DTexture8* t = Create();
    EXPECT_TRUE(Holds(t, 0, 0));
    t->Release();
}

}  // namespace
