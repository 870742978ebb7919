// The kernel's bitmap font on the kernel's own device: the glyph sheet, the draws, the
// pixels, and the failure paths of its device objects.
#include <cstring>
#include <string>
#include <vector>

#include "../kernel/fixture.h"
#include "qz/platform/wingdi.h"
#include "render/internal.h"
#include "utils/internal.h"

using qz::utils::zarTextFont;

namespace {

struct Quad {
    float left, top, right, bottom;
};

// The quads of the last draw, read back from the font's vertex buffer.
std::vector<Quad> Quads(zarTextFont* font, UINT count) {
    std::vector<Quad> quads;
    BYTE* data = nullptr;
    if (FAILED(font->VertexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY))) return quads;
    const float* v = reinterpret_cast<const float*>(data);
    for (UINT i = 0; i < count; ++i, v += 6 * 7)
        quads.push_back({v[7 * 1 + 0], v[7 * 1 + 1], v[7 * 2 + 0], v[7 * 2 + 1]});  // top-left, bottom-right
    font->VertexBuffer()->Unlock();
    return quads;
}

float GlyphWidth(zarTextFont* font, char ch) {
    const float* g = font->Glyph(ch);
    return (g[2] - g[0]) * float(font->TextureSize());
}

class FontTest : public KernelTest {
protected:
    zarTextFont* KernelFont() { return qz::kernel::KernelApplication()->font; }
};

TEST_F(FontTest, TextureSizeFollowsThePointHeight) {
    Start();
    struct Case {
        DWORD height, size;
    } cases[] = {{10, 256}, {20, 256}, {21, 512}, {40, 512}, {41, 1024}};
    for (const Case& c : cases) {
        zarTextFont font("Courier New", c.height, 0);
        ASSERT_EQ(font.BindDevice(Device()), S_OK) << c.height;
        EXPECT_EQ(font.TextureSize(), c.size) << c.height;
        EXPECT_EQ(font.TextScale(), 1.0f);
        D3DSURFACE_DESC desc = {};
        font.Texture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
        EXPECT_EQ(desc.Width, c.size);
        // A monospace face: every glyph as wide as the space, the space wider than nothing.
        EXPECT_GT(GlyphWidth(&font, ' '), 0.0f);
        EXPECT_FLOAT_EQ(GlyphWidth(&font, 'W'), GlyphWidth(&font, 'i'));
        EXPECT_EQ(font.Glyph(127)[2], 0.0f);
    }
    // The kernel's own font: 10 points of Courier New's stand-in, its sheet well inside 256.
    zarTextFont* font = KernelFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->TextureSize(), 256u);
    EXPECT_LT(font->Glyph('~')[3], 0.5f);
    EXPECT_NE(font->VertexBuffer(), nullptr);
}

TEST_F(FontTest, FaceNameIsCutTo79Characters) {
    const std::string longName(200, 'F');
    zarTextFont font(longName.c_str(), 10, 0);
    EXPECT_EQ(std::string(font.FaceName()), longName.substr(0, 79));
}

TEST_F(FontTest, SmallTextureMaximumScalesTheText) {
    QZD3D_DISPLAY display = DefaultDisplay();
    display.adapters[0].maxTextureSize = 128;
    qzD3D_SetDisplay(&display);
    Start();
    zarTextFont* font = KernelFont();
    EXPECT_EQ(font->TextureSize(), 128u);
    EXPECT_FLOAT_EQ(font->TextScale(), 0.5f);
    // Drawn at twice their texel size: about the size the 256 sheet's glyphs would have.
    Device()->BeginScene();
    ASSERT_EQ(font->DrawText(10, 20, 0xFFFFFFFF, "A", 0), S_OK);
    Device()->EndScene();
    std::vector<Quad> q = Quads(font, 1);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, 2 * GlyphWidth(font, 'A'));
    EXPECT_FLOAT_EQ(q[0].left, 9.5f);
    // Line feeds advance by the line height at the same scale as the glyphs.
    const float* space = font->Glyph(' ');
    const float lineHeight = (space[3] - space[1]) * 128 * 2;
    EXPECT_NEAR(lineHeight, 15, 3);
    Device()->BeginScene();
    ASSERT_EQ(font->DrawText(10, 20, 0xFFFFFFFF, "A\nB", 0), S_OK);
    Device()->EndScene();
    q = Quads(font, 2);
    EXPECT_FLOAT_EQ(q[1].top, 19.5f + lineHeight);
}

TEST_F(FontTest, FiftyCharactersPerDraw) {
    Start();
    zarTextFont* font = KernelFont();
    struct Case {
        size_t length;
        DWORD draws;
        ULONG_PTR lastTriangles;
    } cases[] = {{1, 1, 2}, {50, 1, 100}, {51, 2, 2}, {100, 2, 100}, {0, 0, 0}};
    Device()->BeginScene();
    for (const Case& c : cases) {
        qzD3D_ResetCallCounts();
        const std::string text(c.length, 'x');
        ASSERT_EQ(font->DrawText(0, 0, 0xFFFFFFFF, text.c_str(), 0), S_OK);
        EXPECT_EQ(qzD3D_CallCount("DrawPrimitive"), c.draws) << c.length;
        ULONG_PTR args[8] = {};
        if (c.draws) {
            qzD3D_LastCall("DrawPrimitive", args);
            EXPECT_EQ(args[0], ULONG_PTR(D3DPT_TRIANGLELIST));
            EXPECT_EQ(args[2], c.lastTriangles) << c.length;
        }
    }
    Device()->EndScene();
}

TEST_F(FontTest, LineFeedsAndCharactersWithoutGlyphs) {
    Start();
    zarTextFont* font = KernelFont();
    Device()->BeginScene();
    ASSERT_EQ(font->DrawText(10, 20, 0xFFFFFFFF, "A\nB", 0), S_OK);
    std::vector<Quad> q = Quads(font, 2);
    const float* space = font->Glyph(' ');
    const float lineHeight = (space[3] - space[1]) * float(font->TextureSize());
    EXPECT_FLOAT_EQ(q[1].left, 9.5f);
    EXPECT_FLOAT_EQ(q[1].top, 19.5f + lineHeight);

    // Control characters and bytes from 128 up take no room.
    ASSERT_EQ(font->DrawText(10, 20, 0xFFFFFFFF, "A\x01\t\xC8\xFF" "B", 0), S_OK);
    q = Quads(font, 2);
    EXPECT_FLOAT_EQ(q[1].left, q[0].right);
    EXPECT_FLOAT_EQ(q[1].top, q[0].top);
    Device()->EndScene();
}

TEST_F(FontTest, DrawingKeepsTheStreamCacheTrue) {
    Start();
    zarTextFont* font = KernelFont();
    IDirect3DVertexBuffer8* other = nullptr;
    ASSERT_EQ(Device()->CreateVertexBuffer(280, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_MANAGED, &other), S_OK);
    qz::render::SetCachedStreamSource(0, other, 28);
    Device()->BeginScene();
    ASSERT_EQ(font->DrawText(0, 0, 0xFFFFFFFF, "x", 0), S_OK);
    Device()->EndScene();
    // The device holds the font's buffer now: binding the other one again must reach it.
    qzD3D_ResetCallCounts();
    qz::render::SetCachedStreamSource(0, other, 28);
    EXPECT_EQ(qzD3D_CallCount("SetStreamSource"), 1u);
    IDirect3DVertexBuffer8* bound = nullptr;
    UINT stride = 0;
    Device()->GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(bound, other);
    if (bound) bound->Release();
    qz::render::SetCachedStreamSource(0, nullptr, 0);
    other->Release();
}

TEST_F(FontTest, FailuresLeaveNothingBehind) {
    Start();
    const UINT gdiBefore = qzGdi_LiveObjectCount();
    for (const char* function : {"CreateCompatibleDC", "CreateDIBSection", "CreateFont", "GetTextExtentPoint32"}) {
        zarTextFont font("Courier New", 10, 0);
        const UINT objects = qzD3D_LiveObjectCount();
        qzGdi_InjectFault(function, 1);
        EXPECT_EQ(font.BindDevice(Device()), E_FAIL) << function;
        EXPECT_EQ(font.Texture(), nullptr) << function;
        EXPECT_EQ(qzGdi_LiveObjectCount(), gdiBefore) << function;
        EXPECT_EQ(qzD3D_LiveObjectCount(), objects) << function;
        qzGdi_InjectFault(function, 0);
    }
    {
        zarTextFont font("Courier New", 10, 0);
        qzD3D_InjectFault("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(font.BindDevice(Device()), D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(font.Texture(), nullptr);
        qzD3D_InjectFault("LockRect", 1, D3DERR_INVALIDCALL);
        EXPECT_EQ(font.BindDevice(Device()), D3DERR_INVALIDCALL);
        EXPECT_EQ(qzGdi_LiveObjectCount(), gdiBefore);
    }
    {
        // A second binding lets the first texture go.
        zarTextFont font("Courier New", 10, 0);
        ASSERT_EQ(font.BindDevice(Device()), S_OK);
        const UINT objects = qzD3D_LiveObjectCount();
        ASSERT_EQ(font.BindDevice(Device()), S_OK);
        EXPECT_EQ(qzD3D_LiveObjectCount(), objects);

        // No buffer (a restore that failed), a failed lock, no device: a failure, no draw.
        qzD3D_InjectFault("CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(font.RestoreObjects(), D3DERR_OUTOFVIDEOMEMORY);
        qzD3D_ResetCallCounts();
        EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
        ASSERT_EQ(font.RestoreObjects(), S_OK);
        qzD3D_InjectFault("Lock", 1, D3DERR_INVALIDCALL);
        EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
        EXPECT_EQ(qzD3D_CallCount("DrawPrimitive"), 0u);
        font.InvalidateObjects();
        font.ReleaseDevice();
        EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
    }
}

// Loss drops the buffer, the reset brings it back; the texture (managed) stays.
TEST_F(FontTest, FollowsTheDeviceThroughLossAndReset) {
    Start();
    zarTextFont* font = KernelFont();
    IDirect3DTexture8* texture = font->Texture();
    ASSERT_EQ(qzD3D_LoseDevice(Device()), S_OK);
    ASSERT_EQ(zarKernel_Render(), 0);
    ASSERT_EQ(qzD3D_EndDeviceLoss(Device()), S_OK);
    ASSERT_EQ(zarKernel_Render(), 0);  // resets
    EXPECT_EQ(Device()->TestCooperativeLevel(), S_OK);
    EXPECT_NE(font->VertexBuffer(), nullptr);
    EXPECT_EQ(font->Texture(), texture);
    qzD3D_ResetCallCounts();
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_GE(qzD3D_CallCount("DrawPrimitive"), 1u);  // the default routine's line

    // Recreating the device binds the font to the new one.
    ASSERT_EQ(qz::kernel::KernelApplication()->RecreateDevice(), S_OK);
    EXPECT_NE(font->Texture(), nullptr);
    EXPECT_NE(font->VertexBuffer(), nullptr);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 0);
}

// The presented glyph matches its cell in the texture: white text over black shows the
// texel's alpha as grey, texel for pixel.
TEST_F(FontTest, DebugTextShowsTheGlyphCellsPixelForPixel) {
    Start();
    zarKernel_SetBackgroundColor(0xFF000000);
    static const char* const kText = "Ag";
    zarKernel_SetRenderRoutine([](int) { zarKernel_DrawDebugText(0.1f, 0.75f, 0xFFFFFFFF, kText); });
    ASSERT_EQ(zarKernel_Render(), 0);
    zarTextFont* font = KernelFont();
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(font->Texture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    auto alpha = [&](int x, int y) {
        return (reinterpret_cast<const WORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x] >> 12) &
               0xF;
    };
    int x0 = 80;
    const int y0 = 450;
    int inked = 0;
    for (char ch : std::string(kText)) {
        const float* g = font->Glyph(ch);
        const int u0 = int(g[0] * 256 + 0.5f), v0 = int(g[1] * 256 + 0.5f);
        const int w = int((g[2] - g[0]) * 256 + 0.5f), h = int((g[3] - g[1]) * 256 + 0.5f);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int a = alpha(u0 + i, v0 + j);
                const int grey = int(qzD3D_PresentedPixel(Device(), UINT(x0 + i), UINT(y0 + j)) & 0xFF);
                ASSERT_NEAR(grey, a * 17, 3) << ch << " at " << i << "," << j;
                inked += a > 0;
            }
        x0 += w;
    }
    font->Texture()->UnlockRect(0);
    EXPECT_GT(inked, 20);

    // The default routine's line is visible near the top-left corner.
    zarKernel_SetRenderRoutine(nullptr);
    ASSERT_EQ(zarKernel_Render(), 0);
    int lit = 0;
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 8; x < 300; ++x) lit += (qzD3D_PresentedPixel(Device(), x, y) & 0xFF) > 128;
    EXPECT_GT(lit, 100);
}

}  // namespace
