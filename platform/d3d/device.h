/*
 * Declares a Direct3D 8 device as one reference-counted object that checks calls, keeps the state
 * and leaves the drawing to a Renderer. st_ holds what is bound and dirty_ which groups of it have
 * changed; each Draw* call packs a DrawCall, and draw() checks it against st_ before passing
 * state, flags and request to the renderer. Present leaves a finished picture with the renderer,
 * from where it is read into picture_ on demand. loss_ gates this work: lose() and endLoss() move
 * it, and a successful Reset returns it to OK. Devices are made by create(), because the
 * constructor alone provides neither renderer nor swap chain.
 */
#pragma once
// The device and its state model. Private to platform/d3d. Its sources: device.cpp
// (creation, loss and reset, scenes, presents, draws), device_state.cpp (every state
// family and its defaults), state_block.cpp, resource.cpp (creating resources).
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/d3d/common.h"
#include "platform/d3d/renderer.h"
#include "platform/d3d/resource.h"
#include "platform/d3d/state.h"

namespace qz::d3d {

// Fills the capabilities once, when the device is created; GetDeviceCaps then hands out copies.
void MakeCaps(const QZD3D_ADAPTER& a, UINT ordinal, D3DDEVTYPE type, D3DCAPS8* caps);
// Expects completed parameters: zero sizes, a zero buffer count and a windowed format of UNKNOWN
// have been replaced before create() and Reset call it.
HRESULT ValidatePresentParameters(const QZD3D_ADAPTER& a, UINT ordinal, D3DDEVTYPE type,
                                  const D3DPRESENT_PARAMETERS& pp);

// Final, and deleted by its own Release, so it must live on the heap. Bound objects are held by
// the device's own references, apart from those the application holds.
class Device final : public IDirect3DDevice8 {
public:
    // On success the caller owns one reference and pp holds the completed parameters; on failure
    // neither pp nor out is written.
    static HRESULT create(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp,
                          D3DPRESENT_PARAMETERS* pp, Device** out);
    virtual ~Device();

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirect3DDevice8
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT ResourceManagerDiscardBytes(DWORD bytes) override;
    HRESULT GetDirect3D(IDirect3D8** direct3D) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT SetCursorProperties(UINT, UINT, IDirect3DSurface8*) override;
    // Accepted and ignored, as no cursor is drawn by the device.
    void SetCursorPosition(UINT, UINT, DWORD) override {}
    BOOL ShowCursor(BOOL show) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* status) override;
    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(D3DGAMMARAMP* ramp) override;
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** out) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** out) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** out) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** out) override;
    HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, BOOL lockable,
                               IDirect3DSurface8** out) override;
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      IDirect3DSurface8** out) override;
    HRESULT CreateImageSurface(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** out) override;
    HRESULT CopyRects(IDirect3DSurface8* src, const RECT* rects, UINT count, IDirect3DSurface8* dst,
                      const POINT* points) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture8* src, IDirect3DBaseTexture8* dst) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* dst) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* rt, IDirect3DSurface8* ds) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** out) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** out) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
    HRESULT SetViewport(const D3DVIEWPORT8* vp) override;
    HRESULT GetViewport(D3DVIEWPORT8* vp) override;
    HRESULT SetMaterial(const D3DMATERIAL8* m) override;
    HRESULT GetMaterial(D3DMATERIAL8* m) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(DWORD* token) override;
    HRESULT ApplyStateBlock(DWORD token) override;
    HRESULT CaptureStateBlock(DWORD token) override;
    HRESULT DeleteStateBlock(DWORD token) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) override;
    HRESULT SetClipStatus(const D3DCLIPSTATUS8* status) override;
    HRESULT GetClipStatus(D3DCLIPSTATUS8* status) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    // S_FALSE tells the caller that no information is available, without being a failure code.
    HRESULT GetInfo(DWORD, void*, DWORD) override { return S_FALSE; }
    // Palettes are refused throughout, for setting and for reading alike.
    HRESULT SetPaletteEntries(UINT, const PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPaletteEntries(UINT, PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetCurrentTexturePalette(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCurrentTexturePalette(UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT count) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                   UINT stride) override;
    HRESULT ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) override { return D3DERR_INVALIDCALL; }
    // Programmable vertex shaders are refused. SetVertexShader still matters, because it carries
    // the vertex format code that draw() checks.
    HRESULT CreateVertexShader(const DWORD*, const DWORD*, DWORD*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD* handle) override;
    HRESULT DeleteVertexShader(DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstant(DWORD, const void*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT GetVertexShaderConstant(DWORD, void*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vb, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** ib, UINT* baseVertex) override;
    // Pixel shaders can't be created, so drawing relies on the texture stage states.
    HRESULT CreatePixelShader(const DWORD*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT GetPixelShader(DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstant(DWORD, const void*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPixelShaderConstant(DWORD, void*, DWORD) override { return D3DERR_INVALIDCALL; }

    // --- for resources and the platform calls
    void registerResource(ResourceCore* r);
    // Does nothing for an object that is not in the slot it remembers. It may renumber the slots
    // of the others, so no slot number should be kept across the call.
    void unregisterResource(ResourceCore* r);
    ULONG publicRefs() const { return refs_; }
    // Simulates or records the loss of the display; used by window events and by qzD3D_LoseDevice.
    void lose();
    void endLoss();
    // Pixels may be null to ask for the size alone. Width and height may be null too.
    HRESULT picture(BOOL afterGamma, UINT* w, UINT* h, void* pixels, UINT pitch);
    D3DCOLOR pixel(UINT x, UINT y);
    const State& state() const { return st_; }
    // Valid from the moment create() installs the renderer until the destructor has disposed of
    // the resources.
    Renderer& renderer() { return *renderer_; }
    HRESULT checkTextureFormat(D3DFORMAT f, D3DRESOURCETYPE type, DWORD usage);
    // A render target's pixels changed on the GPU: drop its read-back copy.
    void renderTargetWritten();
    // The completed parameters of the current swap chain, not what the caller first passed.
    const D3DPRESENT_PARAMETERS& presentParameters() const { return pp_; }

private:
    // Private so that create() is the one way in; it takes the reference on d3d but sets up
    // nothing that can fail.
    Device(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp);
    // Call releaseSwapChain first if there is a swap chain already, and again after a failure, by
    // way of Reset or the destructor.
    HRESULT initSwapChain(const D3DPRESENT_PARAMETERS& pp);
    void releaseSwapChain();
    void setDefaultState();
    void clearState();  // unbinds everything the state holds
    void applyBlock(const StateBlock& b);
    void captureInto(StateBlock& b);
    // Takes or drops the references for those parts of the state that the mask selects. Each
    // binding has to be undone with the same mask, or the counts go wrong.
    static void bindState(const State& s, const StateMask& m, bool bind);
    LightSlot* lightSlot(DWORD index, bool create);
    void setTextureInternal(DWORD stage, IDirect3DBaseTexture8* t);
    // Null with a stride of 0 unbinds the stream; draw() uses this after drawing from user memory.
    void setStreamInternal(IDirect3DVertexBuffer8* vb, UINT stride);
    void setIndicesInternal(IDirect3DIndexBuffer8* ib, UINT base);
    // The order of the members is free, but draw() sorts them by two questions: indexed or not,
    // and bound buffers or user memory.
    enum DrawSource { kStream, kStreamIndexed, kUser, kUserIndexed };
    // What the Draw* calls share. user: vertices (and indices) from memory for kUser*.
    struct DrawCall {
        D3DPRIMITIVETYPE type;
        // Counts primitives, not vertices; draw() converts it according to the type.
        UINT primitives;
        DrawSource source;
        UINT first = 0;  // start vertex, or start index for kStreamIndexed
        // The range of vertices the indices may refer to, used by the indexed draws alone.
        UINT minIndex = 0, numVertices = 0;
        // User memory is borrowed for the length of the call, so the pointers mustn't be kept.
        const void* vertices = nullptr;
        UINT stride = 0;
        const void* indices = nullptr;
        D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
    };
    HRESULT draw(const DrawCall& call);
    StateMask fullMask(D3DSTATEBLOCKTYPE type) const;
    StateBlock* newBlock();
    StateBlock* blockOf(DWORD token);

    // Starts at one for the creator. This counts the application's references, and the device is
    // deleted when it reaches zero.
    ULONG refs_ = 1;
    // Referenced from the constructor to the end of the destructor.
    IDirect3D8* d3d_;
    // Not owned: the adapter record must outlive the device.
    const QZD3D_ADAPTER* adapter_;
    D3DDEVICE_CREATION_PARAMETERS cp_;
    // Replaced at each initSwapChain. Its hDeviceWindow may be null, and then the focus window in
    // cp_ is used.
    D3DPRESENT_PARAMETERS pp_{};
    D3DCAPS8 caps_{};
    // OK goes to LOST when the display is lost, to NOTRESET when it is back, and to OK again
    // through Reset. A Reset that fails after starting also ends in NOTRESET.
    enum { OK, LOST, NOTRESET } loss_ = OK;
    // Present is refused while this is set. A loss or a Reset clears it.
    bool inScene_ = false;
    // Every owned resource in creation order (the order managed ones are evicted in); a
    // released one leaves a null slot, closed up once they are the majority, so that
    // creating and releasing many objects stays linear.
    std::vector<ResourceCore*> resources_;
    // Must equal the number of null slots in resources_, since it decides when the list is
    // compacted.
    size_t resourceHoles_ = 0;
    State st_;
    // Starts with every group set, so that the first draw sends the whole state.
    uint32_t dirty_ = D_ALL;
    // Owned blocks by token. Each holds bindings that must be dropped before it is deleted.
    std::unordered_map<DWORD, StateBlock*> blocks_;
    DWORD nextBlock_ = 1;
    // The block being recorded, or null; owned, and discarded by Reset and the destructor.
    StateBlock* recording_ = nullptr;
    D3DGAMMARAMP gamma_{};
    // Owned directly and not by reference count: refs() above zero means the application holds it,
    // which makes Reset fail.
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    Surface* renderTarget_ = nullptr;  // bound: a reference unless the swap chain's own
    Surface* depthStencil_ = nullptr;
    BOOL cursorShown_ = FALSE;
    // The presented picture: kept by the renderer, read to memory on demand.
    UINT pictureW_ = 0, pictureH_ = 0;
    // Stays set across a Reset, so the last picture can still be asked for until another replaces
    // it.
    bool havePicture_ = false;
    // True when picture_ matches the latest presented picture. Present clears it, and the first
    // reader sets it.
    bool pictureInMemory_ = false;
    std::vector<uint8_t> picture_;  // BGRA, top row first
    std::unique_ptr<Renderer> renderer_;
    // Zero while no listener is registered, as when creation fails early.
    int windowListener_ = 0;
    friend class ResourceCore;
    // Static because it is registered as a plain callback; context carries the device.
    static void onWindowEvent(HWND window, int event, int width, int height, void* context);
};


// The device most recently created and still alive (qzD3D_* calls given null).
Device* CurrentDevice();

}  // namespace qz::d3d
