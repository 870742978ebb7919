// The renderer's per-draw shortcuts must not change a picture: matrices uploaded only when a
// program has not had them, the normal matrix made from the world-view's 3x3, clip distances
// enabled per program, user-memory draws placed in the ring by whole vertices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

D3DMATRIX Ortho(float w, float h, float zn, float zf) {
    D3DMATRIX m{};
    m._11 = 2 / w;
    m._22 = 2 / h;
    m._33 = 1 / (zf - zn);
    m._43 = -zn / (zf - zn);
    m._44 = 1;
    return m;
}

D3DMATRIX ScaleTranslate(float sx, float sy, float sz, float x, float y, float z) {
    D3DMATRIX m{};
    m._11 = sx;
    m._22 = sy;
    m._33 = sz;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    m._44 = 1;
    return m;
}

struct NVertex {
    float x, y, z, nx, ny, nz;
};
constexpr DWORD kNFVF = D3DFVF_XYZ | D3DFVF_NORMAL;

// A square of half-size s around the origin, all four normals n.
void Square(NVertex v[4], float s, float nx, float ny, float nz) {
    v[0] = {-s, s, 0, nx, ny, nz};
    v[1] = {s, s, 0, nx, ny, nz};
    v[2] = {-s, -s, 0, nx, ny, nz};
    v[3] = {s, -s, 0, nx, ny, nz};
}

class DrawPathTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        setScene();
    }
    // The projection, material, light and stage the tests draw with (a reset drops them).
    void setScene() {
        D3DMATRIX proj = Ortho(2, 2, 1, 10);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        D3DMATERIAL8 mat{};
        mat.Diffuse = {0, 1, 0, 1};
        dev->SetMaterial(&mat);
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, 0, 1};  // onto surfaces facing the viewer
        dev->SetLight(0, &light);
        dev->LightEnable(0, TRUE);
        dev->SetVertexShader(kNFVF);
    }
    void clear() { ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK); }
    void drawSquare(float s, float nx = 0, float ny = 0, float nz = -1) {
        NVertex v[4];
        Square(v, s, nx, ny, nz);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(NVertex)), S_OK);
    }
    void setWorld(const D3DMATRIX& m) { ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &m), S_OK); }
    static int green(D3DCOLOR c) { return (int)((c >> 8) & 255); }
};

// Normals go through the inverse transpose of the world-view: under a scale that is not
// uniform, a tilted normal turns towards the axis that was shrunk. The matrix itself would
// turn it the other way, nearly edge-on to the light.
TEST_F(DrawPathTest, NormalsFollowTheInverseTransposeOfANonUniformScale) {
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    struct Case {
        const char* what;
        float sx, sz;
        float nx, nz;
    } cases[] = {
        {"uniform", 1, 1, 0.6f, -0.8f},
        {"x stretched, z squashed", 4, 0.25f, 0.6f, -0.8f},
        {"x squashed, z stretched", 0.25f, 4, 0.6f, -0.8f},
    };
    for (const Case& c : cases) {
        // The view moves everything back: the normal matrix is of world times view.
        D3DMATRIX world = ScaleTranslate(c.sx, 1, c.sz, 0, 0, 0), view = ScaleTranslate(1, 1, 1, 0, 0, 5);
        dev->SetTransform(D3DTS_VIEW, &view);
        setWorld(world);
        clear();
        drawSquare(0.5f, c.nx, 0, c.nz);
        auto px = present();
        // N = (nx / sx, 0, nz / sz), normalised; lit by -z.
        float x = c.nx / c.sx, z = c.nz / c.sz;
        float want = 255 * -z / std::sqrt(x * x + z * z);
        EXPECT_NEAR(green(at(px, 32, 32)), want, 4) << c.what;
    }
}

// Each program keeps the matrices it was last given: one that did not draw while the world
// (or the projection) changed must still get the new ones at its next draw.
TEST_F(DrawPathTest, AProgramDrawingAgainGetsTheMatricesSetWhileAnotherDrew) {
    const D3DMATRIX left = ScaleTranslate(1, 1, 1, -0.5f, 0, 5), right = ScaleTranslate(1, 1, 1, 0.5f, 0, 5);
    auto litAt = [&](const std::vector<uint8_t>& px, UINT x) { return green(at(px, x, 32)) > 200; };
    // Lit, then unlit (another program) with a new world, then lit again without setting it.
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    setWorld(left);
    clear();
    drawSquare(0.2f);
    auto first = present();
    EXPECT_TRUE(litAt(first, 16));
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    setWorld(right);
    clear();
    drawSquare(0.2f);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    drawSquare(0.1f);  // smaller: the unlit (white) square shows around it
    auto second = present();
    EXPECT_EQ(at(second, 16, 32) & 0xFFFFFF, 0u) << "the lit program drew with its old world";
    EXPECT_EQ(at(second, 48, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(second, 48 + 5, 32) & 0xFFFFFF, 0xFFFFFFu);
    // A projection changed while the unlit program draws reaches the lit one too.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DMATRIX wide = Ortho(4, 2, 1, 10);  // half as wide: the square moves to x = 0.25
    dev->SetTransform(D3DTS_PROJECTION, &wide);
    clear();
    drawSquare(0.05f);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    setWorld(right);  // the same world again
    drawSquare(0.1f);
    auto third = present();
    EXPECT_EQ(at(third, 40, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(third, 48, 32) & 0xFFFFFF, 0u);
}

// User clip planes cut what they are enabled for, and nothing after they are disabled or for
// pretransformed vertices (which are never clipped by them).
TEST_F(DrawPathTest, ClipPlanesCutOnlyTheDrawsTheyAreEnabledFor) {
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    setWorld(ScaleTranslate(1, 1, 1, 0, 0, 5));
    const float keepRight[4] = {1, 0, 0, 0};     // x >= 0 kept
    const float keepBottom[4] = {0, -1, 0, 0};   // y <= 0 kept
    ASSERT_EQ(dev->SetClipPlane(0, keepRight), S_OK);
    ASSERT_EQ(dev->SetClipPlane(3, keepBottom), S_OK);
    struct Case {
        const char* what;
        DWORD enabled;
        BOOL clipping;
        bool pretransformed;
        bool left, right, top;  // whether the quad shows at the left and right middle, and the top right
    } cases[] = {
        {"none enabled", 0, TRUE, false, true, true, true},
        {"plane 0", 1, TRUE, false, false, true, true},
        {"planes 0 and 3", 1 | 8, TRUE, false, false, true, false},
        {"plane 3 alone", 8, TRUE, false, true, true, false},
        {"disabled again", 0, TRUE, false, true, true, true},
        {"clipping off", 1 | 8, FALSE, false, true, true, true},
        {"pretransformed", 1 | 8, TRUE, true, true, true, true},
    };
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enabled);
        dev->SetRenderState(D3DRS_CLIPPING, c.clipping);
        clear();
        if (c.pretransformed) {
            dev->SetVertexShader(kTLFVF);
            TLVertex v[4];
            quad(v, 0, 0, 64, 64, 0xFFFFFFFF);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
            dev->SetVertexShader(kNFVF);
        } else {
            drawSquare(0.9f);
        }
        auto px = present();
        EXPECT_EQ((at(px, 10, 40) & 0xFFFFFF) != 0, c.left) << c.what;
        EXPECT_EQ((at(px, 54, 40) & 0xFFFFFF) != 0, c.right) << c.what;
        EXPECT_EQ((at(px, 54, 10) & 0xFFFFFF) != 0, c.top) << c.what;
    }
}

// User-memory draws of different strides (and indexed ones) in one frame, each placed at a
// whole vertex of the shared ring: every quad lands where it was given, in its own colour.
TEST_F(DrawPathTest, UserMemoryDrawsOfMixedStridesLandWhereGiven) {
    struct ColourVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE: 20 bytes
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    clear();
    const D3DCOLOR colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    const WORD strip[4] = {0, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        float x0 = 4.0f + 10.0f * i, x1 = x0 + 8;
        if (i % 2 == 0) {
            dev->SetVertexShader(kTLFVF);
            TLVertex v[4];
            quad(v, x0, 20, x1, 40, colours[i]);
            if (i == 4)
                ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, strip, D3DFMT_INDEX16, v,
                                                      sizeof(TLVertex)),
                          S_OK);
            else
                ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
        } else {
            dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            ColourVertex v[4] = {{x0, 20, 0.5f, 1, colours[i]}, {x1, 20, 0.5f, 1, colours[i]},
                                 {x0, 40, 0.5f, 1, colours[i]}, {x1, 40, 0.5f, 1, colours[i]}};
            if (i == 3)
                ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, strip, D3DFMT_INDEX16, v,
                                                      sizeof(ColourVertex)),
                          S_OK);
            else
                ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)), S_OK);
        }
    }
    auto px = present();
    for (int i = 0; i < 6; ++i) {
        UINT x = (UINT)(8 + 10 * i);
        EXPECT_EQ(at(px, x, 30) & 0xFFFFFF, colours[i] & 0xFFFFFF) << "quad " << i;
        EXPECT_EQ(at(px, x + 5, 30) & 0xFFFFFF, 0u) << "between quads " << i << " and " << i + 1;
    }
}

// A state block's matrices and a reset's defaults reach the programs that drew before them,
// even when the world set afterwards equals the one the device already holds.
TEST_F(DrawPathTest, StateBlocksAndResetsBringTheirMatricesToEveryProgram) {
    const D3DMATRIX left = ScaleTranslate(1, 1, 1, -0.5f, 0, 5), right = ScaleTranslate(1, 1, 1, 0.5f, 0, 5);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    DWORD block = 0;
    ASSERT_EQ(dev->BeginStateBlock(), S_OK);
    setWorld(left);
    ASSERT_EQ(dev->EndStateBlock(&block), S_OK);
    setWorld(right);
    clear();
    drawSquare(0.2f);
    ASSERT_EQ(dev->ApplyStateBlock(block), S_OK);
    drawSquare(0.2f);
    setWorld(left);  // what the block already set: changes nothing
    drawSquare(0.1f);
    auto px = present();
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0x00FF00u) << "the block's world did not reach the program";
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0x00FF00u);
    ASSERT_EQ(dev->DeleteStateBlock(block), S_OK);
    // After a reset the world is the identity again; the program's last one (left) is stale.
    ASSERT_EQ(dev->Reset(&pp), S_OK);
    setScene();
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATRIX view = ScaleTranslate(1, 1, 1, 0, 0, 5);  // the world stays the default
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), S_OK);
    clear();
    drawSquare(0.2f);
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0u) << "drawn with the world from before the reset";
}

// Bound objects are resolved when bound: one released while bound still draws, and the
// objects that follow it (which may get its GL names back) draw their own contents.
TEST_F(DrawPathTest, ObjectsReleasedWhileBoundDrawAndTheirSuccessorsDrawTheirOwn) {
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetVertexShader(kTLFVF);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    auto texture = [&](D3DCOLOR c) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        D3DLOCKED_RECT r{};
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), S_OK);
        *static_cast<D3DCOLOR*>(r.pBits) = c;
        t->UnlockRect(0);
        return t;
    };
    auto quadBuffer = [&](float x0, float x1) {
        IDirect3DVertexBuffer8* vb = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFVF, D3DPOOL_MANAGED, &vb), S_OK);
        BYTE* data = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), S_OK);
        quad(reinterpret_cast<TLVertex*>(data), x0, 8, x1, 56, 0xFFFFFFFF);
        vb->Unlock();
        return vb;
    };
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(4 * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), S_OK);
    BYTE* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &idx, 0), S_OK);
    const WORD strip[4] = {0, 1, 2, 3};
    std::memcpy(idx, strip, sizeof strip);
    ib->Unlock();

    clear();
    // Red on the left, through objects whose last public reference went while bound.
    IDirect3DTexture8* red = texture(0xFFFF0000);
    IDirect3DVertexBuffer8* leftQuad = quadBuffer(0, 16);
    dev->SetTexture(0, red);
    dev->SetStreamSource(0, leftQuad, sizeof(TLVertex));
    dev->SetIndices(ib, 0);
    // Only the bindings hold them now.
    EXPECT_EQ(red->Release(), 1u);
    EXPECT_EQ(leftQuad->Release(), 1u);
    EXPECT_EQ(ib->Release(), 1u);
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), S_OK);
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), S_OK);  // and again
    // Their successors replace them one by one, each drawing its own colour and place.
    const struct {
        D3DCOLOR colour;
        float x0, x1;
    } next[] = {{0xFF00FF00, 16, 32}, {0xFF0000FF, 32, 48}, {0xFFFFFF00, 48, 64}};
    for (const auto& n : next) {
        IDirect3DTexture8* t = texture(n.colour);
        IDirect3DVertexBuffer8* vb = quadBuffer(n.x0, n.x1);
        dev->SetTexture(0, t);  // the one before goes with its GL texture
        dev->SetStreamSource(0, vb, sizeof(TLVertex));
        t->Release();
        vb->Release();
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), S_OK);
    }
    dev->SetTexture(0, nullptr);
    dev->SetStreamSource(0, nullptr, 0);
    dev->SetIndices(nullptr, 0);
    auto px = present();
    EXPECT_EQ(at(px, 8, 32) & 0xFFFFFF, 0xFF0000u);
    for (const auto& n : next) EXPECT_EQ(at(px, (UINT)(n.x0 + 8), 32) & 0xFFFFFF, n.colour & 0xFFFFFF);
}

// A user-memory draw larger than the ring makes it grow into a new buffer: that draw and the
// small ones of the same stride around it still land where they were given.
TEST_F(DrawPathTest, UserMemoryDrawsAroundOneThatGrowsTheRing) {
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetVertexShader(kTLFVF);
    clear();
    TLVertex v[4];
    quad(v, 0, 8, 16, 56, 0xFFFF0000);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
    // Over 4 MB of triangles, all but the first two collapsed onto one point.
    std::vector<TLVertex> big(160002, TLVertex{60, 60, 0.5f, 1, 0xFFFFFFFF, 0, 0});
    quad(v, 16, 8, 32, 56, 0xFF00FF00);
    const TLVertex list[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
    std::copy(list, list + 6, big.begin());
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)big.size() / 3, big.data(), sizeof(TLVertex)), S_OK);
    quad(v, 32, 8, 48, 56, 0xFF0000FF);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
    auto px = present();
    EXPECT_EQ(at(px, 8, 32) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(at(px, 24, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(px, 40, 32) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(at(px, 56, 32) & 0xFFFFFF, 0u);
}

}  // namespace
