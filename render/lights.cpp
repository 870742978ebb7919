// Lights and material. One light record is edited at a time, between BeginLight and
// EndLight; nothing here goes through the memorizer: the device holds the only truth.
#include <cstring>

#include "render/local.h"

namespace qz::render {
namespace {

struct OpenLight {
    D3DLIGHT8 light = {};
    ULONG index = 0;
    bool open = false;
};
OpenLight g_light;

D3DLIGHT8 FreshLight() {
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 1};
    l.Specular = {1, 1, 1, 1};
    l.Ambient = {0, 0, 0, 0};
    l.Direction = {0, 1, 0};
    l.Range = 1.0f;
    l.Falloff = 1.0f;
    l.Attenuation0 = 1.0f;
    l.Theta = 1.0f;
    l.Phi = 1.0f;
    return l;
}

D3DCOLORVALUE FromArgb(ULONG argb) {
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
            ((argb >> 24) & 0xFF) / 255.0f};
}

// Runs the edit on the open record; 0x80004005 when no light is open.
template <class F>
LONG Edit(F&& edit) {
    if (!g_light.open) return E_FAIL;
    edit(g_light.light);
    return 0;
}

// Set, then enable: the first failure is the answer, so an enable the device refuses after a
// good set is not reported as success.
LONG SetAndEnable(IDirect3DDevice8* device, ULONG index, const D3DLIGHT8* light, BOOL enable) {
    const HRESULT set = device->SetLight(index, light);
    const HRESULT enabled = device->LightEnable(index, enable);
    return set < 0 ? set : (enabled < 0 ? enabled : set);
}

}  // namespace
}  // namespace qz::render

using namespace qz::render;

QZ_API LONG zar3DAPI_BeginLight(ULONG index, int fresh) {
    IDirect3DDevice8* device = Device();
    if (!device || g_light.open) return E_FAIL;
    // A slot the device never had gives the fresh defaults, not what the last edit left.
    D3DLIGHT8 current;
    if (fresh || device->GetLight(index, &current) < 0) current = FreshLight();
    g_light.light = current;
    g_light.index = index;
    g_light.open = true;
    return 0;
}

QZ_API LONG zar3DAPI_LightType(ULONG type) {
    return Edit([&](D3DLIGHT8& l) { l.Type = (D3DLIGHTTYPE)type; });
}

QZ_API LONG zar3DAPI_LightColors(ULONG diffuse, ULONG specular, ULONG ambient, float scale) {
    return Edit([&](D3DLIGHT8& l) {
        l.Diffuse = FromArgb(diffuse);
        l.Specular = FromArgb(specular);
        l.Ambient = FromArgb(ambient);
        l.Diffuse.r *= scale;
        l.Diffuse.g *= scale;
        l.Diffuse.b *= scale;
    });
}

QZ_API LONG zar3DAPI_LightDiffuse(float r, float g, float b, float a) {
    return Edit([&](D3DLIGHT8& l) { l.Diffuse = {r, g, b, a}; });
}

QZ_API LONG zar3DAPI_LightSpecular(float r, float g, float b, float a) {
    return Edit([&](D3DLIGHT8& l) { l.Specular = {r, g, b, a}; });
}

QZ_API LONG zar3DAPI_LightAmbient(float r, float g, float b, float a) {
    return Edit([&](D3DLIGHT8& l) { l.Ambient = {r, g, b, a}; });
}

QZ_API LONG zar3DAPI_LightLocation(void* position, void* direction) {
    return Edit([&](D3DLIGHT8& l) {
        if (position) std::memcpy(&l.Position, position, sizeof l.Position);
        if (direction) std::memcpy(&l.Direction, direction, sizeof l.Direction);
    });
}

QZ_API LONG zar3DAPI_LightRange(float range) {
    return Edit([&](D3DLIGHT8& l) { l.Range = range; });
}

QZ_API LONG zar3DAPI_LightAttenuation(float a0, float a1, float a2) {
    return Edit([&](D3DLIGHT8& l) {
        l.Attenuation0 = a0;
        l.Attenuation1 = a1;
        l.Attenuation2 = a2;
    });
}

QZ_API LONG zar3DAPI_LightCone(float theta, float phi, float falloff) {
    return Edit([&](D3DLIGHT8& l) {
        l.Theta = theta;
        l.Phi = phi;
        l.Falloff = falloff;
    });
}

QZ_API LONG zar3DAPI_EndLight(int enable) {
    if (!g_light.open) return E_FAIL;
    g_light.open = false;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    return SetAndEnable(device, g_light.index, &g_light.light, enable ? TRUE : FALSE);
}

QZ_API LONG zar3DAPI_SetupLight(ULONG index, void* light) {
    IDirect3DDevice8* device = Device();
    if (!device || !light) return E_FAIL;
    return SetAndEnable(device, index, static_cast<const D3DLIGHT8*>(light), TRUE);
}

QZ_API LONG zar3DAPI_SetLightEnabled(ULONG index, int enable) {
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    return device->LightEnable(index, enable ? TRUE : FALSE);
}

QZ_API LONG zar3DAPI_GetLightEnabled(ULONG index, int* enabled) {
    IDirect3DDevice8* device = Device();
    if (!device || !enabled) return E_FAIL;
    BOOL on = FALSE;
    const HRESULT hr = device->GetLightEnable(index, &on);
    if (hr >= 0) *enabled = on ? 1 : 0;
    return hr;
}

QZ_API LONG zar3DAPI_SetMaterial(void* material) {
    IDirect3DDevice8* device = Device();
    if (!device || !material) return E_FAIL;
    return device->SetMaterial(static_cast<const D3DMATERIAL8*>(material));
}

QZ_API LONG zar3DAPI_GetMaterial(void* material) {
    IDirect3DDevice8* device = Device();
    if (!device || !material) return E_FAIL;
    return device->GetMaterial(static_cast<D3DMATERIAL8*>(material));
}
