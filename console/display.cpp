// The console on screen: the font's 32 x 4 glyph grid, the layout of the scrolled text (or
// of the urgent lines) over the upper half of the window, the prompt and its cursor, the
// per-frame drawing, opening and closing, and general text drawing with the console's font.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/local.h"
#include "console/output_state.h"
#include "input/internal.h"
#include "qz/zar3DAPI.h"

namespace qz::console {

using qz::input::KeyState;
using qz::input::ReadKeyboard;

namespace {

constexpr DWORD kPromptColor = 0xFFFFFF00;
constexpr DWORD kPromptBackground = 0xFF800000;
constexpr DWORD kUrgentColor = 0xFFFFFF00;
constexpr DWORD kUrgentLineMs = 2000;
constexpr DWORD kBlinkMs = 200;
// The layout shows at most this much of the end of the text.
constexpr size_t kMaxShown = 2667;
// 16-bit indices reach 65535: four vertices a quad.
constexpr size_t kMaxQuadsPerDraw = 16383;
constexpr ULONG kFvf = 0x144;  // XYZRHW | DIFFUSE | TEX1
constexpr ULONG kTriangleList = 4;
constexpr ULONG kFillSolid = 3;

struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

// Quads to draw, four vertices each. The capacity is the quad count rounded up to the next
// hundred (a hundred more on a multiple of a hundred), so that a growing text seldom
// reallocates.
struct Geometry {
    std::vector<Vertex> vertices;
    size_t Quads() const { return vertices.size() / 4; }
    void Clear() { vertices.clear(); }
    void Release() { std::vector<Vertex>().swap(vertices); }
    void Add(float x0, float y0, float x1, float y1, DWORD color, float u0, float v0, float u1, float v1) {
        const size_t quads = Quads() + 1;
        if (vertices.capacity() < quads * 4) vertices.reserve((quads / 100 + 1) * 100 * 4);
        vertices.push_back({x0, y0, 0, 1, color, u0, v0});
        vertices.push_back({x1, y0, 0, 1, color, u1, v0});
        vertices.push_back({x0, y1, 0, 1, color, u0, v1});
        vertices.push_back({x1, y1, 0, 1, color, u1, v1});
    }
    void Solid(float x0, float y0, float x1, float y1, DWORD color) { Add(x0, y0, x1, y1, color, 0, 0, 0, 0); }
};

struct Display {
    Geometry text;        // console text or urgent lines
    Geometry background;  // the console area
    Geometry prompt;
    Geometry promptBackground;
    Geometry cursor;
    Geometry drawText;  // zarConsole_DrawText's own, reused between calls
    std::vector<unsigned short> indices;
    DWORD blinkTick = 0;
    int cursorShown = 1;
} d;

bool HasFont() { return Out().font && Out().lineHeight > 0 && Out().cellWidth > 5; }
int Advance() { return Out().cellWidth - 5; }
int Pitch() { return Out().lineHeight + 2; }

// The glyph cell of a character in the 32 x 4 grid; false when it has none.
bool Cell(unsigned char c, int* column, int* row) {
    if (c >= 33 && c <= 64) *column = c - 33, *row = 0;
    else if (c >= 65 && c <= 95) *column = c - 65, *row = 1;
    else if (c >= 97 && c <= 122) *column = c - 97, *row = 2;
    else if (c == 32) *column = 31, *row = 3;
    else return false;
    return true;
}

void AddGlyph(Geometry& g, unsigned char c, float x0, float y0, float x1, float y1, DWORD color) {
    int column, row;
    if (!Cell(c, &column, &row)) return;
    g.Add(x0, y0, x1, y1, color, float(column) / 32, float(row) / 4, float(column + 1) / 32, float(row + 1) / 4);
}

DWORD MarkerColor(const char* bytes) {
    auto b = [bytes](int i) { return DWORD(static_cast<unsigned char>(bytes[i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Where a text may start at `point` without cutting a colour marker, and the colour in force
// there (the last whole marker before it, else `color`).
size_t StartAfterMarkers(const char* text, size_t length, size_t point, DWORD* color) {
    for (size_t i = 0; i < point && i < length; ++i) {
        if (text[i] != '~') continue;
        if (i + 5 > length) return length;  // a cut-off marker ends the text
        *color = MarkerColor(text + i + 1);
        if (point < i + 5) return i + 5;  // the cut falls inside: start behind it, in its colour
        i += 4;
    }
    return point;
}

// Lays text[begin, end) out in rows from `row` downwards, one row per newline.
void LayOutRows(const char* text, size_t begin, size_t end, int row, DWORD color, bool stopBelowArea) {
    const OutputState& o = Out();
    const int advance = Advance();
    int column = 0;
    for (size_t i = begin; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '~') {
            if (i + 5 > end) return;  // no read past the end
            color = MarkerColor(text + i + 1);
            i += 4;
            continue;
        }
        if (c == '\n') {
            --row;
            column = 0;
            if (stopBelowArea && row < 0) return;
            continue;
        }
        if (c == '\t') {
            column = (column / 8 + 1) * 8;
            continue;
        }
        int cellColumn, cellRow;
        if (!Cell(c, &cellColumn, &cellRow)) continue;  // no room for what has no glyph
        const float x0 = float(o.area.left + 4 + column * advance);
        const float y0 = float(o.area.bottom - (row + 1) * Pitch() + 2);
        AddGlyph(d.text, c, x0, y0, x0 + float(o.cellWidth), y0 + float(o.lineHeight), color);
        ++column;
    }
}

void LayOutConsoleText(int perPage) {
    const OutputState& o = Out();
    const char* text = o.text;
    const size_t length = o.length;
    // Line starts; the view of scroll s ends where the view of s - 1 begins.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    const int lines = int(starts.size());
    int scroll = std::max(o.scroll, 0);
    int firstLine = 0;
    for (int step = 0; step <= scroll; ++step) {
        firstLine = lines - (step + 1) * perPage;
        if (firstLine <= 0) {
            firstLine = 0;
            scroll = step;
            break;
        }
    }
    Out().scroll = scroll;
    const int endLine = lines - scroll * perPage;  // one past the last line shown
    size_t begin = starts[size_t(firstLine)];
    const size_t end = endLine >= lines ? length : starts[size_t(endLine)] - 1;

    if (end > begin + kMaxShown) {
        const size_t point = end - kMaxShown;
        const void* newline = std::memchr(text + point, '\n', end - point);
        begin = newline ? size_t(static_cast<const char*>(newline) - text) + 1 : point;
    }
    DWORD color = kDefaultTextColor;
    begin = StartAfterMarkers(text, end, begin, &color);
    int rows = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == '~') i += 4;
        else if (text[i] == '\n') ++rows;
    }
    LayOutRows(text, begin, end, rows, color, false);
}

void LayOutUrgentText(int perPage) {
    const std::string& urgent = Out().urgent;
    // At most the usual share of text from the current line on.
    const size_t end = std::min(urgent.size(), kMaxShown);
    LayOutRows(urgent.data(), 0, end, std::max(perPage - 2, 0), kUrgentColor, true);
}

void LayOutPrompt() {
    const OutputState& o = Out();
    d.prompt.Clear();
    d.promptBackground.Clear();
    d.cursor.Clear();
    if (!HasFont()) return;
    const float bottom = float(o.area.bottom);
    d.promptBackground.Solid(float(o.area.left), bottom, float(o.area.right), bottom + float(o.lineHeight + 4),
                             kPromptBackground);
    char line[32 + 1 + 128];
    std::snprintf(line, sizeof line, "%s>%s", CurrentModule(), EditLine());
    const int advance = Advance();
    int column = 0;
    for (const char* p = line; *p; ++p, ++column) {
        const float x0 = float(o.area.left + 4 + column * advance);
        AddGlyph(d.prompt, static_cast<unsigned char>(*p), x0, bottom + 2, x0 + float(o.cellWidth),
                 bottom + 2 + float(o.lineHeight), kPromptColor);
    }
    const int cursorColumn = int(std::strlen(CurrentModule())) + 1 + EditCursor();
    const float x0 = float(o.area.left + 4 + cursorColumn * advance);
    d.cursor.Solid(x0 + 2, bottom + float(o.lineHeight), x0 + float(o.cellWidth - 2), bottom + float(o.lineHeight + 3),
                   kPromptColor);
}

void LayOutArea(RECT area) {
    OutputState& o = Out();
    // The area is kept even while nothing is shown: the "?" listing pages by it.
    area.bottom = (area.top + area.bottom) / 2;
    o.area = area;
    if (!o.visible && !o.urgentDisplay) return;
    d.text.Clear();
    d.background.Clear();
    if (!HasFont()) return;
    const bool urgent = !o.visible;
    const char* text = urgent ? o.urgent.c_str() : o.text;
    const size_t length = urgent ? o.urgent.size() : o.length;
    // A tiny or minimised window still gets one line a page.
    int perPage = (area.bottom - area.top) / o.lineHeight - 3;
    if (length && text[length - 1] == '\n') ++perPage;
    perPage = std::max(perPage, 1);
    if (urgent)
        LayOutUrgentText(perPage);
    else
        LayOutConsoleText(perPage);
    if (o.visible)
        d.background.Solid(float(area.left), float(area.top), float(area.right), float(area.bottom), o.background);
    LayOutPrompt();
}

void Draw(Geometry& g) {
    if (d.indices.empty()) {
        d.indices.resize(kMaxQuadsPerDraw * 6);
        for (size_t q = 0; q < kMaxQuadsPerDraw; ++q) {
            const unsigned short v = static_cast<unsigned short>(q * 4);
            const unsigned short pattern[6] = {v, static_cast<unsigned short>(v + 1), static_cast<unsigned short>(v + 2),
                                               static_cast<unsigned short>(v + 2), static_cast<unsigned short>(v + 1),
                                               static_cast<unsigned short>(v + 3)};
            std::copy(pattern, pattern + 6, d.indices.begin() + ptrdiff_t(q * 6));
        }
    }
    for (size_t first = 0; first < g.Quads(); first += kMaxQuadsPerDraw) {
        const size_t quads = std::min(kMaxQuadsPerDraw, g.Quads() - first);
        zar3DAPI_DrawIndexedPrimitive(kTriangleList, kFvf, g.vertices.data() + first * 4, ULONG(quads * 4),
                                      d.indices.data(), ULONG(quads * 6), 0);
    }
}

// Advances the urgent lines every two seconds; false once the last one has had its time.
void AdvanceUrgent() {
    OutputState& o = Out();
    if (GetTickCount() - o.urgentTick <= kUrgentLineMs) return;
    const size_t newline = o.urgent.find('\n');
    if (newline == std::string::npos || newline + 1 >= o.urgent.size()) {
        o.urgentDisplay = 0;
        FreeUrgentText();
        FreeGeometry();
        return;
    }
    o.urgent.erase(0, newline + 1);
    o.urgentTick = GetTickCount();
    LayOut();
}

}  // namespace

void LayOut() {
    RECT client = {};
    if (!GetClientRect(ConsoleWindow(), &client)) client = RECT{};
    LayOutArea(client);
}

void LayOutFor(int width, int height) { LayOutArea(RECT{0, 0, width, height}); }

void RestartBlink() {
    d.blinkTick = GetTickCount();
    d.cursorShown = 1;
}

std::vector<ScreenQuad> QuadsOf(const Geometry& g) {
    std::vector<ScreenQuad> quads;
    for (size_t q = 0; q < g.Quads(); ++q) {
        const Vertex& a = g.vertices[q * 4];
        const Vertex& b = g.vertices[q * 4 + 3];
        quads.push_back({a.x, a.y, b.x, b.y, a.color, a.u, a.v});
    }
    return quads;
}

std::vector<ScreenQuad> LaidOutText() { return QuadsOf(d.text); }
std::vector<ScreenQuad> LaidOutPrompt() { return QuadsOf(d.prompt); }
std::vector<ScreenQuad> LaidOutCursor() { return QuadsOf(d.cursor); }
std::vector<ScreenQuad> LastDrawnText() { return QuadsOf(d.drawText); }

void FreeGeometry() {
    for (Geometry* g : {&d.text, &d.background, &d.prompt, &d.promptBackground, &d.cursor}) g->Release();
}

}  // namespace qz::console

using namespace qz::console;

LONG zarConsole_SetFont(void* texture) {
    if (!IsConsoleInitialized() || !texture) return E_FAIL;
    OutputState& o = Out();
    if (o.font && o.font != texture) zar3DAPI_DestroyTexture(&o.font);
    ULONG width = 0, height = 0;
    zar3DAPI_GetTextureSize(texture, &width, &height);
    o.font = texture;
    o.cellWidth = int(width / 32);
    o.lineHeight = int(height / 4);
    // Under 192 x 4 texels the advance or the line height is 0, which the layout divides by:
    // such a texture is kept (and destroyed at the end) but draws nothing.
    if (o.cellWidth <= 5 || o.lineHeight <= 0) o.cellWidth = o.lineHeight = 0;
    LayOut();
    return 0;
}

LONG zarConsole_SetBackgroundColor(ULONG argb) {
    if (!IsConsoleInitialized()) return E_FAIL;
    Out().background = argb;
    LayOut();
    return 0;
}

LONG zarConsole_Show() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    OutputState& o = Out();
    if (!o.showAllowed) return 0;
    if (!IsConsoleInitialized() || o.visible) return E_FAIL;
    o.visible = 1;
    o.urgentDisplay = 0;
    // No bound action may stay pressed while the console has the keyboard.
    ReadKeyboard();
    for (int code = 0; code < 256; ++code)
        if (KeyState(code) & 0x80) ReleaseBoundKey(code);
    FreeUrgentText();
    AttachInputLine(KernelWindow());
    o.shown = 1;
    o.transitionTick = GetTickCount();
    LayOut();
    RedrawPrompt();
    RestartBlink();
    return 0;
}

LONG zarConsole_Hide() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    OutputState& o = Out();
    if (!o.visible) return E_FAIL;
    if (o.shown) DetachInputLine();
    o.shown = 0;
    o.transitionTick = GetTickCount();
    return 0;
}

LONG zarConsole_DisplayModeChanged(int width, int height) {
    LayOutFor(width, height);
    RedrawPrompt();
    return 0;
}

LONG zarConsole_Render() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    OutputState& o = Out();
    if (!o.visible && !o.urgentDisplay) return 0;
    int blending = 0;
    ULONG fill = kFillSolid;
    zar3DAPI_GetAlphaBlendEnabled(&blending);
    zar3DAPI_GetFillMode(&fill);
    zar3DAPI_SetAlphaBlendEnabled(1);
    zar3DAPI_SetFillMode(kFillSolid);
    zar3DAPI_SetupShading(0, 2, 0, 4, 2, 0, 4);  // texture x diffuse, colour and alpha

    if (!o.visible) {
        AdvanceUrgent();
        if (o.urgentDisplay && HasFont()) {
            zar3DAPI_SetTexFiltering(0, 1, 1, 0);
            zar3DAPI_SetTexture(0, o.font);
            Draw(d.text);
            zar3DAPI_SetTexture(0, nullptr);
            zar3DAPI_SetTexFiltering(0, 2, 2, 1);
        }
    } else {
        if (GetTickCount() - d.blinkTick >= kBlinkMs) {
            d.cursorShown = !d.cursorShown;
            d.blinkTick = GetTickCount();
        }
        if (!o.shown) {
            o.visible = 0;
            FreeGeometry();
        } else if (HasFont()) {
            // The edit line changes between layouts; its geometry is small.
            LayOutPrompt();
            zar3DAPI_SetTexture(0, nullptr);
            Draw(d.promptBackground);
            Draw(d.background);
            zar3DAPI_SetTexFiltering(0, 1, 1, 0);
            zar3DAPI_SetTexture(0, o.font);
            Draw(d.text);
            Draw(d.prompt);
            zar3DAPI_SetTexFiltering(0, 2, 2, 1);
            zar3DAPI_SetTexture(0, nullptr);
            if (d.cursorShown) Draw(d.cursor);
        }
    }
    zar3DAPI_SetFillMode(fill);
    zar3DAPI_SetAlphaBlendEnabled(blending);
    return 0;
}

LONG zarConsole_DrawText(const char* text, int left, int top, int right, int bottom, ULONG argb,
                         ZARCONSOLE_TEXTALIGN horizontal, ZARCONSOLE_TEXTALIGN vertical, float scaleX, float scaleY) {
    if (!IsConsoleInitialized() || !HasFont()) return E_FAIL;
    if (!text || !*text) return 0;
    const OutputState& o = Out();
    const int n = int(std::strlen(text));
    const float a = float(Advance()), cell = float(o.cellWidth), line = float(o.lineHeight);
    const int w = right - left;
    const int m = n > 1 ? n - 1 : 1;
    Geometry& g = d.drawText;
    g.Clear();
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int column, row;
        if (!Cell(c, &column, &row)) continue;  // its place stays empty
        float x0, x1, y0, y1;
        switch (horizontal) {
            case ZARCONSOLE_ALIGN_FAR: x0 = float(right) - float(n - i) * a * scaleX; break;
            case ZARCONSOLE_ALIGN_CENTER: x0 = float(left + right) / 2 - a * float(n) * scaleX / 2 + a * float(i) * scaleX; break;
            case ZARCONSOLE_ALIGN_JUSTIFY:
                x0 = float(left) + float(w * i / m) * scaleX - float(o.cellWidth * i / m) * scaleX;
                break;
            case ZARCONSOLE_ALIGN_STRETCH: x0 = float(left) + float(w * i / n) * scaleX; break;
            default: x0 = float(left) + a * float(i) * scaleX; break;
        }
        x1 = horizontal == ZARCONSOLE_ALIGN_STRETCH ? x0 + float(w / n) * scaleX : x0 + cell * scaleX;
        switch (vertical) {
            case ZARCONSOLE_ALIGN_FAR: y1 = float(bottom), y0 = float(bottom) - line * scaleY; break;
            case ZARCONSOLE_ALIGN_CENTER:
            case ZARCONSOLE_ALIGN_JUSTIFY:
                y0 = float(top + bottom) / 2 - float(o.lineHeight / 2) * scaleY, y1 = y0 + line * scaleY;
                break;
            case ZARCONSOLE_ALIGN_STRETCH: y0 = float(top), y1 = float(bottom); break;
            default: y0 = float(top), y1 = float(top) + line * scaleY; break;
        }
        AddGlyph(g, c, x0, y0, x1, y1, argb);
    }
    ULONG fill = kFillSolid;
    int blending = 0;
    zar3DAPI_GetFillMode(&fill);
    zar3DAPI_GetAlphaBlendEnabled(&blending);
    zar3DAPI_SetFillMode(kFillSolid);
    zar3DAPI_SetAlphaBlendEnabled(1);
    zar3DAPI_SetupShading(0, 2, 0, 4, 2, 0, 4);
    zar3DAPI_SetTexture(0, o.font);
    Draw(g);
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetFillMode(fill);
    zar3DAPI_SetAlphaBlendEnabled(blending);
    return 0;
}
