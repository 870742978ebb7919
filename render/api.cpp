// The render API's lifecycle on the framework's device, the per-frame statistics, the stream
// cache, the draws from system memory, user resources, device loss and the "3DAPI" commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qz/platform/d3dx8.h"
#include "qz/qzFileIO.h"
#include "qz/zarTimer.h"
#include "render/internal.h"
#include "render/links.h"
#include "utils/memory.h"

QZ_API void zarTune_AddSceneGeom(ULONG vertices, ULONG indices) __attribute__((weak));

namespace {

constexpr const char* kSource = "zarKernel\\zar3DAPI";

struct UserResource {
    ZAR3DAPI_USERRES_CALLBACK callback;
    void* data;
    UserResource* next;
};

struct SavedLight {
    D3DLIGHT8 light;
    int saved;
    BOOL enabled;
};

struct StreamEntry {
    IDirect3DVertexBuffer8* buffer;
    UINT stride;
};

struct RenderApi {
    IDirect3DDevice8* attached = nullptr;
    bool initialized = false;
    D3DMATRIX world = {}, view = {}, projection = {};
    SavedLight lights[8] = {};
    bool stateSaved = false;
    UserResource* userResources = nullptr;  // newest first
    RenderFrameStats frame = {};
    ULONG statsElapsed = 0;
    ULONG statsVertices = 0, statsPrimitives = 0;
    char statsLines[9][64] = {};
    int showStatistics = 0;
    int nonBuffered = 0;
    StreamEntry streams[8] = {};
    ULONG deviceCreations = 0;
    // Texture viewer: the selected texture, its level of detail (-1 none) and the time left
    // in milliseconds (<= 0: until deselected).
    TextureContainer* viewed = nullptr;
    int viewedLod = -1;
    LONG viewTime = 0;
};
RenderApi g;

void Identity(D3DMATRIX* m) {
    std::memset(m, 0, sizeof(*m));
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

void CallUserResources(USERRES_ACTION action) {
    for (UserResource* r = g.userResources; r; r = r->next) r->callback(action, r->data);
}

// The performance monitor sums the scene geometry of every draw. It is not part of the library
// yet, so its entry point is bound weakly: until it is linked in, the count goes nowhere.
void CountSceneGeometry(ULONG vertices, ULONG indices) {
    if (zarTune_AddSceneGeom) zarTune_AddSceneGeom(vertices, indices);
}

void CountDraw(ULONG vertices, ULONG primitives, bool fromSystemMemory) {
    ++g.frame.drawCalls;
    if (fromSystemMemory) ++g.frame.obsoleteDrawCalls;
    g.frame.vertices += vertices;
    g.frame.primitives += primitives;
}

void RefreshStatistics() {
    ULONG dt = zarTimer_GetSystemDeltaTicks();
    g.statsElapsed += dt;
    if (g.statsElapsed <= 2000) {
        g.statsVertices += g.frame.vertices;
        g.statsPrimitives += g.frame.primitives;
        return;
    }
    double factor = 1.0 / (g.statsElapsed * 0.001);
    int verticesPerSecond = (int)(g.statsVertices * factor);
    int primitivesPerSecond = (int)(g.statsPrimitives * factor);
    std::snprintf(g.statsLines[0], 64, "Vertices in scene...........= %d", (int)g.frame.vertices);
    std::snprintf(g.statsLines[1], 64, "Primitives in scene.........= %d", (int)g.frame.primitives);
    std::snprintf(g.statsLines[2], 64, "DP calls per frame..........= %d", (int)g.frame.drawCalls);
    std::snprintf(g.statsLines[3], 64, "DP obsolete calls per frame.= %d", (int)g.frame.obsoleteDrawCalls);
    std::snprintf(g.statsLines[4], 64, "Stream changes per frame....= %d", (int)g.frame.streamChanges);
    std::snprintf(g.statsLines[5], 64, "Texture changes per frame...= %d", (int)g.frame.textureChanges);
    std::snprintf(g.statsLines[6], 64, "---------------------------");
    std::snprintf(g.statsLines[7], 64, "Vertices per second.........= %d", verticesPerSecond);
    std::snprintf(g.statsLines[8], 64, "Primitives per second.......= %d", primitivesPerSecond);
    while (g.statsElapsed > 2000) g.statsElapsed -= 2000;
    g.statsVertices = g.statsPrimitives = 0;
}

void DrawStatistics() {
    render_link::KernelDrawDebugText(0.01f, 0.01f, 0xFF00FFFF, "3DAPI statistics:");
    for (int i = 0; i < 9; ++i)
        render_link::KernelDrawDebugText(0.01f, 0.04f + 0.03f * i, 0xFF00FFFF, g.statsLines[i]);
}

// One screen-space quad (format 0x144) as a fan, corners in the order (right, top),
// (right, bottom), (left, bottom), (left, top).
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

void DrawScreenQuad(float left, float top, float right, float bottom, DWORD color) {
    ScreenVertex quad[4] = {
        {right, top, 0, 0.5f, color, 1, 0},
        {right, bottom, 0, 0.5f, color, 1, 1},
        {left, bottom, 0, 0.5f, color, 0, 1},
        {left, top, 0, 0.5f, color, 0, 0},
    };
    zar3DAPI_DrawPrimitive(D3DPT_TRIANGLEFAN, 0x144, quad, 4);
}

// The picture shown while textures and primitives are rebuilt.
void RestoringScreen(int) {
    ULONG w = 0, h = 0;
    RenderWindowSize(&w, &h);
    ApplyStandardStates();
    zar3DAPI_SetTexture(0, RestoringImage());
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    float x0 = (float)(((LONG)w - 256) / 2), y0 = (float)(((LONG)h - 64) / 2);
    DrawScreenQuad(x0, y0, x0 + 256, y0 + 64, 0xFF00FF80);
    zar3DAPI_SetTexture(0, nullptr);
    float xb = (float)(((LONG)w - 240) / 2);
    DrawScreenQuad(xb, y0 + 35, xb + 2.4f * RestoringProgress(), y0 + 53, 0xFF00FF80);
}

void ForgetViewedTexture(TextureContainer* container) {
    if (!container || container == g.viewed) g.viewed = nullptr;
}

// The selected texture in the top-right corner of the window, with its number.
void DrawTextureViewer() {
    TextureContainer* t = g.viewed;
    void* previous = nullptr;
    zar3DAPI_GetTexture(0, &previous);
    ULONG addressU = 0, addressV = 0, mipFilter = 0, lod = 0;
    zar3DAPI_GetTexAddress(0, &addressU, &addressV);
    bool lodChanged = g.viewedLod >= 0;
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
    RenderWindowSize(&w, &h);
    DrawScreenQuad(0.65f * w, 0.05f * h, 0.95f * w, 0.35f * h, 0xFFFFFFFF);
    zar3DAPI_SetTexture(0, previous);
    zar3DAPI_SetTexAddress(0, addressU, addressV);
    if (lodChanged) {
        zar3DAPI_SetTextureLOD(t, lod);
        zar3DAPI_SetTextureStageState(0, D3DTSS_MIPFILTER, mipFilter);
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%d/%d", TextureIndex(t), TextureContainerCount());
    render_link::KernelDrawDebugText(0.65f, 0.05f, 0xFFFFFF00, text);
    if (g.viewTime > 0) {
        g.viewTime -= (LONG)zarTimer_GetSystemDeltaTicks();
        if (g.viewTime < 0) g.viewed = nullptr;
    }
}

LONG ApiCommand(ULONG id, int argc, char** argv) {
    switch (id) {
        case 6001: zar3DAPI_Invalidate(1); break;
        case 6002: zar3DAPI_InvalidateTextures(); break;
        case 6003: zar3DAPI_InvalidatePrimitives(); break;
        case 6005: zar3DAPI_Restore(0); break;
        case 6006: zar3DAPI_RestoreTextures(); break;
        case 6007: zar3DAPI_RestorePrimitives(); break;
        case 6009: g.nonBuffered = std::atoi(argv[0]); break;
        case 6011: PrintPrimitives(); break;
        case 6023:
            if (PrimitiveQueueOpen()) render_link::ConsolePrint("\nCan't enable/disable queues: queue in progress");
            else SetQueuesEnabled(std::atoi(argv[0]));
            break;
        case 6024: g.showStatistics = std::atoi(argv[0]); break;
        case 6026: SetPacketSorting(std::atoi(argv[0])); break;
        case 6046: SetMemorizer(std::atoi(argv[0]) != 0); break;
        default: break;  // the texture commands have their own module
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Device

IDirect3DDevice8* RenderDevice() {
    if (g.attached) return g.attached;
    return static_cast<IDirect3DDevice8*>(render_link::KernelDevice());
}

void AttachRenderDevice(IDirect3DDevice8* device) { g.attached = device; }
void NoteDeviceCreation() { ++g.deviceCreations; }
ULONG DeviceCreationCount() { return g.deviceCreations; }
bool IsRenderInitialized() { return g.initialized; }

void RenderWindowSize(ULONG* width, ULONG* height) {
    *width = *height = 0;
    if (!g.attached && render_link::KernelWindowSize(width, height)) return;
    IDirect3DDevice8* device = RenderDevice();
    IDirect3DSurface8* backBuffer = nullptr;
    if (device && device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) >= 0 && backBuffer) {
        D3DSURFACE_DESC desc;
        if (backBuffer->GetDesc(&desc) >= 0) {
            *width = desc.Width;
            *height = desc.Height;
        }
        backBuffer->Release();
    }
}

QZ_API void* zar3DAPI_GetDevice() { return RenderDevice(); }

QZ_API void* zar3DAPI_GetD3D() {
    IDirect3DDevice8* device = RenderDevice();
    IDirect3D8* d3d = nullptr;
    if (!device || device->GetDirect3D(&d3d) < 0 || !d3d) return nullptr;
    d3d->Release();  // the framework keeps its own reference for the device's lifetime
    return d3d;
}

QZ_API int zar3DAPI_IsReady() { return RenderDevice() ? 1 : 0; }
QZ_API void zar3DAPI_SetNonBufferedRendering(int enable) { g.nonBuffered = enable; }
QZ_API int zar3DAPI_GetNonBufferedRendering() { return g.nonBuffered; }

// ---------------------------------------------------------------------------------------
// Statistics and the stream cache

RenderFrameStats& FrameStats() { return g.frame; }

HRESULT SetCachedStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    if (stream >= 8) return E_FAIL;
    StreamEntry& e = g.streams[stream];
    if (e.buffer == buffer && e.stride == stride) return 0;
    ++g.frame.streamChanges;
    e.buffer = buffer;
    e.stride = stride;
    IDirect3DDevice8* device = RenderDevice();
    return device ? device->SetStreamSource(stream, buffer, stride) : E_FAIL;
}

void ClearStreamCache() { std::memset(g.streams, 0, sizeof(g.streams)); }

void ForgetStreamBuffer(IDirect3DVertexBuffer8* buffer) {
    if (!buffer) return;
    for (StreamEntry& e : g.streams)
        if (e.buffer == buffer) e = {};
}

void CountBufferDraw(ULONG vertices, ULONG indices, ULONG primitives) {
    CountSceneGeometry(vertices, indices);
    CountDraw(vertices, primitives, false);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

QZ_API LONG zar3DAPI_Initialize() {
    if (g.initialized) return 0;
    IDirect3DDevice8* device = RenderDevice();
    if (!device) return E_FAIL;
    g.initialized = true;
    SetTextureDestroyedHook(ForgetViewedTexture);
    Identity(&g.world);
    Identity(&g.view);
    D3DXMatrixPerspectiveFovLH(static_cast<D3DXMATRIX*>(&g.projection), 0.7853982f, 1.3333334f, 1.0f, 100.0f);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &g.projection);
    zar3DAPI_SetTransform(D3DTS_VIEW, &g.view);
    zar3DAPI_SetTransform(D3DTS_WORLD, &g.world);
    HRESULT hr = ReadViewportCopy();
    if (hr < 0) return hr;

    UnparkTexturePath();
    char folder[256];
    render_link::KernelLaunchDirectory(folder);
    if (folder[0]) zar3DAPI_AddTexturePath(folder);
    folder[0] = 0;
    if (zarFileIO_GetFolder(folder, nullptr) >= 0 && folder[0]) {
        zar3DAPI_AddTexturePath(folder);
        char path[300];
        std::snprintf(path, sizeof(path), "%sModels\\", folder);
        zar3DAPI_AddTexturePath(path);
        std::snprintf(path, sizeof(path), "%sModels\\Maps", folder);
        zar3DAPI_AddTexturePath(path);
        std::snprintf(path, sizeof(path), "%sEffects\\", folder);
        zar3DAPI_AddTexturePath(path);
    }

    ApplyStandardStates();
    ClearStreamCache();
    InitTextureManager();  // "ker_mipfilter" and the restoring image
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    CreateStateBlocks();
    return 0;
}

QZ_API LONG zar3DAPI_Finalize() {
    if (!g.initialized) return E_FAIL;
    UnbindDeviceResources();
    FinalizeTextureManager();
    FinalizePrimitiveManager();
    ReleaseStateBlocks();
    ResetStateCache();
    ParkTexturePath();
    g.initialized = false;
    return 0;
}

QZ_API LONG zar3DAPI_RegisterCommands() {
    if (!RenderDevice()) return E_FAIL;
    struct Entry {
        const char* name;
        ULONG id;
        int maxArgs, optionalArgs;
    };
    static constexpr Entry kCommands[] = {
        {"SystemReport", 6000, 0, 0},        {"Invalidate", 6001, 0, 0},
        {"InvalidateTextures", 6002, 0, 0},  {"InvalidatePrimitives", 6003, 0, 0},
        {"Restore", 6005, 0, 0},             {"RestoreTextures", 6006, 0, 0},
        {"RestorePrimitives", 6007, 0, 0},   {"NonBufferedRendering", 6009, 1, 0},
        {"PrintPrimitives", 6011, 0, 0},     {"EnableQueues", 6023, 1, 0},
        {"ShowStatistics", 6024, 1, 0},      {"SortPackets", 6026, 1, 0},
        {"Memorizer", 6046, 1, 0},
    };
    for (const Entry& c : kCommands)
        render_link::ConsoleRegister("3DAPI", c.name, c.maxArgs, ApiCommand, c.id, c.optionalArgs);
    return 0;
}

QZ_API LONG zar3DAPI_ShowTexture(void* texture, int lod, int time) {
    g.viewed = static_cast<TextureContainer*>(texture);
    g.viewedLod = lod;
    g.viewTime = time;
    return 0;
}

QZ_API LONG zar3DAPI_Render() {
    if (g.viewed && g.initialized) DrawTextureViewer();
    RefreshStatistics();
    if (g.showStatistics) DrawStatistics();
    g.frame = {};
    ClearStreamCache();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Draws from system memory

QZ_API LONG zar3DAPI_DrawPrimitive(ULONG primitiveType, ULONG fvf, void* vertices, ULONG vertexCount) {
    IDirect3DDevice8* device = RenderDevice();
    if (!g.initialized || !device) return E_FAIL;
    ULONG stride = zar3DAPI_VertexSize(fvf);
    ULONG primitives = PrimitiveCountFromVertices(primitiveType, vertexCount);
    if (primitives == 0 || !vertices) return E_FAIL;
    device->SetVertexShader(fvf);
    g.streams[0] = {};  // the UP draw unbinds stream 0
    HRESULT hr = device->DrawPrimitiveUP((D3DPRIMITIVETYPE)primitiveType, primitives, vertices, stride);
    if (hr < 0) return hr;
    CountSceneGeometry(vertexCount, 0);
    CountDraw(vertexCount, primitives, true);
    return 0;
}

QZ_API LONG zar3DAPI_DrawIndexedPrimitive(ULONG primitiveType, ULONG fvf, void* vertices, ULONG vertexCount,
                                          unsigned short* indices, ULONG indexCount, unsigned short baseIndex) {
    IDirect3DDevice8* device = RenderDevice();
    if (!g.initialized || !device) return E_FAIL;
    HRESULT hr = device->SetVertexShader(fvf);
    if (hr < 0) return hr;
    ULONG stride = zar3DAPI_VertexSize(fvf);
    ULONG primitives = PrimitiveCountFromIndices(primitiveType, indexCount);
    if (primitives == 0 || !vertices || !indices) return E_FAIL;
    g.streams[0] = {};
    for (ULONG i = 0; i < indexCount; ++i)
        if (indices[i] < baseIndex || (ULONG)indices[i] >= (ULONG)baseIndex + vertexCount) return E_FAIL;
    if (baseIndex)
        for (ULONG i = 0; i < indexCount; ++i) indices[i] = (unsigned short)(indices[i] - baseIndex);
    hr = device->DrawIndexedPrimitiveUP((D3DPRIMITIVETYPE)primitiveType, 0, vertexCount, primitives, indices,
                                        D3DFMT_INDEX16, vertices, stride);
    CountSceneGeometry(vertexCount, indexCount);
    // The caller's array comes back unchanged whatever the draw answered.
    if (baseIndex)
        for (ULONG i = 0; i < indexCount; ++i) indices[i] = (unsigned short)(indices[i] + baseIndex);
    if (hr < 0) return hr;
    CountDraw(vertexCount, primitives, true);
    return 0;
}

// ---------------------------------------------------------------------------------------
// User resources and device loss

QZ_API void* zar3DAPI_CreateUserResource(ZAR3DAPI_USERRES_CALLBACK callback, void* data) {
    if (!callback) return nullptr;
    auto* r = static_cast<UserResource*>(TrackedAlloc(sizeof(UserResource), kSource, __LINE__));
    if (!r) return nullptr;
    r->callback = callback;
    r->data = data;
    r->next = g.userResources;
    g.userResources = r;
    return r;
}

QZ_API void zar3DAPI_DestroyUserResource(void* handle) {
    for (UserResource** link = &g.userResources; *link; link = &(*link)->next) {
        if (*link == handle) {
            UserResource* r = *link;
            *link = r->next;
            TrackedFree(r);
            return;
        }
    }
}

QZ_API LONG zar3DAPI_Invalidate(int saveState) {
    IDirect3DDevice8* device = RenderDevice();
    if (saveState && device) {
        zar3DAPI_GetTransform(D3DTS_WORLD, &g.world);
        zar3DAPI_GetTransform(D3DTS_VIEW, &g.view);
        zar3DAPI_GetTransform(D3DTS_PROJECTION, &g.projection);
        // A reset device has lost its lights whether it is the first device or a later one,
        // so they are kept every time.
        for (DWORD i = 0; i < 8; ++i) {
            SavedLight& s = g.lights[i];
            s.saved = device->GetLight(i, &s.light) >= 0;
            if (s.saved) {
                HRESULT hr = device->GetLightEnable(i, &s.enabled);
                if (hr < 0) return hr;
            }
        }
        g.stateSaved = true;
    }
    // Before anything is released, so that the releases below and the user's own are final.
    UnbindDeviceResources();
    zar3DAPI_InvalidateTextures();
    zar3DAPI_InvalidatePrimitives();
    CallUserResources(USERRES_INVALIDATE);
    ReleaseStateBlocks();
    return 0;
}

QZ_API LONG zar3DAPI_Restore(int restoreState) {
    if (!g.initialized) return 0;
    IDirect3DDevice8* device = RenderDevice();
    if (!device) return E_FAIL;
    render_link::KernelEnableUserRendering(0);
    // The reset device is at its defaults while the picture still shows the lost one: without
    // a fresh reading the saved transforms below would be filtered out as redundant.
    SyncStateSnapshot();
    if (restoreState) {
        ApplyStandardStates();
        zar3DAPI_SetTransform(D3DTS_WORLD, &g.world);
        zar3DAPI_SetTransform(D3DTS_VIEW, &g.view);
        zar3DAPI_SetTransform(D3DTS_PROJECTION, &g.projection);
        if (g.stateSaved) {
            for (DWORD i = 0; i < 8; ++i) {
                if (!g.lights[i].saved) continue;
                HRESULT hr = device->SetLight(i, &g.lights[i].light);
                if (hr >= 0) hr = device->LightEnable(i, g.lights[i].enabled);
                if (hr < 0) return hr;
            }
        }
    }
    CallUserResources(USERRES_RESTORE);
    if (TextureContainer* image = RestoringImage()) RestoreContainer(image);
    render_link::KernelEnableUserRendering(1);
    ZARKERNEL_RENDER_ROUTINE previous = render_link::KernelGetRenderRoutine();
    render_link::KernelSetRenderRoutine(RestoringScreen);
    SetRestoringCounts(TextureContainerCount(), PrimitiveContainerCount());
    zar3DAPI_RestoreTextures();
    zar3DAPI_RestorePrimitives();
    CreateStateBlocks();
    ApplyStandardStates();
    render_link::KernelSetRenderRoutine(previous);
    render_link::KernelEnableUserRendering(1);
    return 0;
}

QZ_API void (*zar3DAPI_GetRestoringRoutine())(int) { return RestoringScreen; }
