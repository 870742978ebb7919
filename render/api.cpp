// The render API's lifecycle: start-up and shut-down, device loss and restore with the
// restoring screen in the host's render slot.
#include <cstdio>
#include <cstring>

#include "qz/platform/d3dx8.h"
#include "qz/qzFileIO.h"
#include "render/frame.h"
#include "render/gamma.h"
#include "render/local.h"
#include "render/texprocess.h"

using namespace qz::render;

namespace {

struct SavedLight {
    D3DLIGHT8 light;
    int saved;
    BOOL enabled;
};

struct RenderApi {
    D3DMATRIX world = {}, view = {}, projection = {};
    SavedLight lights[8] = {};
    bool stateSaved = false;
};
RenderApi g;

void Identity(D3DMATRIX* m) {
    std::memset(m, 0, sizeof(*m));
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

// While textures and primitives are rebuilt, the kernel's progress frames draw the restoring
// screen in place of the host's render routine, which comes back when the scope ends. This is
// the one place the render API borrows the host's render slot.
class RestoringScreenInRenderSlot {
public:
    RestoringScreenInRenderSlot() : previous_(HostRenderRoutine()) { SetHostRenderRoutine(zar3DAPI_GetRestoringRoutine()); }
    ~RestoringScreenInRenderSlot() { SetHostRenderRoutine(previous_); }
    RestoringScreenInRenderSlot(const RestoringScreenInRenderSlot&) = delete;
    RestoringScreenInRenderSlot& operator=(const RestoringScreenInRenderSlot&) = delete;

private:
    ZARKERNEL_RENDER_ROUTINE previous_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Lifecycle

QZ_API LONG zar3DAPI_Initialize() {
    if (IsInitialized()) return 0;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    SetInitialized(true);
    SetTextureDestroyedHook(ForgetViewedTexture);  // the viewer lets go of a destroyed texture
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
    ResetGamma();
    CreateGammaVariables();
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

// ---------------------------------------------------------------------------------------
// Device loss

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
    // A light that cannot be put back does not stop the rest of the restore: textures and
    // primitives still come back and the frame is handed back; the first failure is returned.
    HRESULT result = 0;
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
                if (hr < 0 && result >= 0) result = hr;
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
    return result;
}

QZ_API LONG zar3DAPI_RecreateTextures() {
    if (!Device()) return E_FAIL;
    RestoringScreenInRenderSlot restoringScreen;
    SetRestoringCounts(TextureContainerCount(), 0);
    zar3DAPI_InvalidateTextures();
    zar3DAPI_RestoreTextures();
    return 0;
}
