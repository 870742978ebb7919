// Pictures the fixed-function pipeline must give, read back from the presented picture.
#include <cmath>

#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

// Draws small scenes on the 64 x 64 device and compares chosen pixels of the presented picture
// with values worked out from the Direct3D 8 rules. SetUp selects pre-transformed coloured
// vertices, passes the vertex colour straight through stage 0 and turns lighting and culling off;
// a test then changes just the state it is about. The usual path is clear(), a draw call,
// present() and at(). State and depth last from one draw to the next, so tests with several cases
// set them again for each. Alpha is left out of the comparisons.
class PixelTest : public DeviceTest {
protected:
    void SetUp() override {
        // The base class creates the device that the calls below configure, so it goes first.
        DeviceTest::SetUp();
        // In Direct3D 8 a fixed-function vertex format is selected through SetVertexShader. A test
        // that draws another vertex structure must change it.
        ASSERT_EQ(dev->SetVertexShader(kTLFVF), S_OK);
        // Untextured drawing shows the vertex colour (stage 0 modulates by default).
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // The alpha operation of stage 0 is SELECTARG1 by default, so this argument alone sends
        // the vertex alpha on to blending and the alpha test.
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // Lighting is on by default. Pre-transformed vertices skip it, but some tests draw
        // untransformed ones without normals.
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The default culls counter-clockwise triangles. With culling off, the helpers' winding
        // does not matter.
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override {
        // A bound texture is also referenced by its stage, so both the test's references and the
        // eight stage bindings are dropped before the base class expects the device count to reach
        // 0.
        for (IDirect3DBaseTexture8* t : textures) t->Release();
        for (DWORD i = 0; i < 8; ++i) dev->SetTexture(i, nullptr);
        DeviceTest::TearDown();
    }
    // A managed A8R8G8B8 texture holding `texels` (w x h, top row first).
    IDirect3DTexture8* texture(UINT w, UINT h, const std::vector<D3DCOLOR>& texels) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
        // Copied row by row because the pitch may be larger than w * 4 bytes. `texels` must hold
        // at least w * h entries.
        for (UINT y = 0; y < h; ++y) std::memcpy((uint8_t*)lr.pBits + y * lr.Pitch, &texels[y * w], w * 4);
        EXPECT_EQ(t->UnlockRect(0), S_OK);
        // The list owns the reference and TearDown releases it, so callers must not release the
        // texture themselves.
        textures.push_back(t);
        return t;
    }
    // Resets depth to 1.0 together with the colour, so a following quad at 0.5 passes the depth
    // test. Stencil is left as it is, which StencilAndColourWriteMask relies on.
    void clear(D3DCOLOR c) { ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0), S_OK); }
    // Draws with whatever state is current. The stride is that of TLVertex, so the vertex format
    // must still be kTLFVF.
    void drawQuad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f) {
        TLVertex v[4];
        quad(v, x0, y0, x1, y1, c, z);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
    }
    std::vector<IDirect3DBaseTexture8*> textures;
};

TEST_F(PixelTest, PretransformedQuadMapsTexelsOneToOne) {
    // 8x8 texels, each its own colour; the quad is shifted by half a pixel as the kernel font does.
    std::vector<D3DCOLOR> texels(64);
    // Red rises and green falls by 4 per texel while blue jumps by 37, so a shifted or swapped
    // texel shows. Texel 9, for example, is (36, 219, 77).
    for (UINT i = 0; i < 64; ++i) texels[i] = D3DCOLOR_ARGB(255, i * 4, 255 - i * 4, (i * 37) & 255);
    dev->SetTexture(0, texture(8, 8, texels));
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    clear(0);
    // Pixel centres lie on whole coordinates in Direct3D 8. With the left edge at 9.5 and a width
    // of 8, pixel 10 gets u = 0.5 / 8, the centre of texel 0, and pixel 17 gets 7.5 / 8, the
    // centre of texel 7.
    drawQuad(10 - 0.5f, 20 - 0.5f, 18 - 0.5f, 28 - 0.5f, 0xFFFFFFFF);
    auto px = present();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) EXPECT_EQ(at(px, 10 + x, 20 + y) & 0xFFFFFF, texels[y * 8 + x] & 0xFFFFFF) << x << "," << y;
    // The pixels just left, right and below must stay clear, which shows that the quad covers
    // exactly 8 x 8 pixels.
    EXPECT_EQ(at(px, 9, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(px, 18, 27) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(px, 10, 28) & 0xFFFFFF, 0u);
}

TEST_F(PixelTest, VertexColoursAreInterpolated) {
    clear(0);
    // Red along the top and blue at the lower left corner, so the colour varies with y alone. The
    // slanted edge runs along x + y = 64.
    TLVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {64, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 64, 0.5f, 1, 0xFF0000FF, 0, 0}};
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), S_OK);
    auto px = present();
    EXPECT_TRUE(near(at(px, 1, 0), 0xFFFF0000, 8));
    D3DCOLOR mid = at(px, 1, 32);  // halfway down: half red, half blue
    EXPECT_NEAR((int)((mid >> 16) & 255), 128, 10);
    EXPECT_NEAR((int)(mid & 255), 128, 10);
    EXPECT_EQ(at(px, 63, 63) & 0xFFFFFF, 0u);  // outside the triangle
    EXPECT_EQ(at(px, 0, 0) & 0xFFFFFF, 0xFF0000u);  // top and left edges belong to the triangle
    // Flat shading takes the first vertex's colour.
    clear(0);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), S_OK);
    px = present();
    // With interpolation this pixel would be about 94 per cent blue (60 / 64), so pure red can
    // only come from flat shading.
    EXPECT_EQ(at(px, 1, 60) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(PixelTest, BlendPresets) {
    // Background 0x40/0x80/0xC0; source colour 0x80/0x40/0xFF at alpha 0x80.
    const D3DCOLOR bg = 0xFF4080C0, src = 0x808040FF;
    // Takes the channel at bit offset s as 0..1: 0 is blue, 8 green, 16 red and 24 alpha.
    auto ch = [](D3DCOLOR c, int s) { return ((c >> s) & 255) / 255.0f; };
    struct Preset {
        DWORD s, d;
    } presets[] = {{D3DBLEND_ONE, D3DBLEND_ONE},           {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
                   {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                   {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},     {D3DBLEND_ONE, D3DBLEND_ZERO},
                   {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR}};
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const Preset& p : presets) {
        // The background has to be restored for each preset, since the previous quad overwrote it.
        clear(bg);
        dev->SetRenderState(D3DRS_SRCBLEND, p.s);
        dev->SetRenderState(D3DRS_DESTBLEND, p.d);
        drawQuad(0, 0, 64, 64, src);
        auto px = present();
        D3DCOLOR got = at(px, 32, 32);
        for (int s : {0, 8, 16}) {
            // The expected value follows the blend equation S * source factor + D * destination
            // factor. For red with SRCALPHA / INVSRCALPHA, S and a are 0.502 and D is 0.251, which
            // gives 0.252 + 0.125 = 0.377, or about 96 of 255.
            float S = ch(src, s), D = ch(bg, s), a = ch(src, 24);
            auto factor = [&](DWORD f) {
                switch (f) {
                case D3DBLEND_ZERO: return 0.0f;
                case D3DBLEND_ONE: return 1.0f;
                case D3DBLEND_SRCCOLOR: return S;
                case D3DBLEND_INVSRCCOLOR: return 1 - S;
                case D3DBLEND_SRCALPHA: return a;
                case D3DBLEND_INVSRCALPHA: return 1 - a;
                case D3DBLEND_DESTCOLOR: return D;
                // A factor without a case above yields -1, so a new preset that uses one, such as
                // D3DBLEND_INVDESTCOLOR, needs its own case here first.
                default: return -1.0f;
                }
            };
            // The render target saturates. ONE / ONE in blue adds 1.0 and 0.753 and must read back
            // as 1.0.
            float want = std::min(1.0f, S * factor(p.s) + D * factor(p.d));
            // Allows two and a half steps of an 8-bit channel for rounding.
            EXPECT_NEAR(ch(got, s), want, 2.5f / 255) << "preset " << p.s << "/" << p.d << " channel " << s;
        }
    }
}

TEST_F(PixelTest, AlphaTestThreshold) {
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // A pixel is kept when its alpha is greater than or equal to the reference. The alphas 0x7F
    // and 0x80 lie on either side of that limit, so both the comparison and its rounding are
    // checked. Blending is off, so alpha does not alter the kept colour.
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    clear(0);
    drawQuad(0, 0, 32, 64, 0x7FFF0000);   // just below the reference: rejected
    drawQuad(32, 0, 64, 64, 0x80FF0000);  // at the reference: kept
    auto px = present();
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(PixelTest, DepthTestAndDepthWrite) {
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Depth starts at 1.0, and the default comparison, LESSEQUAL, lets the first quad through.
    clear(0);
    drawQuad(0, 0, 64, 64, 0xFF00FF00, 0.5f);
    drawQuad(0, 0, 32, 64, 0xFFFF0000, 0.7f);  // behind: hidden
    drawQuad(32, 0, 64, 64, 0xFF0000FF, 0.3f);  // in front: drawn
    auto px = present();
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0x0000FFu);
    // Without depth writes the near quad leaves the depth as it was.
    clear(0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    drawQuad(0, 0, 64, 64, 0xFF00FF00, 0.3f);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Passes because the buffer still holds 1.0. Had the green quad stored its 0.3, this quad at
    // 0.5 would be hidden and the pixel would stay green.
    drawQuad(0, 0, 64, 64, 0xFFFF0000, 0.5f);
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0xFF0000u);
    // With the depth test off everything lands.
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // There is no clear before this, so the buffer still holds 0.5, and a quad at 0.9 can appear
    // only if the test is really off.
    drawQuad(0, 0, 64, 64, 0xFF0000FF, 0.9f);
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(PixelTest, CounterClockwiseCulling) {
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // On screen (y down): left triangle clockwise, right triangle counter-clockwise.
    TLVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {30, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 60, 0.5f, 1, 0xFFFF0000, 0, 0}};
    // The other triangle moved right by 34 with its last two vertices swapped, so the winding is
    // what differs and not the shape.
    TLVertex ccw[3] = {{34, 0, 0.5f, 1, 0xFF00FF00, 0, 0}, {34, 60, 0.5f, 1, 0xFF00FF00, 0, 0}, {64, 0, 0.5f, 1, 0xFF00FF00, 0, 0}};
    for (DWORD mode : {(DWORD)D3DCULL_CCW, (DWORD)D3DCULL_CW, (DWORD)D3DCULL_NONE}) {
        dev->SetRenderState(D3DRS_CULLMODE, mode);
        clear(0);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TLVertex));
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TLVertex));
        auto px = present();
        // Compares two truths, whether the triangle is visible and whether this mode lets its
        // winding through. CW removes the left triangle, CCW the right one, and NONE keeps both.
        EXPECT_EQ((at(px, 5, 5) & 0xFFFFFF) == 0xFF0000u, mode != D3DCULL_CW) << mode;
        EXPECT_EQ((at(px, 40, 5) & 0xFFFFFF) == 0x00FF00u, mode != D3DCULL_CCW) << mode;
    }
}

TEST_F(PixelTest, WireframeDrawsOnlyEdges) {
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    clear(0);
    TLVertex v[3] = {{8, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {56, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {8, 56, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), S_OK);
    auto px = present();
    // The slanted edge runs along x + y = 64, so (20, 20) is well inside and away from all three
    // lines.
    EXPECT_EQ(at(px, 20, 20) & 0xFFFFFF, 0u);           // the interior stays empty
    EXPECT_EQ(at(px, 30, 8) & 0xFFFFFF, 0xFFFFFFu);     // the top edge is drawn
    EXPECT_EQ(at(px, 8, 30) & 0xFFFFFF, 0xFFFFFFu);     // and the left one
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // No clear is needed here: the same depth passes the default LESSEQUAL comparison where the
    // edges were drawn.
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), S_OK);
    px = present();
    EXPECT_EQ(at(px, 20, 20) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(PixelTest, StageOperations) {
    // A grey texture (0x80) against a red diffuse colour.
    dev->SetTexture(0, texture(1, 1, {0xFF808080}));
    // Expected values by hand: MODULATE gives 0x80 * 1.0 in red and 0 elsewhere; MODULATE2X
    // doubles that to 256 and saturates at 0xFF; SUBTRACT gives 0xFF - 0x80 = 0x7F in red and
    // clamps the negative green and blue to 0. In the last case the second stage adds the factor
    // 0x002020 to 0x800000.
    struct Case {
        DWORD op0, arg1, arg2;
        DWORD op1;  // second stage: 0 disabled, else op(CURRENT, TFACTOR)
        D3DCOLOR want;
    } cases[] = {
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x800000},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x808080},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0xFF0000},
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0xFF0000},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0xFF8080},
        {D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0, 0x7F0000},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, 0x802020},
    };
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF002020);
    for (const Case& c : cases) {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op0);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        // Written for each case, so a second stage left by one case cannot run in the next.
        // D3DTOP_DISABLE ends the chain at stage 0.
        dev->SetTextureStageState(1, D3DTSS_COLOROP, c.op1 ? c.op1 : (DWORD)D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        clear(0);
        drawQuad(0, 0, 64, 64, 0xFFFF0000);
        auto px = present();
        EXPECT_TRUE(near(at(px, 32, 32), c.want, 2)) << "op " << c.op0 << " then " << c.op1;
    }
}

TEST_F(PixelTest, ColourArgumentsOfAVertexWithoutColoursAreWhite) {
    // The stride of the draw is sizeof(P), so the structure must hold just what D3DFVF_XYZRHW
    // names: the position and rhw, with no colour.
    struct P {
        float x, y, z, rhw;
    };
    P v[4] = {{0, 0, 0.5f, 1}, {64, 0, 0.5f, 1}, {0, 64, 0.5f, 1}, {64, 64, 0.5f, 1}};
    dev->SetVertexShader(D3DFVF_XYZRHW);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
    for (DWORD arg : {(DWORD)D3DTA_DIFFUSE, (DWORD)D3DTA_SPECULAR}) {
        // Modulating the argument with the factor shows it is white and not black.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        clear(0);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(P)), S_OK);
        auto px = present();
        // White times 0x80 gives 0x80, where a missing colour read as black would give 0.
        EXPECT_TRUE(near(at(px, 32, 32), 0x808080)) << "argument " << arg;
    }
}

TEST_F(PixelTest, ClampAgainstWrapAddressing) {
    // 2x1 texture: red then green. The quad spans coordinates 0..2.
    dev->SetTexture(0, texture(2, 1, {0xFFFF0000, 0xFF00FF00}));
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TLVertex v[4];
    quad(v, 0, 0, 64, 64, 0xFFFFFFFF);
    // Stretches u to 2 at the right edge, so u = x / 32: pixel 40 reads 1.25 and pixel 60 reads
    // 1.875. The default point filter keeps the texel colours unmixed.
    v[1].u = v[3].u = 2.0f;
    for (DWORD mode : {(DWORD)D3DTADDRESS_WRAP, (DWORD)D3DTADDRESS_CLAMP, (DWORD)D3DTADDRESS_MIRROR}) {
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, mode);
        clear(0);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        auto px = present();
        D3DCOLOR third = at(px, 40, 32) & 0xFFFFFF;  // coordinate 1.25
        D3DCOLOR last = at(px, 60, 32) & 0xFFFFFF;   // coordinate 1.9
        // Wrapping turns 1.25 into 0.25 (red) and 1.875 into 0.875 (green). Clamping holds both at
        // the last texel, green. Mirroring runs backwards past 1, to 0.75 (green) and 0.125 (red).
        // The two samples together tell the three modes apart.
        if (mode == D3DTADDRESS_WRAP) {
            EXPECT_EQ(third, 0xFF0000u);
            EXPECT_EQ(last, 0x00FF00u);
        } else if (mode == D3DTADDRESS_CLAMP) {
            EXPECT_EQ(third, 0x00FF00u);
            EXPECT_EQ(last, 0x00FF00u);
        } else {
            EXPECT_EQ(third, 0x00FF00u);
            EXPECT_EQ(last, 0xFF0000u);
        }
    }
}

// Orthographic left-handed projection of a w x h window onto the view, depth zn..zf to 0..1.
D3DMATRIX ortho(float w, float h, float zn, float zf) {
    D3DMATRIX m{};
    m._11 = 2 / w;
    m._22 = 2 / h;
    // Depth becomes (z - zn) / (zf - zn). With a range of 1..10, a plane at z = 5 lands at 4 / 9 =
    // 0.444.
    m._33 = 1 / (zf - zn);
    m._43 = -zn / (zf - zn);
    // w stays 1, so the divide changes nothing. The fog test depends on this matrix being affine.
    m._44 = 1;
    return m;
}
// Direct3D multiplies row vectors from the left, so the offsets go in the fourth row. With three
// zeros this is the identity, and one test uses it as such.
D3DMATRIX translation(float x, float y, float z) {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// The field order and the 24-byte size must match D3DFVF_XYZ | D3DFVF_NORMAL, since the draws pass
// sizeof(NVertex) as the stride.
struct NVertex {
    float x, y, z, nx, ny, nz;
};

// Builds a unit sphere as a triangle list, six vertices per cell of a latitude and longitude grid;
// 48 x 48 gives 4608 triangles. Both halves are produced, and with culling off the depth test
// leaves the half nearer to the viewer.
std::vector<NVertex> sphere(int slices, int stacks) {
    std::vector<NVertex> tris;
    auto point = [](float th, float ph) {
        float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
        // On a unit sphere round the origin the normal equals the position.
        return NVertex{x, y, z, x, y, z};
    };
    const float pi = 3.14159265f;
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            float t0 = pi * i / stacks, t1 = pi * (i + 1) / stacks;
            float p0 = 2 * pi * j / slices, p1 = 2 * pi * (j + 1) / slices;
            NVertex a = point(t0, p0), b = point(t0, p1), c = point(t1, p0), d = point(t1, p1);
            // The two triangles share the diagonal from b to c. At the poles one of them shrinks
            // to nothing.
            tris.insert(tris.end(), {a, b, c, c, b, d});
        }
    return tris;
}

TEST_F(PixelTest, DirectionalLightFallsOffWithTheAngle) {
    // A view 2.4 units wide leaves a margin round the sphere of radius 1, and z = 5 puts it well
    // inside the depth range 1..10.
    D3DMATRIX proj = ortho(2.4f, 2.4f, 1, 10), world = translation(0, 0, 5);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3DMATERIAL8 mat{};
    mat.Diffuse = {1, 1, 1, 1};
    dev->SetMaterial(&mat);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};  // shining away from the viewer, onto the sphere's front
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    auto tris = sphere(48, 48);
    // Clears and redraws the same sphere, so the pictures differ only through the lighting switch
    // and the light that is currently set.
    auto draw = [&](BOOL lit) {
        dev->SetRenderState(D3DRS_LIGHTING, lit);
        clear(0);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)tris.size() / 3, tris.data(), sizeof(NVertex)), S_OK);
        return present();
    };
    auto lit = draw(TRUE);
    // Along the horizontal radius, brightness follows the cosine between normal and light.
    const float pxPerUnit = 64 / 2.4f;
    // Starts above the largest 8-bit value, so the first sample passes the falling check.
    int last = 256;
    for (float r : {0.0f, 0.4f, 0.7f, 0.9f}) {
        // A unit is 26.67 pixels. Radius 0.9 falls on x = 56, where the normal's z part is sqrt(1
        // - 0.81) = 0.436 and the expected brightness about 111.
        UINT x = (UINT)(32 + r * pxPerUnit);
        int v = (int)((at(lit, x, 32) >> 8) & 255);
        float expected = 255 * std::sqrt(1 - r * r);
        // The margin covers the cut to whole pixels and the interpolation of per-vertex lighting
        // across flat facets.
        EXPECT_NEAR(v, expected, 14) << "radius " << r;
        EXPECT_LT(v, last) << "radius " << r;
        last = v;
    }
    EXPECT_EQ(at(lit, 1, 1) & 0xFFFFFF, 0u);  // outside the sphere
    // The same sphere unlit is flat white.
    auto unlit = draw(FALSE);
    // Without lighting, a vertex that carries no colour counts as white, so neither the angle nor
    // the material matters.
    EXPECT_EQ(at(unlit, 32, 32) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(at(unlit, (UINT)(32 + 0.9f * pxPerUnit), 32) & 0xFFFFFF, 0xFFFFFFu);
    // A light turned away leaves only the (zero) ambient.
    light.Direction = {0, 0, -1};
    // The device keeps its own copy of the light, so a change to the local structure takes effect
    // through another SetLight. The light stays enabled.
    dev->SetLight(0, &light);
    auto away = draw(TRUE);
    EXPECT_EQ(at(away, 32, 32) & 0xFFFFFF, 0u);
}

// Lighting is worked out at the vertices and interpolated between them, so the range test applies
// to the four corners and not to each pixel.
TEST_F(PixelTest, PointLightRangeAndAttenuation) {
    D3DMATRIX proj = ortho(2, 2, 1, 10), world = translation(0, 0, 5);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3DMATERIAL8 mat{};
    mat.Diffuse = {1, 1, 1, 1};
    dev->SetMaterial(&mat);
    // A plane facing the viewer, a point light right in front of its left edge.
    NVertex plane[4] = {{-1, 1, 0, 0, 0, -1}, {1, 1, 0, 0, 0, -1}, {-1, -1, 0, 0, 0, -1}, {1, -1, 0, 0, 0, -1}};
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {-1, 0, 4};  // 1.41 from the left vertices, 2.45 from the right ones
    // Lies between the two distances, so the left corners are lit and the right ones get nothing.
    light.Range = 1.5f;
    // The attenuation is the reciprocal of a sum over these factors, and the zeroed structure
    // would make that sum 0. A constant 1 leaves the light undimmed by distance.
    light.Attenuation0 = 1;
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    clear(0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, sizeof(NVertex));
    auto px = present();
    // The left edge is lit (within range), the right edge beyond the range is dark.
    EXPECT_GT((int)(at(px, 0, 32) & 255), 100);
    // The left corners reach about 255 * 0.707 = 180. Pixel 63 keeps 1 / 64 of that through
    // interpolation, about 3, so the limit is a little above 0.
    EXPECT_LE((int)(at(px, 63, 32) & 255), 4);
}

// Left-handed perspective with a 90-degree view (screen x = x / z), depth zn..zf to 0..1.
D3DMATRIX perspective(float zn, float zf) {
    D3DMATRIX m{};
    m._11 = m._22 = 1;
    m._33 = zf / (zf - zn);
    // Copies z into w, so the divide gives x / z and y / z. The depth becomes zf * (z - zn) / ((zf
    // - zn) * z), which is 0 at zn and 1 at zf.
    m._34 = 1;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

// Red strips are fogged towards blue, so with a fog factor f (1 meaning no fog) red reads 255 * f
// and blue 255 * (1 - f).
TEST_F(PixelTest, FogReachesTheFogColourAtTheEnd) {
    struct V {
        float x, y, z;
        D3DCOLOR c;
    };
    const float zn = 1, zf = 20;
    D3DMATRIX orthographic = ortho(2, 2, zn, zf), perspectiveProj = perspective(zn, zf);
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    const float density = 0.1f;
    // Render states take a DWORD, and the fog parameters expect the bit pattern of the float. A
    // numeric conversion would turn 0.1 into 0.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    dev->SetRenderState(D3DRS_FOGDENSITY, bits(density));
    // Three red strips at depths 2, 6 and 10, each covering a third of the screen.
    auto strip = [](float x0, float x1, float z, float scale) {
        // Multiplying by the depth undoes the perspective divide. The middle strip at z = 6 runs
        // from -2 to 2 and lands on -1/3..1/3, as it does without perspective at scale 1.
        return std::vector<V>{{x0 * scale, scale, z, 0xFFFF0000}, {x1 * scale, scale, z, 0xFFFF0000},
                              {x0 * scale, -scale, z, 0xFFFF0000}, {x1 * scale, -scale, z, 0xFFFF0000}};
    };
    // Vertex fog and pixel fog under a perspective projection run on the eye distance; pixel
    // fog under an affine projection runs on the device depth, with start and end in 0..1.
    struct Case {
        const char* what;
        D3DRENDERSTATETYPE mode;
        DWORD fog;
        bool perspective;
        float start, end;
    } cases[] = {{"vertex linear", D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR, false, 2, 10},
                 {"table linear", D3DRS_FOGTABLEMODE, D3DFOG_LINEAR, true, 2, 10},
                 {"table exp", D3DRS_FOGTABLEMODE, D3DFOG_EXP, true, 2, 10},
                 {"vertex exp2", D3DRS_FOGVERTEXMODE, D3DFOG_EXP2, false, 2, 10},
                 {"table linear, affine", D3DRS_FOGTABLEMODE, D3DFOG_LINEAR, false, 0, 1}};
    for (const Case& c : cases) {
        dev->SetTransform(D3DTS_PROJECTION, c.perspective ? &perspectiveProj : &orthographic);
        dev->SetRenderState(D3DRS_FOGSTART, bits(c.start));
        dev->SetRenderState(D3DRS_FOGEND, bits(c.end));
        // Both modes are switched off first, since the cases alternate between them and the one
        // from the previous case would otherwise stay active.
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        dev->SetRenderState(c.mode, c.fog);
        clear(0);
        float zs[3] = {2, 6, 10};
        for (int i = 0; i < 3; ++i) {
            // Strip i covers the i-th third of the view from the left. Under the orthographic
            // projection the scale stays 1.
            auto v = strip(-1 + i * 2 / 3.0f, -1 + (i + 1) * 2 / 3.0f, zs[i], c.perspective ? zs[i] : 1.0f);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v.data(), sizeof(V));
        }
        auto px = present();
        for (int i = 0; i < 3; ++i) {
            float d = zs[i], f;
            bool deviceDepth = c.mode == D3DRS_FOGTABLEMODE && !c.perspective;
            // The affine projection maps 1..20 to 0..1. Depth 6 becomes 5 / 19 = 0.263, and with
            // start 0 and end 1 the factor is 0.737, about 188 in red.
            if (deviceDepth) d = (d - zn) / (zf - zn);
            // No clamping is needed, because the three depths stay within start and end. Depth 6
            // between 2 and 10 gives (10 - 6) / 8 = 0.5. Both exponential forms give exp(-1) =
            // 0.368 at depth 10.
            if (c.fog == D3DFOG_LINEAR) f = (c.end - d) / (c.end - c.start);
            else if (c.fog == D3DFOG_EXP) f = std::exp(-density * d);
            else f = std::exp(-(density * d) * (density * d));
            // Samples x = 10, 31 and 52, one inside each strip and away from the seams.
            D3DCOLOR got = at(px, 10 + i * 21, 32);
            EXPECT_NEAR((int)((got >> 16) & 255), 255 * f, 4) << c.what << " at depth " << zs[i];
            EXPECT_NEAR((int)(got & 255), 255 * (1 - f), 4) << c.what << " at depth " << zs[i];
        }
    }
}

TEST_F(PixelTest, AppliedStateBlockRestoresThePicture) {
    clear(0xFF000000);
    DWORD token = 0;
    // D3DSBT_ALL records the state at this moment, with blending still off, so it must be taken
    // before the changes below.
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &token), S_OK);
    // Change the blending so the quad would vanish, then restore.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // ZERO / ONE computes 0 * source + 1 * destination, which leaves the black background as it
    // was.
    drawQuad(0, 0, 32, 64, 0xFF00FF00);
    ASSERT_EQ(dev->ApplyStateBlock(token), S_OK);
    drawQuad(32, 0, 64, 64, 0xFF00FF00);
    // One picture shows both halves: the left was drawn under the changed blending, the right
    // after the block was applied.
    auto px = present();
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0x00FF00u);
    dev->DeleteStateBlock(token);
}

TEST_F(PixelTest, TextureCoordinateTransformAndGeneration) {
    // 2x2 texture; a texture matrix that translates u by half picks the other column.
    dev->SetTexture(0, texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TLVertex v[4];
    quad(v, 0, 0, 64, 64, 0xFFFFFFFF);
    for (TLVertex& q : v) q.u = q.v = 0.25f;  // texel (0, 0) everywhere
    D3DMATRIX shift = translation(0, 0, 0);
    shift._31 = 0.5f;  // 2D coordinates are translated by the third row
    dev->SetTransform(D3DTS_TEXTURE0, &shift);
    clear(0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    auto px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0xFF0000u);  // no transform without the flag
    // The flag switches the matrix on and keeps two coordinates of the result. (0.25, 0.25)
    // becomes (0.75, 0.25), which is the green texel in the top row.
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    clear(0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0x00FF00u);
    // Camera-space position as coordinates: x across the view picks the column.
    struct P {
        float x, y, z;
    };
    D3DMATRIX proj = ortho(2, 2, 1, 10), world = translation(0, 0, 5), id = translation(0, 0, 0);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_WORLD, &world);
    // The transform flag is still set, so the shift has to be replaced by the identity before
    // generated coordinates are checked.
    dev->SetTransform(D3DTS_TEXTURE0, &id);
    dev->SetVertexShader(D3DFVF_XYZ);
    // The coordinates now come from the transformed position, so the vertices below need none of
    // their own.
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    P plane[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    clear(0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, sizeof(P));
    px = present();
    // u = x in 0..1 on the right half (texel column 1 wraps at x 0.5..1), v = y.
    EXPECT_EQ(at(px, 40, 20) & 0xFFFFFF, 0xFF0000u);  // x 0.25, y 0.375: texel (0, 0)
    EXPECT_EQ(at(px, 56, 20) & 0xFFFFFF, 0x00FF00u);  // x 0.75: texel (1, 0)
}

TEST_F(PixelTest, StencilAndColourWriteMask) {
    clear(0xFF000000);
    // clear() does not touch the stencil, so it is zeroed here to give the marks a known start.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), S_OK);
    // Mark the left half in the stencil without touching the colour.
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILREF, 1);
    // With a comparison that passes everywhere, REPLACE writes the reference 1 wherever the quad
    // lands. The quad also stores depth 0.5, as the colour mask blocks colour and nothing else.
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    drawQuad(0, 0, 32, 64, 0xFFFFFFFF);
    // Draw everywhere where the stencil holds 1, writing red only.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // Its depth equals what the marking quad stored and still passes LESSEQUAL, so the stencil
    // alone decides. The white quad must come out red on the left and leave the right black.
    drawQuad(0, 0, 64, 64, 0xFFFFFFFF);
    auto px = present();
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0u);
    // Counting up: each pass increments where it draws.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    // The right half starts at 0 and reaches 2 after two passes, while the left half keeps its
    // mark of 1.
    drawQuad(32, 0, 64, 64, 0xFFFFFFFF);
    drawQuad(32, 0, 64, 64, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev->SetRenderState(D3DRS_STENCILREF, 2);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // Resets colour and depth and keeps the stencil counts, which the next quad is tested against.
    clear(0);
    drawQuad(0, 0, 64, 64, 0xFF00FF00);
    px = present();
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0x00FF00u);
    // The left half holds 1, not 2, so it keeps the cleared colour.
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0u);
}

// Gives the two levels different colours, red at 2 x 2 and green at 1 x 1, so a sampled pixel
// tells which level was read.
TEST_F(PixelTest, MaxMipLevelAndMipFiltering) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 2, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    // Listed at once so that TearDown releases the texture even if the test stops early.
    textures.push_back(t);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) ((DWORD*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFFFF0000;
    t->UnlockRect(0);
    t->LockRect(1, &lr, nullptr, 0);
    *(DWORD*)lr.pBits = 0xFF00FF00;
    t->UnlockRect(1);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Without a mip filter the lower levels would stay out of use, as NONE is the default.
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    clear(0);
    drawQuad(0, 0, 64, 64, 0xFFFFFFFF);  // magnified: the top level
    auto px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0xFF0000u);
    // This is the index of the largest level that may be used, so 1 rules out the red top level
    // although the quad is strongly magnified.
    dev->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 1);
    clear(0);
    drawQuad(0, 0, 64, 64, 0xFFFFFFFF);
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0x00FF00u);
    // Border addressing shows the border colour outside 0..1.
    dev->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 0);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_BORDER);
    dev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
    TLVertex v[4];
    quad(v, 0, 0, 64, 64, 0xFFFFFFFF);
    // u = x / 32 again: pixel 16 reads 0.5, inside the texture, and pixel 48 reads 1.5, where the
    // border colour applies.
    v[1].u = v[3].u = 2.0f;
    clear(0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    px = present();
    EXPECT_EQ(at(px, 16, 32) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(at(px, 48, 32) & 0xFFFFFF, 0x0000FFu);
}

// A plane facing the viewer, tessellated so per-vertex lighting can show a spot.
std::vector<NVertex> grid(int n) {
    std::vector<NVertex> tris;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Cells run from the top left and are 2 / n wide, which is 0.0625 for n = 32. A plane
            // with corner vertices alone would miss the spot, since the corners lie outside the
            // cone.
            float x0 = -1 + 2.0f * j / n, x1 = -1 + 2.0f * (j + 1) / n, y0 = 1 - 2.0f * i / n, y1 = 1 - 2.0f * (i + 1) / n;
            NVertex a{x0, y0, 0, 0, 0, -1}, b{x1, y0, 0, 0, 0, -1}, c{x0, y1, 0, 0, 0, -1}, d{x1, y1, 0, 0, 0, -1};
            tris.insert(tris.end(), {a, b, c, c, b, d});
        }
    return tris;
}

// The first half checks the cone of a spot light across a finely divided plane, the second the
// specular term that is added to the diffuse one.
TEST_F(PixelTest, SpotLightConeAndSpecularHighlight) {
    D3DMATRIX proj = ortho(2, 2, 1, 10), world = translation(0, 0, 5);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3DMATERIAL8 mat{};
    mat.Diffuse = {1, 1, 1, 1};
    dev->SetMaterial(&mat);
    D3DLIGHT8 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Position = {0, 0, 3};
    spot.Direction = {0, 0, 1};
    // Far beyond the plane at distance 2, so the cone is what limits the light.
    spot.Range = 100;
    spot.Attenuation0 = 1;
    spot.Falloff = 1;
    // Theta and Phi are full cone angles in radians, so the half angles count: 0.15 and 0.3. At
    // distance 2 they reach 2 * tan(0.15) = 0.30 and 2 * tan(0.3) = 0.62.
    spot.Theta = 0.3f;  // full light within ~8.6 degrees of the axis
    spot.Phi = 0.6f;    // none beyond ~17 degrees
    dev->SetLight(0, &spot);
    dev->LightEnable(0, TRUE);
    auto g = grid(32);
    clear(0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)g.size() / 3, g.data(), sizeof(NVertex));
    auto px = present();
    // Distance 2 to the plane: the inner cone reaches 0.30, the outer 0.62 from the centre.
    EXPECT_GT((int)(at(px, 32, 32) & 255), 200);
    EXPECT_EQ(at(px, 32 + 26, 32) & 0xFFFFFF, 0u);  // 0.81 out: outside the cone
    // Between the cones the light falls from full to none with the cosine of the angle. The
    // formula gives about 136 here, so the wide limits check that there is a falloff and not its
    // exact curve.
    int mid = (int)(at(px, 32 + 15, 32) & 255);      // 0.47 out: in the falloff
    EXPECT_GT(mid, 10);
    EXPECT_LT(mid, 200);

    // Specular: a half-grey surface under a light from the viewer gets its highlight added.
    dev->LightEnable(0, FALSE);
    D3DLIGHT8 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {1, 1, 1, 1};
    sun.Specular = {1, 1, 1, 1};
    sun.Direction = {0, 0, 1};
    // Uses slot 1 while slot 0, the spot, is disabled, so the sun is the only light.
    dev->SetLight(1, &sun);
    dev->LightEnable(1, TRUE);
    mat.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    mat.Specular = {0.4f, 0.4f, 0.4f, 1};
    // At the centre the normal points straight at both viewer and light, so the highlight is 1 to
    // the power of 8, still 1, and the full specular colour arrives.
    mat.Power = 8;
    dev->SetMaterial(&mat);
    for (BOOL specular : {FALSE, TRUE}) {
        dev->SetRenderState(D3DRS_SPECULARENABLE, specular);
        clear(0);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)g.size() / 3, g.data(), sizeof(NVertex));
        px = present();
        // Diffuse alone gives 0.5 * 255, about 128. The highlight adds 0.4 * 255 = 102, which
        // makes 230 and stays below saturation.
        EXPECT_NEAR((int)(at(px, 32, 32) & 255), specular ? 230 : 128, 4) << "specular " << specular;
    }
}

}  // namespace

namespace {
// Colour channels of a D3DCOLOR as 0..1, and back with rounding and saturation.
struct RGBA {
    float r, g, b, a;
};
// Keeps alpha at full precision next to the colours, because several formulas below mix by it.
RGBA channels(D3DCOLOR c) {
    return {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f};
}
D3DCOLOR pack(float r, float g, float b) {
    // Clamps before rounding, as the formulas may leave 0..1 and a negative number turned into a
    // DWORD would spill into the other channels. The packed colour has alpha 0, which near()
    // ignores by default.
    auto q = [](float v) { return (DWORD)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); };
    return (q(r) << 16) | (q(g) << 8) | q(b);
}
}  // namespace

// Computes each stage operation a second time on the CPU and compares it with the drawn pixel. The
// two inputs have different values in all channels and in alpha, so a mixed-up argument or channel
// changes the result.
TEST_F(PixelTest, StageOperationsFollowTheirFormulas) {
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(0x60, 0x40, 0x80, 0xC0), factor = D3DCOLOR_ARGB(0xA0, 0x90, 0x30, 0x70);
    const RGBA D = channels(diffuse), F = channels(factor);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    // Each case: operation and arguments, and the documented formula per channel, given the
    // first and second arguments' channel and alpha (x, xa, y, ya) and arg0's channel z.
    using Formula = float (*)(float x, float xa, float y, float ya, float z);
    // Two examples: ADDSIGNED in red is 0x90 + 0x40 - 127.5, about 80. MODULATE4X gives about 145
    // in red and 96 in green, while blue would be 337 and saturates at 255.
    struct Case {
        const char* what;
        DWORD op, arg1, arg2, arg0;
        Formula f;
    } cases[] = {
        {"ADDSIGNED", D3DTOP_ADDSIGNED, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float y, float, float) { return x + y - 0.5f; }},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float y, float, float) { return 2 * (x + y - 0.5f); }},
        {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float y, float, float) { return x - y; }},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float y, float, float) { return x + y * (1 - x); }},
        {"MODULATE4X", D3DTOP_MODULATE4X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float y, float, float) { return 4 * x * y; }},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float y, float ya, float) { return x * ya + y * (1 - ya); }},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0,
         [](float x, float, float y, float ya, float) { return x * ya + y * (1 - ya); }},
        {"BLENDCURRENTALPHA (current is diffuse in stage 0)", D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE,
         0, [](float x, float, float y, float ya, float) { return x * ya + y * (1 - ya); }},
        {"BLENDTEXTUREALPHA without a texture", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float, float, float, float) { return x; }},
        {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float xa, float y, float, float) { return x + xa * y; }},
        {"MODULATECOLOR_ADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0,
         [](float x, float xa, float y, float, float) { return x * y + xa; }},
        {"MODULATEINVALPHA_ADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float xa, float y, float, float) { return (1 - xa) * y + x; }},
        {"MODULATEINVCOLOR_ADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](float x, float xa, float y, float, float) { return (1 - x) * y + xa; }},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_TFACTOR | D3DTA_COMPLEMENT,
         [](float x, float, float y, float, float z) { return z + x * y; }},
        {"LERP", D3DTOP_LERP, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE,
         [](float x, float, float y, float, float z) { return x * z + (1 - z) * y; }},
        {"COMPLEMENT", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0,
         [](float x, float, float, float, float) { return 1 - x; }},
        {"ALPHAREPLICATE", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0,
         [](float, float xa, float, float, float) { return xa; }},
        {"COMPLEMENT | ALPHAREPLICATE", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE,
         D3DTA_DIFFUSE, 0, [](float, float xa, float, float, float) { return 1 - xa; }},
    };
    // Each case sets the operation and its three arguments. arg0 matters to MULTIPLYADD and LERP
    // and is 0 for the others.
    for (const Case& c : cases) {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
        clear(0);
        drawQuad(0, 0, 64, 64, diffuse);
        auto px = present();
        // The mask strips the complement and alpha-replicate flags and leaves the source. Whatever
        // is not the factor counts as diffuse, so a case with a texture argument would need a
        // further branch.
        auto pick = [&](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TFACTOR ? F : D; };
        // x and y are passed unmodified: the complement and alpha-replicate cases apply the flag
        // inside their own formula.
        RGBA x = pick(c.arg1), y = pick(c.arg2), z = channels(0);
        // arg0 of the cases above is the factor, complemented or alpha-replicated.
        if (c.arg0 & D3DTA_COMPLEMENT) z = {1 - F.r, 1 - F.g, 1 - F.b, 1 - F.a};
        // For LERP this puts the factor's alpha, 0.627, in each channel, so red becomes 0.565 *
        // 0.627 + 0.251 * 0.373 = 0.448, about 114.
        if (c.arg0 & D3DTA_ALPHAREPLICATE) z = {F.a, F.a, F.a, F.a};
        // Each channel gets its own x, y and z but the same two alphas.
        D3DCOLOR want = pack(c.f(x.r, x.a, y.r, y.a, z.r), c.f(x.g, x.a, y.g, y.a, z.g), c.f(x.b, x.a, y.b, y.a, z.b));
        EXPECT_TRUE(near(at(px, 32, 32), want, 3)) << c.what;
    }
    // DOTPRODUCT3 puts the signed dot product in every channel, alpha included: blending by
    // the source alpha then gives its square.
    const D3DCOLOR normalFactor = D3DCOLOR_ARGB(0xA0, 0x20, 0x40, 0xE0);
    const RGBA N = channels(normalFactor);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, normalFactor);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Asks for the diffuse alpha on purpose. The dot product must override it: blending with alpha
    // 0.376 would give about 72 instead of 145.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // Channels are shifted from 0..1 to -0.5..0.5 and the factor 4 scales them back to signed
    // units. The sum is 0.0933 - 0.0005 + 0.0957 = 0.1885, so the product is 0.754 and its square
    // 0.568, about 145 of 255.
    const float dot = std::fmin(std::fmax(4 * ((N.r - 0.5f) * (D.r - 0.5f) + (N.g - 0.5f) * (D.g - 0.5f) +
                                               (N.b - 0.5f) * (D.b - 0.5f)),
                                          0.0f),
                                1.0f);
    ASSERT_GT(dot, 0.1f);  // the fixture must give a visible product
    clear(0);
    drawQuad(0, 0, 64, 64, diffuse);
    auto px = present();
    EXPECT_TRUE(near(at(px, 32, 32), pack(dot * dot, dot * dot, dot * dot), 3));
}

TEST_F(PixelTest, DepthBiasAndPointFill) {
    // The default LESSEQUAL would let a coplanar quad through without any bias, and the case with
    // bias 0 would not show the difference.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // A coplanar second quad loses the depth test unless its ZBIAS pulls it nearer.
    for (DWORD bias : {0u, 1u}) {
        clear(0);
        // Set back for the first quad of each round, so that only the second one carries the bias.
        dev->SetRenderState(D3DRS_ZBIAS, 0);
        drawQuad(0, 0, 64, 64, 0xFFFF0000);
        dev->SetRenderState(D3DRS_ZBIAS, bias);
        drawQuad(0, 0, 64, 64, 0xFF00FF00);
        auto px = present();
        EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, bias ? 0x00FF00u : 0xFF0000u) << "bias " << bias;
    }
    dev->SetRenderState(D3DRS_ZBIAS, 0);
    // Point fill draws a triangle's vertices only, at their pixels.
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    TLVertex tri[3] = {{10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {50, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {10, 50, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    clear(0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex)), S_OK);
    // The default point size is 1, so each vertex lights one pixel and the interior at (20, 20)
    // stays clear.
    auto px = present();
    EXPECT_EQ(at(px, 10, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(at(px, 50, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(at(px, 20, 20) & 0xFFFFFF, 0u);
}

// The vertex colour is red, the material's diffuse green and its ambient blue, so the colour of
// the result names the source that was used.
TEST_F(PixelTest, MaterialSourcesAndNormalisation) {
    struct V {
        float x, y, z, nx, ny, nz;
        D3DCOLOR c;
    };
    D3DMATRIX proj = ortho(2, 2, 1, 10), world = translation(0, 0, 5);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL8 mat{};
    mat.Diffuse = {0, 1, 0, 1};
    mat.Ambient = {0, 0, 1, 1};
    dev->SetMaterial(&mat);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    // Diffuse and ambient terms add up: a grey ambient of 0x80 times the blue material on top of
    // full green gives 0x00FF80, and times the red vertex colour it gives 0x80FF00.
    struct Case {
        const char* what;
        BOOL colorVertex;
        DWORD diffuseSource, ambientSource;
        float normalLength;
        BOOL normalize;
        D3DCOLOR ambient, want;
    } cases[] = {
        {"vertex colour as diffuse", TRUE, D3DMCS_COLOR1, D3DMCS_MATERIAL, 1, FALSE, 0, 0xFF0000},
        {"COLORVERTEX off: material diffuse", FALSE, D3DMCS_COLOR1, D3DMCS_MATERIAL, 1, FALSE, 0, 0x00FF00},
        {"material as diffuse source", TRUE, D3DMCS_MATERIAL, D3DMCS_MATERIAL, 1, FALSE, 0, 0x00FF00},
        {"ambient from the material", TRUE, D3DMCS_MATERIAL, D3DMCS_MATERIAL, 1, FALSE, 0x00808080, 0x00FF80},
        {"ambient from the vertex colour", TRUE, D3DMCS_MATERIAL, D3DMCS_COLOR1, 1, FALSE, 0x00808080, 0x80FF00},
        {"short normal, not normalised", TRUE, D3DMCS_COLOR1, D3DMCS_MATERIAL, 0.5f, FALSE, 0, 0x800000},
        {"short normal, normalised", TRUE, D3DMCS_COLOR1, D3DMCS_MATERIAL, 0.5f, TRUE, 0, 0xFF0000},
    };
    for (const Case& c : cases) {
        // When this is off, the material is used whatever the source states below say, which the
        // second case checks. All five states are written for each case, so none carries over.
        dev->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
        dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseSource);
        dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambientSource);
        dev->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        dev->SetRenderState(D3DRS_AMBIENT, c.ambient);
        // The diffuse term is the dot product of normal and light, so it scales with the normal's
        // length: 0.5 gives 0x80 in red, and normalising brings it back to 0xFF.
        float n = -c.normalLength;  // facing the viewer, against the light's direction
        V q[4] = {{-1, 1, 0, 0, 0, n, 0xFFFF0000}, {1, 1, 0, 0, 0, n, 0xFFFF0000},
                  {-1, -1, 0, 0, 0, n, 0xFFFF0000}, {1, -1, 0, 0, 0, n, 0xFFFF0000}};
        clear(0);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), S_OK);
        auto px = present();
        EXPECT_TRUE(near(at(px, 32, 32), c.want, 3)) << c.what;
    }
}

TEST_F(PixelTest, PretransformedVerticesTakeTheirFogFromTheSpecularAlpha) {
    // The field order must match the vertex format set below: position and rhw, then diffuse, then
    // specular.
    struct V {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    // Vertex fog is not computed for transformed vertices: the factor they carry is used.
    for (DWORD vertexMode : {(DWORD)D3DFOG_NONE, (DWORD)D3DFOG_LINEAR}) {
        // Both modes must give the same picture, which shows that a computed vertex fog does not
        // replace the carried factor.
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, vertexMode);
        const D3DCOLOR specular = 0x40000000;  // fog factor 0x40: mostly fog colour
        V q[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, specular}, {64, 0, 0.5f, 1, 0xFFFF0000, specular},
                  {0, 64, 0.5f, 1, 0xFFFF0000, specular}, {64, 64, 0.5f, 1, 0xFFFF0000, specular}};
        clear(0);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), S_OK);
        auto px = present();
        // The factor is 0x40 / 255 = 0.251. Red keeps 255 * 0.251 = 0x40, and the blue fog
        // supplies the remaining 0xBF.
        EXPECT_TRUE(near(at(px, 32, 32), 0x4000BF, 3)) << "vertex fog mode " << vertexMode;
    }
}
