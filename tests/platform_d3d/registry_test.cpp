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

}  // namespace
