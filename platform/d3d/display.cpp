// The display description and the Direct3D object that answers from it.
#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/d3d/device.h"
#include "platform/d3d/present.h"
#include "platform/win/internal.h"

namespace qz::d3d {
namespace {

// The built-in description and a caller's replacement are kept apart, so dropping the replacement
// brings the default back without rebuilding it. g_haveDefault records that g_default has been
// filled, and g_replaced makes ActiveDisplay choose g_display.
QZD3D_DISPLAY g_default;
QZD3D_DISPLAY g_display;
bool g_haveDefault = false;
bool g_replaced = false;

// A mode past QZD3D_MAX_MODES is dropped without a report, so modeCount cannot pass that limit
// here.
void AddMode(QZD3D_ADAPTER& a, UINT w, UINT h, UINT hz, D3DFORMAT f) {
    if (a.modeCount < QZD3D_MAX_MODES) a.modes[a.modeCount++] = D3DDISPLAYMODE{w, h, hz, f};
}

void BuildDefault(QZD3D_DISPLAY& d) {
    // The zeroing has to come first: AddMode appends at modeCount, which must start at 0, and
    // whatever is not named below stays zero.
    std::memset(&d, 0, sizeof d);
    d.adapterCount = 1;
    QZD3D_ADAPTER& a = d.adapters[0];
    std::snprintf(a.identifier.Driver, sizeof a.identifier.Driver, "qzd3d.gl");
    std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "OpenGL 4.5 core device");
    a.identifier.DriverVersion.QuadPart = 0x0001000000000000LL;
    a.identifier.VendorId = 0x10005;
    a.identifier.DeviceId = 0x0001;
    a.identifier.DeviceIdentifier = GUID{0x71a1c3b0, 0x5d2e, 0x4b30, {0x8f, 0x01, 0x71, 0x7a, 0x00, 0x00, 0xd3, 0x08}};
    a.identifier.WHQLLevel = 1;
    a.desktop = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 960}, {1280, 1024}, {1600, 1200}};
    // The loops nest format, size and refresh rate, which gives 2 x 7 x 2 = 28 modes if the table
    // has room. Index 0 is 640x480 at 60 Hz in R5G6B5, index 1 is the same at 75 Hz, and the
    // X8R8G8B8 modes begin at index 14. EnumAdapterModes hands them out in this order.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (auto& s : sizes)
            for (UINT hz : {60u, 75u}) AddMode(a, s[0], s[1], hz, f);
    a.hal = TRUE;
    a.ref = FALSE;
    a.hardwareTnL = TRUE;
    a.canRenderWindowed = TRUE;
    a.renderFormatCount = 2;
    D3DFORMAT rf[2] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    // Both render formats get the same depth formats and work windowed and full screen.
    // depthFormatCount has to equal the number of entries filled in below, because HasDepth
    // searches exactly that far.
    for (UINT i = 0; i < 2; ++i) {
        QZD3D_RENDER_FORMAT& r = a.renderFormats[i];
        r.format = rf[i];
        r.fullscreen = r.windowed = TRUE;
        r.depthFormatCount = 4;
        r.depthFormats[0] = D3DFMT_D16;
        r.depthFormats[1] = D3DFMT_D24X8;
        r.depthFormats[2] = D3DFMT_D24S8;
        r.depthFormats[3] = D3DFMT_D32;
    }
    a.maxTextureSize = 4096;
    a.textureMemory = 256u << 20;
}

const QZD3D_DISPLAY& DefaultDisplay() {
    // The default is built on first use and kept, so what the window backend reported at that
    // moment stays in force for later calls.
    if (!g_haveDefault) {
        BuildDefault(g_default);
        // The window backend describes the displays there are.
        if (!qz::win::IsHeadless()) WindowSystemDisplays(g_default);
        g_haveDefault = true;
    }
    return g_default;
}

const QZD3D_RENDER_FORMAT* FindRenderFormat(const QZD3D_ADAPTER& a, D3DFORMAT f) {
    // The count may come from a caller's description through qzD3D_SetDisplay, so it is cut to the
    // array limit before the search. The first match wins, and null means that the adapter does
    // not list the format.
    for (UINT i = 0; i < std::min<UINT>(a.renderFormatCount, QZD3D_MAX_RENDER_FORMATS); ++i)
        if (a.renderFormats[i].format == f) return &a.renderFormats[i];
    return nullptr;
}

bool HasDepth(const QZD3D_RENDER_FORMAT* r, D3DFORMAT d) {
    // A null entry is accepted and has no depth formats, so callers can pass the result of
    // FindRenderFormat straight in.
    if (!r) return false;
    for (UINT i = 0; i < std::min<UINT>(r->depthFormatCount, QZD3D_MAX_DEPTH_FORMATS); ++i)
        if (r->depthFormats[i] == d) return true;
    return false;
}

// Back-buffer formats a display format accepts: itself, and A8R8G8B8 on X8R8G8B8
// (the alpha channel is simply kept), A1R5G5B5 on X1R5G5B5.
bool BackBufferMatches(D3DFORMAT display, D3DFORMAT back) {
    return back == display || (display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8) ||
           (display == D3DFMT_X1R5G5B5 && back == D3DFMT_A1R5G5B5);
}

HRESULT CheckDeviceTypeFor(const QZD3D_ADAPTER& a, D3DFORMAT displayFormat, D3DFORMAT backFormat, BOOL windowed) {
    const QZD3D_RENDER_FORMAT* r = FindRenderFormat(a, displayFormat);
    // The adapter has to list the display format itself; the back buffer may then be its alpha
    // variant. X8R8G8B8 with A8R8G8B8 passes, while R5G6B5 with X8R8G8B8 does not.
    if (!r || !BackBufferMatches(displayFormat, backFormat)) return D3DERR_NOTAVAILABLE;
    // Windowed use needs both the format's windowed flag and the adapter's canRenderWindowed. Full
    // screen asks for the format's fullscreen flag alone.
    if (windowed ? !(r->windowed && a.canRenderWindowed) : !r->fullscreen) return D3DERR_NOTAVAILABLE;
    return S_OK;
}

class Direct3D final : public IDirect3D8 {
public:
    // display_ is a copy taken here, so a later qzD3D_SetDisplay affects new objects and leaves
    // existing ones unchanged. The destructor takes back the count added to LiveObjects.
    Direct3D() : display_(ActiveDisplay()) { ++LiveObjects(); }
    virtual ~Direct3D() { --LiveObjects(); }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        QZD3D_ENTER(M_QueryInterface);
        if (!out) return E_POINTER;
        if (riid == IID_IDirect3D8 || riid == kIIDUnknown) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because refs_ is gone once delete has run. An object
        // starts with one reference, which belongs to the caller of Direct3DCreate8.
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
    UINT GetAdapterCount() override {
        // The method answers a count and not an HRESULT, so a nonzero result from Enter is turned
        // into 0 adapters.
        if (Enter(M_GetAdapterCount)) return 0;
        return std::min<UINT>(display_.adapterCount, QZD3D_MAX_ADAPTERS);
    }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override {
        QZD3D_ENTER(M_GetAdapterIdentifier, adapter, flags, id);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a || !id) return D3DERR_INVALIDCALL;
        *id = a->identifier;
        // The flag changes the caller's copy; the stored identifier keeps its level for the next
        // call.
        if (flags & D3DENUM_NO_WHQL_LEVEL) id->WHQLLevel = 0;
        return S_OK;
    }
    UINT GetAdapterModeCount(UINT adapter) override {
        if (Enter(M_GetAdapterModeCount, adapter)) return 0;
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        return a ? std::min<UINT>(a->modeCount, QZD3D_MAX_MODES) : 0;
    }
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override {
        QZD3D_ENTER(M_EnumAdapterModes, adapter, mode, out);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        // Valid indexes run from 0 to one less than GetAdapterModeCount answers, since both apply
        // the same limit. With 28 modes, index 27 succeeds and index 28 gets D3DERR_INVALIDCALL.
        if (!a || !out || mode >= std::min<UINT>(a->modeCount, QZD3D_MAX_MODES)) return D3DERR_INVALIDCALL;
        *out = a->modes[mode];
        return S_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
        QZD3D_ENTER(M_GetAdapterDisplayMode, adapter, out);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a || !out) return D3DERR_INVALIDCALL;
        *out = a->desktop;
        return S_OK;
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backFormat,
                            BOOL windowed) override {
        QZD3D_ENTER(M_CheckDeviceType, adapter, type, displayFormat, backFormat, windowed);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a) return D3DERR_INVALIDCALL;
        if (!DeviceExists(*a, type)) return D3DERR_NOTAVAILABLE;
        return CheckDeviceTypeFor(*a, displayFormat, backFormat, windowed);
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT check) override {
        QZD3D_ENTER(M_CheckDeviceFormat, adapter, type, adapterFormat, usage, rtype, check);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a) return D3DERR_INVALIDCALL;
        if (!DeviceExists(*a, type)) return D3DERR_NOTAVAILABLE;
        return checkFormat(*a, adapterFormat, usage, rtype, check);
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                       D3DMULTISAMPLE_TYPE ms) override {
        QZD3D_ENTER(M_CheckDeviceMultiSampleType, adapter, type, ms);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a) return D3DERR_INVALIDCALL;
        // The format and the windowed flag play no part in the answer: an existing device supports
        // D3DMULTISAMPLE_NONE and refuses other types. ValidatePresentParameters keeps the same
        // rule.
        return DeviceExists(*a, type) && ms == D3DMULTISAMPLE_NONE ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                   D3DFORMAT dsFormat) override {
        QZD3D_ENTER(M_CheckDepthStencilMatch, adapter, type, adapterFormat, rtFormat, dsFormat);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a) return D3DERR_INVALIDCALL;
        if (!DeviceExists(*a, type)) return D3DERR_NOTAVAILABLE;
        if (!FindRenderFormat(*a, adapterFormat)) return D3DERR_NOTAVAILABLE;
        const QZD3D_RENDER_FORMAT* r = FindRenderFormat(*a, rtFormat);
        // A target format with alpha may have no entry of its own and then borrows the depth
        // formats of its X twin. On the default display A8R8G8B8 with D24S8 succeeds this way,
        // through the X8R8G8B8 entry.
        if (!r && rtFormat == D3DFMT_A8R8G8B8) r = FindRenderFormat(*a, D3DFMT_X8R8G8B8);
        if (!r && rtFormat == D3DFMT_A1R5G5B5) r = FindRenderFormat(*a, D3DFMT_X1R5G5B5);
        return HasDepth(r, dsFormat) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override {
        QZD3D_ENTER(M_GetDeviceCaps, adapter, type, caps);
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a || !caps) return D3DERR_INVALIDCALL;
        if (!DeviceExists(*a, type)) return D3DERR_NOTAVAILABLE;
        MakeCaps(*a, adapter, type, caps);
        return S_OK;
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override {
        // The handle is the ordinal plus one, so that adapter 0 does not come out as null, which
        // here means a bad ordinal. It is a made-up value and not a handle from the window system.
        return adapterAt(adapter) ? (HMONITOR)(ULONG_PTR)(adapter + 1) : nullptr;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice8** out) override {
        QZD3D_ENTER(M_CreateDevice, adapter, type, focus, behavior, pp, out);
        // Once out is known to be usable it is cleared before the other checks, so a failed call
        // leaves the caller with null and not an old pointer.
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        const QZD3D_ADAPTER* a = adapterAt(adapter);
        if (!a || !pp) return D3DERR_INVALIDCALL;
        if (!DeviceExists(*a, type)) return D3DERR_NOTAVAILABLE;
        // Exactly one vertex processing mode must be given. The mask keeps those three bits, so
        // both no mode and two modes together, such as software with hardware, match none of the
        // comparisons and are refused.
        DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                               D3DCREATE_MIXED_VERTEXPROCESSING);
        if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            vp != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        // Mixed processing counts as hardware here: on a HAL device both need an adapter with
        // hardwareTnL.
        if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && type == D3DDEVTYPE_HAL && !a->hardwareTnL)
            return D3DERR_INVALIDCALL;
        // The device needs a window from somewhere: the focus window or the one named in the
        // presentation parameters. Either one alone is enough.
        if (!focus && !pp->hDeviceWindow) return D3DERR_INVALIDCALL;
        D3DDEVICE_CREATION_PARAMETERS cp{adapter, type, focus, behavior};
        Device* device = nullptr;
        HRESULT hr = Device::create(this, *a, cp, pp, &device);
        if (FAILED(hr)) return hr;
        *out = device;
        return S_OK;
    }

private:
    static constexpr IID kIIDUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    const QZD3D_ADAPTER* adapterAt(UINT i) const {
        // The methods that take an adapter ordinal look it up here, and null stands for one out of
        // range. The count is limited because the description may be a caller's.
        return i < std::min<UINT>(display_.adapterCount, QZD3D_MAX_ADAPTERS) ? &display_.adapters[i] : nullptr;
    }
    static bool DeviceExists(const QZD3D_ADAPTER& a, D3DDEVTYPE type) {
        return (type == D3DDEVTYPE_HAL && a.hal) || (type == D3DDEVTYPE_REF && a.ref);
    }
    HRESULT checkFormat(const QZD3D_ADAPTER& a, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype,
                        D3DFORMAT check) {
        const QZD3D_RENDER_FORMAT* r = FindRenderFormat(a, adapterFormat);
        if (!r) return D3DERR_NOTAVAILABLE;
        // Depth formats are judged by the adapter's own list and not by the format table. D15S1,
        // for example, is in the table, but the default display does not list it, so it is refused
        // here.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return rtype == D3DRTYPE_SURFACE && HasDepth(r, check) ? S_OK : D3DERR_NOTAVAILABLE;
        const FormatInfo* f = FindFormat(check);
        switch (rtype) {
        case D3DRTYPE_SURFACE:
            // A plain surface accepts a known format that is not a depth format, while a render
            // target also needs the table's renderTarget flag. A4R4G4B4 therefore passes as a
            // plain surface and fails as a target.
            if (usage & D3DUSAGE_RENDERTARGET) return f && f->renderTarget ? S_OK : D3DERR_NOTAVAILABLE;
            return f && !f->depth ? S_OK : D3DERR_NOTAVAILABLE;
        case D3DRTYPE_TEXTURE:
        case D3DRTYPE_CUBETEXTURE:
            // Textures cannot be render targets, whatever their format. Otherwise the format must
            // be marked as a texture format and must not be on the list set by
            // qzD3D_SetRefusedTextureFormats.
            if (usage & D3DUSAGE_RENDERTARGET) return D3DERR_NOTAVAILABLE;
            return f && f->texture && !TextureFormatRefused(check) ? S_OK : D3DERR_NOTAVAILABLE;
        case D3DRTYPE_VERTEXBUFFER: return check == D3DFMT_VERTEXDATA ? S_OK : D3DERR_NOTAVAILABLE;
        case D3DRTYPE_INDEXBUFFER:
            return check == D3DFMT_INDEX16 || check == D3DFMT_INDEX32 ? S_OK : D3DERR_NOTAVAILABLE;
        default: return D3DERR_NOTAVAILABLE;
        }
    }

    ULONG refs_ = 1;
    QZD3D_DISPLAY display_;  // as it was when the object was made
};

}  // namespace

// The reference is to static storage that qzD3D_SetDisplay may overwrite, so a user who needs a
// steady description copies it, as Direct3D does.
const QZD3D_DISPLAY& ActiveDisplay() { return g_replaced ? g_display : DefaultDisplay(); }

void MakeCaps(const QZD3D_ADAPTER& a, UINT ordinal, D3DDEVTYPE type, D3DCAPS8* c) {
    // Zero means not offered, so fields left out below, the shader versions among them, report no
    // support.
    std::memset(c, 0, sizeof *c);
    c->DeviceType = type;
    c->AdapterOrdinal = ordinal;
    c->Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_DYNAMICTEXTURES | (a.canRenderWindowed ? D3DCAPS2_CANRENDERWINDOWED : 0);
    c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // Hardware transform and lighting is reported under the same conditions, a HAL device on an
    // adapter with hardwareTnL, under which CreateDevice accepts hardware vertex processing.
    c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                 D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                 D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                 D3DDEVCAPS_HWRASTERIZATION | (a.hardwareTnL && type == D3DDEVTYPE_HAL ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0);
    c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                           D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                           D3DPMISCCAPS_BLENDOP;
    c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                    D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                    D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
    c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
    c->SrcBlendCaps = c->DestBlendCaps = 0x1FFF;
    c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                   D3DPSHADECAPS_FOGGOURAUD;
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                     D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c->TextureFilterCaps = c->CubeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                            D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    // A description may leave maxTextureSize at zero, which would announce that no texture fits;
    // 4096 stands in for it.
    UINT maxTex = a.maxTextureSize ? a.maxTextureSize : 4096;
    c->MaxTextureWidth = c->MaxTextureHeight = maxTex;
    c->MaxTextureRepeat = 8192;
    c->MaxTextureAspectRatio = maxTex;
    c->MaxAnisotropy = 16;
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -16384.0f;
    c->GuardBandRight = c->GuardBandBottom = 16384.0f;
    c->StencilCaps = 0xFF;
    c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    c->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                       D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD |
                       D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT |
                       D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                       D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
                       D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR |
                       D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA | D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR |
                       D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_DOTPRODUCT3 |
                       D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
    c->MaxTextureBlendStages = 8;
    c->MaxSimultaneousTextures = 8;
    c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c->MaxActiveLights = 8;
    c->MaxUserClipPlanes = 6;
    c->MaxVertexBlendMatrices = 1;
    // The renderer clamps the largest point size to the same 64 in UpdateScene, so the two have to
    // change together.
    c->MaxPointSize = 64.0f;
    c->MaxPrimitiveCount = 0xFFFFF;
    c->MaxVertexIndex = 0xFFFFFF;
    c->MaxStreams = 1;
    c->MaxStreamStride = 255;
    c->MaxPixelShaderValue = 1.0f;
}

HRESULT ValidatePresentParameters(const QZD3D_ADAPTER& a, UINT, D3DDEVTYPE, const D3DPRESENT_PARAMETERS& pp) {
    if (pp.BackBufferCount > 3 || pp.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
    // In a window the desktop decides the display format; in full screen the back buffer format
    // becomes the display format. On an X8R8G8B8 desktop a windowed R5G6B5 back buffer is
    // therefore refused.
    D3DFORMAT displayFormat = pp.Windowed ? a.desktop.Format : pp.BackBufferFormat;
    if (CheckDeviceTypeFor(a, displayFormat, pp.BackBufferFormat, pp.Windowed) != S_OK) return D3DERR_INVALIDCALL;
    if (!pp.Windowed) {
        // Full screen needs a listed mode with the same width, height and format. The refresh rate
        // is not compared, so a size listed at 60 Hz passes with another rate asked for.
        bool listed = false;
        for (UINT i = 0; i < std::min<UINT>(a.modeCount, QZD3D_MAX_MODES); ++i)
            if (a.modes[i].Width == pp.BackBufferWidth && a.modes[i].Height == pp.BackBufferHeight &&
                a.modes[i].Format == pp.BackBufferFormat)
                listed = true;
        if (!listed) return D3DERR_INVALIDCALL;
    }
    if (pp.EnableAutoDepthStencil && !HasDepth(FindRenderFormat(a, displayFormat), pp.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    return S_OK;
}

}  // namespace qz::d3d

QZ_API IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    // The version must match exactly. The caller sees null both for a mismatch and when memory
    // runs out, since the allocation does not throw.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new (std::nothrow) qz::d3d::Direct3D();
}

QZ_API void qzD3D_GetDefaultDisplay(QZD3D_DISPLAY* d) {
    if (d) *d = qz::d3d::DefaultDisplay();
}
QZ_API void qzD3D_SetDisplay(const QZD3D_DISPLAY* d) {
    // Null ends the replacement and brings the default back. The old g_display contents stay in
    // memory, but ActiveDisplay no longer looks at them.
    qz::d3d::g_replaced = d != nullptr;
    if (d) qz::d3d::g_display = *d;
}
QZ_API void qzD3D_GetDisplay(QZD3D_DISPLAY* d) {
    if (d) *d = qz::d3d::ActiveDisplay();
}
