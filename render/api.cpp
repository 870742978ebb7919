// The top of the render API: start-up and shut-down, user resources, device loss and restore
// with the restoring screen, the statistics display, the texture viewer and the "3DAPI"
// commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qz/platform/d3dx8.h"
#include "qz/qzFileIO.h"
#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "render/local.h"
#include "render/texprocess.h"
#include "utils/internal.h"

using namespace qz::render;
using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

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

struct RenderApi {
    D3DMATRIX world = {}, view = {}, projection = {};
    SavedLight lights[8] = {};
    bool stateSaved = false;
    UserResource* userResources = nullptr;  // newest first
    ULONG statsElapsed = 0;
    ULONG statsVertices = 0, statsPrimitives = 0;
    char statsLines[9][64] = {};
    int showStatistics = 0;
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

void RefreshStatistics() {
    ULONG dt = zarTimer_GetSystemDeltaTicks();
    g.statsElapsed += dt;
    if (g.statsElapsed <= 2000) {
        g.statsVertices += FrameStats().vertices;
        g.statsPrimitives += FrameStats().primitives;
        return;
    }
    double factor = 1.0 / (g.statsElapsed * 0.001);
    int verticesPerSecond = (int)(g.statsVertices * factor);
    int primitivesPerSecond = (int)(g.statsPrimitives * factor);
    std::snprintf(g.statsLines[0], 64, "Vertices in scene...........= %d", (int)FrameStats().vertices);
    std::snprintf(g.statsLines[1], 64, "Primitives in scene.........= %d", (int)FrameStats().primitives);
    std::snprintf(g.statsLines[2], 64, "DP calls per frame..........= %d", (int)FrameStats().drawCalls);
    std::snprintf(g.statsLines[3], 64, "DP obsolete calls per frame.= %d", (int)FrameStats().obsoleteDrawCalls);
    std::snprintf(g.statsLines[4], 64, "Stream changes per frame....= %d", (int)FrameStats().streamChanges);
    std::snprintf(g.statsLines[5], 64, "Texture changes per frame...= %d", (int)FrameStats().textureChanges);
    std::snprintf(g.statsLines[6], 64, "---------------------------");
    std::snprintf(g.statsLines[7], 64, "Vertices per second.........= %d", verticesPerSecond);
    std::snprintf(g.statsLines[8], 64, "Primitives per second.......= %d", primitivesPerSecond);
    while (g.statsElapsed > 2000) g.statsElapsed -= 2000;
    g.statsVertices = g.statsPrimitives = 0;
}

void DrawStatistics() {
    DrawDebugText(0.01f, 0.01f, 0xFF00FFFF, "3DAPI statistics:");
    for (int i = 0; i < 9; ++i)
        DrawDebugText(0.01f, 0.04f + 0.03f * i, 0xFF00FFFF, g.statsLines[i]);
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
    WindowSize(&w, &h);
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

// While textures and primitives are rebuilt, the kernel's progress frames draw the restoring
// screen in place of the host's render routine, which comes back when the scope ends. This is
// the one place the render API borrows the host's render slot.
class RestoringScreenInRenderSlot {
public:
    RestoringScreenInRenderSlot() : previous_(HostRenderRoutine()) { SetHostRenderRoutine(RestoringScreen); }
    ~RestoringScreenInRenderSlot() { SetHostRenderRoutine(previous_); }
    RestoringScreenInRenderSlot(const RestoringScreenInRenderSlot&) = delete;
    RestoringScreenInRenderSlot& operator=(const RestoringScreenInRenderSlot&) = delete;

private:
    ZARKERNEL_RENDER_ROUTINE previous_;
};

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
    WindowSize(&w, &h);
    DrawScreenQuad(0.65f * w, 0.05f * h, 0.95f * w, 0.35f * h, 0xFFFFFFFF);
    zar3DAPI_SetTexture(0, previous);
    zar3DAPI_SetTexAddress(0, addressU, addressV);
    if (lodChanged) {
        zar3DAPI_SetTextureLOD(t, lod);
        zar3DAPI_SetTextureStageState(0, D3DTSS_MIPFILTER, mipFilter);
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%d/%d", TextureIndex(t), TextureContainerCount());
    DrawDebugText(0.65f, 0.05f, 0xFFFFFF00, text);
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
        case 6009: zar3DAPI_SetNonBufferedRendering(std::atoi(argv[0])); break;
        case 6011: PrintPrimitives(); break;
        case 6023:
            if (PrimitiveQueueOpen()) zarConsole_Print("\nCan't enable/disable queues: queue in progress");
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
// Lifecycle

QZ_API LONG zar3DAPI_Initialize() {
    if (IsInitialized()) return 0;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    SetInitialized(true);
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
    LaunchDirectory(folder);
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
    InstallTextureProcessing();
    InitTextureManager();  // "ker_mipfilter" and the restoring image
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    CreateStateBlocks();
    return 0;
}

QZ_API LONG zar3DAPI_Finalize() {
    if (!IsInitialized()) return E_FAIL;
    UnbindDeviceResources();
    FinalizeTextureManager();
    FinalizePrimitiveManager();
    ReleaseStateBlocks();
    ResetStateCache();
    ParkTexturePath();
    SetInitialized(false);
    return 0;
}

QZ_API LONG zar3DAPI_RegisterCommands() {
    if (!Device()) return E_FAIL;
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
        zarConsole_RegisterCommand("3DAPI", c.name, c.maxArgs, ApiCommand, c.id, c.optionalArgs, 0);
    return 0;
}

QZ_API LONG zar3DAPI_ShowTexture(void* texture, int lod, int time) {
    g.viewed = static_cast<TextureContainer*>(texture);
    g.viewedLod = lod;
    g.viewTime = time;
    return 0;
}

QZ_API LONG zar3DAPI_Render() {
    if (g.viewed && IsInitialized()) DrawTextureViewer();
    RefreshStatistics();
    if (g.showStatistics) DrawStatistics();
    FrameStats() = {};
    ClearStreamCache();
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
    IDirect3DDevice8* device = Device();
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
    if (!IsInitialized()) return 0;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    EnableUserRendering(0);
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
    EnableUserRendering(1);
    {
        RestoringScreenInRenderSlot restoringScreen;
        SetRestoringCounts(TextureContainerCount(), PrimitiveContainerCount());
        zar3DAPI_RestoreTextures();
        zar3DAPI_RestorePrimitives();
        CreateStateBlocks();
        ApplyStandardStates();
    }
    EnableUserRendering(1);
    return 0;
}

QZ_API LONG zar3DAPI_RecreateTextures() {
    if (!Device()) return E_FAIL;
    RestoringScreenInRenderSlot restoringScreen;
    SetRestoringCounts(TextureContainerCount(), 0);
    zar3DAPI_InvalidateTextures();
    zar3DAPI_RestoreTextures();
    return 0;
}

QZ_API void (*zar3DAPI_GetRestoringRoutine())(int) { return RestoringScreen; }
