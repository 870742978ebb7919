// The device: creation, the state model with its documented defaults, state blocks, scenes,
// clears, presents, device loss and reset, and the platform calls that observe it.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/d3d/device.h"
#include "platform/d3d/present.h"
#include "platform/win/internal.h"


namespace qz::d3d {
namespace {
Device* g_current = nullptr;
bool g_nullRenderer = false;

inline DWORD fdw(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
constexpr IID kIIDUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Render states that only the renderer's fixed GL state reads (everything else may change
// the generated program or the shared uniforms).
bool rasterOnly(DWORD s) {
    switch (s) {
    case D3DRS_ZENABLE: case D3DRS_FILLMODE: case D3DRS_ZWRITEENABLE: case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: case D3DRS_CULLMODE: case D3DRS_ZFUNC: case D3DRS_ALPHABLENDENABLE:
    case D3DRS_ZBIAS: case D3DRS_STENCILENABLE: case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: case D3DRS_STENCILFUNC: case D3DRS_STENCILREF: case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK: case D3DRS_COLORWRITEENABLE: case D3DRS_BLENDOP: case D3DRS_DITHERENABLE:
    case D3DRS_LASTPIXEL: case D3DRS_LINEPATTERN: case D3DRS_EDGEANTIALIAS: case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_MULTISAMPLEMASK:
        return true;
    default: return false;
    }
}
// Render states whose value feeds only the uniforms, not the program.
bool uniformOnly(DWORD s) {
    switch (s) {
    case D3DRS_ALPHAREF: case D3DRS_FOGCOLOR: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY:
    case D3DRS_TEXTUREFACTOR: case D3DRS_AMBIENT: case D3DRS_POINTSIZE: case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
        return true;
    default: return false;
    }
}
bool samplerState(DWORD t) {
    switch (t) {
    case D3DTSS_ADDRESSU: case D3DTSS_ADDRESSV: case D3DTSS_ADDRESSW: case D3DTSS_BORDERCOLOR:
    case D3DTSS_MAGFILTER: case D3DTSS_MINFILTER: case D3DTSS_MIPFILTER: case D3DTSS_MIPMAPLODBIAS:
    case D3DTSS_MAXMIPLEVEL: case D3DTSS_MAXANISOTROPY:
        return true;
    default: return false;
    }
}

UINT verticesFor(D3DPRIMITIVETYPE t, UINT n) {
    switch (t) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

// A windowed swap chain of size 0 takes the window's client size, format UNKNOWN the
// desktop's; then the parameters must suit the adapter.
HRESULT completePresentParameters(const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp,
                                  D3DPRESENT_PARAMETERS& pp) {
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : cp.hFocusWindow;
    if (pp.Windowed) {
        if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
            int w = 0, h = 0;
            if (!qz::win::GetClientSize(window, &w, &h)) return D3DERR_INVALIDCALL;
            if (pp.BackBufferWidth == 0) pp.BackBufferWidth = (UINT)std::max(w, 1);
            if (pp.BackBufferHeight == 0) pp.BackBufferHeight = (UINT)std::max(h, 1);
        }
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = adapter.desktop.Format;
    }
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    return validatePresentParameters(adapter, cp.AdapterOrdinal, cp.DeviceType, pp);
}
}  // namespace

Device* currentDevice() { return g_current; }

int transformSlot(D3DTRANSFORMSTATETYPE t) {
    switch ((int)t) {
    case D3DTS_VIEW: return TS_VIEW;
    case D3DTS_PROJECTION: return TS_PROJ;
    case D3DTS_WORLD: return TS_WORLD0;
    case D3DTS_WORLD1: return TS_WORLD1;
    case D3DTS_WORLD2: return TS_WORLD2;
    case D3DTS_WORLD3: return TS_WORLD3;
    default:
        if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return TS_TEX0 + (t - D3DTS_TEXTURE0);
        return -1;
    }
}

// ---------------------------------------------------------------------------------------
// Creation and destruction

Device::Device(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp)
    : d3d_(d3d), adapter_(&adapter), cp_(cp) {
    d3d_->AddRef();
    ++liveObjects();
    std::memset(st_.rs, 0, sizeof st_.rs);
    std::memset(st_.tss, 0, sizeof st_.tss);
    for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = (WORD)(i * 257);
}

HRESULT Device::create(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp,
                       D3DPRESENT_PARAMETERS* ppIn, Device** out) {
    D3DPRESENT_PARAMETERS pp = *ppIn;
    HRESULT hr = completePresentParameters(adapter, cp, pp);
    if (FAILED(hr)) return hr;
    bool null = g_nullRenderer;
    if (!null && !glAcquire()) return D3DERR_NOTAVAILABLE;
    if (!null) glReassert();

    Device* d = new (std::nothrow) Device(d3d, adapter, cp);
    if (!d) return E_OUTOFMEMORY;
    d->null_ = null;
    makeCaps(adapter, cp.AdapterOrdinal, cp.DeviceType, &d->caps_);
    if (!null) {
        d->gl_ = createRenderer(d);
        if (!d->gl_) {
            d->Release();
            return D3DERR_NOTAVAILABLE;
        }
    }
    hr = d->initSwapChain(pp);
    if (FAILED(hr)) {
        d->Release();
        return hr;
    }
    d->setDefaultState();
    *ppIn = pp;
    g_current = d;
    d->windowListener_ = qz::win::AddWindowListener(&Device::onWindowEvent, d);
    *out = d;
    return S_OK;
}

Device::~Device() {
    if (windowListener_) qz::win::RemoveWindowListener(windowListener_);
    if (g_current == this) g_current = nullptr;
    delete recording_;
    recording_ = nullptr;
    clearState();
    for (auto& kv : blocks_) {
        bindState(kv.second->state, kv.second->mask, false);
        delete kv.second;
    }
    blocks_.clear();
    releaseSwapChain();
    // Only objects the application let go of (bound ones) can remain; they die with us.
    while (!resources_.empty()) {
        ResourceCore* r = resources_.back();
        r->destroyedByDevice = true;
        delete r;
    }
    if (gl_) {
        glReady();
        destroyRenderer(gl_);
    }
    --liveObjects();
    d3d_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** out) {
    QZD3D_ENTER(M_QueryInterface);
    if (!out) return E_POINTER;
    if (riid == IID_IDirect3DDevice8 || riid == kIIDUnknown) {
        AddRef();
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG Device::AddRef() { return ++refs_; }
ULONG Device::Release() {
    if (refs_ == 0) return 0;
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
}

bool Device::glReady() { return !null_ && gl_ && glAcquire(); }

void Device::unregisterResource(ResourceCore* r) {
    auto it = std::find(resources_.begin(), resources_.end(), r);
    if (it != resources_.end()) resources_.erase(it);
}

HRESULT Device::initSwapChain(const D3DPRESENT_PARAMETERS& pp) {
    pp_ = pp;
    // A full-screen device takes its window to the mode's size on the display; a windowed
    // one gives it back.
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : cp_.hFocusWindow;
    if (!pp.Windowed) qz::win::SetFullScreen(window, true, (int)pp.BackBufferWidth, (int)pp.BackBufferHeight);
    else if (qz::win::IsFullScreen(window)) qz::win::SetFullScreen(window, false, 0, 0);
    backBuffer_ = new Surface(this, Surface::RenderTarget, pp.BackBufferFormat, pp.BackBufferWidth,
                              pp.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, true);
    backBuffer_->lockable = (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    if (pp.EnableAutoDepthStencil)
        autoDepth_ = new Surface(this, Surface::DepthStencil, pp.AutoDepthStencilFormat, pp.BackBufferWidth,
                                 pp.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, true);
    if (glReady()) {
        backBuffer_->glObject = rendererCreateTarget(gl_, false, pp.BackBufferFormat, pp.BackBufferWidth, pp.BackBufferHeight);
        if (autoDepth_)
            autoDepth_->glObject = rendererCreateTarget(gl_, true, pp.AutoDepthStencilFormat, pp.BackBufferWidth,
                                                        pp.BackBufferHeight);
        if (!backBuffer_->glObject || (autoDepth_ && !autoDepth_->glObject)) return D3DERR_OUTOFVIDEOMEMORY;
    }
    renderTarget_ = backBuffer_;
    depthStencil_ = autoDepth_;
    if (gl_) rendererBindTargets(gl_, renderTarget_, depthStencil_);
    return S_OK;
}

void Device::releaseSwapChain() {
    Surface* color = renderTarget_ != backBuffer_ ? renderTarget_ : nullptr;
    Surface* depth = depthStencil_ != autoDepth_ ? depthStencil_ : nullptr;
    renderTarget_ = depthStencil_ = nullptr;
    if (color) color->release();
    if (depth) depth->release();
    for (Surface* s : {backBuffer_, autoDepth_}) {
        if (!s) continue;
        if (s->glObject && glReady()) rendererDeleteTarget(gl_, s->kind() == Surface::DepthStencil, s->glObject);
        delete static_cast<ResourceCore*>(s);
    }
    backBuffer_ = autoDepth_ = nullptr;
}

void Device::setDefaultState() {
    State& s = st_;
    std::memset(s.rs, 0, sizeof s.rs);
    DWORD* rs = s.rs;
    rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = fdw(0.0f);
    rs[D3DRS_FOGEND] = fdw(1.0f);
    rs[D3DRS_FOGDENSITY] = fdw(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (cp_.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    rs[D3DRS_POINTSIZE] = fdw(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = fdw(0.0f);
    rs[D3DRS_POINTSCALE_A] = fdw(1.0f);
    rs[D3DRS_POINTSCALE_B] = fdw(0.0f);
    rs[D3DRS_POINTSCALE_C] = fdw(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHSEGMENTS] = fdw(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = fdw(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = fdw(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONORDER] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALORDER] = D3DDEGREE_LINEAR;
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i) {
        DWORD* t = s.tss[i];
        std::memset(t, 0, sizeof s.tss[i]);
        t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = i;
        t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        t[D3DTSS_MAXANISOTROPY] = 1;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        s.texture[i] = nullptr;
    }
    for (D3DMATRIX& m : s.transform) m = kIdentity;
    s.viewport = D3DVIEWPORT8{0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
    std::memset(&s.material, 0, sizeof s.material);
    s.lights.clear();
    std::memset(s.clipPlane, 0, sizeof s.clipPlane);
    s.stream = nullptr;
    s.stride = 0;
    s.indices = nullptr;
    s.baseVertex = 0;
    s.vertexShader = 0;
    s.pixelShader = 0;
    s.clipStatus = D3DCLIPSTATUS8{0, 0};
    dirty_ = D_ALL;
}

void Device::clearState() {
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i) setTextureInternal(i, nullptr);
    setStreamInternal(nullptr, 0);
    setIndicesInternal(nullptr, 0);
}

// ---------------------------------------------------------------------------------------
// Bindings: the device's own hold on resources.

// A binding is a reference like the application's own: it shows in what Release returns and
// holds the device, so an object left bound keeps both alive until it is unbound. The old
// object is released last: that release may be what destroys this device.
void Device::setTextureInternal(DWORD stage, IDirect3DBaseTexture8* t) {
    IDirect3DBaseTexture8*& slot = st_.texture[stage];
    if (slot == t) return;
    if (t) baseOf(t)->addRef();
    IDirect3DBaseTexture8* old = slot;
    slot = t;
    dirty_ |= D_TEXTURES | D_PROGRAM;
    if (old) baseOf(old)->release();
}

void Device::setStreamInternal(IDirect3DVertexBuffer8* vb, UINT stride) {
    if (vb) bufferOf(vb)->addRef();
    IDirect3DVertexBuffer8* old = st_.stream;
    st_.stream = vb;
    st_.stride = stride;
    if (old) bufferOf(old)->release();
}

void Device::setIndicesInternal(IDirect3DIndexBuffer8* ib, UINT base) {
    if (ib) bufferOf(ib)->addRef();
    IDirect3DIndexBuffer8* old = st_.indices;
    st_.indices = ib;
    st_.baseVertex = base;
    if (old) bufferOf(old)->release();
}

void Device::bindState(const State& s, const StateMask& m, bool bind) {
    auto apply = [bind](ResourceCore* r) {
        if (!r) return;
        if (bind) r->bind();
        else r->unbind();
    };
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i)
        if (m.texture[i] && s.texture[i]) apply(baseOf(s.texture[i]));
    if (m.stream && s.stream) apply(bufferOf(s.stream));
    if (m.indices && s.indices) apply(bufferOf(s.indices));
}

// ---------------------------------------------------------------------------------------
// Device-wide queries

HRESULT Device::TestCooperativeLevel() {
    QZD3D_ENTER(M_TestCooperativeLevel);
    if (loss_ == LOST) return D3DERR_DEVICELOST;
    if (loss_ == NOTRESET) return D3DERR_DEVICENOTRESET;
    return S_OK;
}

UINT Device::GetAvailableTextureMem() {
    if (enter(M_GetAvailableTextureMem)) return 0;
    UINT64 used = 0;
    for (ResourceCore* r : resources_) used += r->videoBytes();
    UINT64 total = adapter_->textureMemory;
    UINT64 left = used >= total ? 0 : total - used;
    return (UINT)(left & ~((UINT64)(1u << 20) - 1));
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD bytes) {
    QZD3D_ENTER(M_ResourceManagerDiscardBytes, bytes);
    if (!glReady()) return S_OK;
    UINT64 freed = 0;
    for (ResourceCore* r : resources_) {
        if (r->pool() != D3DPOOL_MANAGED) continue;
        freed += r->videoBytes();
        r->evict();
        if (bytes && freed >= bytes) break;
    }
    return S_OK;
}

HRESULT Device::GetDirect3D(IDirect3D8** out) {
    QZD3D_ENTER(M_GetDirect3D, out);
    if (!out) return D3DERR_INVALIDCALL;
    d3d_->AddRef();
    *out = d3d_;
    return S_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
    QZD3D_ENTER(M_GetDeviceCaps, caps);
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = caps_;
    return S_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
    QZD3D_ENTER(M_GetDisplayMode, mode);
    if (!mode) return D3DERR_INVALIDCALL;
    if (pp_.Windowed) *mode = adapter_->desktop;
    else *mode = D3DDISPLAYMODE{pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz ? pp_.FullScreen_RefreshRateInHz : 60, pp_.BackBufferFormat};
    return S_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
    QZD3D_ENTER(M_GetCreationParameters, p);
    if (!p) return D3DERR_INVALIDCALL;
    *p = cp_;
    return S_OK;
}

HRESULT Device::SetCursorProperties(UINT, UINT, IDirect3DSurface8* s) { return s ? S_OK : D3DERR_INVALIDCALL; }
BOOL Device::ShowCursor(BOOL show) {
    BOOL old = cursorShown_;
    cursorShown_ = show;
    return old;
}

HRESULT Device::GetRasterStatus(D3DRASTER_STATUS* status) {
    QZD3D_ENTER(M_GetRasterStatus, status);
    if (!status) return D3DERR_INVALIDCALL;
    *status = D3DRASTER_STATUS{TRUE, 0};
    return S_OK;
}

void Device::SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) {
    enter(M_SetGammaRamp, flags, ramp);
    if (ramp) gamma_ = *ramp;
}
void Device::GetGammaRamp(D3DGAMMARAMP* ramp) {
    enter(M_GetGammaRamp, ramp);
    if (ramp) *ramp = gamma_;
}

// ---------------------------------------------------------------------------------------
// Loss and reset

void Device::lose() {
    loss_ = LOST;
    inScene_ = false;
}
void Device::endLoss() {
    if (loss_ == LOST) loss_ = NOTRESET;
}

void Device::onWindowEvent(HWND window, int event, int, int, void* context) {
    Device* d = static_cast<Device*>(context);
    HWND own = d->pp_.hDeviceWindow ? d->pp_.hDeviceWindow : d->cp_.hFocusWindow;
    if (window != own && window != d->cp_.hFocusWindow) return;
    // A full-screen device loses its display when its window goes away or to the back.
    if (!d->pp_.Windowed && (event == qz::win::kWindowDeactivate || event == qz::win::kWindowMinimize)) d->lose();
    if (!d->pp_.Windowed && (event == qz::win::kWindowActivate || event == qz::win::kWindowRestore)) d->endLoss();
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* ppIn) {
    QZD3D_ENTER(M_Reset, ppIn);
    if (!ppIn) return D3DERR_INVALIDCALL;
    if (loss_ == LOST) return D3DERR_DEVICELOST;
    // A failed Reset leaves the device lost; with its window there it can be reset again.
    auto fail = [this](HRESULT hr) {
        loss_ = NOTRESET;
        inScene_ = false;
        return hr;
    };
    // Every default-pool object, and any reference to the swap chain's surfaces, must be
    // gone: they cannot survive a new swap chain.
    for (ResourceCore* r : resources_)
        if (r->pool() == D3DPOOL_DEFAULT && r->refs() > 0) return fail(D3DERR_INVALIDCALL);
    if ((backBuffer_ && backBuffer_->refs() > 0) || (autoDepth_ && autoDepth_->refs() > 0))
        return fail(D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS pp = *ppIn;
    HRESULT hr = completePresentParameters(*adapter_, cp_, pp);
    if (FAILED(hr)) return fail(hr);
    delete recording_;
    recording_ = nullptr;
    clearState();
    releaseSwapChain();
    hr = initSwapChain(pp);
    if (FAILED(hr)) return fail(hr);
    setDefaultState();
    inScene_ = false;
    loss_ = OK;
    *ppIn = pp;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Swap chain surfaces

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) {
    QZD3D_ENTER(M_GetBackBuffer, index, type, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (index >= pp_.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO || !backBuffer_) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *out = backBuffer_;
    return S_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** out) {
    QZD3D_ENTER(M_GetRenderTarget, out);
    if (!out || !renderTarget_) return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *out = renderTarget_;
    return S_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** out) {
    QZD3D_ENTER(M_GetDepthStencilSurface, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    *out = depthStencil_;
    return S_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* rt, IDirect3DSurface8* ds) {
    QZD3D_ENTER(M_SetRenderTarget, rt, ds);
    Surface* color = rt ? static_cast<Surface*>(rt) : renderTarget_;
    Surface* depth = static_cast<Surface*>(ds);
    if (color->kind() != Surface::RenderTarget) return D3DERR_INVALIDCALL;
    if (depth && (depth->kind() != Surface::DepthStencil || depth->width() < color->width() ||
                  depth->height() < color->height()))
        return D3DERR_INVALIDCALL;
    // The swap chain's own surfaces are the device's: binding them takes no reference.
    auto own = [this](Surface* s) { return !s || s == backBuffer_ || s == autoDepth_; };
    if (!own(color)) color->addRef();
    if (!own(depth)) depth->addRef();
    Surface* oldColor = renderTarget_;
    Surface* oldDepth = depthStencil_;
    renderTarget_ = color;
    depthStencil_ = depth;
    if (gl_) rendererBindTargets(gl_, renderTarget_, depthStencil_);
    st_.viewport = D3DVIEWPORT8{0, 0, color->width(), color->height(), 0.0f, 1.0f};
    dirty_ |= D_VIEWPORT | D_RASTER;
    if (!own(oldColor)) oldColor->release();
    if (!own(oldDepth)) oldDepth->release();
    return S_OK;
}

void Device::renderTargetWritten() {
    if (renderTarget_) renderTarget_->markContentStale();
    if (depthStencil_) depthStencil_->markContentStale();
}

// ---------------------------------------------------------------------------------------
// Scenes, clears, presents

HRESULT Device::BeginScene() {
    QZD3D_ENTER(M_BeginScene);
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return S_OK;
}

HRESULT Device::EndScene() {
    QZD3D_ENTER(M_EndScene);
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return S_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    QZD3D_ENTER(M_Clear, count, rects, flags, color, fbits(z), stencil);
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && depthStencil_ && formatInfo(depthStencil_->format())->stencilBits == 0)
        return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
    if (loss_ != OK || !glReady()) return S_OK;
    rendererClear(gl_, count, rects, flags, color, z, stencil, st_.viewport, renderTarget_->width(), renderTarget_->height());
    renderTargetWritten();
    dirty_ |= D_RASTER | D_VIEWPORT;
    return S_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND windowOverride, const RGNDATA*) {
    QZD3D_ENTER(M_Present);
    if (inScene_) return D3DERR_INVALIDCALL;
    if (loss_ != OK) return D3DERR_DEVICELOST;
    count(C_Presents);
    if (!glReady()) return S_OK;
    glReassert();
    rendererPresent(gl_, backBuffer_);
    pictureW_ = backBuffer_->width();
    pictureH_ = backBuffer_->height();
    havePicture_ = true;
    pictureInMemory_ = false;
    dirty_ |= D_RASTER | D_VIEWPORT;
    // In the window backend the picture is shown in the window, through the gamma ramp.
    HWND window = windowOverride ? windowOverride : (pp_.hDeviceWindow ? pp_.hDeviceWindow : cp_.hFocusWindow);
    if (void* sdl = qz::win::SDLWindow(window)) {
        if (rendererReadPicture(gl_, picture_, pictureW_, pictureH_)) {
            pictureInMemory_ = true;
            presentToWindow(sdl, picture_.data(), pictureW_, pictureH_, gamma_);
        }
    }
    return S_OK;
}

HRESULT Device::picture(BOOL afterGamma, UINT* w, UINT* h, void* pixels, UINT pitch) {
    if (!havePicture_) return D3DERR_NOTAVAILABLE;
    if (w) *w = pictureW_;
    if (h) *h = pictureH_;
    if (!pixels) return S_OK;
    if (pitch < pictureW_ * 4) return D3DERR_MOREDATA;
    if (!pictureInMemory_) {
        if (!glReady() || !rendererReadPicture(gl_, picture_, pictureW_, pictureH_)) return D3DERR_NOTAVAILABLE;
        pictureInMemory_ = true;
    }
    for (UINT y = 0; y < pictureH_; ++y) {
        uint8_t* dst = (uint8_t*)pixels + (size_t)y * pitch;
        std::memcpy(dst, &picture_[(size_t)y * pictureW_ * 4], (size_t)pictureW_ * 4);
        if (afterGamma)
            for (UINT x = 0; x < pictureW_; ++x) {
                dst[4 * x + 0] = (uint8_t)(gamma_.blue[dst[4 * x + 0]] >> 8);
                dst[4 * x + 1] = (uint8_t)(gamma_.green[dst[4 * x + 1]] >> 8);
                dst[4 * x + 2] = (uint8_t)(gamma_.red[dst[4 * x + 2]] >> 8);
            }
    }
    return S_OK;
}

D3DCOLOR Device::pixel(UINT x, UINT y) {
    if (!havePicture_ || x >= pictureW_ || y >= pictureH_) return 0;
    if (!pictureInMemory_) {
        if (!glReady() || !rendererReadPicture(gl_, picture_, pictureW_, pictureH_)) return 0;
        pictureInMemory_ = true;
    }
    const uint8_t* p = &picture_[((size_t)y * pictureW_ + x) * 4];
    return D3DCOLOR_ARGB(p[3], p[2], p[1], p[0]);
}

// The front buffer as Direct3D 8 gives it: the whole display in A8R8G8B8, the presented
// picture at the window's place on it. The gamma ramp is applied on the way to the
// display and is not part of what is read back.
HRESULT Device::GetFrontBuffer(IDirect3DSurface8* dstIface) {
    QZD3D_ENTER(M_GetFrontBuffer, dstIface);
    Surface* dst = static_cast<Surface*>(dstIface);
    if (!dst || dst->format() != D3DFMT_A8R8G8B8 || dst->kind() == Surface::DepthStencil ||
        dst->kind() == Surface::RenderTarget)
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode;
    GetDisplayMode(&mode);
    if (dst->width() < mode.Width || dst->height() < mode.Height) return D3DERR_INVALIDCALL;
    if (dst->level()->locked) return D3DERR_INVALIDCALL;
    if (loss_ != OK) return D3DERR_DEVICELOST;
    Level& l = *dst->level();
    for (UINT y = 0; y < l.height; ++y) {
        uint8_t* row = &l.bytes[(size_t)y * l.pitch];
        for (UINT x = 0; x < l.width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
    }
    if (havePicture_) {
        if (!pictureInMemory_) {
            if (!glReady() || !rendererReadPicture(gl_, picture_, pictureW_, pictureH_)) return D3DERR_INVALIDCALL;
            pictureInMemory_ = true;
        }
        POINT origin{0, 0};
        HWND window = pp_.hDeviceWindow ? pp_.hDeviceWindow : cp_.hFocusWindow;
        if (pp_.Windowed) ClientToScreen(window, &origin);
        for (UINT y = 0; y < pictureH_; ++y) {
            LONG dy = origin.y + (LONG)y;
            if (dy < 0 || dy >= (LONG)l.height) continue;
            for (UINT x = 0; x < pictureW_; ++x) {
                LONG dx = origin.x + (LONG)x;
                if (dx < 0 || dx >= (LONG)l.width) continue;
                const uint8_t* s = &picture_[((size_t)y * pictureW_ + x) * 4];
                uint8_t* d = &l.bytes[(size_t)dy * l.pitch + (size_t)dx * 4];
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        }
    }
    dst->contentsChanged();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Transforms, viewport, material, lights, clip planes

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    QZD3D_ENTER(M_SetTransform, t, m);
    int slot = transformSlot(t);
    if (!m) return D3DERR_INVALIDCALL;
    if (slot < 0) return (t >= 260 && t < 512) ? S_OK : D3DERR_INVALIDCALL;  // blend matrices: unused
    if (recording_) {
        recording_->state.transform[slot] = *m;
        recording_->mask.transform[slot] = true;
        return S_OK;
    }
    st_.transform[slot] = *m;
    // View and projection also feed the scene values (lights, clip planes, fog depth).
    dirty_ |= slot >= TS_TEX0 ? D_SCENE : (slot <= TS_PROJ ? (D_TRANSFORM | D_SCENE) : D_TRANSFORM);
    return S_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
    QZD3D_ENTER(M_GetTransform, t, m);
    int slot = transformSlot(t);
    if (!m) return D3DERR_INVALIDCALL;
    if (slot < 0) {
        if (t >= 260 && t < 512) {
            *m = kIdentity;
            return S_OK;
        }
        return D3DERR_INVALIDCALL;
    }
    *m = st_.transform[slot];
    return S_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    QZD3D_ENTER(M_MultiplyTransform, t, m);
    int slot = transformSlot(t);
    if (!m || slot < 0) return D3DERR_INVALIDCALL;
    // The new matrix multiplies on the left: M' = M * current.
    D3DMATRIX r;
    const D3DMATRIX& c = st_.transform[slot];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m->m[i][k] * c.m[k][j];
            r.m[i][j] = s;
        }
    st_.transform[slot] = r;
    dirty_ |= D_TRANSFORM | D_SCENE;
    return S_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* vp) {
    QZD3D_ENTER(M_SetViewport, vp);
    if (!vp || !renderTarget_) return D3DERR_INVALIDCALL;
    if (vp->Width == 0 || vp->Height == 0 || (UINT64)vp->X + vp->Width > renderTarget_->width() ||
        (UINT64)vp->Y + vp->Height > renderTarget_->height() || !(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f) ||
        !(vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.viewport = *vp;
        recording_->mask.viewport = true;
        return S_OK;
    }
    st_.viewport = *vp;
    dirty_ |= D_VIEWPORT | D_SCENE;
    return S_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* vp) {
    QZD3D_ENTER(M_GetViewport, vp);
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = st_.viewport;
    return S_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m) {
    QZD3D_ENTER(M_SetMaterial, m);
    if (!m) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.material = *m;
        recording_->mask.material = true;
        return S_OK;
    }
    st_.material = *m;
    dirty_ |= D_SCENE;
    return S_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* m) {
    QZD3D_ENTER(M_GetMaterial, m);
    if (!m) return D3DERR_INVALIDCALL;
    *m = st_.material;
    return S_OK;
}

LightSlot* Device::lightSlot(DWORD index, bool create) {
    std::vector<LightSlot>& v = recording_ ? recording_->state.lights : st_.lights;
    if (index >= v.size()) {
        if (!create) return nullptr;
        if (index > 0xFFFF) return nullptr;
        v.resize(index + 1);
    }
    return &v[index];
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
    QZD3D_ENTER(M_SetLight, index, light);
    if (!light) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f) return D3DERR_INVALIDCALL;
    if (light->Type == D3DLIGHT_SPOT && (light->Theta < 0 || light->Phi < light->Theta || light->Phi > 3.14159266f))
        return D3DERR_INVALIDCALL;
    LightSlot* s = lightSlot(index, true);
    if (!s) return D3DERR_INVALIDCALL;
    if (recording_ && !s->defined) {
        // A recorded light that was not yet in the block keeps the device's enable.
        LightSlot* live = index < st_.lights.size() ? &st_.lights[index] : nullptr;
        s->enabled = live ? live->enabled : false;
    }
    s->light = *light;
    s->defined = true;
    if (recording_) recording_->mask.lights.push_back(index);
    else dirty_ |= D_SCENE | D_PROGRAM;
    return S_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
    QZD3D_ENTER(M_GetLight, index, light);
    if (!light || index >= st_.lights.size() || !st_.lights[index].defined) return D3DERR_INVALIDCALL;
    *light = st_.lights[index].light;
    return S_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    QZD3D_ENTER(M_LightEnable, index, enable);
    LightSlot* s = lightSlot(index, true);
    if (!s) return D3DERR_INVALIDCALL;
    if (!s->defined) {
        // Enabling a light never set gives Direct3D's default light: white, directional, +Z.
        LightSlot* live = recording_ && index < st_.lights.size() ? &st_.lights[index] : nullptr;
        if (live && live->defined) s->light = live->light;
        else {
            std::memset(&s->light, 0, sizeof s->light);
            s->light.Type = D3DLIGHT_DIRECTIONAL;
            s->light.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
            s->light.Direction = D3DVECTOR{0, 0, 1};
        }
        s->defined = true;
    }
    s->enabled = enable != FALSE;
    if (recording_) recording_->mask.lights.push_back(index);
    else dirty_ |= D_SCENE | D_PROGRAM;
    return S_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    QZD3D_ENTER(M_GetLightEnable, index, enable);
    if (!enable || index >= st_.lights.size() || !st_.lights[index].defined) return D3DERR_INVALIDCALL;
    *enable = st_.lights[index].enabled ? TRUE : FALSE;
    return S_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    QZD3D_ENTER(M_SetClipPlane, index, plane);
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    State& s = recording_ ? recording_->state : st_;
    std::memcpy(s.clipPlane[index], plane, sizeof s.clipPlane[index]);
    if (recording_) recording_->mask.clipPlane[index] = true;
    else dirty_ |= D_SCENE;
    return S_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    QZD3D_ENTER(M_GetClipPlane, index, plane);
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    std::memcpy(plane, st_.clipPlane[index], sizeof st_.clipPlane[index]);
    return S_OK;
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS8* status) {
    QZD3D_ENTER(M_SetClipStatus, status);
    if (!status) return D3DERR_INVALIDCALL;
    st_.clipStatus = *status;
    return S_OK;
}
HRESULT Device::GetClipStatus(D3DCLIPSTATUS8* status) {
    QZD3D_ENTER(M_GetClipStatus, status);
    if (!status) return D3DERR_INVALIDCALL;
    *status = st_.clipStatus;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Render and texture-stage states

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    QZD3D_ENTER(M_SetRenderState, state, value);
    if ((DWORD)state >= D3DRS_MAX_STATE) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.rs[state] = value;
        recording_->mask.rs[state] = true;
        return S_OK;
    }
    DWORD& slot = st_.rs[state];
    if (slot == value) return S_OK;
    slot = value;
    if (rasterOnly(state)) dirty_ |= D_RASTER;
    else if (uniformOnly(state)) dirty_ |= D_SCENE;
    else dirty_ |= D_PROGRAM | D_SCENE | D_RASTER;
    return S_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    QZD3D_ENTER(M_GetRenderState, state, value);
    if (!value || (DWORD)state >= D3DRS_MAX_STATE) return D3DERR_INVALIDCALL;
    *value = st_.rs[state];
    return S_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    QZD3D_ENTER(M_SetTextureStageState, stage, type, value);
    if (stage >= D3DTSS_MAX_STAGES || (DWORD)type >= D3DTSS_MAX_STATE) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.tss[stage][type] = value;
        recording_->mask.tss[stage * D3DTSS_MAX_STATE + type] = true;
        return S_OK;
    }
    DWORD& slot = st_.tss[stage][type];
    if (slot == value) return S_OK;
    slot = value;
    if (samplerState(type)) dirty_ |= D_SAMPLERS;
    else if (type == D3DTSS_BUMPENVMAT00 || type == D3DTSS_BUMPENVMAT01 || type == D3DTSS_BUMPENVMAT10 ||
             type == D3DTSS_BUMPENVMAT11 || type == D3DTSS_BUMPENVLSCALE || type == D3DTSS_BUMPENVLOFFSET)
        ;  // bump mapping is not emulated; the values are only kept
    else dirty_ |= D_PROGRAM;
    return S_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    QZD3D_ENTER(M_GetTextureStageState, stage, type, value);
    if (!value || stage >= D3DTSS_MAX_STAGES || (DWORD)type >= D3DTSS_MAX_STATE) return D3DERR_INVALIDCALL;
    *value = st_.tss[stage][type];
    return S_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    QZD3D_ENTER(M_SetTexture, stage, texture);
    if (stage >= D3DTSS_MAX_STAGES) return D3DERR_INVALIDCALL;
    BaseTexture* b = texture ? baseOf(texture) : nullptr;
    if (texture && (!b || b->device() != this)) return D3DERR_INVALIDCALL;
    if (b && b->pool() == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (recording_) {
        IDirect3DBaseTexture8*& slot = recording_->state.texture[stage];
        if (recording_->mask.texture[stage] && slot) baseOf(slot)->unbind();
        if (texture) b->bind();
        slot = texture;
        recording_->mask.texture[stage] = true;
        return S_OK;
    }
    setTextureInternal(stage, texture);
    return S_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
    QZD3D_ENTER(M_GetTexture, stage, texture);
    if (!texture || stage >= D3DTSS_MAX_STAGES) return D3DERR_INVALIDCALL;
    *texture = st_.texture[stage];
    if (*texture) (*texture)->AddRef();
    return S_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    QZD3D_ENTER(M_ValidateDevice, passes);
    if (!passes) return D3DERR_INVALIDCALL;
    *passes = 1;
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i) {
        DWORD op = st_.tss[i][D3DTSS_COLOROP];
        if (op == D3DTOP_DISABLE) break;
        if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE || op == D3DTOP_PREMODULATE || op > D3DTOP_LERP)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
    }
    return S_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
    QZD3D_ENTER(M_SetVertexShader, handle);
    // Only fixed-function FVF codes: reserved bits set would name a shader program.
    if (handle & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2 | 0xFF000000u)) return D3DERR_INVALIDCALL;
    if (((handle & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.vertexShader = handle;
        recording_->mask.vertexShader = true;
        return S_OK;
    }
    if (st_.vertexShader != handle) {
        st_.vertexShader = handle;
        dirty_ |= D_PROGRAM;
    }
    return S_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
    QZD3D_ENTER(M_GetVertexShader, handle);
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = st_.vertexShader;
    return S_OK;
}

HRESULT Device::SetPixelShader(DWORD handle) {
    QZD3D_ENTER(M_SetPixelShader, handle);
    if (handle != 0) return D3DERR_INVALIDCALL;  // the fixed pipeline only
    if (recording_) {
        recording_->state.pixelShader = 0;
        recording_->mask.pixelShader = true;
    }
    return S_OK;
}

HRESULT Device::GetPixelShader(DWORD* handle) {
    QZD3D_ENTER(M_GetPixelShader, handle);
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = st_.pixelShader;
    return S_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
    QZD3D_ENTER(M_SetStreamSource, stream, vb, stride);
    if (stream != 0 || stride > caps_.MaxStreamStride) return D3DERR_INVALIDCALL;
    Buffer* b = vb ? bufferOf(vb) : nullptr;
    if (vb && (!b || b->device() != this)) return D3DERR_INVALIDCALL;
    if (recording_) {
        if (recording_->mask.stream && recording_->state.stream) bufferOf(recording_->state.stream)->unbind();
        if (b) b->bind();
        recording_->state.stream = vb;
        recording_->state.stride = stride;
        recording_->mask.stream = true;
        return S_OK;
    }
    setStreamInternal(vb, stride);
    return S_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vb, UINT* stride) {
    QZD3D_ENTER(M_GetStreamSource, stream, vb, stride);
    if (stream != 0 || !vb || !stride) return D3DERR_INVALIDCALL;
    *vb = st_.stream;
    *stride = st_.stride;
    if (*vb) (*vb)->AddRef();
    return S_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertex) {
    QZD3D_ENTER(M_SetIndices, ib, baseVertex);
    Buffer* b = ib ? bufferOf(ib) : nullptr;
    if (ib && (!b || b->device() != this)) return D3DERR_INVALIDCALL;
    if (recording_) {
        if (recording_->mask.indices && recording_->state.indices) bufferOf(recording_->state.indices)->unbind();
        if (b) b->bind();
        recording_->state.indices = ib;
        recording_->state.baseVertex = baseVertex;
        recording_->mask.indices = true;
        return S_OK;
    }
    setIndicesInternal(ib, baseVertex);
    return S_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** ib, UINT* baseVertex) {
    QZD3D_ENTER(M_GetIndices, ib, baseVertex);
    if (!ib || !baseVertex) return D3DERR_INVALIDCALL;
    *ib = st_.indices;
    *baseVertex = st_.baseVertex;
    if (*ib) (*ib)->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// State blocks

StateMask Device::fullMask(D3DSTATEBLOCKTYPE type) const {
    StateMask m;
    // The pixel and vertex sets follow Direct3D 8's lists of what each block type captures.
    static const DWORD pixelRS[] = {
        D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_LINEPATTERN, D3DRS_ZWRITEENABLE,
        D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZFUNC, D3DRS_ALPHAREF,
        D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGSTART, D3DRS_FOGEND,
        D3DRS_FOGDENSITY, D3DRS_EDGEANTIALIAS, D3DRS_ZBIAS, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL,
        D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK,
        D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP3,
        D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP};
    static const DWORD vertexRS[] = {
        D3DRS_SHADEMODE, D3DRS_SPECULARENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR,
        D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE,
        D3DRS_AMBIENT, D3DRS_COLORVERTEX, D3DRS_FOGVERTEXMODE, D3DRS_CLIPPING, D3DRS_LIGHTING,
        D3DRS_NORMALIZENORMALS, D3DRS_LOCALVIEWER, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
        D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE,
        D3DRS_SOFTWAREVERTEXPROCESSING, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE,
        D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
        D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_PATCHSEGMENTS,
        D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_TWEENFACTOR};
    static const DWORD vertexTSS[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
    if (type == D3DSBT_ALL) {
        m.rs.set();
        m.tss.set();
        m.texture.set();
        m.transform.set();
        m.viewport = m.material = m.stream = m.indices = m.vertexShader = m.pixelShader = true;
        m.clipPlane.set();
        m.allLights = true;
    } else if (type == D3DSBT_PIXELSTATE) {
        for (DWORD s : pixelRS) m.rs[s] = true;
        m.tss.set();
        for (DWORD st = 0; st < D3DTSS_MAX_STAGES; ++st)
            for (DWORD t : vertexTSS) m.tss[st * D3DTSS_MAX_STATE + t] = false;
        m.pixelShader = true;
    } else {
        for (DWORD s : vertexRS) m.rs[s] = true;
        for (DWORD st = 0; st < D3DTSS_MAX_STAGES; ++st)
            for (DWORD t : vertexTSS) m.tss[st * D3DTSS_MAX_STATE + t] = true;
        m.vertexShader = true;
        m.allLights = true;
    }
    return m;
}

void Device::captureInto(StateBlock& b) {
    bindState(b.state, b.mask, false);
    const StateMask& m = b.mask;
    State& s = b.state;
    for (DWORD i = 0; i < D3DRS_MAX_STATE; ++i)
        if (m.rs[i]) s.rs[i] = st_.rs[i];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES * D3DTSS_MAX_STATE; ++i)
        if (m.tss[i]) s.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE] = st_.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i)
        if (m.texture[i]) s.texture[i] = st_.texture[i];
    for (int i = 0; i < TS_COUNT; ++i)
        if (m.transform[i]) s.transform[i] = st_.transform[i];
    if (m.viewport) s.viewport = st_.viewport;
    if (m.material) s.material = st_.material;
    for (int i = 0; i < 6; ++i)
        if (m.clipPlane[i]) std::memcpy(s.clipPlane[i], st_.clipPlane[i], sizeof s.clipPlane[i]);
    if (m.stream) {
        s.stream = st_.stream;
        s.stride = st_.stride;
    }
    if (m.indices) {
        s.indices = st_.indices;
        s.baseVertex = st_.baseVertex;
    }
    if (m.vertexShader) s.vertexShader = st_.vertexShader;
    if (m.pixelShader) s.pixelShader = st_.pixelShader;
    if (m.allLights) s.lights = st_.lights;
    else
        for (DWORD i : m.lights) {
            if (s.lights.size() <= i) s.lights.resize(i + 1);
            s.lights[i] = i < st_.lights.size() ? st_.lights[i] : LightSlot{};
        }
    bindState(b.state, b.mask, true);
}

void Device::applyBlock(const StateBlock& b) {
    const StateMask& m = b.mask;
    const State& s = b.state;
    for (DWORD i = 0; i < D3DRS_MAX_STATE; ++i)
        if (m.rs[i]) st_.rs[i] = s.rs[i];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES * D3DTSS_MAX_STATE; ++i)
        if (m.tss[i]) st_.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE] = s.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i)
        if (m.texture[i]) setTextureInternal(i, s.texture[i]);
    for (int i = 0; i < TS_COUNT; ++i)
        if (m.transform[i]) st_.transform[i] = s.transform[i];
    if (m.viewport) st_.viewport = s.viewport;
    if (m.material) st_.material = s.material;
    for (int i = 0; i < 6; ++i)
        if (m.clipPlane[i]) std::memcpy(st_.clipPlane[i], s.clipPlane[i], sizeof s.clipPlane[i]);
    if (m.stream) setStreamInternal(s.stream, s.stride);
    if (m.indices) setIndicesInternal(s.indices, s.baseVertex);
    if (m.vertexShader) st_.vertexShader = s.vertexShader;
    if (m.pixelShader) st_.pixelShader = s.pixelShader;
    if (m.allLights) st_.lights = s.lights;
    else
        for (DWORD i : m.lights) {
            if (st_.lights.size() <= i) st_.lights.resize(i + 1);
            if (i < s.lights.size()) st_.lights[i] = s.lights[i];
        }
    dirty_ = D_ALL;
}

// An empty block: it holds no bindings until something is captured or recorded into it.
StateBlock* Device::newBlock() {
    StateBlock* b = new (std::nothrow) StateBlock();
    if (!b) return nullptr;
    std::memset(b->state.texture, 0, sizeof b->state.texture);
    b->state.stream = nullptr;
    b->state.indices = nullptr;
    return b;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
    QZD3D_ENTER(M_CreateStateBlock, type, token);
    if (!token || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE || recording_) return D3DERR_INVALIDCALL;
    StateBlock* b = newBlock();
    if (!b) return E_OUTOFMEMORY;
    b->mask = fullMask(type);
    captureInto(*b);
    DWORD t = nextBlock_++;
    blocks_[t] = b;
    *token = t;
    return S_OK;
}

HRESULT Device::BeginStateBlock() {
    QZD3D_ENTER(M_BeginStateBlock);
    if (recording_) return D3DERR_INVALIDCALL;
    recording_ = newBlock();
    return recording_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT Device::EndStateBlock(DWORD* token) {
    QZD3D_ENTER(M_EndStateBlock, token);
    if (!token || !recording_) return D3DERR_INVALIDCALL;
    DWORD t = nextBlock_++;
    blocks_[t] = recording_;
    recording_ = nullptr;
    *token = t;
    return S_OK;
}

StateBlock* Device::blockOf(DWORD token) {
    // No block can be used while one is being recorded.
    auto it = blocks_.find(token);
    return it == blocks_.end() || recording_ ? nullptr : it->second;
}

HRESULT Device::ApplyStateBlock(DWORD token) {
    QZD3D_ENTER(M_ApplyStateBlock, token);
    StateBlock* b = blockOf(token);
    if (!b) return D3DERR_INVALIDCALL;
    applyBlock(*b);
    return S_OK;
}

HRESULT Device::CaptureStateBlock(DWORD token) {
    QZD3D_ENTER(M_CaptureStateBlock, token);
    StateBlock* b = blockOf(token);
    if (!b) return D3DERR_INVALIDCALL;
    captureInto(*b);
    return S_OK;
}

HRESULT Device::DeleteStateBlock(DWORD token) {
    QZD3D_ENTER(M_DeleteStateBlock, token);
    StateBlock* b = blockOf(token);
    if (!b) return D3DERR_INVALIDCALL;
    bindState(b->state, b->mask, false);
    delete b;
    blocks_.erase(token);
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Draws

HRESULT Device::draw(D3DPRIMITIVETYPE type, UINT primitives, int mode, const void* upVertices, UINT upStride,
                     const void* upIndices, D3DFORMAT upIndexFormat, UINT first, UINT minIndex, UINT numVertices) {
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    if (st_.vertexShader == 0 || (st_.vertexShader & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
    UINT vertices = verticesFor(type, primitives);
    if (primitives == 0) return S_OK;
    bool indexed = mode == 1 || mode == 3;
    if (mode == 0 || mode == 1) {  // from the stream (and the index buffer)
        Buffer* vb = st_.stream ? bufferOf(st_.stream) : nullptr;
        if (!vb || st_.stride == 0) return D3DERR_INVALIDCALL;
        if (mode == 0 && ((UINT64)first + vertices) * st_.stride > vb->length()) return D3DERR_INVALIDCALL;
        if (mode == 1) {
            Buffer* ib = st_.indices ? bufferOf(st_.indices) : nullptr;
            if (!ib) return D3DERR_INVALIDCALL;
            UINT isize = indexFormatOf(st_.indices) == D3DFMT_INDEX32 ? 4 : 2;
            if (((UINT64)first + vertices) * isize > ib->length()) return D3DERR_INVALIDCALL;
            if (((UINT64)st_.baseVertex + minIndex + numVertices) * st_.stride > vb->length()) return D3DERR_INVALIDCALL;
        }
    } else {
        if (!upVertices || upStride == 0) return D3DERR_INVALIDCALL;
        if (mode == 3 && (!upIndices || (upIndexFormat != D3DFMT_INDEX16 && upIndexFormat != D3DFMT_INDEX32)))
            return D3DERR_INVALIDCALL;
    }
    count(C_Draws);
    if (loss_ != OK || !glReady()) return S_OK;
    UINT upCount = mode == 2 ? vertices : minIndex + numVertices;
    HRESULT hr = rendererDraw(gl_, st_, dirty_, type, vertices, mode >= 2 ? upVertices : nullptr, upStride, upCount,
                              upIndices, upIndexFormat, indexed, first, mode == 1 ? (int)st_.baseVertex : 0);
    if (mode >= 2) {
        // A draw from user memory leaves the stream and the indices unset, as Direct3D does.
        setStreamInternal(nullptr, 0);
        if (mode == 3) setIndicesInternal(nullptr, 0);
    }
    renderTargetWritten();
    return hr;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
    QZD3D_ENTER(M_DrawPrimitive, type, start, count);
    return draw(type, count, 0, nullptr, 0, nullptr, D3DFMT_UNKNOWN, start, 0, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT count) {
    QZD3D_ENTER(M_DrawIndexedPrimitive, type, minIndex, numVertices, startIndex, count);
    return draw(type, count, 1, nullptr, 0, nullptr, D3DFMT_UNKNOWN, startIndex, minIndex, numVertices);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
    QZD3D_ENTER(M_DrawPrimitiveUP, type, count, data, stride);
    return draw(type, count, 2, data, stride, nullptr, D3DFMT_UNKNOWN, 0, 0, 0);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
    QZD3D_ENTER(M_DrawIndexedPrimitiveUP, type, minIndex, numVertices, count, indices, indexFormat, data, stride);
    if (numVertices == 0) return D3DERR_INVALIDCALL;
    return draw(type, count, 3, data, stride, indices, indexFormat, 0, minIndex, numVertices);
}

}  // namespace qz::d3d

// ---------------------------------------------------------------------------------------
// Platform calls

using qz::d3d::Device;
static Device* deviceOf(IDirect3DDevice8* d) { return d ? static_cast<Device*>(d) : qz::d3d::currentDevice(); }

QZ_API HRESULT qzD3D_LoseDevice(IDirect3DDevice8* device) {
    Device* d = deviceOf(device);
    if (!d) return D3DERR_INVALIDCALL;
    d->lose();
    return S_OK;
}

QZ_API HRESULT qzD3D_EndDeviceLoss(IDirect3DDevice8* device) {
    Device* d = deviceOf(device);
    if (!d) return D3DERR_INVALIDCALL;
    d->endLoss();
    return S_OK;
}

QZ_API HRESULT qzD3D_GetPresentedPicture(IDirect3DDevice8* device, BOOL afterGamma, UINT* width, UINT* height,
                                         void* pixels, UINT pitch) {
    Device* d = deviceOf(device);
    if (!d) return D3DERR_INVALIDCALL;
    return d->picture(afterGamma, width, height, pixels, pitch);
}

QZ_API D3DCOLOR qzD3D_PresentedPixel(IDirect3DDevice8* device, UINT x, UINT y) {
    Device* d = deviceOf(device);
    return d ? d->pixel(x, y) : 0;
}

QZ_API void qzD3D_SetNullRenderer(BOOL enable) { qz::d3d::g_nullRenderer = enable != FALSE; }
QZ_API BOOL qzD3D_GetNullRenderer() { return qz::d3d::g_nullRenderer ? TRUE : FALSE; }
