#pragma once
// The device, its state model and its resources. Private to platform/d3d.
#include <bitset>
#include <unordered_map>
#include <vector>

#include "platform/d3d/common.h"

namespace qz::d3d {

class Device;
struct GLRenderer;

void makeCaps(const QZD3D_ADAPTER& a, UINT ordinal, D3DDEVTYPE type, D3DCAPS8* caps);
HRESULT validatePresentParameters(const QZD3D_ADAPTER& a, UINT ordinal, D3DDEVTYPE type,
                                  const D3DPRESENT_PARAMETERS& pp);

// ---------------------------------------------------------------------------------------
// What every resource (and stand-alone surface) shares: the public reference count, which
// holds one reference on the device while above zero and includes the device's bindings
// (stages, stream, indices, render targets), and the weak hold of state blocks, which keeps
// the object alive without a count, so that a captured object never keeps its device alive.
struct PrivateEntry {
    GUID guid;
    std::vector<uint8_t> bytes;
    IUnknown* unknown = nullptr;
};

class ResourceCore {
public:
    // mode 0: owned (one public reference, registered with the device); 1: the device's
    // implicit surfaces (no reference at first, not registered); 2: part of another object.
    ResourceCore(Device* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage, int mode = 0);
    virtual ~ResourceCore();
    ULONG addRef();
    ULONG release();
    // The weak hold of state blocks (bindings on the device are plain references).
    void bind() { ++binds_; }
    void unbind();
    Device* device() const { return device_; }
    D3DPOOL pool() const { return pool_; }
    DWORD usage() const { return usage_; }
    D3DRESOURCETYPE rtype() const { return rtype_; }
    ULONG refs() const { return refs_; }
    bool destroyedByDevice = false;

    HRESULT setPrivate(REFGUID g, const void* data, DWORD size, DWORD flags);
    HRESULT getPrivate(REFGUID g, void* data, DWORD* size);
    HRESULT freePrivate(REFGUID g);
    HRESULT getDevice(IDirect3DDevice8** out);
    // GPU bytes this object accounts for (GetAvailableTextureMem).
    virtual UINT64 videoBytes() const { return 0; }
    // Drops GL objects that can be rebuilt from the system-memory copy.
    virtual void evict() {}

protected:
    Device* device_;
    D3DRESOURCETYPE rtype_;
    D3DPOOL pool_;
    DWORD usage_;
    DWORD priority_ = 0;
    ULONG refs_ = 1;
    UINT binds_ = 0;
    int mode_ = 0;
    std::vector<PrivateEntry> private_;
    friend class Device;
};

// One mip level (of one face) or one stand-alone image: Direct3D's own layout.
struct Level {
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT pitch = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
    bool lockedReadOnly = false;
    void allocate(D3DFORMAT f, UINT w, UINT h);
};

class BaseTexture;

// ---------------------------------------------------------------------------------------
class Surface final : public IDirect3DSurface8, public ResourceCore {
public:
    enum Kind { Image, TextureLevel, RenderTarget, DepthStencil };
    // Stand-alone (image, render target, depth stencil). `implicit`: the device's own
    // back buffer or depth stencil, which starts with no public reference.
    Surface(Device* device, Kind kind, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
            bool implicit = false);
    // A level of a texture: shares the texture's count.
    Surface(BaseTexture* container, Level* level, UINT face, UINT levelIndex);
    ~Surface() override;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    HRESULT SetPrivateData(REFGUID g, const void* data, DWORD size, DWORD flags) override;
    HRESULT GetPrivateData(REFGUID g, void* data, DWORD* size) override;
    HRESULT FreePrivateData(REFGUID g) override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    Kind kind() const { return kind_; }
    Level* level() { return level_; }
    UINT width() const { return level_->width; }
    UINT height() const { return level_->height; }
    D3DFORMAT format() const { return level_->format; }
    BaseTexture* container() const { return container_; }
    // GL objects of render targets (colour texture) and depth stencils (renderbuffer).
    unsigned glObject = 0;
    bool lockable = false;
    void markContentStale() { stale_ = true; }
    // The pixels of a render target, in the surface's format (read back when stale).
    Level* contents();
    void contentsChanged();  // written through memory: back to GL / the texture

private:
    Kind kind_;
    BaseTexture* container_ = nullptr;  // texture levels
    Level own_;
    Level* level_;
    UINT face_ = 0, levelIndex_ = 0;
    bool stale_ = true;
    DWORD lockFlags_ = 0;
    friend class Device;
};

// ---------------------------------------------------------------------------------------
// 2D and cube textures share everything but the face count.
class BaseTexture : public ResourceCore {
public:
    BaseTexture(Device* device, D3DRESOURCETYPE type, UINT faces, UINT width, UINT height, UINT levels,
                DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~BaseTexture() override;
    UINT faces() const { return faces_; }
    UINT levelCount() const { return levels_; }
    D3DFORMAT format() const { return format_; }
    Level& level(UINT face, UINT index) { return levelData_[face * levels_ + index]; }
    Surface* surface(UINT face, UINT index);
    HRESULT levelDesc(UINT index, D3DSURFACE_DESC* desc);
    HRESULT lock(UINT face, UINT index, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT unlock(UINT face, UINT index);
    void markDirty(UINT face, UINT index) { dirty_[face * levels_ + index] = true; anyDirty_ = true; }
    DWORD setLOD(DWORD lod);
    DWORD lod() const { return lod_; }
    // The GL texture, uploaded from the system-memory copy when dirty (0 with the null
    // renderer or when it cannot be made).
    unsigned glTexture();
    UINT64 videoBytes() const override { return glTex_ ? bytes_ : 0; }
    void evict() override;
    virtual IUnknown* asUnknown() = 0;
    virtual IDirect3DBaseTexture8* asBase() = 0;

protected:
    UINT faces_, levels_;
    D3DFORMAT format_;
    DWORD lod_ = 0;
    std::vector<Level> levelData_;
    std::vector<bool> dirty_;
    std::vector<Surface*> surfaces_;
    bool anyDirty_ = true;
    unsigned glTex_ = 0;
    UINT64 bytes_ = 0;
};

BaseTexture* baseOf(IDirect3DBaseTexture8* texture);

// ---------------------------------------------------------------------------------------
class Buffer : public ResourceCore {
public:
    Buffer(Device* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DPOOL pool);
    ~Buffer() override;
    HRESULT lock(UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT unlock();
    UINT length() const { return (UINT)bytes_.size(); }
    const uint8_t* data() const { return bytes_.data(); }
    // The GL buffer, with the locked-and-written ranges uploaded.
    unsigned glBuffer();
    UINT64 videoBytes() const override { return glBuf_ ? bytes_.size() : 0; }

protected:
    std::vector<uint8_t> bytes_;
    UINT dirtyBegin_ = 0, dirtyEnd_ = 0;
    UINT lockCount_ = 0;
    unsigned glBuf_ = 0;
};

class VertexBuffer;
class IndexBuffer;
Buffer* bufferOf(IDirect3DVertexBuffer8* vb);
Buffer* bufferOf(IDirect3DIndexBuffer8* ib);
D3DFORMAT indexFormatOf(IDirect3DIndexBuffer8* ib);

// ---------------------------------------------------------------------------------------
// The state model: everything Set* writes and Get* reports.
struct LightSlot {
    D3DLIGHT8 light{};
    bool defined = false;
    bool enabled = false;
};

enum TransformSlot { TS_VIEW, TS_PROJ, TS_WORLD0, TS_WORLD1, TS_WORLD2, TS_WORLD3, TS_TEX0, TS_COUNT = TS_TEX0 + 8 };
int transformSlot(D3DTRANSFORMSTATETYPE t);

struct State {
    DWORD rs[D3DRS_MAX_STATE];
    DWORD tss[D3DTSS_MAX_STAGES][D3DTSS_MAX_STATE];
    IDirect3DBaseTexture8* texture[D3DTSS_MAX_STAGES];
    D3DMATRIX transform[TS_COUNT];
    D3DVIEWPORT8 viewport;
    D3DMATERIAL8 material;
    std::vector<LightSlot> lights;
    float clipPlane[6][4];
    IDirect3DVertexBuffer8* stream;
    UINT stride;
    IDirect3DIndexBuffer8* indices;
    UINT baseVertex;
    DWORD vertexShader;
    DWORD pixelShader;
    D3DCLIPSTATUS8 clipStatus;
};

// Which parts of the state a state block holds.
struct StateMask {
    std::bitset<D3DRS_MAX_STATE> rs;
    std::bitset<D3DTSS_MAX_STAGES * D3DTSS_MAX_STATE> tss;
    std::bitset<D3DTSS_MAX_STAGES> texture;
    std::bitset<TS_COUNT> transform;
    bool viewport = false, material = false, stream = false, indices = false;
    bool vertexShader = false, pixelShader = false;
    std::bitset<6> clipPlane;
    std::vector<DWORD> lights;  // indices whose definition and enable are held
    bool allLights = false;
};

struct StateBlock {
    State state;
    StateMask mask;
};

// ---------------------------------------------------------------------------------------
// Dirty flags the renderer reads at the next draw.
enum Dirty : uint32_t {
    D_PROGRAM = 1u << 0,    // something the shader key depends on
    D_TRANSFORM = 1u << 1,  // world / view / projection
    D_SCENE = 1u << 2,      // lights, material, fog, factors, texture matrices...
    D_RASTER = 1u << 3,     // depth, blend, stencil, cull, fill...
    D_SAMPLERS = 1u << 4,   // addressing and filters
    D_TEXTURES = 1u << 5,   // stage bindings
    D_VIEWPORT = 1u << 6,
    D_ALL = 0xFFFFFFFFu,
};

class Device final : public IDirect3DDevice8 {
public:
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
    HRESULT GetInfo(DWORD, void*, DWORD) override { return S_FALSE; }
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
    HRESULT CreatePixelShader(const DWORD*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT GetPixelShader(DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstant(DWORD, const void*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPixelShaderConstant(DWORD, void*, DWORD) override { return D3DERR_INVALIDCALL; }

    // --- for resources and the platform calls
    bool nullRenderer() const { return null_; }
    bool glReady();  // makes the context current; false with the null renderer
    void registerResource(ResourceCore* r) { resources_.push_back(r); }
    void unregisterResource(ResourceCore* r);
    ULONG publicRefs() const { return refs_; }
    void lose();
    void endLoss();
    HRESULT picture(BOOL afterGamma, UINT* w, UINT* h, void* pixels, UINT pitch);
    D3DCOLOR pixel(UINT x, UINT y);
    const State& state() const { return st_; }
    GLRenderer* renderer() { return gl_; }
    HRESULT checkTextureFormat(D3DFORMAT f, D3DRESOURCETYPE type, DWORD usage);
    // A render target's pixels changed on the GPU: drop its read-back copy.
    void renderTargetWritten();
    const D3DPRESENT_PARAMETERS& presentParameters() const { return pp_; }

private:
    Device(IDirect3D8* d3d, const QZD3D_ADAPTER& adapter, const D3DDEVICE_CREATION_PARAMETERS& cp);
    HRESULT initSwapChain(const D3DPRESENT_PARAMETERS& pp);
    void releaseSwapChain();
    void setDefaultState();
    void clearState();  // unbinds everything the state holds
    void applyBlock(const StateBlock& b);
    void captureInto(StateBlock& b);
    static void bindState(const State& s, const StateMask& m, bool bind);
    LightSlot* lightSlot(DWORD index, bool create);
    void setTextureInternal(DWORD stage, IDirect3DBaseTexture8* t);
    void setStreamInternal(IDirect3DVertexBuffer8* vb, UINT stride);
    void setIndicesInternal(IDirect3DIndexBuffer8* ib, UINT base);
    HRESULT draw(D3DPRIMITIVETYPE type, UINT primitives, int mode, const void* upVertices, UINT upStride,
                 const void* upIndices, D3DFORMAT upIndexFormat, UINT firstVertexOrIndex, UINT minIndex,
                 UINT numVertices);
    StateMask fullMask(D3DSTATEBLOCKTYPE type) const;
    StateBlock* newBlock();
    StateBlock* blockOf(DWORD token);

    ULONG refs_ = 1;
    IDirect3D8* d3d_;
    const QZD3D_ADAPTER* adapter_;
    D3DDEVICE_CREATION_PARAMETERS cp_;
    D3DPRESENT_PARAMETERS pp_{};
    D3DCAPS8 caps_{};
    bool null_ = false;
    enum { OK, LOST, NOTRESET } loss_ = OK;
    bool inScene_ = false;
    std::vector<ResourceCore*> resources_;
    State st_;
    uint32_t dirty_ = D_ALL;
    std::unordered_map<DWORD, StateBlock*> blocks_;
    DWORD nextBlock_ = 1;
    StateBlock* recording_ = nullptr;
    D3DGAMMARAMP gamma_{};
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    Surface* renderTarget_ = nullptr;  // bound: a reference unless the swap chain's own
    Surface* depthStencil_ = nullptr;
    BOOL cursorShown_ = FALSE;
    // The presented picture: kept in a GL texture, read to memory on demand.
    UINT pictureW_ = 0, pictureH_ = 0;
    bool havePicture_ = false;
    bool pictureInMemory_ = false;
    std::vector<uint8_t> picture_;  // BGRA, top row first
    GLRenderer* gl_ = nullptr;
    int windowListener_ = 0;
    friend struct GLRenderer;
    friend class ResourceCore;
    static void onWindowEvent(HWND window, int event, int width, int height, void* context);
};

// The device most recently created and still alive (qzD3D_* calls given null).
Device* currentDevice();

// ---------------------------------------------------------------------------------------
// The GL side (renderer.cpp).
GLRenderer* createRenderer(Device* device);
void destroyRenderer(GLRenderer* r);
void rendererBindTargets(GLRenderer* r, Surface* color, Surface* depth);
void rendererClear(GLRenderer* r, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                   DWORD stencil, const D3DVIEWPORT8& vp, UINT targetW, UINT targetH);
void rendererPresent(GLRenderer* r, Surface* back);
bool rendererReadPicture(GLRenderer* r, std::vector<uint8_t>& bgra, UINT w, UINT h);
bool rendererReadSurface(GLRenderer* r, Surface* s, std::vector<uint8_t>& bgra);
void rendererWriteSurface(GLRenderer* r, Surface* s, const std::vector<uint8_t>& bgra);
// vertexCount: vertices (or indices) drawn; up*: user-memory vertices (upCount of them,
// upStride apart) and indices; first: start vertex or start index; baseVertex: added to
// every index.
HRESULT rendererDraw(GLRenderer* r, const State& st, uint32_t& dirty, D3DPRIMITIVETYPE type, UINT vertexCount,
                     const void* upVertices, UINT upStride, UINT upCount, const void* upIndices,
                     D3DFORMAT upIndexFormat, bool indexed, UINT first, int baseVertex);
unsigned rendererCreateTarget(GLRenderer* r, bool depth, D3DFORMAT format, UINT w, UINT h);
void rendererDeleteTarget(GLRenderer* r, bool depth, unsigned object);
void rendererForgetBuffer(GLRenderer* r, unsigned buffer);
void rendererForgetTexture(GLRenderer* r, unsigned texture);

// Weakly bound window-layer calls: the device works without a window layer in the link
// (platform tests of the device alone).
}  // namespace qz::d3d
