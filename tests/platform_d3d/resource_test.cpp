// Textures, surfaces and buffers: levels, locking, formats as the device samples them,
// private data, pools, and drawing from buffers.
#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

// Adds one helper to the shared device fixture. Tests here either draw through sample(), which
// resets the stage 0 state it depends on, or set up the pipeline themselves when they need
// buffers, cube maps or vertex colours.
class ResourceTest : public DeviceTest {
protected:
    // Draws a full-window quad with stage 0 showing the texture's colour (left half) and its
    // alpha as grey (right half); returns the two colours.
    std::pair<D3DCOLOR, D3DCOLOR> sample(IDirect3DBaseTexture8* t) {
        dev->SetVertexShader(kTLFVF);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTexture(0, t);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        TLVertex v[4];
        // SELECTARG1 passes argument 1 through untouched, so the white vertex colour has no part
        // in the result and the pixel is the texel itself.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        quad(v, 0, 0, 32, 64, 0xFFFFFFFF);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        // ALPHAREPLICATE copies alpha into red, green and blue, which turns it into a readable
        // colour: a texel alpha of 0x80 is drawn as 0x808080. This must follow the first draw,
        // because the stage state applies to whatever is drawn next.
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
        quad(v, 32, 0, 64, 64, 0xFFFFFFFF);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        auto px = present();
        // The device holds a reference to a bound texture, so it is unbound here to let the
        // caller's Release drop the last one.
        dev->SetTexture(0, nullptr);
        // Both points lie in the middle of their halves, well away from the seam at x = 32. The
        // back buffer's top byte is masked off, and one channel is enough for the grey half.
        return {at(px, 16, 32) & 0xFFFFFF, at(px, 48, 32) & 0xFF};
    }
};

TEST_F(ResourceTest, TextureLevelsAndTheirDescriptions) {
    IDirect3DTexture8* t = nullptr;
    // A level count of 0 asks for the full chain. The shorter side stops at 1 while the longer
    // goes on halving: 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1.
    ASSERT_EQ(dev->CreateTexture(64, 16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), S_OK);
    EXPECT_EQ(t->GetLevelCount(), 7u);  // 64x16 down to 1x1
    EXPECT_EQ(t->GetType(), D3DRTYPE_TEXTURE);
    D3DSURFACE_DESC d{};
    // Level 2 halves both sides twice, so 64x16 becomes 16x4, and at two bytes a texel it takes
    // 128 bytes.
    ASSERT_EQ(t->GetLevelDesc(2, &d), S_OK);
    EXPECT_EQ(d.Width, 16u);
    EXPECT_EQ(d.Height, 4u);
    EXPECT_EQ(d.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(d.Size, 16u * 4 * 2);
    // Level 6 is the last valid index of the seven; 7 is the first one past the end and must be
    // refused.
    ASSERT_EQ(t->GetLevelDesc(6, &d), S_OK);
    EXPECT_EQ(d.Width, 1u);
    EXPECT_EQ(t->GetLevelDesc(7, &d), D3DERR_INVALIDCALL);
    // LOD for managed textures, clamped to the chain.
    EXPECT_EQ(t->SetLOD(3), 0u);
    EXPECT_EQ(t->GetLOD(), 3u);
    // SetLOD returns the previous value, so this call yields the 3 stored before, while the 99 it
    // was given is cut down to the last level, 6.
    EXPECT_EQ(t->SetLOD(99), 3u);
    EXPECT_EQ(t->GetLOD(), 6u);
    t->PreLoad();
    t->Release();
    // Creation rules.
    struct Case {
        UINT w, h, levels;
        DWORD usage;
        D3DFORMAT f;
        D3DPOOL pool;
    } bad[] = {{0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},   {4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
               {4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED},         {4, 4, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED},
               {8192, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED}, {4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT}};
    // The rows break one creation rule after another: a zero width, four levels where 4x4 has
    // three (4, 2, 1), a palette format, a depth format, a width of 8192, and render target usage.
    for (const Case& c : bad) {
        // The pointer starts as a non-null dummy, so finding null afterwards proves that the
        // failing call cleared it. It must not be released or followed.
        t = reinterpret_cast<IDirect3DTexture8*>(1);
        EXPECT_EQ(dev->CreateTexture(c.w, c.h, c.levels, c.usage, c.f, c.pool, &t), D3DERR_INVALIDCALL) << c.w << " " << c.f;
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(ResourceTest, LockingWholeLevelsRectanglesAndSurfaces) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    D3DLOCKED_RECT whole{}, part{};
    ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), S_OK);
    // Eight texels of four bytes make a 32-byte row.
    EXPECT_EQ(whole.Pitch, 32);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(t->UnlockRect(0), S_OK);
    // The unlocks have to balance: with no lock outstanding, another one is an error and not a
    // harmless repeat.
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    // Right and bottom are exclusive, so this covers columns 2 to 4 and rows 3 to 5, and the
    // returned pointer addresses texel (2, 3).
    RECT r{2, 3, 5, 6};
    ASSERT_EQ(t->LockRect(0, &part, &r, 0), S_OK);
    // Rows 0 to 2 are skipped with 3 * 32 bytes and two texels with 2 * 4, giving 104. The
    // comparison uses the pointer from the earlier lock, so it also expects the level to stay at
    // one address between locks.
    EXPECT_EQ((uint8_t*)part.pBits - (uint8_t*)whole.pBits, 3 * 32 + 2 * 4);
    *(DWORD*)part.pBits = 0xFF112233;
    t->UnlockRect(0);
    // The right edge, 9, is one past the width of 8. Such a rectangle is rejected, not clipped.
    RECT outside{6, 6, 9, 8};
    EXPECT_EQ(t->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
    // A level's surface is the same memory and keeps its texture alive.
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), S_OK);
    IDirect3DTexture8* container = nullptr;
    ASSERT_EQ(s->GetContainer(IID_IDirect3DTexture8, (void**)&container), S_OK);
    EXPECT_EQ(container, t);
    // GetContainer handed out a reference of its own, which has to go before the count in the next
    // check can be 1.
    container->Release();
    EXPECT_EQ(t->Release(), 1u);  // the surface still holds it
    D3DLOCKED_RECT sl{};
    // Locking the same rectangle through the surface lands on texel (2, 3), where the texture's
    // lock wrote 0xFF112233. Reading that value back shows there is one copy of the level, even
    // after the test gave up its own texture reference.
    ASSERT_EQ(s->LockRect(&sl, &r, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(*(DWORD*)sl.pBits, 0xFF112233u);
    s->UnlockRect();
    D3DSURFACE_DESC d{};
    s->GetDesc(&d);
    EXPECT_EQ(d.Width, 8u);
    EXPECT_EQ(s->Release(), 0u);
}

// The same texture is created twice in the default pool, with and without D3DUSAGE_DYNAMIC, so the
// usage flag is what decides whether a lock succeeds.
TEST_F(ResourceTest, DefaultPoolTexturesLockOnlyWhenDynamic) {
    IDirect3DTexture8* t = nullptr;
    D3DLOCKED_RECT lr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), S_OK);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    t->Release();
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), S_OK);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), S_OK);
    t->UnlockRect(0);
    t->Release();
}

// Every texture format a device samples, from its own memory layout to the colour and
// alpha the pipeline sees.
TEST_F(ResourceTest, FormatsSampleAsDirect3DLaysThemOut) {
    struct Case {
        // The texel bytes are in memory order, lowest address first, and multi-byte texels are
        // little-endian: {0x30, 0x20, 0x10, 0x80} is the value 0x80102030, so blue comes first and
        // alpha last.
        D3DFORMAT f;
        std::vector<uint8_t> texel;  // one texel (a whole 4x4 block for DXT)
        D3DCOLOR rgb;
        int alpha;
        int tol;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, 0x102030, 0x80, 0},
        {D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0x102030, 0xFF, 0},
        {D3DFMT_R8G8B8, {0x30, 0x20, 0x10}, 0x102030, 0xFF, 0},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, 0xFF0000, 0xFF, 0},              // red in the top 5 bits
        {D3DFMT_R5G6B5, {0x1F, 0x00}, 0x0000FF, 0xFF, 0},              // blue in the low 5
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0x00FF00, 0xFF, 0},            // green in bits 5-9
        {D3DFMT_A1R5G5B5, {0x00, 0x7C}, 0xFF0000, 0x00, 0},            // alpha bit clear
        {D3DFMT_A4R4G4B4, {0x0F, 0x80}, 0x0000FF, 0x88, 0},
        {D3DFMT_X4R4G4B4, {0xF0, 0x0F}, 0xFFFF00, 0xFF, 0},
        {D3DFMT_R3G3B2, {0xE0}, 0xFF0000, 0xFF, 0},
        {D3DFMT_A8R3G3B2, {0x03, 0x40}, 0x0000FF, 0x40, 0},
        {D3DFMT_A8, {0x60}, 0x000000, 0x60, 0},
        {D3DFMT_L8, {0x70}, 0x707070, 0xFF, 0},
        {D3DFMT_A8L8, {0x70, 0x20}, 0x707070, 0x20, 0},
        {D3DFMT_A4L4, {0x3C}, 0xCCCCCC, 0x33, 0},
        // DXT1 block: colour 0 = pure red (0xF800), colour 1 = pure blue, all texels index 0.
        {D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, 0xFF0000, 0xFF, 4},
        // DXT3: explicit alpha 0x8 for every texel, colour index 1 (blue).
        {D3DFMT_DXT3, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55},
         0x0000FF, 0x88, 4},
        // DXT5: alpha endpoints 0x40 / 0xC0, all alpha indices 0 -> 0x40; colour red.
        {D3DFMT_DXT5, {0x40, 0xC0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, 0xFF0000, 0x40, 4},
    };
    // Narrow channels must widen to the full range by scaling: A4R4G4B4 bytes {0x0F, 0x80} form
    // 0x800F, whose alpha 8 becomes 0x88 and blue 15 becomes 0xFF. In A4L4, 0x3C gives alpha 0x33
    // and grey 0xCC. Formats without alpha read as opaque, even where the unused byte is 0, and
    // D3DFMT_A8 reads as black with its alpha.
    for (const Case& c : cases) {
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, c.f, D3DPOOL_MANAGED, &t), S_OK) << c.f;
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
        bool block = c.texel.size() >= 8 && (c.f == D3DFMT_DXT1 || c.f == D3DFMT_DXT3 || c.f == D3DFMT_DXT5);
        if (block) {
            // For block formats the pitch spans a row of blocks, not of texels. A 4x4 texture is a
            // single block, so it equals the block size: 8 bytes for DXT1, 16 for DXT3 and DXT5.
            EXPECT_EQ(lr.Pitch, (INT)c.texel.size());  // one row of blocks
            std::memcpy(lr.pBits, c.texel.data(), c.texel.size());
        } else {
            // The whole level is filled with one texel, so the result does not depend on where or
            // how the quad is filtered. Rows advance by Pitch because they may be padded, for
            // instance the 12-byte rows of R8G8B8.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::memcpy((uint8_t*)lr.pBits + y * lr.Pitch + x * c.texel.size(), c.texel.data(), c.texel.size());
        }
        t->UnlockRect(0);
        auto [rgb, alpha] = sample(t);
        EXPECT_TRUE(near(rgb, c.rgb, c.tol)) << "format " << c.f;
        // Alpha gets one step of slack even where the colour must be exact; the DXT rows allow
        // four more for differences in block decoding.
        EXPECT_NEAR((int)alpha, c.alpha, c.tol + 1) << "format " << c.f;
        t->Release();
    }
}

TEST_F(ResourceTest, BumpFormatsKeepTheirBytes) {
    // Signed formats are kept as given and sample without error; their texel layout is the
    // application's to read back.
    for (D3DFORMAT f : {D3DFMT_V8U8, D3DFMT_Q8W8V8U8, D3DFMT_X8L8V8U8, D3DFMT_L6V5U5}) {
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, f, D3DPOOL_MANAGED, &t), S_OK) << f;
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
        // Pitch times four rows fills the complete level, including any padding.
        std::memset(lr.pBits, 0x7F, lr.Pitch * 4);
        t->UnlockRect(0);
        // The returned colours are ignored on purpose. Drawing with the texture between the two
        // locks checks that using it leaves the stored bytes as they were.
        sample(t);
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
        EXPECT_EQ(((uint8_t*)lr.pBits)[lr.Pitch * 3 + 1], 0x7F);
        t->UnlockRect(0);
        t->Release();
    }
}

TEST_F(ResourceTest, CubeFacesAreSampledByDirection) {
    IDirect3DCubeTexture8* c = nullptr;
    ASSERT_EQ(dev->CreateCubeTexture(2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &c), S_OK);
    // Indexed by the D3DCUBEMAP_FACES value, in the order +X, -X, +Y, -Y, +Z, -Z. The six colours
    // differ, so any two swapped faces show up.
    const D3DCOLOR faces[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(c->LockRect((D3DCUBEMAP_FACES)f, 0, &lr, nullptr, 0), S_OK);
        // The pitch is in bytes and the pointer in DWORDs, hence the division by 4. With a pitch
        // of 8, i = 3 gives 1 + 8 / 4 = 3, the second texel of the second row.
        for (int i = 0; i < 4; ++i) ((DWORD*)lr.pBits)[i % 2 + (i / 2) * lr.Pitch / 4] = faces[f];
        c->UnlockRect((D3DCUBEMAP_FACES)f, 0);
    }
    IDirect3DSurface8* s = nullptr;
    // Negative Y is face 3, which was filled with 0xFFFF00; this checks the face order by memory
    // alone before anything is drawn.
    ASSERT_EQ(c->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &s), S_OK);
    D3DLOCKED_RECT lr{};
    s->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(*(DWORD*)lr.pBits, 0xFFFF00u);
    s->UnlockRect();
    s->Release();
    // The member order has to match the vertex format set below: position with rhw, then a
    // three-part texture coordinate used as a direction.
    struct V {
        float x, y, z, rhw, u, v, w;
    };
    // Texture coordinates have two floats unless told otherwise. TEXCOORDSIZE3 makes set 0 carry
    // three, which a cube lookup needs and which the 28-byte stride assumes.
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, c);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Listed in the same order as the face colours. The axis with the largest magnitude picks the
    // face, and the 0.1 on the other two keeps it the clear winner.
    const float dirs[6][3] = {{1, 0.1f, 0.1f}, {-1, 0.1f, 0.1f}, {0.1f, 1, 0.1f}, {0.1f, -1, 0.1f}, {0.1f, 0.1f, 1}, {0.1f, 0.1f, -1}};
    for (int f = 0; f < 6; ++f) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        const float* d = dirs[f];
        // The four corners share one direction, so the whole window shows a single spot of one
        // face.
        V v[4] = {{0, 0, 0.5f, 1, d[0], d[1], d[2]}, {64, 0, 0.5f, 1, d[0], d[1], d[2]},
                  {0, 64, 0.5f, 1, d[0], d[1], d[2]}, {64, 64, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), S_OK);
        auto px = present();
        EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, faces[f]) << "face " << f;
    }
    dev->SetTexture(0, nullptr);
    c->Release();
}

TEST_F(ResourceTest, PrivateDataByGuid) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    const GUID a = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, b = {9, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Any pointer-sized value would do here; the data is stored as plain bytes, so what counts is
    // that the same bits come back.
    void* handle = (void*)&a;
    ASSERT_EQ(t->SetPrivateData(a, &handle, sizeof handle, 0), S_OK);
    void* got = nullptr;
    DWORD size = sizeof got;
    ASSERT_EQ(t->GetPrivateData(a, &got, &size), S_OK);
    EXPECT_EQ(got, handle);
    EXPECT_EQ(size, (DWORD)sizeof got);
    // A buffer that is too small is not partly filled as a success: the call reports
    // D3DERR_MOREDATA and replaces the 2 with the size needed, so a caller can allocate and try
    // again.
    DWORD tiny = 2;
    EXPECT_EQ(t->GetPrivateData(a, &got, &tiny), D3DERR_MOREDATA);
    EXPECT_EQ(tiny, (DWORD)sizeof got);
    // The two GUIDs differ in their first field alone, 1 against 9, so the lookup has to compare
    // that field as well.
    EXPECT_EQ(t->GetPrivateData(b, &got, &size), D3DERR_NOTFOUND);
    // An interface stored with the IUnknown flag is held until freed.
    IDirect3DTexture8* other = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other), S_OK);
    IUnknown* unk = other;
    ASSERT_EQ(t->SetPrivateData(b, &unk, sizeof unk, D3DSPD_IUNKNOWN), S_OK);
    // The count of 1 is the reference taken by the private data. From here on the object lives
    // through it, and freeing the entry below gives it up.
    EXPECT_EQ(other->Release(), 1u);
    EXPECT_EQ(t->FreePrivateData(b), S_OK);
    EXPECT_EQ(t->FreePrivateData(b), D3DERR_NOTFOUND);
    EXPECT_EQ(t->FreePrivateData(a), S_OK);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(ResourceTest, BuffersLockAndDraw) {
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, kTLFVF, D3DPOOL_DEFAULT, &vb), S_OK);
    D3DVERTEXBUFFER_DESC vd{};
    vb->GetDesc(&vd);
    EXPECT_EQ(vd.Size, 8 * sizeof(TLVertex));
    EXPECT_EQ(vd.FVF, kTLFVF);
    EXPECT_EQ(vd.Type, D3DRTYPE_VERTEXBUFFER);
    BYTE* p = nullptr;
    // Nine vertices do not fit in a buffer of eight, so the range is refused. A size of 0, used
    // next, means the whole buffer.
    EXPECT_EQ(vb->Lock(0, 9 * sizeof(TLVertex), &p, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), S_OK);
    TLVertex* v = (TLVertex*)p;
    quad(v, 0, 0, 32, 32, 0xFFFF0000);       // vertices 0-3: red, top left
    quad(v + 4, 32, 32, 64, 64, 0xFF00FF00);  // 4-7: green, bottom right
    ASSERT_EQ(vb->Unlock(), S_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), S_OK);
    // quad() lays out its corners in strip order, so as a list the same shape is the triangles 0 1
    // 2 and 2 1 3.
    const WORD idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    IDirect3DIndexBuffer8* bad = nullptr;
    EXPECT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &bad), D3DERR_INVALIDCALL);

    dev->SetVertexShader(kTLFVF);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Two strip triangles starting at vertex 0 use vertices 0 to 3, so the red quad is drawn and
    // the area of the green one keeps the clear colour.
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    auto px = present();
    EXPECT_EQ(at(px, 10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(at(px, 50, 50) & 0xFFFFFF, 0u);
    // Indexed, with the base vertex selecting the second quad.
    dev->SetIndices(ib, 4);
    // The base vertex 4 given to SetIndices is added to the fetched indices, so 0 to 3 reach
    // vertices 4 to 7. The minimum index and vertex count passed here are stated before that
    // addition.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), S_OK);
    px = present();
    EXPECT_EQ(at(px, 50, 50) & 0xFFFFFF, 0x00FF00u);
    // A partial lock changes just those vertices (the copy is uploaded again).
    ASSERT_EQ(vb->Lock(4 * sizeof(TLVertex), 4 * sizeof(TLVertex), &p, D3DLOCK_NOOVERWRITE), S_OK);
    // The lock began at vertex 4, so p[0] is already the second quad's first vertex.
    for (int i = 0; i < 4; ++i) ((TLVertex*)p)[i].color = 0xFF0000FF;
    vb->Unlock();
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), S_OK);
    px = present();
    EXPECT_EQ(at(px, 50, 50) & 0xFFFFFF, 0x0000FFu);
    // Nothing has cleared the target since the first draw, so the red quad is still expected there
    // and shows that the later draws stayed in their own corner.
    EXPECT_EQ(at(px, 10, 10) & 0xFFFFFF, 0xFF0000u);
    // Indexed draws from memory, 32-bit indices.
    const DWORD idx32[6] = {0, 1, 2, 2, 1, 3};
    TLVertex mem[4];
    quad(mem, 0, 32, 32, 64, 0xFFFFFF00);
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx32, D3DFMT_INDEX32, mem, sizeof(TLVertex)), S_OK);
    px = present();
    EXPECT_EQ(at(px, 10, 50) & 0xFFFFFF, 0xFFFF00u);
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 1;
    dev->GetStreamSource(0, &stream, &stride);
    EXPECT_EQ(stream, nullptr);  // a draw from memory unsets the stream
    dev->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

TEST_F(ResourceTest, CopiesBetweenSurfacesAndTextures) {
    IDirect3DSurface8* a = nullptr;
    IDirect3DSurface8* b = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &a), S_OK);
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &b), S_OK);
    D3DLOCKED_RECT lr;
    a->LockRect(&lr, nullptr, 0);
    ((DWORD*)lr.pBits)[lr.Pitch / 4 * 2 + 3] = 0xFFABCDEF;  // (3, 2)
    a->UnlockRect();
    // A rectangle of exactly one texel, (3, 2), is moved to the first column of the last row, so
    // mixing up x and y or source and destination would miss it.
    RECT r{3, 2, 4, 3};
    POINT to{0, 7};
    ASSERT_EQ(dev->CopyRects(a, &r, 1, b, &to), S_OK);
    b->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(((DWORD*)lr.pBits)[lr.Pitch / 4 * 7], 0xFFABCDEFu);
    b->UnlockRect();
    IDirect3DSurface8* c = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_R5G6B5, &c), S_OK);
    // A null rectangle with a count of 0 asks for the whole surface. The sizes agree, which leaves
    // the format as the reason to refuse: CopyRects does not convert.
    EXPECT_EQ(dev->CopyRects(a, nullptr, 0, c, nullptr), D3DERR_INVALIDCALL);  // formats differ
    c->Release();
    // System-memory texture into a default-pool one.
    IDirect3DTexture8* sys = nullptr;
    IDirect3DTexture8* gpu = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys), S_OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &gpu), S_OK);
    sys->LockRect(0, &lr, nullptr, 0);
    for (int i = 0; i < 16; ++i) ((DWORD*)lr.pBits)[i] = 0xFF00FF00;
    sys->UnlockRect(0);
    EXPECT_EQ(dev->SetTexture(0, sys), D3DERR_INVALIDCALL);  // system memory is not sampled
    // The direction is fixed: system memory is the source and the default pool the destination.
    // The reverse call is refused.
    ASSERT_EQ(dev->UpdateTexture(sys, gpu), S_OK);
    EXPECT_EQ(dev->UpdateTexture(gpu, sys), D3DERR_INVALIDCALL);
    dev->SetVertexShader(kTLFVF);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTexture(0, gpu);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    TLVertex v[4];
    quad(v, 0, 0, 64, 64, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    auto px = present();
    EXPECT_EQ(at(px, 20, 20) & 0xFFFFFF, 0x00FF00u);
    dev->SetTexture(0, nullptr);
    sys->Release();
    gpu->Release();
    a->Release();
    b->Release();
}

TEST_F(ResourceTest, AvailableTextureMemoryFallsWithResidentTextures) {
    // Taking the starting figure first makes the checks relative, so textures already resident do
    // not matter.
    UINT before = dev->GetAvailableTextureMem();
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    t->PreLoad();
    UINT loaded = dev->GetAvailableTextureMem();
    // 1024 x 1024 texels of four bytes are 4 MB. The texture was made resident by PreLoad, and a
    // discard of 0 bytes evicts everything it can, which brings the figure back.
    EXPECT_EQ(before - loaded, 4u << 20);
    EXPECT_EQ(dev->ResourceManagerDiscardBytes(0), S_OK);
    EXPECT_EQ(dev->GetAvailableTextureMem(), before);
    t->Release();
}

}  // namespace
