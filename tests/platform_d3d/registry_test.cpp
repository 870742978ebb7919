// The device's list of the objects it owns, under many creations and releases.
#include <vector>

#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

using RegistryTest = DeviceTest;

// Objects released in any order, enough of them for the device's list to close up its gaps:
// the accounting and eviction see exactly the live ones.
TEST_F(RegistryTest, ManyObjectsReleasedInAnyOrder) {
    const UINT before = dev->GetAvailableTextureMem();
    IDirect3DTexture8 *first = nullptr, *last = nullptr;
    ASSERT_EQ(dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &first), S_OK);
    std::vector<IDirect3DTexture8*> small(300);
    for (IDirect3DTexture8*& t : small)
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    ASSERT_EQ(dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &last), S_OK);
    first->PreLoad();
    last->PreLoad();
    for (size_t i = 0; i < small.size(); i += 2) small[i]->Release();
    for (size_t i = small.size() - 1; i > 1; i -= 2) small[i]->Release();
    EXPECT_EQ(before - dev->GetAvailableTextureMem(), 2u << 20);  // the two 1 MB textures alone
    EXPECT_EQ(dev->ResourceManagerDiscardBytes(0), S_OK);
    EXPECT_EQ(dev->GetAvailableTextureMem(), before);
    EXPECT_EQ(small[1]->Release(), 0u);
    first->Release();
    last->Release();
}

// Eviction goes oldest first, also after the list has closed up its gaps: asked for a byte,
// the device evicts the first texture made and keeps the later, smaller one.
TEST_F(RegistryTest, EvictionKeepsCreationOrderAfterClosingUp) {
    const UINT before = dev->GetAvailableTextureMem();
    std::vector<IDirect3DTexture8*> small(200);
    for (IDirect3DTexture8*& t : small)
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    IDirect3DTexture8 *older = nullptr, *newer = nullptr;
    ASSERT_EQ(dev->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &older), S_OK);  // 4 MB
    ASSERT_EQ(dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &newer), S_OK);    // 1 MB
    for (IDirect3DTexture8* t : small) t->Release();  // the gaps ahead of both are closed up
    older->PreLoad();
    newer->PreLoad();
    ASSERT_EQ(before - dev->GetAvailableTextureMem(), 5u << 20);
    EXPECT_EQ(dev->ResourceManagerDiscardBytes(1), S_OK);
    EXPECT_EQ(before - dev->GetAvailableTextureMem(), 1u << 20) << "the newer texture was evicted first";
    older->Release();
    newer->Release();
}

}  // namespace
