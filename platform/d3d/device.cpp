// The device: creation and destruction (with the choice of renderer), the swap chain,
// device-wide queries, loss and reset, scenes, clears, presents and draws, and the
// platform calls that observe it. States are in device_state.cpp, state blocks in
// state_block.cpp, resource creation in resource.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/d3d/device.h"
#include "platform/d3d/present.h"
#include "platform/win/internal.h"

namespace qz::d3d {
namespace {
// Holds no reference: the destructor clears it when the device it names goes away.
Device* g_current = nullptr;
// Read once per device, in Device::create, so a change reaches later devices and leaves existing
// ones with the renderer they have.
bool g_nullRenderer = false;

constexpr IID kIIDUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Turns a primitive count into the number of vertices (or indices) it consumes. Four triangles
// need 12 as a list but 6 as a strip or fan, where each triangle after the first adds one vertex.
// For zero primitives a strip still yields 2 and a line strip 1, so draw() must return on an empty
// count before using the result.
UINT VerticesFor(D3DPRIMITIVETYPE t, UINT n) {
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
HRESULT CompletePresentParameters(const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp,
                                  D3DPRESENT_PARAMETERS& pp) {
    // A device window wins over the focus window; initSwapChain, Present and onWindowEvent make
    // the same choice, and they have to agree.
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : cp.hFocusWindow;
    if (pp.Windowed) {
        if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
            int w = 0, h = 0;
            if (!qz::win::GetClientSize(window, &w, &h)) return D3DERR_INVALIDCALL;
            // Only a zero dimension is filled in, so a caller may fix one and leave the other to
            // the window. The floor of 1 keeps a window with an empty client area from failing the
            // zero check below: a client area of 800 by 0 gives a back buffer of 800 by 1.
            if (pp.BackBufferWidth == 0) pp.BackBufferWidth = (UINT)std::max(w, 1);
            if (pp.BackBufferHeight == 0) pp.BackBufferHeight = (UINT)std::max(h, 1);
        }
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = adapter.desktop.Format;
    }
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    // Windowed sizes are filled in by now, so this catches a full-screen request that names no
    // size.
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    return ValidatePresentParameters(adapter, cp.AdapterOrdinal, cp.DeviceType, pp);
}
}  // namespace

Device* CurrentDevice() { return g_current; }

// ---------------------------------------------------------------------------------------
// Creation and destruction

Device::Device(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp)
    : d3d_(d3d), adapter_(&adapter), cp_(cp) {
    // Keeps the parent interface alive for as long as the device; the destructor gives the
    // reference back last.
    d3d_->AddRef();
    ++LiveObjects();
    std::memset(st_.rs, 0, sizeof st_.rs);
    std::memset(st_.tss, 0, sizeof st_.tss);
    // The identity ramp: multiplying by 257 repeats the byte in both halves of the word, so 128
    // becomes 32896 (0x8080) and 255 becomes 65535. picture() takes the high byte, which returns
    // 128 and 255 unchanged.
    for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = (WORD)(i * 257);
}

// Works on a copy of the parameters and writes the completed ones back only on success, so a
// failed call leaves the caller's structure as it was. The order matters: the renderer must be in
// place before initSwapChain, which asks it for targets, and the swap chain before the default
// state is set.
HRESULT Device::create(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp,
                       D3DPRESENT_PARAMETERS* ppIn, Device** out) {
    D3DPRESENT_PARAMETERS pp = *ppIn;
    HRESULT hr = CompletePresentParameters(adapter, cp, pp);
    if (FAILED(hr)) return hr;
    // The one place the renderer is chosen; the device never asks which it has.
    std::unique_ptr<Renderer> renderer = g_nullRenderer ? CreateNullRenderer() : CreateGLRenderer();
    if (!renderer) return D3DERR_NOTAVAILABLE;

    // The device starts with a count of one, which becomes the caller's reference.
    Device* d = new (std::nothrow) Device(d3d, adapter, cp);
    if (!d) return E_OUTOFMEMORY;
    d->renderer_ = std::move(renderer);
    MakeCaps(adapter, cp.AdapterOrdinal, cp.DeviceType, &d->caps_);
    hr = d->initSwapChain(pp);
    if (FAILED(hr)) {
        // Drops the only reference, so the destructor runs and cleans up whatever initSwapChain
        // had made. The window listener is still 0 and g_current still names the earlier device,
        // so neither is touched.
        d->Release();
        return hr;
    }
    d->setDefaultState();
    *ppIn = pp;
    // The new device takes over as the default for platform calls given null; an earlier one lives
    // on but has to be passed explicitly.
    g_current = d;
    // Registered last, so that no window event can reach a device that is still half built.
    d->windowListener_ = qz::win::AddWindowListener(&Device::onWindowEvent, d);
    *out = d;
    return S_OK;
}

// Tears down in order of dependence: first the window events, then what holds bindings (recording,
// state, blocks), then the swap chain and the remaining resources, and the renderer after them
// because releasing targets still calls it.
Device::~Device() {
    if (windowListener_) qz::win::RemoveWindowListener(windowListener_);
    // Destroying an older device must not clear the pointer to a newer one.
    if (g_current == this) g_current = nullptr;
    delete recording_;
    recording_ = nullptr;
    clearState();
    for (auto& kv : blocks_) {
        // A stored block holds bindings on the objects its mask covers; they are dropped before
        // the block is deleted, or those objects would stay bound by nothing.
        bindState(kv.second->state, kv.second->mask, false);
        delete kv.second;
    }
    blocks_.clear();
    releaseSwapChain();
    // Only objects the application let go of (bound ones) can remain; they die with us.
    while (!resources_.empty()) {
        ResourceCore* r = resources_.back();
        // An empty slot left by unregisterResource: popping it also takes it out of the hole
        // count, which keeps the two in step.
        if (!r) {
            resources_.pop_back();
            --resourceHoles_;
            continue;
        }
        // The loop relies on the deleted object leaving the registry: unregisterResource nulls its
        // slot, and the next pass pops it. The flag is set first so that the object's destructor
        // can see who is deleting it.
        r->destroyedByDevice = true;
        delete r;
    }
    renderer_.reset();
    TrimPixelCache();  // the freed levels' pages go back to the system with the device
    --LiveObjects();
    d3d_->Release();
}

// Answers for the device's own interface and for IUnknown with the same pointer, adding a
// reference. For another interface the output is nulled, so the caller isn't left with an old
// pointer.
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
    // The count is already zero while the destructor runs, so a Release arriving then returns here
    // instead of wrapping the count or deleting a second time.
    if (refs_ == 0) return 0;
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
}

// The object remembers its slot, which lets unregisterResource find it without a search.
void Device::registerResource(ResourceCore* r) {
    r->registrySlot_ = resources_.size();
    resources_.push_back(r);
}

// Empties the slot in constant time and closes the gaps only now and then, keeping creation order.
// Compaction waits for at least 64 holes that make up half the list: with 128 slots it runs at the
// 64th hole, with 200 slots at the 100th.
void Device::unregisterResource(ResourceCore* r) {
    const size_t slot = r->registrySlot_;
    // An object that isn't in its recorded slot is ignored, so a second call for it does nothing.
    if (slot >= resources_.size() || resources_[slot] != r) return;
    resources_[slot] = nullptr;
    ++resourceHoles_;
    if (resourceHoles_ < 64 || resourceHoles_ * 2 < resources_.size()) return;
    size_t kept = 0;
    for (ResourceCore* live : resources_) {
        if (!live) continue;
        // The slot number must follow the move, or the check at the top would later miss this
        // object and leave a dangling pointer in the list.
        live->registrySlot_ = kept;
        resources_[kept++] = live;
    }
    resources_.resize(kept);
    resourceHoles_ = 0;
}

// Builds the back buffer and the optional depth surface, gives each a target from the renderer and
// binds them. Any previous swap chain must have been released, since the pointers are overwritten.
// On failure the surfaces made so far stay in their members for releaseSwapChain to clean up.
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
    // The back buffer's target is made first, and the depth target is tried only if that worked
    // and a depth surface was asked for. A target that was never made leaves glObject zero, which
    // releaseSwapChain tests.
    if (!renderer_->CreateTarget(false, pp.BackBufferFormat, pp.BackBufferWidth, pp.BackBufferHeight,
                                 &backBuffer_->glObject) ||
        (autoDepth_ && !renderer_->CreateTarget(true, pp.AutoDepthStencilFormat, pp.BackBufferWidth,
                                                pp.BackBufferHeight, &autoDepth_->glObject)))
        return D3DERR_OUTOFVIDEOMEMORY;
    // Bound only after both targets exist. No reference is taken here, because the device owns
    // these surfaces outright.
    renderTarget_ = backBuffer_;
    depthStencil_ = autoDepth_;
    renderer_->BindTargets(renderTarget_, depthStencil_);
    return S_OK;
}

// Also copes with a swap chain that was only partly built. An application's own bound surface
// holds a reference from SetRenderTarget, so it is released; the swap chain's surfaces hold none
// and are deleted instead.
void Device::releaseSwapChain() {
    Surface* color = renderTarget_ != backBuffer_ ? renderTarget_ : nullptr;
    Surface* depth = depthStencil_ != autoDepth_ ? depthStencil_ : nullptr;
    // The bindings are cleared before the releases, so nothing that runs during a release can find
    // a dying surface still bound.
    renderTarget_ = depthStencil_ = nullptr;
    if (color) color->release();
    if (depth) depth->release();
    for (Surface* s : {backBuffer_, autoDepth_}) {
        if (!s) continue;
        if (s->glObject) renderer_->DeleteTarget(s->kind() == Surface::DepthStencil, s->glObject);
        delete static_cast<ResourceCore*>(s);
    }
    backBuffer_ = autoDepth_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Device-wide queries

HRESULT Device::TestCooperativeLevel() {
    QZD3D_ENTER(M_TestCooperativeLevel);
    // LOST means the display is still away and Reset would be refused; NOTRESET means Reset may
    // now be tried.
    if (loss_ == LOST) return D3DERR_DEVICELOST;
    if (loss_ == NOTRESET) return D3DERR_DEVICENOTRESET;
    return S_OK;
}

UINT Device::GetAvailableTextureMem() {
    if (Enter(M_GetAvailableTextureMem)) return 0;
    UINT64 used = 0;
    for (ResourceCore* r : resources_)
        if (r) used += r->videoBytes();
    // An estimate: the adapter's texture memory less what live resources report, never below zero
    // and rounded down to a whole megabyte. With 64 MB in total and 10.5 MB used, 53.5 MB is left
    // and 53 MB is reported.
    UINT64 total = adapter_->textureMemory;
    UINT64 left = used >= total ? 0 : total - used;
    return (UINT)(left & ~((UINT64)(1u << 20) - 1));
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD bytes) {
    QZD3D_ENTER(M_ResourceManagerDiscardBytes, bytes);
    UINT64 freed = 0;
    for (ResourceCore* r : resources_) {
        if (!r || r->pool() != D3DPOOL_MANAGED) continue;
        // The size is added up before the eviction, while the resource still holds its video copy.
        freed += r->videoBytes();
        r->evict();
        // Stops once enough has been freed: a request for 100 bytes against three managed
        // resources of 60 evicts two. A request for 0 evicts all the managed ones.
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
    // A windowed device leaves the display in the desktop's mode; a full-screen one reports its
    // back buffer's size and format, with 60 Hz standing in for an unspecified rate.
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

// The cursor image and hot spot aren't kept; a null surface is the one thing refused.
HRESULT Device::SetCursorProperties(UINT, UINT, IDirect3DSurface8* s) { return s ? S_OK : D3DERR_INVALIDCALL; }
BOOL Device::ShowCursor(BOOL show) {
    // Returns the previous setting, as the interface requires, and only records the new one.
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
    Enter(M_SetGammaRamp, flags, ramp);
    // Stored for later use: Present hands the ramp on with the next picture, so what is already on
    // screen doesn't change here. The flags have no effect, and a null ramp keeps the current one.
    if (ramp) gamma_ = *ramp;
}
void Device::GetGammaRamp(D3DGAMMARAMP* ramp) {
    Enter(M_GetGammaRamp, ramp);
    if (ramp) *ramp = gamma_;
}

// ---------------------------------------------------------------------------------------
// Loss and reset

void Device::lose() {
    // Closes any open scene as well, so that after the loss Present reports a lost device rather
    // than a misplaced call, and BeginScene can start afresh.
    loss_ = LOST;
    inScene_ = false;
}
void Device::endLoss() {
    // Only a lost device moves on. Activation events also reach a healthy device, and those must
    // not force it into a Reset.
    if (loss_ == LOST) loss_ = NOTRESET;
}

void Device::onWindowEvent(HWND window, int event, int, int, void* context) {
    Device* d = static_cast<Device*>(context);
    HWND own = d->pp_.hDeviceWindow ? d->pp_.hDeviceWindow : d->cp_.hFocusWindow;
    // Events for windows other than the device's own or its focus window are none of its business.
    if (window != own && window != d->cp_.hFocusWindow) return;
    // A full-screen device loses its display when its window goes away or to the back.
    if (!d->pp_.Windowed && (event == qz::win::kWindowDeactivate || event == qz::win::kWindowMinimize)) d->lose();
    // Getting the window back does not restore the device; it only makes Reset possible.
    if (!d->pp_.Windowed && (event == qz::win::kWindowActivate || event == qz::win::kWindowRestore)) d->endLoss();
}

// Replaces the swap chain and returns all state to its defaults. Everything that can be refused,
// such as leftover references or bad parameters, is checked before the first thing is torn down.
// The device stays the same object with the same renderer, and the caller's parameters are updated
// only on success.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* ppIn) {
    QZD3D_ENTER(M_Reset, ppIn);
    if (!ppIn) return D3DERR_INVALIDCALL;
    // Refused without going through fail(), which would turn LOST into NOTRESET while the display
    // is still away.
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
        if (r && r->pool() == D3DPOOL_DEFAULT && r->refs() > 0) return fail(D3DERR_INVALIDCALL);
    if ((backBuffer_ && backBuffer_->refs() > 0) || (autoDepth_ && autoDepth_->refs() > 0))
        return fail(D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS pp = *ppIn;
    HRESULT hr = CompletePresentParameters(*adapter_, cp_, pp);
    if (FAILED(hr)) return fail(hr);
    // A block still being recorded is dropped with the state it was recorded from.
    delete recording_;
    recording_ = nullptr;
    // Unbinds before the swap chain goes, which lets objects held only by the state be released
    // while the renderer and the old targets still exist.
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
    // The one back buffer surface is returned for each valid index, so with a count of 2 indices 0
    // and 1 give the same surface.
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
    // Having no depth surface is a normal state, reported as not found rather than as a bad call.
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    *out = depthStencil_;
    return S_OK;
}

// The two arguments treat null differently: a null colour target keeps the current one, while a
// null depth surface unbinds depth. The depth surface may be larger than the colour target but not
// smaller in either direction.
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
    // New references are taken before the old ones are dropped, so binding the surface that is
    // already bound can't destroy it in between.
    if (!own(color)) color->addRef();
    if (!own(depth)) depth->addRef();
    Surface* oldColor = renderTarget_;
    Surface* oldDepth = depthStencil_;
    renderTarget_ = color;
    depthStencil_ = depth;
    renderer_->BindTargets(renderTarget_, depthStencil_);
    // A new target resets the viewport to cover it in full, with depth 0 to 1; for a 256 by 256
    // texture surface that is 0, 0, 256, 256. A caller that wants another viewport must set it
    // after this call.
    st_.viewport = D3DVIEWPORT8{0, 0, color->width(), color->height(), 0.0f, 1.0f};
    dirty_ |= D_VIEWPORT | D_RASTER;
    if (!own(oldColor)) oldColor->release();
    if (!own(oldDepth)) oldDepth->release();
    return S_OK;
}

// Called after GPU writes to the bound targets, so that a later lock reads them back instead of
// using an old copy.
void Device::renderTargetWritten() {
    if (renderTarget_) renderTarget_->markContentStale();
    if (depthStencil_) depthStencil_->markContentStale();
}

// ---------------------------------------------------------------------------------------
// Scenes, clears, presents

HRESULT Device::BeginScene() {
    QZD3D_ENTER(M_BeginScene);
    // Scenes don't nest: a second BeginScene fails and leaves the first one open.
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
    QZD3D_ENTER(M_Clear, count, rects, flags, color, FloatBits(z), stencil);
    // A count without rectangles is refused, and so is a call that names no buffer to clear.
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && depthStencil_ && FindFormat(depthStencil_->format())->stencilBits == 0)
        return D3DERR_INVALIDCALL;
    // Checked whatever the flags, so a depth value of 2 fails even when only the colour is
    // cleared.
    if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
    // On a lost device a valid clear succeeds and does nothing, just as draw() does; the loss is
    // reported by Present and TestCooperativeLevel.
    if (loss_ != OK) return S_OK;
    ClearRecord clear;
    clear.count = count;
    // The caller's array is borrowed for the length of the renderer's call and not copied here.
    clear.rects = rects;
    clear.flags = flags;
    clear.color = color;
    clear.z = z;
    clear.stencil = stencil;
    clear.viewport = st_.viewport;
    clear.targetWidth = renderTarget_->width();
    clear.targetHeight = renderTarget_->height();
    if (!renderer_->Clear(clear)) return S_OK;
    renderTargetWritten();
    // Marks raster and viewport state to be set again with the next draw, as the clear goes
    // through the renderer outside the state tracking.
    dirty_ |= D_RASTER | D_VIEWPORT;
    return S_OK;
}

namespace {
// Vsync: on unless QZ_VSYNC=0 or qzD3D_SetVsync(FALSE).
int g_vsync = -1;
bool Vsync() {
    if (g_vsync < 0) {
        const char* env = std::getenv("QZ_VSYNC");
        g_vsync = env && std::strcmp(env, "0") == 0 ? 0 : 1;
    }
    return g_vsync != 0;
}
// QZ_PRESENT=readback shows pictures in windows the way a context without windows must.
bool PresentReadsBack() {
    const char* env = std::getenv("QZ_PRESENT");
    return env && std::strcmp(env, "readback") == 0;
}
}  // namespace

// Has the renderer keep the finished back buffer as the current picture, then shows it if the
// window has an SDL window behind it. The source and destination rectangles and the dirty region
// are ignored: the whole picture is presented.
HRESULT Device::Present(const RECT*, const RECT*, HWND windowOverride, const RGNDATA*) {
    QZD3D_ENTER(M_Present);
    if (inScene_) return D3DERR_INVALIDCALL;
    // Both LOST and NOTRESET answer device lost here; TestCooperativeLevel tells them apart.
    if (loss_ != OK) return D3DERR_DEVICELOST;
    Count(C_Presents);
    if (!renderer_->Present(*backBuffer_)) return S_OK;
    // The size is recorded with the picture, because a Reset may change the back buffer while the
    // old picture can still be asked for.
    pictureW_ = backBuffer_->width();
    pictureH_ = backBuffer_->height();
    havePicture_ = true;
    // picture_ may still hold the previous frame, so it must count as out of date until the next
    // ReadPicture.
    pictureInMemory_ = false;
    dirty_ |= D_RASTER | D_VIEWPORT;
    // In the window backend the picture is shown in the window, through the gamma ramp:
    // drawn there from GL, or (without a context for windows, or when asked to) read back
    // and shown from memory.
    HWND window = windowOverride ? windowOverride : (pp_.hDeviceWindow ? pp_.hDeviceWindow : cp_.hFocusWindow);
    if (void* sdl = qz::win::SDLWindow(window)) {
        // When the renderer shows the picture directly, nothing is read back and picture_ stays
        // stale until someone asks for it.
        if (!PresentReadsBack() && renderer_->ShowInWindow(sdl, gamma_, Vsync())) return S_OK;
        if (renderer_->ReadPicture(picture_, pictureW_, pictureH_)) {
            pictureInMemory_ = true;
            PresentToWindow(sdl, picture_.data(), pictureW_, pictureH_, gamma_);
        }
    }
    return S_OK;
}

// May be called twice: first with null pixels to learn the size, then with a buffer. A row needs
// four bytes a pixel, so a picture 640 wide needs a pitch of at least 2560, and a smaller one is
// refused before anything is written.
HRESULT Device::picture(BOOL afterGamma, UINT* w, UINT* h, void* pixels, UINT pitch) {
    if (!havePicture_) return D3DERR_NOTAVAILABLE;
    if (w) *w = pictureW_;
    if (h) *h = pictureH_;
    if (!pixels) return S_OK;
    if (pitch < pictureW_ * 4) return D3DERR_MOREDATA;
    if (!pictureInMemory_) {
        if (!renderer_->ReadPicture(picture_, pictureW_, pictureH_)) return D3DERR_NOTAVAILABLE;
        pictureInMemory_ = true;
    }
    for (UINT y = 0; y < pictureH_; ++y) {
        uint8_t* dst = (uint8_t*)pixels + (size_t)y * pitch;
        // The ramp below is applied to the caller's copy, so picture_ keeps the values from before
        // gamma for later calls.
        std::memcpy(dst, &picture_[(size_t)y * pictureW_ * 4], (size_t)pictureW_ * 4);
        if (afterGamma)
            for (UINT x = 0; x < pictureW_; ++x) {
                // Bytes are in the order blue, green, red, alpha, so each uses its own channel's
                // ramp, and alpha is left alone. Ramp entries have 16 bits, of which the high byte
                // is kept.
                dst[4 * x + 0] = (uint8_t)(gamma_.blue[dst[4 * x + 0]] >> 8);
                dst[4 * x + 1] = (uint8_t)(gamma_.green[dst[4 * x + 1]] >> 8);
                dst[4 * x + 2] = (uint8_t)(gamma_.red[dst[4 * x + 2]] >> 8);
            }
    }
    return S_OK;
}

// Returns zero when there is no picture or the point lies outside it, which a caller can't tell
// from a transparent black pixel.
D3DCOLOR Device::pixel(UINT x, UINT y) {
    if (!havePicture_ || x >= pictureW_ || y >= pictureH_) return 0;
    if (!pictureInMemory_) {
        if (!renderer_->ReadPicture(picture_, pictureW_, pictureH_)) return 0;
        pictureInMemory_ = true;
    }
    // Rows are packed without padding: in a picture 640 wide, the pixel at x 2, y 1 starts at byte
    // (640 + 2) * 4 = 2568.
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
    // The surface must hold the whole display, not just the window, since the picture is placed at
    // its position on the screen.
    if (dst->width() < mode.Width || dst->height() < mode.Height) return D3DERR_INVALIDCALL;
    if (dst->level()->locked) return D3DERR_INVALIDCALL;
    if (loss_ != OK) return D3DERR_DEVICELOST;
    Level& l = *dst->level();
    for (UINT y = 0; y < l.height; ++y) {
        uint8_t* row = &l.bytes[(size_t)y * l.pitch];
        for (UINT x = 0; x < l.width; ++x) {
            // Everything starts as opaque black, because the device knows only its own picture and
            // not what else is on the display.
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
    }
    if (havePicture_) {
        if (!pictureInMemory_) {
            if (!renderer_->ReadPicture(picture_, pictureW_, pictureH_)) return D3DERR_INVALIDCALL;
            pictureInMemory_ = true;
        }
        POINT origin{0, 0};
        HWND window = pp_.hDeviceWindow ? pp_.hDeviceWindow : cp_.hFocusWindow;
        // A full-screen picture sits at the origin; a windowed one starts at the client area's
        // corner, which can be negative when the window hangs off the display.
        if (pp_.Windowed) ClientToScreen(window, &origin);
        for (UINT y = 0; y < pictureH_; ++y) {
            LONG dy = origin.y + (LONG)y;
            if (dy < 0 || dy >= (LONG)l.height) continue;
            for (UINT x = 0; x < pictureW_; ++x) {
                LONG dx = origin.x + (LONG)x;
                // Pixels beyond the surface are skipped one by one. With the window's origin at
                // -10, picture columns 0 to 9 are dropped and column 10 lands in column 0.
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
    // The bytes were written directly into the level, so the surface has to be told.
    dst->contentsChanged();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Draws

HRESULT Device::draw(const DrawCall& c) {
    D3DPRIMITIVETYPE type = c.type;
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    // The vertex shader handle is used as a vertex format code here, and one without a position
    // can't be drawn.
    if (st_.vertexShader == 0 || (st_.vertexShader & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
    UINT vertices = VerticesFor(type, c.primitives);
    // Comes after the type and format checks but before the buffer checks, so an empty draw
    // succeeds even with no stream set.
    if (c.primitives == 0) return S_OK;
    bool indexed = c.source == kStreamIndexed || c.source == kUserIndexed;
    bool user = c.source == kUser || c.source == kUserIndexed;
    if (!user) {
        Buffer* vb = st_.streamImpl;
        if (!vb || st_.stride == 0) return D3DERR_INVALIDCALL;
        // For unindexed draws first counts vertices: starting at 10, four listed triangles with a
        // stride of 32 need (10 + 12) * 32 = 704 bytes. The sum is made in 64 bits so that large
        // arguments can't wrap round and pass.
        if (!indexed && ((UINT64)c.first + vertices) * st_.stride > vb->length()) return D3DERR_INVALIDCALL;
        if (indexed) {
            Buffer* ib = st_.indicesImpl;
            if (!ib) return D3DERR_INVALIDCALL;
            UINT isize = st_.indices32 ? 4 : 2;
            // For indexed draws first counts indices: 12 of them from index 6, at two bytes each,
            // need (6 + 12) * 2 = 36 bytes.
            if (((UINT64)c.first + vertices) * isize > ib->length()) return D3DERR_INVALIDCALL;
            // The declared vertex range, moved up by the base vertex, must lie inside the vertex
            // buffer as well.
            if (((UINT64)st_.baseVertex + c.minIndex + c.numVertices) * st_.stride > vb->length())
                return D3DERR_INVALIDCALL;
        }
    } else {
        if (!c.vertices || c.stride == 0) return D3DERR_INVALIDCALL;
        if (indexed && (!c.indices || (c.indexFormat != D3DFMT_INDEX16 && c.indexFormat != D3DFMT_INDEX32)))
            return D3DERR_INVALIDCALL;
    }
    Count(C_Draws);
    // Placed after the checks, so a bad call fails the same way on a lost device, while a valid
    // one is counted and succeeds without drawing.
    if (loss_ != OK) return S_OK;
    DrawRecord d;
    d.type = type;
    d.vertexCount = vertices;
    d.indexed = indexed;
    d.first = c.first;
    // Only a draw from the bound index buffer uses the base vertex given to SetIndices; user
    // indices count from the start of the caller's array.
    d.baseVertex = c.source == kStreamIndexed ? (int)st_.baseVertex : 0;
    if (user) {
        d.upVertices = c.vertices;
        d.upStride = c.stride;
        // Indices are relative to the start of the user array, so the vertices before minIndex
        // have to be included: minIndex 4 with 8 vertices makes 12.
        d.upCount = indexed ? c.minIndex + c.numVertices : vertices;
        d.upIndices = c.indices;
        d.upIndexFormat = c.indexFormat;
    }
    HRESULT hr = renderer_->Draw(st_, dirty_, d);
    if (user) {
        // A draw from user memory leaves the stream and the indices unset, as Direct3D does,
        // whatever renders.
        setStreamInternal(nullptr, 0);
        if (indexed) setIndicesInternal(nullptr, 0);
    }
    renderTargetWritten();
    return hr;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
    QZD3D_ENTER(M_DrawPrimitive, type, start, count);
    DrawCall c{type, count, kStream};
    c.first = start;
    return draw(c);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT count) {
    QZD3D_ENTER(M_DrawIndexedPrimitive, type, minIndex, numVertices, startIndex, count);
    DrawCall c{type, count, kStreamIndexed};
    c.first = startIndex;
    c.minIndex = minIndex;
    c.numVertices = numVertices;
    return draw(c);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
    QZD3D_ENTER(M_DrawPrimitiveUP, type, count, data, stride);
    DrawCall c{type, count, kUser};
    c.vertices = data;
    c.stride = stride;
    return draw(c);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
    QZD3D_ENTER(M_DrawIndexedPrimitiveUP, type, minIndex, numVertices, count, indices, indexFormat, data, stride);
    // draw() doesn't test the vertex range of user memory, so an empty one is refused here.
    if (numVertices == 0) return D3DERR_INVALIDCALL;
    DrawCall c{type, count, kUserIndexed};
    c.minIndex = minIndex;
    c.numVertices = numVertices;
    c.vertices = data;
    c.stride = stride;
    c.indices = indices;
    c.indexFormat = indexFormat;
    return draw(c);
}

}  // namespace qz::d3d

// ---------------------------------------------------------------------------------------
// Platform calls

using qz::d3d::Device;
// A null argument stands for the current device. The result can still be null when none is alive,
// which each caller has to check.
static Device* DeviceOf(IDirect3DDevice8* d) { return d ? static_cast<Device*>(d) : qz::d3d::CurrentDevice(); }

QZ_API HRESULT qzD3D_LoseDevice(IDirect3DDevice8* device) {
    Device* d = DeviceOf(device);
    if (!d) return D3DERR_INVALIDCALL;
    d->lose();
    return S_OK;
}

// Leaves the device waiting for Reset; it has no effect on one that isn't lost.
QZ_API HRESULT qzD3D_EndDeviceLoss(IDirect3DDevice8* device) {
    Device* d = DeviceOf(device);
    if (!d) return D3DERR_INVALIDCALL;
    d->endLoss();
    return S_OK;
}

QZ_API HRESULT qzD3D_GetPresentedPicture(IDirect3DDevice8* device, BOOL afterGamma, UINT* width, UINT* height,
                                         void* pixels, UINT pitch) {
    Device* d = DeviceOf(device);
    if (!d) return D3DERR_INVALIDCALL;
    return d->picture(afterGamma, width, height, pixels, pitch);
}

QZ_API D3DCOLOR qzD3D_PresentedPixel(IDirect3DDevice8* device, UINT x, UINT y) {
    Device* d = DeviceOf(device);
    return d ? d->pixel(x, y) : 0;
}

// Overrides QZ_VSYNC whether called before or after the first present, and takes effect with the
// next one.
QZ_API void qzD3D_SetVsync(BOOL enable) { qz::d3d::g_vsync = enable ? 1 : 0; }
QZ_API BOOL qzD3D_GetVsync() { return qz::d3d::Vsync() ? TRUE : FALSE; }

// Takes effect with the next device created.
QZ_API void qzD3D_SetNullRenderer(BOOL enable) { qz::d3d::g_nullRenderer = enable != FALSE; }
QZ_API BOOL qzD3D_GetNullRenderer() { return qz::d3d::g_nullRenderer ? TRUE : FALSE; }
