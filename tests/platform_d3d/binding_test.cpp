// Bindings as references: what Release reports with an object bound and after unbinding,
// Get* handing out a reference, Reset and the device's end letting bindings go.
#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

ULONG refsOf(IUnknown* u) {
    u->AddRef();
    return u->Release();
}

// Bindings are references: each bound object's count, what Get* hands out, and what lets
// it go, for the three kinds a stage, the stream and the indices hold.
struct Bindable {
    const char* name;
    IUnknown* (*create)(IDirect3DDevice8*);
    HRESULT (*bind)(IDirect3DDevice8*, IUnknown*);  // null unbinds
    IUnknown* (*get)(IDirect3DDevice8*);            // an added reference, or null
};

const Bindable kBindables[] = {
    {"texture",
     [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DTexture8* t = nullptr;
         return d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t) == S_OK ? t : nullptr;
     },
     [](IDirect3DDevice8* d, IUnknown* u) { return d->SetTexture(1, static_cast<IDirect3DTexture8*>(u)); },
     [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DBaseTexture8* t = nullptr;
         return d->GetTexture(1, &t) == S_OK ? t : nullptr;
     }},
    {"vertex buffer",
     [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DVertexBuffer8* b = nullptr;
         return d->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &b) == S_OK ? b : nullptr;
     },
     [](IDirect3DDevice8* d, IUnknown* u) {
         return d->SetStreamSource(0, static_cast<IDirect3DVertexBuffer8*>(u), 12);
     },
     [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DVertexBuffer8* b = nullptr;
         UINT stride = 0;
         return d->GetStreamSource(0, &b, &stride) == S_OK ? b : nullptr;
     }},
    {"index buffer",
     [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DIndexBuffer8* b = nullptr;
         return d->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b) == S_OK ? b : nullptr;
     },
     [](IDirect3DDevice8* d, IUnknown* u) { return d->SetIndices(static_cast<IDirect3DIndexBuffer8*>(u), 0); },
     [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DIndexBuffer8* b = nullptr;
         UINT base = 0;
         return d->GetIndices(&b, &base) == S_OK ? b : nullptr;
     }},
};

TEST_F(DeviceTest, BindingsHoldReferences) {
    for (const Bindable& k : kBindables) {
        SCOPED_TRACE(k.name);
        const UINT live = qzD3D_LiveObjectCount();
        IUnknown* o = k.create(dev);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(k.bind(dev, o), S_OK);
        EXPECT_EQ(refsOf(o), 2u);
        ASSERT_EQ(k.bind(dev, o), S_OK);  // the same object again takes no second reference
        EXPECT_EQ(refsOf(o), 2u);
        IUnknown* got = k.get(dev);
        EXPECT_EQ(got, o);
        EXPECT_EQ(refsOf(o), 3u);
        EXPECT_EQ(got->Release(), 2u);
        EXPECT_EQ(o->Release(), 1u);  // the binding's
        EXPECT_EQ(qzD3D_LiveObjectCount(), live + 1);
        // The bound object still holds the device.
        EXPECT_EQ(refsOf(dev), 2u);
        ASSERT_EQ(k.bind(dev, nullptr), S_OK);
        EXPECT_EQ(qzD3D_LiveObjectCount(), live);
        EXPECT_EQ(refsOf(dev), 1u);
        EXPECT_EQ(k.get(dev), nullptr);
    }
}

TEST_F(DeviceTest, BindingsOfTwoStagesAndReplacedBindings) {
    IDirect3DTexture8* a = nullptr;
    IDirect3DTexture8* b = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), S_OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b), S_OK);
    ASSERT_EQ(dev->SetTexture(0, a), S_OK);
    ASSERT_EQ(dev->SetTexture(3, a), S_OK);
    EXPECT_EQ(refsOf(a), 3u);
    ASSERT_EQ(dev->SetTexture(3, b), S_OK);  // the previous texture is released
    EXPECT_EQ(refsOf(a), 2u);
    EXPECT_EQ(refsOf(b), 2u);
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(b->Release(), 1u);
    // A draw from user memory unsets the stream, releasing what it held.
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), S_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 12), S_OK);
    ASSERT_EQ(dev->SetVertexShader(D3DFVF_XYZ), S_OK);
    const float tri[9] = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12), S_OK);
    EXPECT_EQ(vb->Release(), 0u);
    // A successful Reset puts the stages back to their defaults: no texture, nothing held.
    const UINT live = qzD3D_LiveObjectCount();
    ASSERT_EQ(dev->Reset(&pp), S_OK);
    EXPECT_EQ(qzD3D_LiveObjectCount(), live - 2);
    EXPECT_EQ(refsOf(dev), 1u);
}

TEST_F(DeviceTest, ABoundObjectKeepsTheDeviceUntilUnbound) {
    const UINT live = qzD3D_LiveObjectCount();
    IDirect3DTexture8* t = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), S_OK);
    ASSERT_EQ(dev->SetTexture(0, t), S_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 12), S_OK);
    EXPECT_EQ(t->Release(), 1u);
    EXPECT_EQ(vb->Release(), 1u);
    // Left bound, each object keeps a reference on the device.
    IDirect3DDevice8* d = dev;
    dev = nullptr;
    EXPECT_EQ(d->Release(), 2u);
    EXPECT_EQ(d->SetTexture(0, nullptr), S_OK);
    EXPECT_EQ(qzD3D_LiveObjectCount(), live + 1);
    // The last unbinding releases the last reference: the buffer, then the device and its
    // swap chain, go; only the Direct3D object is left.
    EXPECT_EQ(d->SetStreamSource(0, nullptr, 0), S_OK);
    EXPECT_EQ(qzD3D_LiveObjectCount(), 1u);
}

// A state block keeps what it captured usable without a reference; the device frees it with
// the block at its own end (a leak here shows under the sanitizers).
TEST_F(DeviceTest, StateBlocksHoldCapturedObjectsWeakly) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    ASSERT_EQ(dev->SetTexture(0, t), S_OK);
    DWORD token = 0;
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &token), S_OK);
    ASSERT_EQ(dev->SetTexture(0, nullptr), S_OK);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(refsOf(dev), 1u);
    ASSERT_EQ(dev->ApplyStateBlock(token), S_OK);  // bound again: counted again
    IDirect3DBaseTexture8* got = nullptr;
    ASSERT_EQ(dev->GetTexture(0, &got), S_OK);
    EXPECT_EQ(got, static_cast<IDirect3DBaseTexture8*>(t));
    EXPECT_EQ(got->Release(), 1u);
    EXPECT_EQ(refsOf(dev), 2u);
    ASSERT_EQ(dev->SetTexture(0, nullptr), S_OK);
    EXPECT_EQ(refsOf(dev), 1u);
}

TEST_F(DeviceTest, RenderTargetBindingHoldsItsSurfaces) {
    IDirect3DSurface8* rt = nullptr;
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &rt), S_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &ds), S_OK);
    IDirect3DSurface8* bb = nullptr;
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), S_OK);
    ASSERT_EQ(dev->SetRenderTarget(rt, ds), S_OK);
    EXPECT_EQ(refsOf(rt), 2u);
    EXPECT_EQ(refsOf(ds), 2u);
    IDirect3DSurface8* got = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&got), S_OK);
    EXPECT_EQ(got, rt);
    EXPECT_EQ(got->Release(), 2u);
    EXPECT_EQ(rt->Release(), 1u);
    EXPECT_EQ(ds->Release(), 1u);
    // Still bound, a default-pool surface blocks Reset.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    const UINT live = qzD3D_LiveObjectCount();
    ASSERT_EQ(dev->SetRenderTarget(bb, depth), S_OK);  // releases both
    EXPECT_EQ(qzD3D_LiveObjectCount(), live - 2);
    bb->Release();
    depth->Release();
    EXPECT_EQ(dev->Reset(&pp), S_OK);
    EXPECT_EQ(refsOf(dev), 1u);
}

}  // namespace
