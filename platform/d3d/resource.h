#pragma once
// The resource classes: what every resource shares, surfaces, 2D and cube textures, vertex
// and index buffers. Each keeps a system-memory copy in Direct3D's layout; the device's
// renderer holds whatever GPU copy there is. Private to platform/d3d.
#include <vector>

#include "platform/d3d/common.h"
#include "platform/d3d/pixel_store.h"

namespace qz::d3d {

class Device;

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
    size_t registrySlot_ = 0;  // where the device's list holds it
    friend class Device;
};

// One mip level (of one face) or one stand-alone image: Direct3D's own layout.
struct Level {
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT pitch = 0;
    PixelStore bytes;
    bool locked = false;
    bool lockedReadOnly = false;
    // Zero-filled unless `zero` is false: for levels their creator writes whole first.
    void allocate(D3DFORMAT f, UINT w, UINT h, bool zero = true);
};

// True once after an UnclearedLevels was made on this thread (and not yet taken): the
// texture being created may leave its levels uncleared.
bool TakeUnclearedLevels();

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
    // Levels are zero-filled unless `zero` is false (see UnclearedLevels).
    BaseTexture(Device* device, D3DRESOURCETYPE type, UINT faces, UINT width, UINT height, UINT levels,
                DWORD usage, D3DFORMAT format, D3DPOOL pool, bool zero = true);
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
    // The renderer's texture, brought up to date with the system-memory copy (0 when the
    // renderer keeps none).
    unsigned deviceTexture();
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
    friend class GLRenderer;  // uploads from the levels and their dirty flags
};

BaseTexture* BaseOf(IDirect3DBaseTexture8* texture);

// ---------------------------------------------------------------------------------------
class Buffer : public ResourceCore {
public:
    Buffer(Device* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DPOOL pool);
    ~Buffer() override;
    HRESULT lock(UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT unlock();
    UINT length() const { return (UINT)bytes_.size(); }
    const uint8_t* data() const { return bytes_.data(); }
    // The renderer's buffer, with the locked-and-written ranges uploaded.
    unsigned deviceBuffer();
    UINT64 videoBytes() const override { return glBuf_ ? bytes_.size() : 0; }

protected:
    std::vector<uint8_t> bytes_;
    UINT dirtyBegin_ = 0, dirtyEnd_ = 0;
    UINT lockCount_ = 0;
    unsigned glBuf_ = 0;
    friend class GLRenderer;  // uploads the dirty range
};

class VertexBuffer;
class IndexBuffer;
Buffer* BufferOf(IDirect3DVertexBuffer8* vb);
Buffer* BufferOf(IDirect3DIndexBuffer8* ib);
D3DFORMAT IndexFormatOf(IDirect3DIndexBuffer8* ib);

}  // namespace qz::d3d
