// The render API's per-frame work: the texture viewer, the statistics overlay and its
// two-second refresh, the counter reset; and the restoring screen shown while device
// objects are rebuilt. Screen quads are drawn through GLPort.
#include <cstdio>

#include "qz/GLPort.h"
#include "qz/zarTimer.h"
#include "render/commands.h"
#include "render/frame.h"
#include "render/local.h"

using namespace qz::render;

namespace {

constexpr ULONG kRefreshMs = 2000;
constexpr ULONG kScreenFormat = 0x144;  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1

struct Frame {
    int showStatistics = 0;
    ULONG elapsed = 0;
    ULONG vertices = 0, primitives = 0;
    char lines[9][64] = {};
    // Texture viewer: the selected texture, its level of detail (-1 none) and the time left
    // in milliseconds (<= 0: until deselected).
    TextureContainer* viewed = nullptr;
    int viewedLod = -1;
    LONG viewTime = 0;
    qz::render::StatisticsTextHook textHook = nullptr;
};
Frame g;

void Text(float x, float y, ULONG argb, const char* text) {
    if (g.textHook) g.textHook(x, y, argb, text);
    else DrawDebugText(x, y, argb, text);
}

// One screen quad in format 0x144, corners in the order (right, top), (right, bottom),
// (left, bottom), (left, top) with the texture's corners to match.
void ScreenQuad(float left, float top, float right, float bottom, ULONG color) {
    if (GLPort_SetVertexFormat(kScreenFormat) < 0) return;
    GLPort_Diffuse(color);
    if (GLPort_BeginPrimitive(GLPORT_QUADS) < 0) return;
    GLPort_TexCoords1(1, 0, 0, 0);
    GLPort_Vertex(right, top, 0, 0.5f);
    GLPort_TexCoords1(1, 1, 0, 0);
    GLPort_Vertex(right, bottom, 0, 0.5f);
    GLPort_TexCoords1(0, 1, 0, 0);
    GLPort_Vertex(left, bottom, 0, 0.5f);
    GLPort_TexCoords1(0, 0, 0, 0);
    GLPort_Vertex(left, top, 0, 0.5f);
    GLPort_EndPrimitive();
}

void RestoringScreen(int) {
    ULONG w = 0, h = 0;
    WindowSize(&w, &h);
    ApplyStandardStates();
    zar3DAPI_SetTexture(0, RestoringImage());
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    const float x0 = (float)(((LONG)w - 256) / 2), y0 = (float)(((LONG)h - 64) / 2);
    ScreenQuad(x0, y0, x0 + 256, y0 + 64, 0xFF00FF80);
    zar3DAPI_SetTexture(0, nullptr);
    const float xb = (float)(((LONG)w - 240) / 2);
    ScreenQuad(xb, y0 + 35, xb + 2.4f * RestoringProgress(), y0 + 53, 0xFF00FF80);
}

void DrawTextureViewer() {
    TextureContainer* t = g.viewed;
    void* previous = nullptr;
    zar3DAPI_GetTexture(0, &previous);
    ULONG addressU = 0, addressV = 0, mipFilter = 0, lod = 0;
    zar3DAPI_GetTexAddress(0, &addressU, &addressV);
    const bool lodChanged = g.viewedLod >= 0;
    if (lodChanged) {
        zar3DAPI_GetTextureLOD(t, &lod);
        zar3DAPI_GetTextureStageState(0, D3DTSS_MIPFILTER, &mipFilter);
        zar3DAPI_SetTextureLOD(t, (ULONG)g.viewedLod);
        zar3DAPI_SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    }
    zar3DAPI_SetTexture(0, t);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_SetTexAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    ULONG w = 0, h = 0;
    WindowSize(&w, &h);
    ScreenQuad(0.65f * (float)w, 0.05f * (float)h, 0.95f * (float)w, 0.35f * (float)h, 0xFFFFFFFF);
    zar3DAPI_SetTexture(0, previous);
    zar3DAPI_SetTexAddress(0, addressU, addressV);
    if (lodChanged) {
        zar3DAPI_SetTextureLOD(t, lod);
        zar3DAPI_SetTextureStageState(0, D3DTSS_MIPFILTER, mipFilter);
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%d/%d", TextureIndex(t), TextureContainerCount());
    Text(0.65f, 0.05f, 0xFFFFFF00, text);
    if (g.viewTime > 0) {
        g.viewTime -= (LONG)zarTimer_GetSystemDeltaTicks();
        // A countdown that lands exactly on 0 is over too: 0 would mean "for ever".
        if (g.viewTime <= 0) g.viewed = nullptr;
    }
}

void RefreshStatistics() {
    const FrameStatistics& f = FrameStats();
    g.elapsed += zarTimer_GetSystemDeltaTicks();
    if (g.elapsed <= kRefreshMs) {
        g.vertices += f.vertices;
        g.primitives += f.primitives;
        return;
    }
    const double factor = 1.0 / (g.elapsed * 0.001);
    const int verticesPerSecond = (int)(g.vertices * factor);
    const int primitivesPerSecond = (int)(g.primitives * factor);
    std::snprintf(g.lines[0], 64, "Vertices in scene...........= %d", (int)f.vertices);
    std::snprintf(g.lines[1], 64, "Primitives in scene.........= %d", (int)f.primitives);
    std::snprintf(g.lines[2], 64, "DP calls per frame..........= %d", (int)f.drawCalls);
    std::snprintf(g.lines[3], 64, "DP obsolete calls per frame.= %d", (int)f.obsoleteDrawCalls);
    std::snprintf(g.lines[4], 64, "Stream changes per frame....= %d", (int)f.streamChanges);
    std::snprintf(g.lines[5], 64, "Texture changes per frame...= %d", (int)f.textureChanges);
    std::snprintf(g.lines[6], 64, "---------------------------");
    std::snprintf(g.lines[7], 64, "Vertices per second.........= %d", verticesPerSecond);
    std::snprintf(g.lines[8], 64, "Primitives per second.......= %d", primitivesPerSecond);
    // Brought back into (0, 2000] at once, however long the pause was.
    g.elapsed = (g.elapsed - 1) % kRefreshMs + 1;
    g.vertices = g.primitives = 0;
}

void DrawStatistics() {
    Text(0.01f, 0.01f, 0xFF00FFFF, "3DAPI statistics:");
    for (int i = 0; i < 9; ++i) Text(0.01f, 0.04f + 0.03f * (float)i, 0xFF00FFFF, g.lines[i]);
}

}  // namespace

namespace qz::render {

void SetShowStatistics(int show) { g.showStatistics = show; }
int ShowStatistics() { return g.showStatistics; }

void ForgetViewedTexture(TextureContainer* container) {
    if (!container || container == g.viewed) g.viewed = nullptr;
}

TextureContainer* ViewedTexture() { return g.viewed; }
const char* StatisticsLine(int index) { return index >= 0 && index < 9 ? g.lines[index] : ""; }
void SetStatisticsTextHook(StatisticsTextHook hook) { g.textHook = hook; }

}  // namespace qz::render

QZ_API LONG zar3DAPI_ShowTexture(void* texture, int lod, int time) {
    // A handle that is not live would be drawn from at the next frame.
    if (texture && !LiveTexture(texture)) return E_FAIL;
    g.viewed = LiveTexture(texture);
    g.viewedLod = lod;
    g.viewTime = time;
    return 0;
}

QZ_API LONG zar3DAPI_Render() {
    if (g.viewed && IsInitialized() && GLPort_InitializedOK()) DrawTextureViewer();
    RefreshStatistics();
    if (g.showStatistics) DrawStatistics();
    FrameStats() = {};
    ClearStreamCache();
    return 0;
}

QZ_API void (*zar3DAPI_GetRestoringRoutine())(int) { return RestoringScreen; }
