// The GDI stand-ins: which face a name resolves to, sizes and extents as Windows measures
// them, opaque text output into top-down and bottom-up sections, and handle hygiene.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qz/platform/wingdi.h"

namespace {

std::string FontFile(HFONT font) {
    char file[512] = "";
    qzGdi_GetFontFile(font, file, sizeof file);
    std::string path = file;
    return path.substr(path.find_last_of('/') + 1);
}

HFONT Font(int height, const char* face, int weight = FW_NORMAL, DWORD italic = FALSE,
           DWORD quality = ANTIALIASED_QUALITY) {
    return CreateFont(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, quality, VARIABLE_PITCH, face);
}

// A 32-bit section selected into a fresh DC.
struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    DWORD* bits = nullptr;
    int width, height;
    Canvas(int w, int h, bool topDown = true) : width(w), height(h) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        SelectObject(dc, bitmap);
    }
    ~Canvas() {
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

TEST(Gdi, WindowsFaceNamesResolveToMetricCompatibleFaces) {
    struct Case {
        const char* face;
        int weight;
        DWORD italic;
        const char* file;
    } cases[] = {{"Courier New", FW_NORMAL, FALSE, "LiberationMono-Regular.ttf"},
                 {"Courier New", FW_BOLD, FALSE, "LiberationMono-Bold.ttf"},
                 {"Courier New", FW_NORMAL, TRUE, "LiberationMono-Italic.ttf"},
                 {"Arial", FW_NORMAL, FALSE, "LiberationSans-Regular.ttf"}};
    for (const Case& c : cases) {
        HFONT font = Font(-13, c.face, c.weight, c.italic);
        ASSERT_NE(font, nullptr) << c.face;
        EXPECT_EQ(FontFile(font), c.file) << c.face << " " << c.weight << " " << c.italic;
        DeleteObject(font);
    }
    EXPECT_EQ(qzGdi_LiveObjectCount(), 0u);
}

TEST(Gdi, HeightsAndExtents) {
    Canvas canvas(64, 64);
    // A negative height is the em: Courier New's stand-in advances 0.6 em, its cell is
    // its Windows ascent plus descent (1705 + 615 of 2048 units).
    HFONT em = Font(-20, "Courier New");
    SelectObject(canvas.dc, em);
    SIZE size = {};
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc, "MMMMM", 5, &size));
    EXPECT_EQ(size.cx, 5 * 12);
    EXPECT_EQ(size.cy, 23);
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc, "", 0, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32(canvas.dc, "x", -1, &size));
    // A positive height is the cell.
    HFONT cell = Font(23, "Courier New");
    SelectObject(canvas.dc, cell);
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc, "M", 1, &size));
    EXPECT_EQ(size.cy, 23);
    EXPECT_EQ(size.cx, 12);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), 96);
    DeleteObject(em);
    DeleteObject(cell);
    // Deleted while selected: the DC no longer measures with it.
    EXPECT_FALSE(GetTextExtentPoint32(canvas.dc, "M", 1, &size));
}

TEST(Gdi, OpaqueTextFillsItsCellAndInksInTheTextColour) {
    for (bool topDown : {true, false}) {
        Canvas canvas(40, 30, topDown);
        HFONT font = Font(-20, "Courier New", FW_BOLD, FALSE, NONANTIALIASED_QUALITY);
        SelectObject(canvas.dc, font);
        SetTextColor(canvas.dc, RGB(255, 0, 0));
        SetBkColor(canvas.dc, RGB(0, 0, 255));
        ASSERT_TRUE(ExtTextOut(canvas.dc, 2, 3, ETO_OPAQUE, nullptr, "H", 1, nullptr));
        // Memory rows run bottom-up in a section with a positive height.
        auto pixel = [&](int x, int y) { return canvas.bits[(topDown ? y : canvas.height - 1 - y) * canvas.width + x]; };
        int red = 0, blue = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const DWORD p = pixel(x, y) & 0xFFFFFF;
                const bool inCell = x >= 2 && x < 14 && y >= 3 && y < 26;
                if (!inCell) {
                    EXPECT_EQ(p, 0u) << x << "," << y;
                } else {
                    EXPECT_TRUE(p == 0xFF0000 || p == 0x0000FF) << std::hex << p;  // 1-bit glyphs
                    red += p == 0xFF0000;
                    blue += p == 0x0000FF;
                }
            }
        EXPECT_GT(red, 30);
        EXPECT_GT(blue, 100);
        // The H's two stems: the cell's left half holds ink in the middle row.
        int middleInk = 0;
        for (int x = 2; x < 14; ++x) middleInk += (pixel(x, 14) & 0xFFFFFF) == 0xFF0000;
        EXPECT_GE(middleInk, 6);  // the crossbar
        DeleteObject(font);
    }
    EXPECT_EQ(qzGdi_LiveObjectCount(), 0u);
}

TEST(Gdi, BadArgumentsAndFaults) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = 8;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_FALSE(DeleteDC(nullptr));
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(&info)));  // not one of ours
    EXPECT_EQ(SelectObject(nullptr, nullptr), nullptr);
    qzGdi_InjectFault("CreateFont", 1);
    EXPECT_EQ(Font(-13, "Arial"), nullptr);
    HFONT font = Font(-13, "Arial");
    EXPECT_NE(font, nullptr);
    DeleteObject(font);
    EXPECT_EQ(qzGdi_LiveObjectCount(), 0u);

    struct Case {
        int a, b, c, result;
    } muldiv[] = {{10, 96, 72, 13}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 1, 0, -1}, {1 << 30, 8, 2, -1}, {7, -2, 3, -5}};
    for (const Case& c : muldiv) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
