// The console on screen: the layout of text, urgent lines and prompt from the 32 x 4 font
// grid, text drawing with its alignments, fonts too small to use, and the pixels drawn.
#include <string>
#include <vector>

#include "qz/platform/qzplatform.h"
#include "qz/zar3DAPI.h"
#include "screen_fixture.h"

namespace {

using qz::console::LaidOutText;
using qz::console::ScreenQuad;

class DisplayTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_EQ(zarConsole_Show(), 0);
        Clear();
    }
};

// Column and row of a glyph quad in the 32 x 4 grid.
int GridColumn(const ScreenQuad& q) { return int(q.u * 32 + 0.5f); }
int GridRow(const ScreenQuad& q) { return int(q.v * 4 + 0.5f); }

TEST_F(DisplayTest, TextRowsAndColumnsOfThe512x64Font) {
    ASSERT_EQ(zarConsole_DisplayModeChanged(800, 600), 0);
    zarConsole_Print("abcd\nxyz");
    std::vector<ScreenQuad> q = LaidOutText();
    ASSERT_EQ(q.size(), 7u);
    // The last line starts 16 pixels above the area's bottom (300), the one above 18 higher.
    EXPECT_EQ(q[4].top, 284.0f);
    EXPECT_EQ(q[4].bottom, 300.0f);
    EXPECT_EQ(q[0].top, 266.0f);
    EXPECT_EQ(q[3].left, 4.0f + 33.0f);  // column 3
    EXPECT_EQ(q[3].right, 37.0f + 16.0f);
    EXPECT_EQ(q[0].color, 0xFFC0C001u);  // the marker's 0 bytes are stored as 1
    EXPECT_EQ(GridColumn(q[0]), 0);  // "a": row 2, column 0
    EXPECT_EQ(GridRow(q[0]), 2);
    EXPECT_EQ(GridColumn(q[5]), 'y' - 97);

    // Markers colour what follows and take no room; a tab goes to the next multiple of 8;
    // characters without a glyph take no room either.
    Clear();
    zarConsole_Print("A\tB{|}\x7F");
    zarConsole_SetFontColor(0xFF00FF00);
    zarConsole_Print("C ");
    q = LaidOutText();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].left, 4.0f + 8 * 11);
    EXPECT_EQ(q[2].left, 4.0f + 9 * 11);
    EXPECT_EQ(q[2].color, 0xFF01FF01u);
    EXPECT_EQ(GridColumn(q[3]), 31);  // the space
    EXPECT_EQ(GridRow(q[3]), 3);

    // The prompt one row below the area, the cursor bar under the cursor's cell.
    zarConsole_ExecuteString("console:");
    Type("ab");
    ASSERT_EQ(zarKernel_Render(), 0);
    std::vector<ScreenQuad> prompt = qz::console::LaidOutPrompt();
    ASSERT_EQ(prompt.size(), 10u);  // "console>ab"
    EXPECT_EQ(prompt[0].top, 302.0f);
    EXPECT_EQ(prompt[0].color, 0xFFFFFF00u);
    std::vector<ScreenQuad> cursor = qz::console::LaidOutCursor();
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].left, 4.0f + 10 * 11 + 2);
    EXPECT_EQ(cursor[0].right, 4.0f + 10 * 11 + 14);
    EXPECT_EQ(cursor[0].top, 316.0f);
    EXPECT_EQ(cursor[0].bottom, 319.0f);
}

TEST_F(DisplayTest, LongTextWithoutANewlineStartsAtTheCutPastAMarker) {
    // The cut 2667 characters before the end falls inside a colour marker.
    zarConsole_Print("%s", std::string(1000, 'a').c_str());
    zarConsole_SetFontColor(0xFF112233);
    zarConsole_Print("%s", std::string(2047, 'b').c_str());
    zarConsole_Print("%s", std::string(617, 'b').c_str());
    std::vector<ScreenQuad> q = LaidOutText();
    ASSERT_EQ(q.size(), 2664u);
    EXPECT_EQ(q[0].color, 0xFF112233u);
    EXPECT_EQ(GridColumn(q[0]), 'b' - 97);

    // With a newline after the cut, the view starts there.
    Clear();
    zarConsole_Print("%s\n", std::string(1000, 'a').c_str());
    zarConsole_Print("%s", std::string(2000, 'b').c_str());
    EXPECT_EQ(LaidOutText().size(), 2000u);
}

TEST_F(DisplayTest, CutOffMarkerEndsTheText) {
    zarConsole_Print("ab~");
    zarConsole_Print("\x01");
    EXPECT_EQ(LaidOutText().size(), 2u);
}

TEST_F(DisplayTest, ScrollPagesAndATinyWindow) {
    for (int i = 0; i < 40; ++i) zarConsole_Print("%c\n", 'a' + i % 26);
    // 300 / 16 - 3 lines, one more for the newline at the end: 16.
    EXPECT_EQ(LaidOutText().size(), 15u);
    Key(VK_PRIOR);
    EXPECT_EQ(LaidOutText().size(), 16u);
    Key(VK_PRIOR);
    Key(VK_PRIOR);  // beyond the start: the scroll stops at the first page
    std::vector<ScreenQuad> q = LaidOutText();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(GridColumn(q[0]), 0);  // "a", the first line
    Key(VK_NEXT);
    Key(VK_NEXT);
    Key(VK_NEXT);
    EXPECT_EQ(LaidOutText().size(), 15u);

    // A window of 20 pixels still shows one line a page, and scrolling ends.
    qzPlatform_ResizeWindow(Window(), 800, 20);
    Pump();
    for (int i = 0; i < 100; ++i) Key(VK_PRIOR);
    EXPECT_LE(LaidOutText().size(), 1u);
    qzPlatform_MinimizeWindow(Window());
    Pump();
    Key(VK_PRIOR);
    EXPECT_EQ(zarConsole_Render(), 0);
}

TEST_F(DisplayTest, UrgentLinesTwoSecondsEach) {
    ASSERT_EQ(zarConsole_Hide(), 0);
    ASSERT_EQ(zarConsole_Render(), 0);
    ASSERT_EQ(zarConsole_IsVisible(), 0);
    qzPlatform_SetManualClock(TRUE);
    zarConsole_UrgentPrint("one");
    zarConsole_UrgentPrint("two");
    zarConsole_UrgentPrint("three");
    std::string shown;
    for (int second = 0; second < 8; ++second) {
        zarConsole_Render();
        std::vector<ScreenQuad> q = LaidOutText();
        if (!UrgentDisplay()) {
            shown += "|end";
            break;
        }
        // The current line at the top: row 300 / 16 - 3 - 2 from the bottom.
        ASSERT_FALSE(q.empty());
        EXPECT_EQ(q[0].top, 300.0f - 14 * 18 + 2);
        EXPECT_EQ(q[0].color, 0xFFFFFF01u);
        shown += "|" + std::string(1, char(97 + GridColumn(q[0])));
        qzPlatform_AdvanceClock(1001e3);
    }
    qzPlatform_SetManualClock(FALSE);
    EXPECT_EQ(shown, "|o|o|t|t|t|t|end");
}

TEST_F(DisplayTest, DrawTextAlignments) {
    struct Rect {
        float left, top, right, bottom;
    };
    struct Case {
        ZARCONSOLE_TEXTALIGN h, v;
        float scale;
        Rect first, last;
    } cases[] = {
        {ZARCONSOLE_ALIGN_STRETCH, ZARCONSOLE_ALIGN_STRETCH, 1, {100, 10, 150, 30}, {250, 10, 300, 30}},
        {ZARCONSOLE_ALIGN_NEAR, ZARCONSOLE_ALIGN_NEAR, 1, {100, 10, 116, 26}, {133, 10, 149, 26}},
        {ZARCONSOLE_ALIGN_NEAR, ZARCONSOLE_ALIGN_NEAR, 2, {100, 10, 132, 42}, {166, 10, 198, 42}},
        {ZARCONSOLE_ALIGN_FAR, ZARCONSOLE_ALIGN_FAR, 1, {256, 14, 272, 30}, {289, 14, 305, 30}},
        {ZARCONSOLE_ALIGN_CENTER, ZARCONSOLE_ALIGN_CENTER, 1, {178, 12, 194, 28}, {211, 12, 227, 28}},
        {ZARCONSOLE_ALIGN_JUSTIFY, ZARCONSOLE_ALIGN_JUSTIFY, 1, {100, 12, 116, 28}, {284, 12, 300, 28}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zarConsole_DrawText("abcd", 100, 10, 300, 30, 0xFF123456, c.h, c.v, c.scale, c.scale), 0);
        std::vector<ScreenQuad> q = qz::console::LastDrawnText();
        ASSERT_EQ(q.size(), 4u);
        for (const auto& [got, want] : {std::pair<ScreenQuad, Rect>{q[0], c.first}, std::pair<ScreenQuad, Rect>{q[3], c.last}}) {
            EXPECT_EQ(got.left, want.left) << c.h << "/" << c.v;
            EXPECT_EQ(got.top, want.top) << c.h << "/" << c.v;
            EXPECT_EQ(got.right, want.right) << c.h << "/" << c.v;
            EXPECT_EQ(got.bottom, want.bottom) << c.h << "/" << c.v;
        }
        EXPECT_EQ(q[0].color, 0xFF123456u);
    }
    // A character without a glyph leaves its place empty.
    zarConsole_DrawText("a~b", 0, 0, 100, 16, 0xFFFFFFFF, ZARCONSOLE_ALIGN_NEAR, ZARCONSOLE_ALIGN_NEAR, 1, 1);
    std::vector<ScreenQuad> q = qz::console::LastDrawnText();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].left, 22.0f);
    // Nothing to draw: 0, and no draw.
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zarConsole_DrawText(nullptr, 0, 0, 1, 1, 0, ZARCONSOLE_ALIGN_NEAR, ZARCONSOLE_ALIGN_NEAR, 1, 1), 0);
    EXPECT_EQ(zarConsole_DrawText("", 0, 0, 1, 1, 0, ZARCONSOLE_ALIGN_NEAR, ZARCONSOLE_ALIGN_NEAR, 1, 1), 0);
    EXPECT_EQ(qzD3D_CallCount("DrawIndexedPrimitiveUP"), 0u);
}

TEST_F(DisplayTest, ManyGlyphsAreDrawnInChunksOf16BitIndices) {
    const std::string text(20000, 'a');
    qzD3D_ResetCallCounts();
    Device()->BeginScene();
    ASSERT_EQ(zarConsole_DrawText(text.c_str(), 0, 0, 800, 16, 0xFFFFFFFF, ZARCONSOLE_ALIGN_NEAR,
                                  ZARCONSOLE_ALIGN_NEAR, 1, 1),
              0);
    zar3DAPI_Render();
    Device()->EndScene();
    EXPECT_EQ(qzD3D_CallCount("DrawIndexedPrimitiveUP"), 2u);
    ULONG_PTR args[8] = {};
    qzD3D_LastCall("DrawIndexedPrimitiveUP", args);
    EXPECT_EQ(args[2], ULONG_PTR((20000 - 16383) * 4));  // vertices of the second chunk
}

TEST_F(DisplayTest, AFontTooSmallForTheGridIsNoFont) {
    std::vector<DWORD> pixels(128 * 64, 0xFFFFFFFF);
    void* tiny = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(128, 64, "a8r8g8b8", 1, &tiny, 0, "a8r8g8b8", pixels.data(), 512), 0);
    ASSERT_EQ(zarConsole_SetFont(tiny), 0);
    EXPECT_LT(zarConsole_DrawText("abc", 0, 0, 100, 20, 0xFFFFFFFF, ZARCONSOLE_ALIGN_NEAR, ZARCONSOLE_ALIGN_NEAR, 1, 1), 0);
    zarConsole_Print("text\n");
    EXPECT_TRUE(LaidOutText().empty());
    EXPECT_EQ(zarConsole_ExecuteString("?"), 0);
    EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_LT(zarConsole_SetFont(nullptr), 0);
}

// The presented picture: the console's background over the upper half, the prompt line
// below it, and a printed glyph's pixels matching its cell in the font texture.
TEST_F(DisplayTest, PixelsOfTheShownConsole) {
    zarKernel_SetRenderRoutine([](int) {});
    zarKernel_SetBackgroundColor(0xFF000000);
    zarConsole_SetBackgroundColor(0xFF0000FF);
    zarConsole_SetFontColor(0xFFFFFFFF);
    zarConsole_Print("W");
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 700, 10) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 700, 299) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 700, 310) & 0xFFFFFF, 0x800000u);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 700, 330) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 700, 500) & 0xFFFFFF, 0x000000u);

    std::vector<ScreenQuad> q = LaidOutText();
    ASSERT_EQ(q.size(), 1u);
    void* font = qz::console::Out().font;
    void* bits = nullptr;
    LONG pitch = 0;
    ASSERT_EQ(zar3DAPI_LockTexture(font, &bits, &pitch, 0), 0);
    const int u0 = GridColumn(q[0]) * 16, v0 = GridRow(q[0]) * 16;
    int inked = 0, clear = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            const WORD texel = reinterpret_cast<const WORD*>(static_cast<BYTE*>(bits) + (v0 + j) * pitch)[u0 + i];
            const DWORD pixel = qzD3D_PresentedPixel(Device(), UINT(q[0].left) + UINT(i), UINT(q[0].top) + UINT(j));
            const int alpha = texel >> 12;
            if (alpha == 15) {
                // Opaque texels show the texel's own colour (white text colour times texel).
                const DWORD red = (texel >> 8) & 0xF;
                EXPECT_NEAR(int((pixel >> 16) & 0xFF), int(red * 17), 3) << i << "," << j;
                ++inked;
            } else if (alpha == 0) {
                EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu) << i << "," << j;
                ++clear;
            }
        }
    zar3DAPI_UnlockTexture(font, 0);
    EXPECT_GT(inked, 10);
    EXPECT_GT(clear, 50);

    // Closed, the console draws nothing at the next frame.
    Key(VK_OEM_3);
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(zarConsole_IsVisible(), 0);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 700, 10) & 0xFFFFFF, 0x000000u);
}

}  // namespace
