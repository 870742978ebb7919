// Resources: textures (2D and cube) with their level surfaces, stand-alone surfaces, vertex
// and index buffers. Each keeps a system-memory copy in Direct3D's layout; the device's
// renderer brings its own copy up to date when the resource is used after a change.
#include <algorithm>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/d3d/device.h"
#include "platform/d3d/internal.h"
#include "platform/win/internal.h"

namespace qz::d3d {
namespace {
// Set by an UnclearedLevels object and consumed by the next texture creation on the same thread.
// Being thread-local, it leaves textures created meanwhile on other threads cleared as usual.
thread_local bool tUnclearedLevels = false;
constexpr IID kIIDUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Counts the levels of a full chain down to 1x1. The shorter side stays at 1 while the longer one
// keeps halving, so 256x64 takes eight halvings and answers 9.
UINT MipCount(UINT w, UINT h) {
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Validates a lock rectangle against a level and answers the byte offset of its corner.
bool LockOffset(const Level& l, const RECT* r, size_t* offset) {
    *offset = 0;
    // A null rectangle means the whole level, so the offset stays 0.
    if (!r) return true;
    // Empty and inverted rectangles are refused along with those out of bounds. The sign tests
    // come first, which makes the casts to UINT below them lossless.
    if (r->left < 0 || r->top < 0 || r->right <= r->left || r->bottom <= r->top || (UINT)r->right > l.width ||
        (UINT)r->bottom > l.height)
        return false;
    // The result is used without a null check, so a level's format must be one that FindFormat
    // knows.
    const FormatInfo* f = FindFormat(l.format);
    if (f->blockBytes) {
        // Compressed formats are addressed in 4x4 blocks, so the corner must lie on a block
        // boundary; the right and bottom edges may be anywhere. With 8-byte blocks, a corner at
        // (8, 4) is one block row down and two blocks in: pitch + 16.
        if ((r->left & 3) || (r->top & 3)) return false;
        *offset = (size_t)(r->top / 4) * l.pitch + (size_t)(r->left / 4) * f->blockBytes;
    } else {
        *offset = (size_t)r->top * l.pitch + (size_t)r->left * (f->bitsPerPixel / 8);
    }
    return true;
}
}  // namespace

// The request is a flag, not a count: with nested objects, the end of the inner one also ends the
// outer one's request.
UnclearedLevels::UnclearedLevels() { tUnclearedLevels = true; }
// Clearing here keeps a request that no creation took up from reaching a later, unrelated texture.
UnclearedLevels::~UnclearedLevels() { tUnclearedLevels = false; }

// Reads and resets the flag in one go, so a single request covers one texture. The creation calls
// reach this after their argument checks, so a refused call leaves the request standing.
bool TakeUnclearedLevels() {
    const bool asked = tUnclearedLevels;
    tUnclearedLevels = false;
    return asked;
}

// Sets the description and the storage together, since the offset arithmetic elsewhere relies on
// pitch and bytes agreeing. The product is taken in size_t so that it isn't cut to 32 bits on a
// 64-bit build.
void Level::allocate(D3DFORMAT f, UINT w, UINT h, bool zero) {
    format = f;
    width = w;
    height = h;
    pitch = RowPitch(f, w);
    bytes.allocate((size_t)pitch * RowCount(f, h), zero);
}

// ---------------------------------------------------------------------------------------
// ResourceCore

ResourceCore::ResourceCore(Device* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage, int mode)
    : device_(device), rtype_(type), pool_(pool), usage_(usage), mode_(mode) {
    ++LiveObjects();
    // Mode 0 is an ordinary object: it holds the device and is registered with it. Mode 1 (the
    // device's implicit surfaces) and mode 2 (texture levels) start without a public reference and
    // hold nothing, so they don't keep the device alive by merely existing.
    if (mode == 0) {
        device_->AddRef();
        device_->registerResource(this);
    } else {
        refs_ = 0;
    }
}

ResourceCore::~ResourceCore() {
    // Entries that store an interface own one reference to it, taken in setPrivate().
    for (PrivateEntry& e : private_)
        if (e.unknown) e.unknown->Release();
    // Mirrors the constructor, where mode 0 alone registers.
    if (mode_ == 0) device_->unregisterResource(this);
    --LiveObjects();
}

// An object holds one device reference in total while refs_ is above zero, not one for each
// AddRef. It is taken on the step from 0 to 1 and given back by release() on the step from 1 to 0.
ULONG ResourceCore::addRef() {
    // Back from no public reference (the device's own surfaces, or an object the device
    // kept bound): hold the device again.
    if (refs_++ == 0 && mode_ != 2) device_->AddRef();
    return refs_;
}

ULONG ResourceCore::release() {
    // A surplus release is ignored, so the count can't wrap below zero.
    if (refs_ == 0) return 0;
    ULONG r = --refs_;
    if (r == 0) {
        // The device pointer is copied first because the delete below ends the life of the member.
        // The device reference goes last, since the destructors still call the device and its
        // renderer.
        Device* d = device_;
        // An object that is still bound outlives its last public reference: with refs_ 1 and
        // binds_ 1, release() answers 0 and leaves the deletion to unbind(). Objects of other
        // modes belong to the device or a texture and aren't deleted here.
        if (mode_ == 0 && binds_ == 0) delete this;
        d->Release();  // may destroy the device, which takes bound objects with it
    }
    return r;
}

// The counterpart of release(): whichever of the two brings the last count to zero deletes the
// object. After this call the caller must not touch the object unless it holds a reference of its
// own.
void ResourceCore::unbind() {
    if (binds_ == 0) return;
    if (--binds_ == 0 && refs_ == 0 && mode_ == 0 && !destroyedByDevice) delete this;
}

HRESULT ResourceCore::setPrivate(REFGUID g, const void* data, DWORD size, DWORD flags) {
    // Null data is accepted with size 0, which stores an empty entry.
    if (!data && size) return D3DERR_INVALIDCALL;
    IUnknown* unknown = nullptr;
    // With this flag, data points to an interface pointer, not to the bytes to store, so the size
    // must be exactly that of a pointer.
    if (flags & D3DSPD_IUNKNOWN) {
        if (size != sizeof(IUnknown*)) return D3DERR_INVALIDCALL;
        unknown = *(IUnknown* const*)data;
    }
    // Dropping the old entry first keeps at most one entry for each GUID, which getPrivate() and
    // freePrivate() rely on when they stop at the first match. A not-found answer is normal here
    // and is ignored.
    freePrivate(g);
    PrivateEntry e;
    e.guid = g;
    if (unknown) {
        e.unknown = unknown;
        unknown->AddRef();
    } else {
        e.bytes.assign((const uint8_t*)data, (const uint8_t*)data + size);
    }
    private_.push_back(std::move(e));
    return S_OK;
}

// Works in two steps for callers that don't know the size: a call with null data reports the size
// needed, and a second call fetches the bytes. The size pointer is therefore required in both.
HRESULT ResourceCore::getPrivate(REFGUID g, void* data, DWORD* size) {
    if (!size) return D3DERR_INVALIDCALL;
    for (PrivateEntry& e : private_) {
        if (e.guid != g) continue;
        DWORD need = e.unknown ? (DWORD)sizeof(IUnknown*) : (DWORD)e.bytes.size();
        if (!data) {
            *size = need;
            return S_OK;
        }
        // A buffer that is too small is left untouched, and the caller learns the size to come
        // back with.
        if (*size < need) {
            *size = need;
            return D3DERR_MOREDATA;
        }
        // The caller receives a reference of its own and must release it, while the entry keeps
        // the one it holds.
        if (e.unknown) {
            e.unknown->AddRef();
            *(IUnknown**)data = e.unknown;
        } else if (need) {
            // Reached only for a nonempty entry, because an empty vector may answer a null data
            // pointer, which memcpy must not be given.
            std::memcpy(data, e.bytes.data(), need);
        }
        *size = need;
        return S_OK;
    }
    return D3DERR_NOTFOUND;
}

HRESULT ResourceCore::freePrivate(REFGUID g) {
    for (auto it = private_.begin(); it != private_.end(); ++it)
        if (it->guid == g) {
            if (it->unknown) it->unknown->Release();
            // Erasing invalidates the iterator, so the loop has to be left right away.
            private_.erase(it);
            return S_OK;
        }
    return D3DERR_NOTFOUND;
}

HRESULT ResourceCore::getDevice(IDirect3DDevice8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The caller owns this reference and must release it.
    device_->AddRef();
    *out = device_;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Surfaces

Surface::Surface(Device* device, Kind kind, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
                 bool implicit)
    : ResourceCore(device, D3DRTYPE_SURFACE, pool, usage, implicit ? 1 : 0), kind_(kind), level_(&own_) {
    // Image surfaces live in system memory and get their bytes at once. The other kinds record
    // just their description: a render target's bytes are allocated by contents() when first
    // needed, and depth surfaces are refused by LockRect() and CopyRects().
    if (kind == Image) own_.allocate(format, width, height);
    else {
        own_.format = format;
        own_.width = width;
        own_.height = height;
        own_.pitch = RowPitch(format, width);
    }
}

// A texture level's surface has no storage of its own: level_ points into the container's level
// array. That array must not be resized while such a surface exists, and the container must
// outlive it.
Surface::Surface(BaseTexture* container, Level* level, UINT face, UINT levelIndex)
    : ResourceCore(container->device(), D3DRTYPE_SURFACE, container->pool(), container->usage(), 2),
      kind_(TextureLevel), container_(container), level_(level), face_(face), levelIndex_(levelIndex) {}

Surface::~Surface() {
    // The first argument tells the renderer whether this is a depth target, as in CreateTarget.
    if (glObject) device_->renderer().DeleteTarget(kind_ == DepthStencil, glObject);
}

HRESULT Surface::QueryInterface(REFIID riid, void** out) {
    QZD3D_ENTER(M_QueryInterface);
    if (!out) return E_POINTER;
    if (riid == IID_IDirect3DSurface8 || riid == kIIDUnknown) {
        AddRef();
        *out = static_cast<IDirect3DSurface8*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// References to a level's surface are counted on its texture. Holding one surface thus keeps the
// whole texture alive, and the texture deletes the surface in its own destructor.
ULONG Surface::AddRef() { return container_ ? container_->addRef() : addRef(); }
ULONG Surface::Release() { return container_ ? container_->release() : release(); }

HRESULT Surface::GetDevice(IDirect3DDevice8** out) {
    QZD3D_ENTER(M_GetDevice, out);
    return getDevice(out);
}
// Unlike references, private data stays with the surface itself. It lasts across releases of a
// level's surface, because the texture keeps the same Surface object until it is destroyed.
HRESULT Surface::SetPrivateData(REFGUID g, const void* data, DWORD size, DWORD flags) {
    QZD3D_ENTER(M_SetPrivateData, &g, data, size, flags);
    return setPrivate(g, data, size, flags);
}
HRESULT Surface::GetPrivateData(REFGUID g, void* data, DWORD* size) {
    QZD3D_ENTER(M_GetPrivateData, &g, data, size);
    return getPrivate(g, data, size);
}
HRESULT Surface::FreePrivateData(REFGUID g) {
    QZD3D_ENTER(M_FreePrivateData, &g);
    return freePrivate(g);
}

HRESULT Surface::GetContainer(REFIID riid, void** out) {
    QZD3D_ENTER(M_GetContainer, &riid, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A texture level answers with its texture, and a stand-alone surface with the device. In both
    // cases QueryInterface decides whether the requested interface fits.
    if (container_) {
        IUnknown* c = container_->asUnknown();
        return c->QueryInterface(riid, out);
    }
    return device_->QueryInterface(riid, out);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    QZD3D_ENTER(M_GetDesc, desc);
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format();
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    // Computed from the format and size instead of the stored bytes, which a render target may not
    // have allocated yet.
    desc->Size = LevelBytes(format(), width(), height());
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = width();
    desc->Height = height();
    return S_OK;
}

// Answers the system-memory copy, first fetching a render target's pixels if the renderer's copy
// is newer. This may read back from the GPU, so callers run their cheap checks first.
Level* Surface::contents() {
    if (kind_ != RenderTarget) return level_;
    if (stale_ || own_.bytes.empty()) {
        std::vector<uint8_t> bgra;
        if (own_.bytes.empty()) own_.allocate(own_.format, own_.width, own_.height);
        // The renderer delivers tightly packed BGRA8, while the surface has its own format and
        // pitch, hence the conversion row by row. At a width of 100, row 2 starts at byte 800 of
        // bgra and at 2 * pitch in the surface.
        if (glObject && device_->renderer().ReadSurface(*this, bgra))
            for (UINT y = 0; y < own_.height; ++y)
                FromBGRA8(own_.format, &bgra[(size_t)y * own_.width * 4], &own_.bytes[(size_t)y * own_.pitch],
                          own_.width);
        stale_ = false;
    }
    return &own_;
}

// To be called after the system-memory bytes were written. A texture level is just marked, to be
// uploaded when next used; a render target is written to the renderer at once; an image surface
// has no second copy and needs nothing.
void Surface::contentsChanged() {
    if (container_) {
        container_->markDirty(face_, levelIndex_);
    } else if (kind_ == RenderTarget && glObject) {
        std::vector<uint8_t> bgra((size_t)own_.width * own_.height * 4);
        for (UINT y = 0; y < own_.height; ++y)
            ToBGRA8(own_.format, &own_.bytes[(size_t)y * own_.pitch], &bgra[(size_t)y * own_.width * 4], own_.width);
        // After a successful write both copies agree, so contents() needn't read the pixels back.
        if (device_->renderer().WriteSurface(*this, bgra)) stale_ = false;
    }
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    QZD3D_ENTER(M_LockRect, locked, rect, flags);
    if (!locked) return D3DERR_INVALIDCALL;
    // Going through the texture means that this call and the texture's own LockRect share one lock
    // state per level and the same pool rules.
    if (container_) return container_->lock(face_, levelIndex_, locked, rect, flags);
    if (kind_ == DepthStencil || (kind_ == RenderTarget && !lockable)) return D3DERR_INVALIDCALL;
    Level* l = contents();
    if (l->locked) return D3DERR_INVALIDCALL;
    size_t off;
    // The rectangle is checked before the surface is marked as locked, so a refused call leaves
    // nothing to unlock.
    if (!LockOffset(*l, rect, &off)) return D3DERR_INVALIDCALL;
    l->locked = true;
    // Kept for UnlockRect(), which receives no flags but must know whether the caller could have
    // written.
    lockFlags_ = flags;
    locked->Pitch = (INT)l->pitch;
    locked->pBits = l->bytes.data() + off;
    return S_OK;
}

HRESULT Surface::UnlockRect() {
    QZD3D_ENTER(M_UnlockRect);
    if (container_) return container_->unlock(face_, levelIndex_);
    if (!own_.locked) return D3DERR_INVALIDCALL;
    own_.locked = false;
    // A read-only lock skips the conversion and upload of the whole surface.
    if (!(lockFlags_ & D3DLOCK_READONLY)) contentsChanged();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Textures

BaseTexture::BaseTexture(Device* device, D3DRESOURCETYPE type, UINT faces, UINT width, UINT height, UINT levels,
                         DWORD usage, D3DFORMAT format, D3DPOOL pool, bool zero)
    : ResourceCore(device, type, pool, usage), faces_(faces), levels_(levels), format_(format) {
    // One slot for each face and level, face by face: in a cube texture with 4 levels, face 2
    // level 1 is slot 2 * 4 + 1 = 9. The arrays are sized once, since level surfaces keep pointers
    // into levelData_.
    levelData_.resize((size_t)faces * levels);
    // Everything starts dirty, so that the first use uploads the complete texture.
    dirty_.assign(levelData_.size(), true);
    surfaces_.assign(levelData_.size(), nullptr);
    for (UINT f = 0; f < faces; ++f) {
        UINT w = width, h = height;
        for (UINT i = 0; i < levels; ++i) {
            level(f, i).allocate(format, w, h, zero);
            bytes_ += level(f, i).bytes.size();
            // Each side halves separately and stops at 1, as in MipCount(): 8x2 is followed by
            // 4x1, 2x1 and 1x1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
}

BaseTexture::~BaseTexture() {
    // Level surfaces are owned here whatever references were handed out, as those counted on the
    // texture. Slots that were never asked for are null, which delete accepts.
    for (Surface* s : surfaces_) delete s;
    if (glTex_) device_->renderer().DropTexture(*this);
}

// Creates the surface on first request and answers the same object from then on. No reference is
// added; SurfaceOut() does that before handing it to the application.
Surface* BaseTexture::surface(UINT face, UINT index) {
    Surface*& s = surfaces_[face * levels_ + index];
    if (!s) s = new Surface(this, &level(face, index), face, index);
    return s;
}

HRESULT BaseTexture::levelDesc(UINT index, D3DSURFACE_DESC* desc) {
    if (!desc || index >= levels_) return D3DERR_INVALIDCALL;
    // Face 0 stands for all faces, which the constructor gives the same sizes.
    Level& l = level(0, index);
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = (UINT)l.bytes.size();
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = l.width;
    desc->Height = l.height;
    return S_OK;
}

HRESULT BaseTexture::lock(UINT face, UINT index, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked || face >= faces_ || index >= levels_) return D3DERR_INVALIDCALL;
    // Default-pool textures live on the GPU only, unless made dynamic.
    if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    Level& l = level(face, index);
    if (l.locked) return D3DERR_INVALIDCALL;
    size_t off;
    if (!LockOffset(l, rect, &off)) return D3DERR_INVALIDCALL;
    l.locked = true;
    // Both flags mean that unlock() must not mark the level dirty. With D3DLOCK_NO_DIRTY_UPDATE
    // the application may still write, and reports the change itself through AddDirtyRect. The
    // answer is kept in the level because several levels can be locked at once.
    l.lockedReadOnly = (flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)) != 0;
    locked->Pitch = (INT)l.pitch;
    locked->pBits = l.bytes.data() + off;
    return S_OK;
}

HRESULT BaseTexture::unlock(UINT face, UINT index) {
    if (face >= faces_ || index >= levels_) return D3DERR_INVALIDCALL;
    Level& l = level(face, index);
    if (!l.locked) return D3DERR_INVALIDCALL;
    l.locked = false;
    // Marked at unlock, once the caller has finished writing through the pointer. The whole level
    // is marked, however small the locked rectangle was.
    if (!l.lockedReadOnly) markDirty(face, index);
    return S_OK;
}

DWORD BaseTexture::setLOD(DWORD lod) {
    if (pool_ != D3DPOOL_MANAGED) return 0;
    DWORD old = lod_;
    // Clamped to the smallest level: with 5 levels, a request for 9 becomes 4.
    lod_ = std::min<DWORD>(lod, levels_ - 1);
    // Without a texture in the renderer there is nothing to adjust yet, and the stored value is
    // all that changes.
    if (glTex_) device_->renderer().ApplyTextureLod(*this);
    return old;
}

// Gives up the renderer's copy alone; the levels in system memory stay as they are.
void BaseTexture::evict() {
    if (glTex_) device_->renderer().DropTexture(*this);
}

unsigned BaseTexture::deviceTexture() { return device_->renderer().SyncTexture(*this); }

namespace {
// The interface pointers of every texture and buffer alive, so that a stale or made-up
// pointer handed to the device is refused instead of being followed.
struct LiveInterfaces {
    // Guards the set, as resources may be created, destroyed and looked up on different threads.
    std::mutex lock;
    qz::win::PointerSet set;
};
LiveInterfaces& Live() {
    static LiveInterfaces* live = new LiveInterfaces;  // outlives static destructors
    return *live;
}
void NoteInterface(const void* p, bool alive) {
    LiveInterfaces& l = Live();
    std::lock_guard<std::mutex> guard(l.lock);
    if (alive)
        l.set.Insert(p);
    else
        l.set.Erase(p);
}
// Compares addresses without following the pointer. The answer describes the moment of the call:
// the lock is gone on return, so a caller must still keep the object from being released while
// using it.
bool IsLiveInterface(const void* p) {
    LiveInterfaces& l = Live();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.set.Contains(p);
}

// The IDirect3DResource8 side every texture and buffer answers the same way. I is the
// interface handed out, Core the shared implementation (BaseTexture or Buffer), T the type.
template <class I, class Core, D3DRESOURCETYPE T>
class ResourceImpl : public I, public Core {
public:
    // The object is entered after Core is built, so a lookup can't find one whose shared part is
    // unfinished. The address noted is that of the interface I, the pointer applications hold, and
    // lookups must use the same one.
    template <class... A>
    explicit ResourceImpl(A&&... a) : Core(std::forward<A>(a)...) { NoteInterface(static_cast<I*>(this), true); }
    // Runs before Core's destructor, so the pointer is already refused while the shared part is
    // being torn down.
    ~ResourceImpl() override { NoteInterface(static_cast<I*>(this), false); }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        QZD3D_ENTER(M_QueryInterface);
        if (!out) return E_POINTER;
        // Buffers have no base texture interface, so that IID is answered for the two texture
        // types alone.
        const bool texture = T == D3DRTYPE_TEXTURE || T == D3DRTYPE_CUBETEXTURE;
        if (riid == OwnIID() || riid == IID_IDirect3DResource8 || riid == kIIDUnknown ||
            (texture && riid == IID_IDirect3DBaseTexture8)) {
            AddRef();
            *out = static_cast<I*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The interface's counting calls end in ResourceCore. The this-> is required because Core is a
    // template parameter, whose members aren't found by plain name.
    ULONG AddRef() override { return this->addRef(); }
    ULONG Release() override { return this->release(); }
    HRESULT GetDevice(IDirect3DDevice8** out) override {
        QZD3D_ENTER(M_GetDevice, out);
        return this->getDevice(out);
    }
    HRESULT SetPrivateData(REFGUID g, const void* data, DWORD size, DWORD flags) override {
        QZD3D_ENTER(M_SetPrivateData, &g, data, size, flags);
        return this->setPrivate(g, data, size, flags);
    }
    HRESULT GetPrivateData(REFGUID g, void* data, DWORD* size) override {
        QZD3D_ENTER(M_GetPrivateData, &g, data, size);
        return this->getPrivate(g, data, size);
    }
    HRESULT FreePrivateData(REFGUID g) override {
        QZD3D_ENTER(M_FreePrivateData, &g);
        return this->freePrivate(g);
    }
    // Only managed resources have a priority for the resource manager.
    DWORD SetPriority(DWORD p) override {
        DWORD old = this->priority_;
        if (this->pool_ == D3DPOOL_MANAGED) this->priority_ = p;
        return old;
    }
    DWORD GetPriority() override { return this->priority_; }
    D3DRESOURCETYPE GetType() override {
        Enter(M_GetType);
        return T;
    }

private:
    // T is fixed for each instantiation, so a given class always answers the same IID.
    static const IID& OwnIID() {
        switch (T) {
        case D3DRTYPE_TEXTURE: return IID_IDirect3DTexture8;
        case D3DRTYPE_CUBETEXTURE: return IID_IDirect3DCubeTexture8;
        case D3DRTYPE_VERTEXBUFFER: return IID_IDirect3DVertexBuffer8;
        default: return IID_IDirect3DIndexBuffer8;
        }
    }
};

// What 2D and cube textures answer alike; the per-face calls are in the classes below.
template <class I, D3DRESOURCETYPE T>
class TextureImpl : public ResourceImpl<I, BaseTexture, T> {
public:
    TextureImpl(Device* d, UINT faces, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                bool zero)
        : ResourceImpl<I, BaseTexture, T>(d, T, faces, w, h, levels, usage, f, pool, zero) {}
    // Lets code that knows only BaseTexture, such as Surface::GetContainer(), reach the interface
    // part of the object.
    IUnknown* asUnknown() override { return static_cast<I*>(this); }
    IDirect3DBaseTexture8* asBase() override { return this; }
    void PreLoad() override {
        Enter(M_PreLoad);
        // Uploads ahead of the first draw. Textures in other pools are left alone.
        if (this->pool_ == D3DPOOL_MANAGED) this->deviceTexture();
    }
    DWORD SetLOD(DWORD lod) override {
        Enter(M_SetLOD, lod);
        return this->setLOD(lod);
    }
    DWORD GetLOD() override {
        Enter(M_GetLOD);
        return this->lod_;
    }
    DWORD GetLevelCount() override {
        Enter(M_GetLevelCount);
        return this->levels_;
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        QZD3D_ENTER(M_GetLevelDesc, level, desc);
        return this->levelDesc(level, desc);
    }

protected:
    HRESULT SurfaceOut(UINT face, UINT level, IDirect3DSurface8** out) {
        if (!out || face >= this->faces_ || level >= this->levels_) return D3DERR_INVALIDCALL;
        Surface* s = this->surface(face, level);
        // Through Surface::AddRef() this reference lands on the texture, not on the surface.
        s->AddRef();
        *out = s;
        return S_OK;
    }
    // Dirty state is kept by level, not by rectangle, so a change anywhere on the face marks each
    // of its levels for upload.
    HRESULT DirtyFace(UINT face) {
        if (face >= this->faces_) return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < this->levels_; ++i) this->markDirty(face, i);
        return S_OK;
    }
};

class Texture final : public TextureImpl<IDirect3DTexture8, D3DRTYPE_TEXTURE> {
public:
    Texture(Device* d, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool, bool zero)
        : TextureImpl(d, 1, w, h, levels, usage, f, pool, zero) {}
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** out) override {
        QZD3D_ENTER(M_GetSurfaceLevel, level, out);
        return SurfaceOut(0, level, out);
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        QZD3D_ENTER(M_LockRect, level, locked, rect, flags);
        return lock(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override {
        QZD3D_ENTER(M_UnlockRect, level);
        return unlock(0, level);
    }
    // The rectangle is ignored and the whole texture is marked. That uploads more than needed but
    // can't miss a change.
    HRESULT AddDirtyRect(const RECT*) override {
        QZD3D_ENTER(M_AddDirtyRect);
        return DirtyFace(0);
    }
};

// Six square faces sharing one level count. The face argument is cast to UINT in each call, so a
// negative value turns into a huge one and fails the range checks of the shared methods.
class CubeTexture final : public TextureImpl<IDirect3DCubeTexture8, D3DRTYPE_CUBETEXTURE> {
public:
    CubeTexture(Device* d, UINT edge, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool, bool zero)
        : TextureImpl(d, 6, edge, edge, levels, usage, f, pool, zero) {}
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** out) override {
        QZD3D_ENTER(M_GetCubeMapSurface, face, level, out);
        return SurfaceOut((UINT)face, level, out);
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override {
        QZD3D_ENTER(M_LockRect, face, level, locked, rect, flags);
        return lock((UINT)face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        QZD3D_ENTER(M_UnlockRect, face, level);
        return unlock((UINT)face, level);
    }
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT*) override {
        QZD3D_ENTER(M_AddDirtyRect, face);
        return DirtyFace((UINT)face);
    }
};

// ---------------------------------------------------------------------------------------
// Buffers

template <class I, D3DRESOURCETYPE T>
class BufferImpl final : public ResourceImpl<I, Buffer, T> {
public:
    BufferImpl(Device* d, UINT length, DWORD usage, D3DPOOL pool, D3DFORMAT format, DWORD fvf)
        : ResourceImpl<I, Buffer, T>(d, T, length, usage, pool), format_(format), fvf_(fvf) {}
    void PreLoad() override {
        Enter(M_PreLoad);
        // Unlike a texture's PreLoad, this has no pool check: buffers of every pool are brought up
        // to date.
        this->deviceBuffer();
    }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override {
        QZD3D_ENTER(M_Lock, offset, size, data, flags);
        return this->lock(offset, size, data, flags);
    }
    HRESULT Unlock() override {
        QZD3D_ENTER(M_Unlock);
        return this->unlock();
    }
    HRESULT GetDesc(typename std::conditional<T == D3DRTYPE_VERTEXBUFFER, D3DVERTEXBUFFER_DESC, D3DINDEXBUFFER_DESC>::type* desc) override {
        QZD3D_ENTER(M_GetDesc, desc);
        if (!desc) return D3DERR_INVALIDCALL;
        desc->Format = format_;
        desc->Type = T;
        desc->Usage = this->usage_;
        desc->Pool = this->pool_;
        desc->Size = this->length();
        // Must be if constexpr: the index buffer's description has no FVF member, so an ordinary
        // if would not compile for that type.
        if constexpr (T == D3DRTYPE_VERTEXBUFFER) desc->FVF = fvf_;
        return S_OK;
    }
    // Public because IndexFormatOf() reads it from outside the class.
    D3DFORMAT format_;
    DWORD fvf_;
};
using VertexBufferImpl = BufferImpl<IDirect3DVertexBuffer8, D3DRTYPE_VERTEXBUFFER>;
using IndexBufferImpl = BufferImpl<IDirect3DIndexBuffer8, D3DRTYPE_INDEXBUFFER>;
}  // namespace

// The order matters: dynamic_cast reads the object behind the pointer, so the address must first
// be known to be alive. The cast then answers null for a live object of another sort, such as a
// buffer passed as a texture.
BaseTexture* BaseOf(IDirect3DBaseTexture8* t) { return t && IsLiveInterface(t) ? dynamic_cast<BaseTexture*>(t) : nullptr; }
Buffer* BufferOf(IDirect3DVertexBuffer8* b) { return b && IsLiveInterface(b) ? dynamic_cast<Buffer*>(b) : nullptr; }
Buffer* BufferOf(IDirect3DIndexBuffer8* b) { return b && IsLiveInterface(b) ? dynamic_cast<Buffer*>(b) : nullptr; }
// Casts without any check, so the caller must already know that this is a live index buffer, for
// instance from BufferOf().
D3DFORMAT IndexFormatOf(IDirect3DIndexBuffer8* ib) { return static_cast<IndexBufferImpl*>(ib)->format_; }

// The dirty range is half-open and starts as the whole buffer, so the first upload carries all of
// the zeroed bytes.
Buffer::Buffer(Device* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DPOOL pool)
    : ResourceCore(device, type, pool, usage), bytes_(length, 0), dirtyBegin_(0), dirtyEnd_(length) {}

Buffer::~Buffer() {
    if (glBuf_) device_->renderer().DropBuffer(*this);
}

HRESULT Buffer::lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    UINT len = length();
    if (offset > len) return D3DERR_INVALIDCALL;
    // Size 0 means up to the end of the buffer. With offset equal to the length it stays 0, and
    // the lock succeeds without marking anything dirty.
    if (size == 0) size = len - offset;
    // Summed in 64 bits because a 32-bit sum could wrap: offset 16 with size 0xFFFFFFF8 would come
    // out as 8 and pass.
    if ((UINT64)offset + size > len) return D3DERR_INVALIDCALL;
    // Locks are counted, so a buffer may be locked several times over, unlike a texture level.
    ++lockCount_;
    if (!(flags & D3DLOCK_READONLY) && size) {
        // The range is noted here because unlock() isn't told which part was locked. An empty
        // range is replaced; otherwise it grows to cover both: [0, 64) and a lock of 32 bytes at
        // 256 give [0, 288), the gap included.
        if (dirtyEnd_ <= dirtyBegin_) {
            dirtyBegin_ = offset;
            dirtyEnd_ = offset + size;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, offset);
            dirtyEnd_ = std::max(dirtyEnd_, offset + size);
        }
    }
    *data = bytes_.data() + offset;
    return S_OK;
}

HRESULT Buffer::unlock() {
    // Every unlock needs a lock before it; a surplus one fails and leaves the count at zero.
    if (lockCount_ == 0) return D3DERR_INVALIDCALL;
    --lockCount_;
    return S_OK;
}

unsigned Buffer::deviceBuffer() { return device_->renderer().SyncBuffer(*this); }

// ---------------------------------------------------------------------------------------
// Creation on the device

HRESULT Device::checkTextureFormat(D3DFORMAT f, D3DRESOURCETYPE, DWORD usage) {
    const FormatInfo* info = FindFormat(f);
    if (!info || !info->texture || TextureFormatRefused(f)) return D3DERR_INVALIDCALL;
    // Textures can't serve as render targets or depth buffers here; those exist as stand-alone
    // surfaces.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    return S_OK;
}

HRESULT Device::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** out) {
    QZD3D_ENTER(M_CreateTexture, w, h, levels, usage, format, pool, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (w == 0 || h == 0 || w > caps_.MaxTextureWidth || h > caps_.MaxTextureHeight) return D3DERR_INVALIDCALL;
    // The pools are numbered default, managed, system memory, so this refuses the scratch pool and
    // any undefined value.
    if (pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // S_OK is zero, so the branch is taken on failure alone.
    if (HRESULT hr = checkTextureFormat(format, D3DRTYPE_TEXTURE, usage)) return hr;
    UINT full = MipCount(w, h);
    // Zero levels asks for the full chain, 7 for a 64x16 texture. Asking for more than the full
    // chain is an error.
    if (levels == 0) levels = full;
    if (levels > full) return D3DERR_INVALIDCALL;
    // The uncleared request is taken here, after the checks, and inverted: unless one was made,
    // the levels are zeroed.
    Texture* t = new (std::nothrow) Texture(this, w, h, levels, usage, format, pool, !TakeUnclearedLevels());
    if (!t) return E_OUTOFMEMORY;
    *out = t;
    return S_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture8** out) {
    QZD3D_ENTER(M_CreateCubeTexture, edge, levels, usage, format, pool, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A single limit is enough, as the faces are square.
    if (edge == 0 || edge > caps_.MaxTextureWidth || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (HRESULT hr = checkTextureFormat(format, D3DRTYPE_CUBETEXTURE, usage)) return hr;
    UINT full = MipCount(edge, edge);
    if (levels == 0) levels = full;
    if (levels > full) return D3DERR_INVALIDCALL;
    CubeTexture* t =
        new (std::nothrow) CubeTexture(this, edge, levels, usage, format, pool, !TakeUnclearedLevels());
    if (!t) return E_OUTOFMEMORY;
    *out = t;
    return S_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** out) {
    QZD3D_ENTER(M_CreateVertexBuffer, length, usage, fvf, pool, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    auto* b = new (std::nothrow) VertexBufferImpl(this, length, usage, pool, D3DFMT_VERTEXDATA, fvf);
    if (!b) return E_OUTOFMEMORY;
    *out = b;
    return S_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** out) {
    QZD3D_ENTER(M_CreateIndexBuffer, length, usage, format, pool, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // Index buffers have no vertex format; the 0 merely fills the shared constructor's parameter,
    // and GetDesc() doesn't report it.
    auto* b = new (std::nothrow) IndexBufferImpl(this, length, usage, pool, format, 0);
    if (!b) return E_OUTOFMEMORY;
    *out = b;
    return S_OK;
}

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, BOOL lockable,
                                   IDirect3DSurface8** out) {
    QZD3D_ENTER(M_CreateRenderTarget, w, h, format, ms, lockable, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* f = FindFormat(format);
    // Multisampling isn't offered: any type other than none is refused, which is why GetDesc() can
    // report a fixed value.
    if (!f || !f->renderTarget || w == 0 || h == 0 || ms != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    Surface* s = new (std::nothrow) Surface(this, Surface::RenderTarget, format, w, h, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    if (!s) return E_OUTOFMEMORY;
    // Read by Surface::LockRect(), which refuses render targets created without it.
    s->lockable = lockable != FALSE;
    renderer_->CreateTarget(false, format, w, h, &s->glObject);
    *out = s;
    return S_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                          IDirect3DSurface8** out) {
    QZD3D_ENTER(M_CreateDepthStencilSurface, w, h, format, ms, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* f = FindFormat(format);
    if (!f || !f->depth || w == 0 || h == 0 || ms != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    Surface* s = new (std::nothrow) Surface(this, Surface::DepthStencil, format, w, h, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    if (!s) return E_OUTOFMEMORY;
    renderer_->CreateTarget(true, format, w, h, &s->glObject);
    *out = s;
    return S_OK;
}

HRESULT Device::CreateImageSurface(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** out) {
    QZD3D_ENTER(M_CreateImageSurface, w, h, format, out);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* f = FindFormat(format);
    // The device's texture limits don't apply to system memory, so the bound is a fixed one. At
    // 16384 a side, 32-bit pixels come to 1 GiB, which still fits a UINT.
    if (!f || f->depth || w == 0 || h == 0 || w > 16384 || h > 16384) return D3DERR_INVALIDCALL;
    Surface* s = new (std::nothrow) Surface(this, Surface::Image, format, w, h, 0, D3DPOOL_SYSTEMMEM);
    if (!s) return E_OUTOFMEMORY;
    *out = s;
    return S_OK;
}

HRESULT Device::CopyRects(IDirect3DSurface8* srcI, const RECT* rects, UINT count, IDirect3DSurface8* dstI,
                          const POINT* points) {
    QZD3D_ENTER(M_CopyRects, srcI, rects, count, dstI, points);
    Surface* src = static_cast<Surface*>(srcI);
    Surface* dst = static_cast<Surface*>(dstI);
    // Pixels are copied as raw bytes with no conversion, hence the demand for equal formats.
    // Copying within one surface is refused, so the memcpy below can't meet overlapping rows.
    if (!src || !dst || src == dst || src->format() != dst->format() || src->kind() == Surface::DepthStencil ||
        dst->kind() == Surface::DepthStencil)
        return D3DERR_INVALIDCALL;
    Level* s = src->contents();
    // The destination is fetched too: the rectangles may cover just part of it, and
    // contentsChanged() writes a render target back as a whole.
    Level* d = dst->contents();
    if (s->locked || d->locked) return D3DERR_INVALIDCALL;
    RECT whole{0, 0, (LONG)s->width, (LONG)s->height};
    // Without rectangles the count is ignored and the whole source is copied once.
    if (!rects) count = 1;
    const FormatInfo* f = FindFormat(s->format);
    // Rows and columns are counted in units: 4x4 blocks for compressed formats, single pixels for
    // the rest.
    UINT unit = f->blockBytes ? 4 : 1;
    UINT bytesPerUnit = f->blockBytes ? f->blockBytes : f->bitsPerPixel / 8;
    for (UINT i = 0; i < count; ++i) {
        RECT r = rects ? rects[i] : whole;
        // Without points, each rectangle lands at the position it had in the source.
        POINT p = points ? points[i] : POINT{r.left, r.top};
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || (UINT)r.right > s->width ||
            (UINT)r.bottom > s->height || p.x < 0 || p.y < 0 || (UINT64)p.x + (r.right - r.left) > d->width ||
            (UINT64)p.y + (r.bottom - r.top) > d->height)
            return D3DERR_INVALIDCALL;
        // Or-ing the four coordinates tests them together: 8 and 6 give 14, whose low two bits
        // aren't zero, so the copy is refused.
        if (unit == 4 && ((r.left | r.top | p.x | p.y) & 3)) return D3DERR_INVALIDCALL;
        // Rounded up so that a partly covered block is copied whole. A compressed area 10 pixels
        // wide and high takes 3 block rows of 3 blocks, 24 bytes each with 8-byte blocks.
        UINT rows = (UINT)(r.bottom - r.top + unit - 1) / unit;
        UINT rowBytes = (UINT)(r.right - r.left + unit - 1) / unit * bytesPerUnit;
        // Copied row by row because the two surfaces can differ in width and so in pitch.
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(&d->bytes[(size_t)(p.y / unit + y) * d->pitch + (size_t)(p.x / unit) * bytesPerUnit],
                        &s->bytes[(size_t)(r.top / unit + y) * s->pitch + (size_t)(r.left / unit) * bytesPerUnit],
                        rowBytes);
    }
    // Called once after the loop, so a render target is uploaded a single time however many
    // rectangles there were.
    dst->contentsChanged();
    return S_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture8* srcI, IDirect3DBaseTexture8* dstI) {
    QZD3D_ENTER(M_UpdateTexture, srcI, dstI);
    BaseTexture* s = BaseOf(srcI);
    BaseTexture* d = BaseOf(dstI);
    // The copy goes from system memory to the default pool, between textures of one type and
    // format. Null and stale pointers come back from BaseOf() as null and end here as well.
    if (!s || !d || s->pool() != D3DPOOL_SYSTEMMEM || d->pool() != D3DPOOL_DEFAULT || s->rtype() != d->rtype() ||
        s->format() != d->format() || s->levelCount() < d->levelCount())
        return D3DERR_INVALIDCALL;
    // The source's first level of the destination's size is copied, and the ones after it.
    UINT first = 0;
    while (first < s->levelCount() && s->level(0, first).width != d->level(0, 0).width) ++first;
    // From a 256x256 source with 9 levels to a 64x64 destination with 7, first is 2 and 2 + 7 just
    // fits. If no width matched, first equals the source's level count and the first test refuses
    // the call before level(0, first) could read past the end.
    if (first + d->levelCount() > s->levelCount() || s->level(0, first).height != d->level(0, 0).height)
        return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < d->faces(); ++f)
        for (UINT i = 0; i < d->levelCount(); ++i) {
            // Whole levels can be taken over because the sizes agree: they match at the first
            // level and halve alike from there.
            d->level(f, i).bytes = s->level(f, first + i).bytes;
            d->markDirty(f, i);
        }
    return S_OK;
}

}  // namespace qz::d3d

// Knows textures and buffers by their interface pointers. Surfaces aren't entered in the set, so
// they answer false, as does null.
QZ_API BOOL qzD3D_IsLiveResource(const void* resource) { return resource && qz::d3d::IsLiveInterface(resource); }
