// Pictures the fixed-function pipeline must give, read back from the presented picture.
#include <cmath>

#include "tests/platform_d3d/fixture.h"

using namespace qztest;

namespace {

class PixelTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(dev->SetVertexShader(kTLFVF), S_OK);
        // Untextured drawing shows the vertex colour (stage 0 modulates by default).
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override {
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
        for (UINT y = 0; y < h; ++y) std::memcpy((uint8_t*)lr.pBits + y * lr.Pitch, &texels[y * w], w * 4);
        EXPECT_EQ(t->UnlockRect(0), S_OK);
        textures.push_back(t);
        return t;
    }
    void clear(D3DCOLOR c) { ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0), S_OK); }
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
    for (UINT i = 0; i < 64; ++i) texels[i] = D3DCOLOR_ARGB(255, i * 4, 255 - i * 4, (i * 37) & 255);
    dev->SetTexture(0, texture(8, 8, texels));
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    clear(0);
    drawQuad(10 - 0.5f, 20 - 0.5f, 18 - 0.5f, 28 - 0.5f, 0xFFFFFFFF);
    auto px = present();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) EXPECT_EQ(at(px, 10 + x, 20 + y) & 0xFFFFFF, texels[y * 8 + x] & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(at(px, 9, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(px, 18, 27) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(px, 10, 28) & 0xFFFFFF, 0u);
}

TEST_F(PixelTest, VertexColoursAreInterpolated) {
    clear(0);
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
    EXPECT_EQ(at(px, 1, 60) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(PixelTest, BlendPresets) {
    // Background 0x40/0x80/0xC0; source colour 0x80/0x40/0xFF at alpha 0x80.
    const D3DCOLOR bg = 0xFF4080C0, src = 0x808040FF;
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
        clear(bg);
        dev->SetRenderState(D3DRS_SRCBLEND, p.s);
        dev->SetRenderState(D3DRS_DESTBLEND, p.d);
        drawQuad(0, 0, 64, 64, src);
        auto px = present();
        D3DCOLOR got = at(px, 32, 32);
        for (int s : {0, 8, 16}) {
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
                default: return -1.0f;
                }
            };
            float want = std::min(1.0f, S * factor(p.s) + D * factor(p.d));
            EXPECT_NEAR(ch(got, s), want, 2.5f / 255) << "preset " << p.s << "/" << p.d << " channel " << s;
        }
    }
}

TEST_F(PixelTest, AlphaTestThreshold) {
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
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
    drawQuad(0, 0, 64, 64, 0xFFFF0000, 0.5f);
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0xFF0000u);
    // With the depth test off everything lands.
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    drawQuad(0, 0, 64, 64, 0xFF0000FF, 0.9f);
    px = present();
    EXPECT_EQ(at(px, 32, 32) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(PixelTest, CounterClockwiseCulling) {
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // On screen (y down): left triangle clockwise, right triangle counter-clockwise.
    TLVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {30, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 60, 0.5f, 1, 0xFFFF0000, 0, 0}};
    TLVertex ccw[3] = {{34, 0, 0.5f, 1, 0xFF00FF00, 0, 0}, {34, 60, 0.5f, 1, 0xFF00FF00, 0, 0}, {64, 0, 0.5f, 1, 0xFF00FF00, 0, 0}};
    for (DWORD mode : {(DWORD)D3DCULL_CCW, (DWORD)D3DCULL_CW, (DWORD)D3DCULL_NONE}) {
        dev->SetRenderState(D3DRS_CULLMODE, mode);
        clear(0);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TLVertex));
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TLVertex));
        auto px = present();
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
    EXPECT_EQ(at(px, 20, 20) & 0xFFFFFF, 0u);           // the interior stays empty
    EXPECT_EQ(at(px, 30, 8) & 0xFFFFFF, 0xFFFFFFu);     // the top edge is drawn
    EXPECT_EQ(at(px, 8, 30) & 0xFFFFFF, 0xFFFFFFu);     // and the left one
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), S_OK);
    px = present();
    EXPECT_EQ(at(px, 20, 20) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(PixelTest, StageOperations) {
    // A grey texture (0x80) against a red diffuse colour.
    dev->SetTexture(0, texture(1, 1, {0xFF808080}));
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
        dev->SetTextureStageState(1, D3DTSS_COLOROP, c.op1 ? c.op1 : (DWORD)D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        clear(0);
        drawQuad(0, 0, 64, 64, 0xFFFF0000);
        auto px = present();
        EXPECT_TRUE(near(at(px, 32, 32), c.want, 2)) << "op " << c.op0 << " then " << c.op1;
    }
}

TEST_F(PixelTest, ClampAgainstWrapAddressing) {
    // 2x1 texture: red then green. The quad spans coordinates 0..2.
    dev->SetTexture(0, texture(2, 1, {0xFFFF0000, 0xFF00FF00}));
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TLVertex v[4];
    quad(v, 0, 0, 64, 64, 0xFFFFFFFF);
    v[1].u = v[3].u = 2.0f;
    for (DWORD mode : {(DWORD)D3DTADDRESS_WRAP, (DWORD)D3DTADDRESS_CLAMP, (DWORD)D3DTADDRESS_MIRROR}) {
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, mode);
        clear(0);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        auto px = present();
        D3DCOLOR third = at(px, 40, 32) & 0xFFFFFF;  // coordinate 1.25
        D3DCOLOR last = at(px, 60, 32) & 0xFFFFFF;   // coordinate 1.9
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

}  // namespace
