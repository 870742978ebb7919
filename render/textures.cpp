// The texture manager: containers behind the texture handles, shared by path or resource
// identity, able to drop their device texture on device loss and to build it again from what
// they remember (path, resource, saved pixels).
#include <strings.h>

#include <cctype>
#include <cstring>
#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "qz/platform/qzplatform.h"
#include "qz/platform/d3dx8.h"
#include "qz/qzFileIO.h"
#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "render/local.h"
#include "render/name_index.h"
#include "utils/internal.h"

using namespace qz::render;
using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

namespace qz::render {

// Key under which each device texture stores a pointer back to its container. SetPrivate writes
// it, zar3DAPI_GetTexture reads it and DropDeviceTexture removes it, so all three must use this
// same value.
const GUID kTextureContainerGuid = {0x8FCE3A23, 0xC71A, 0x11D2, {0x99, 0x37, 0x00, 0x60, 0x52, 0x07, 0xC2, 0x75}};

}  // namespace qz::render

namespace {

constexpr const char* kSource = "zarKernel\\zar3DAPI";
// Used when a load also scales the image down. The mirror variant below makes the filter treat the
// edges as mirrored in both directions, for textures loaded with TEXFLAG_MIRROR.
constexpr DWORD kShrinkFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
constexpr DWORD kShrinkMirrorFilter = kShrinkFilter | D3DX_FILTER_MIRROR_U | D3DX_FILTER_MIRROR_V;

// All state of the manager: the container list with its ends and length, the load settings, two
// special containers and the counters for the progress display. The list owns the containers; the
// settings are read at the moment of a load, so a change shows only in textures loaded or rebuilt
// afterwards.
struct TextureManager {
    TextureContainer* head = nullptr;
    TextureContainer* tail = nullptr;
    int count = 0;
    // Number given to the next container appended. It only grows, so comparing two containers'
    // numbers tells which comes first in the list without walking it.
    uint64_t nextOrder = 0;
    int mipMaps = 1;
    // 1 loads at full size; each further step halves both edges, so 3 divides them by 4.
    // SetTextureSizeLevel keeps it at 1 or more, which the shifts by sizeLevel - 1 rely on.
    int sizeLevel = 1;
    int mipFilter = D3DX_FILTER_BOX;
    int force16 = 0;
    int forceCompressed = 0;
    // The single cube that all requests for a normalization cube share. This pointer holds no
    // reference of its own, so zar3DAPI_DestroyTexture must clear it when the last handle goes.
    TextureContainer* normalCube = nullptr;
    TextureContainer* restoringImage = nullptr;
    float progress = 0;
    int containerCount = 0, primitiveCount = 0;
    TextureProcessing processing = {};
    TextureDestroyedHook destroyedHook = nullptr;
    // Last texture counted as a change on each stage. These are identities for comparison and hold
    // no reference; Unbind clears an entry when its texture goes, so that a new texture at the
    // same address is still counted.
    IDirect3DBaseTexture8* lastCounted[kCachedStages] = {};
};
TextureManager g;

// True for a small integer passed in place of a pointer. It has to be asked before a resource name
// is read, copied or freed, because such a value points to no text.
bool IsIntResource(const char* p) { return IS_INTRESOURCE(p); }

// A text resource name gets its own 64-byte copy; an integer identifier is kept as it is.
const char* CopyResourceName(const char* name) {
    if (!name || IsIntResource(name)) return name;
    auto* copy = static_cast<char*>(TrackedAlloc(64, kSource, __LINE__));
    // At most 63 characters are copied, which leaves the last of the 64 bytes for the terminator.
    if (copy) std::strncpy(copy, name, 63);
    return copy;
}

// Releases only the texts CopyResourceName allocated; an integer identifier is just cleared. The
// name is null afterwards, so a second call does nothing.
void FreeResourceName(const char*& name) {
    if (name && !IsIntResource(name)) {
        char* p = const_cast<char*>(name);
        TrackedFree(p);
    }
    name = nullptr;
}

// Every container behind a handle given out, so that a handle can be checked in constant
// time: a stale or made-up one is refused instead of being followed.
std::unordered_set<const TextureContainer*>& LiveContainers() {
    // Allocated on first use and not destroyed at exit, so the set can still be used by code that
    // runs during static destruction. TheIndexes does the same.
    static auto* live = new std::unordered_set<const TextureContainer*>;
    return *live;
}

// The lookups that sharing makes on every request, as hash indexes over the list: file
// containers by folded path, resource containers by module, name and type. Each key holds its
// containers in list order (a renamed container can give a path two of them).
using Bucket = std::vector<TextureContainer*>;
struct Indexes {
    FoldedMap<Bucket> byPath;
    FoldedMap<Bucket> byResource;
};
Indexes& TheIndexes() {
    static auto* indexes = new Indexes;
    return *indexes;
}

// An integer identifier as '#' and its two bytes, a text as '$', its folded text and a NUL.
void AppendResourcePart(std::string& key, const char* part) {
    if (IS_INTRESOURCE(part)) {
        // An identifier fits in 16 bits, so two bytes hold it whole: 300 is 0x012C and becomes
        // '#', 0x2C, 0x01. The different lead characters keep a number from matching a text.
        const auto id = (unsigned)(uintptr_t)part;
        key += '#';
        key += (char)(id & 0xFF);
        key += (char)(id >> 8);
    } else {
        key += '$';
        AppendFolded(key, part);
        // The NUL marks where the text ends. Without it, name "a$b" with type "c" and name "a"
        // with type "b$c" would both give "$a$b$c".
        key += '\0';
    }
}

// Builds the lookup key of a resource. The module handle goes in as raw bytes of fixed length, so
// it needs no separator before the two parts. name and type must not be null.
std::string ResourceKey(HINSTANCE module, const char* name, const char* type) {
    std::string key;
    const auto m = (uintptr_t)module;
    // These bytes may contain zeros, so the key has to be handled as a counted string and not as a
    // C string.
    key.append(reinterpret_cast<const char*>(&m), sizeof m);
    AppendResourcePart(key, name);
    AppendResourcePart(key, type);
    return key;
}

// Finds the bucket a container belongs in, working out the key from its present fields. A
// container must therefore leave the index before its path, module or resource names change, or it
// would be looked for under the wrong key. With `make` a missing bucket is created; otherwise the
// result is null.
Bucket* IndexBucket(TextureContainer* c, bool make) {
    Indexes& x = TheIndexes();
    FoldedMap<Bucket>* map = nullptr;
    std::string key;
    if (c->source == TEXSRC_FILE) {
        map = &x.byPath;
        key = FoldedName(c->name);
    } else if (c->source == TEXSRC_RESOURCE) {
        map = &x.byResource;
        key = ResourceKey(c->module, c->resName, c->resType);
    } else {
        return nullptr;  // manual textures are never shared
    }
    if (make) return &(*map)[key];
    auto found = map->find(key);
    return found == map->end() ? nullptr : &found->second;
}

void AddToIndex(TextureContainer* c) {
    Bucket* bucket = IndexBucket(c, true);
    if (!bucket) return;
    // Keeps the bucket sorted by order. A newly appended container has the highest number and goes
    // last, while a renamed one may land in between: order 5 put into a bucket holding 2 and 7
    // gives 2, 5, 7. FindFileContainer then gets the earliest one from the front.
    auto at = std::upper_bound(bucket->begin(), bucket->end(), c,
                               [](const TextureContainer* a, const TextureContainer* b) { return a->order < b->order; });
    bucket->insert(at, c);
}

void RemoveFromIndex(TextureContainer* c) {
    Bucket* bucket = IndexBucket(c, false);
    if (!bucket) return;
    bucket->erase(std::remove(bucket->begin(), bucket->end(), c), bucket->end());
    // An empty bucket is removed together with its key. FindFileContainer relies on this, as it
    // takes the front element of a bucket it finds without checking for emptiness.
    if (bucket->empty()) {
        Indexes& x = TheIndexes();
        if (c->source == TEXSRC_FILE) x.byPath.erase(FoldedName(c->name));
        else x.byResource.erase(ResourceKey(c->module, c->resName, c->resType));
    }
}

// Publishes a finished container: from here on its handle is accepted and later requests can share
// it. Source, path and resource names must already be set, because the index key is made from
// them.
void Append(TextureContainer* c) {
    LiveContainers().insert(c);
    // The number has to be assigned before AddToIndex below, which sorts by it.
    c->order = g.nextOrder++;
    c->next = nullptr;
    c->prev = g.tail;
    if (g.tail) g.tail->next = c;
    else g.head = c;
    g.tail = c;
    ++g.count;
    AddToIndex(c);
}

// Takes the container out of the index and the list but does not free it. It stays in the live set
// until DestroyContainer, and its names must still be intact here because the index key is
// computed from them.
void Unlink(TextureContainer* c) {
    RemoveFromIndex(c);
    if (c->prev) c->prev->next = c->next;
    else g.head = c->next;
    if (c->next) c->next->prev = c->prev;
    else g.tail = c->prev;
    c->next = c->prev = nullptr;
    --g.count;
}

// Makes a container that belongs to no list yet. Its one reference stands for the handle about to
// be given out; the caller fills in the fields and then calls Append. Null when memory runs out,
// in which case the callers release the texture they have just loaded.
TextureContainer* NewContainer() {
    void* block = TrackedAlloc(sizeof(TextureContainer), kSource, __LINE__);
    if (!block) return nullptr;
    auto* c = new (block) TextureContainer();  // the block is zero-filled
    c->refCount = 1;
    c->enabled = 1;
    return c;
}

// Ends a container's life whatever its reference count. Leaving the live set first means its
// handle is refused from then on. The memory came from TrackedAlloc with placement new, so the
// destructor is called by hand and the block is freed separately.
void DestroyContainer(TextureContainer* c) {
    LiveContainers().erase(c);
    c->~TextureContainer();
    TrackedFree(c);
}

// Stores the container's address in the device texture, which lets zar3DAPI_GetTexture turn a
// bound texture back into a handle. It has to be repeated for every new device texture, as it is
// after each creation and each restore.
void SetPrivate(TextureContainer* c) {
    if (!c->texture) return;
    // SetPrivateData copies the bytes it is pointed at, so it gets the address of a local holding
    // the pointer. With flags 0 they are plain data and no reference is counted.
    TextureContainer* self = c;
    c->texture->SetPrivateData(kTextureContainerGuid, &self, sizeof(self), 0);
}

// Reads size, format and level count of the new device texture into the container.
void ReadTextureInfo(TextureContainer* c) {
    D3DSURFACE_DESC desc = {};
    HRESULT hr = E_FAIL;
    // Both cube kinds need the cube interface to describe a level; the 2D and bump kinds share the
    // plain texture interface. The type must therefore be set before this is called.
    if (c->type == TEXTYPE_CUBE || c->type == TEXTYPE_NORMALCUBE)
        hr = static_cast<IDirect3DCubeTexture8*>(c->texture)->GetLevelDesc(0, &desc);
    else
        hr = static_cast<IDirect3DTexture8*>(c->texture)->GetLevelDesc(0, &desc);
    // If the description fails, the previous size and format stay in place.
    if (hr >= 0) {
        c->realFormat = desc.Format;
        c->width = desc.Width;
        c->height = desc.Height;
    }
    c->hasMipmaps = c->texture->GetLevelCount() > 1 ? 1 : 0;
}

// Unbinds the texture from every stage, in the cache and on the device.
void Unbind(IDirect3DBaseTexture8* texture) {
    IDirect3DDevice8* device = Device();
    const StateSnapshot& picture = LiveStateSnapshot();
    for (DWORD stage = 0; stage < (DWORD)kCachedStages; ++stage) {
        // The cached picture and the device are both asked, so a texture known to only one of them
        // is still unbound. Without a device the cached picture alone decides, and the change
        // counter is still reset.
        bool bound = picture.stageTextures[stage] == texture;
        IDirect3DBaseTexture8* onDevice = nullptr;
        if (device && device->GetTexture(stage, &onDevice) >= 0 && onDevice) {
            bound = bound || onDevice == texture;
            // GetTexture on the device adds a reference, which has to be given back for each stage
            // looked at.
            onDevice->Release();
        }
        if (!bound) continue;
        if (device) device->SetTexture(stage, nullptr);
        if (g.lastCounted[stage] == texture) g.lastCounted[stage] = nullptr;
    }
}

// Drops the container's device texture for good: the container is its only owner.
void DropDeviceTexture(TextureContainer* c) {
    if (!c->texture) return;
    IDirect3DBaseTexture8* texture = c->texture;
    texture->FreePrivateData(kTextureContainerGuid);
    Unbind(texture);
    ForgetStageTexture(texture);
    // One reference is ours; any other is its holder's to release.
    texture->Release();
    c->texture = nullptr;
}

// ---------------------------------------------------------------------------------------
// Loading

// The whole file in one tracked block, released by the caller.
struct FileBuffer {
    void* data = nullptr;
    DWORD size = 0;
    ~FileBuffer() {
        if (data) TrackedFree(data);
    }
};

// Loads a file for the D3DX decoders, which work from memory. An empty file succeeds with null
// data and size 0. A short read counts as a failure, and a block already allocated is then freed
// by the FileBuffer's destructor.
bool ReadWholeFile(const char* path, FileBuffer& file) {
    HANDLE h = zarCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) return false;
    DWORD size = zarGetFileSize(h, nullptr);
    // 0xFFFFFFFF is how the file size call reports an error.
    if (size == 0xFFFFFFFF) {
        zarCloseHandle(h);
        return false;
    }
    if (size) {
        file.data = TrackedAlloc(size, kSource, __LINE__);
        if (!file.data) {
            zarCloseHandle(h);
            return false;
        }
    }
    DWORD read = 0;
    BOOL ok = size ? zarReadFile(h, file.data, size, &read, nullptr) : TRUE;
    zarCloseHandle(h);
    file.size = size;
    return ok && read == size;
}

// Applies the two global format settings to a load that did not ask to keep its format.
// Compression is applied last and wins: with both settings on, A8R8G8B8 first becomes A4R4G4B4 and
// then DXT3.
D3DFORMAT AdjustLoadFormat(D3DFORMAT format) {
    if (g.force16 && (DWORD)format <= 22) {
        // An unknown format is treated like one with alpha, so the 16-bit format chosen for it
        // keeps an alpha channel; formats without alpha go to R5G6B5. Formats that are already
        // 16-bit pass unchanged.
        if (format == D3DFMT_UNKNOWN || format == D3DFMT_A8R8G8B8) format = D3DFMT_A4R4G4B4;
        else if (format == D3DFMT_R8G8B8 || format == D3DFMT_X8R8G8B8) format = D3DFMT_R5G6B5;
    }
    if (g.forceCompressed) format = D3DFMT_DXT3;
    return format;
}

// D3DX_DEFAULT asks for the full mip chain, and it is used only if both the global setting and the
// request want mipmaps. Resource and manual textures do not go through here and follow the request
// alone.
UINT Levels(int mipmaps) { return (g.mipMaps && mipmaps) ? D3DX_DEFAULT : 1; }

bool Shrinks(ULONG flags) { return g.sizeLevel > 1 && !(flags & TEXFLAG_FULLSIZE); }

// Loads a 2D texture for both first creation and restore. The header is examined before decoding
// because the shrunken size and the final format depend on what the file holds. On failure *out is
// not written, and the file block is freed on every path.
HRESULT LoadTextureFile(const char* path, int mipmaps, ULONG flags, D3DFORMAT format, IDirect3DBaseTexture8** out) {
    UINT levels = Levels(mipmaps);
    FileBuffer file;
    if (!ReadWholeFile(path, file)) return E_FAIL;
    if (!(flags & TEXFLAG_KEEPFORMAT)) format = AdjustLoadFormat(format);
    D3DXIMAGE_INFO info;
    if (D3DXGetImageInfoFromFileInMemory(file.data, file.size, &info) < 0) return E_FAIL;
    UINT width = D3DX_DEFAULT, height = D3DX_DEFAULT;
    DWORD filter = D3DX_DEFAULT;
    if (Shrinks(flags)) {
        // The setting at the moment of the load counts, also for rebuilds.
        width = info.Width >> (g.sizeLevel - 1);
        height = info.Height >> (g.sizeLevel - 1);
        if (!width) width = 1;
        if (!height) height = 1;
        filter = (flags & TEXFLAG_MIRROR) ? kShrinkMirrorFilter : kShrinkFilter;
    }
    // A file that is already compressed keeps its own format, whatever was requested or forced,
    // which avoids decoding it and packing it again.
    switch (info.Format) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: format = info.Format; break;
        default: break;
    }
    IDirect3DTexture8* texture = nullptr;
    if (D3DXCreateTextureFromFileInMemoryEx(Device(), file.data, file.size, width, height, levels, 0, format,
                                            D3DPOOL_MANAGED, filter, (DWORD)g.mipFilter, 0, &info, nullptr,
                                            &texture) < 0)
        return E_FAIL;
    *out = texture;
    return 0;
}

// Cube counterpart of LoadTextureFile. The size of the file's image becomes known through the
// first creation, so when shrinking is on the cube is made once at full size, released, and made
// again at the reduced edge from the same file block.
HRESULT LoadCubeTextureFile(const char* path, int mipmaps, ULONG flags, D3DFORMAT format,
                            IDirect3DBaseTexture8** out) {
    UINT levels = Levels(mipmaps);
    FileBuffer file;
    if (!ReadWholeFile(path, file)) return E_FAIL;
    if (!(flags & TEXFLAG_KEEPFORMAT)) format = AdjustLoadFormat(format);
    D3DXIMAGE_INFO info = {};
    IDirect3DCubeTexture8* cube = nullptr;
    HRESULT hr = D3DXCreateCubeTextureFromFileInMemoryEx(Device(), file.data, file.size, D3DX_DEFAULT, levels, 0,
                                                         format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                         &info, nullptr, &cube);
    if (hr >= 0 && Shrinks(flags)) {
        cube->Release();
        cube = nullptr;
        UINT edge = info.Width >> (g.sizeLevel - 1);
        // A cube larger than 64 is never shrunk below 64.
        if (info.Width > 64 && edge < 64) edge = 64;
        if (!edge) edge = 1;
        DWORD filter = (flags & TEXFLAG_MIRROR) ? kShrinkMirrorFilter : kShrinkFilter;
        hr = D3DXCreateCubeTextureFromFileInMemoryEx(Device(), file.data, file.size, edge, levels, 0, format,
                                                     D3DPOOL_MANAGED, filter, D3DX_DEFAULT, 0, &info, nullptr,
                                                     &cube);
    }
    if (hr < 0) return E_FAIL;
    *out = cube;
    return 0;
}

// Builds a normal map from a height image. The image is loaded as A8R8G8B8 only as input for the
// processing table and is released once the map exists. Size level and format settings play no
// part here.
HRESULT LoadBumpTextureFile(const char* path, int mipmaps, IDirect3DBaseTexture8** out) {
    if (!g.processing.buildBumpMap) return E_FAIL;
    UINT levels = Levels(mipmaps);
    IDirect3DTexture8* heightMap = nullptr;
    {
        // The inner scope frees the file's bytes before the map is built, so the two do not take
        // up memory at the same time.
        FileBuffer file;
        if (!ReadWholeFile(path, file)) return E_FAIL;
        if (D3DXCreateTextureFromFileInMemoryEx(Device(), file.data, file.size, D3DX_DEFAULT, D3DX_DEFAULT, levels, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, (DWORD)g.mipFilter,
                                                0, nullptr, nullptr, &heightMap) < 0)
            return E_FAIL;
    }
    IDirect3DTexture8* bump = nullptr;
    // The signed 16-bit format is tried first, in the default pool. Where that gives no texture,
    // Q8W8V8U8 in the managed pool takes its place. Default-pool textures do not survive a device
    // reset, so such a map has to be dropped by InvalidateContainer and rebuilt from its file.
    if (g.processing.buildBumpMap(heightMap, (D3DFORMAT)MAKEFOURCC('N', 'V', 'H', 'S'), D3DPOOL_DEFAULT, &bump) < 0 ||
        !bump)
        g.processing.buildBumpMap(heightMap, D3DFMT_Q8W8V8U8, D3DPOOL_MANAGED, &bump);
    heightMap->Release();
    if (!bump) return E_FAIL;
    *out = bump;
    return 0;
}

// Decodes an image embedded in a module. Only the mip filter is taken from the global settings:
// size level, forced formats and the mipmap switch do not apply, so such images keep their size
// and requested format.
HRESULT LoadTextureResource(HINSTANCE module, const char* name, const char* type, int mipmaps, D3DFORMAT format,
                            IDirect3DBaseTexture8** out) {
    HRSRC resource = FindResource(module, name, type);
    if (!resource) return E_FAIL;
    DWORD size = SizeofResource(module, resource);
    // A resource of size 0 is not loaded at all; it ends in the same failure as one that cannot be
    // locked.
    HGLOBAL loaded = size ? LoadResource(module, resource) : nullptr;
    void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return E_FAIL;
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(Device(), data, size, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     mipmaps ? D3DX_DEFAULT : 1, 0, format, D3DPOOL_MANAGED,
                                                     D3DX_DEFAULT, (DWORD)g.mipFilter, 0, nullptr, nullptr,
                                                     &texture);
    // Released only after D3DX has decoded the image, because `data` points into the resource.
    FreeResource(loaded);
    if (hr < 0) return E_FAIL;
    *out = texture;
    return 0;
}

// Every level is filtered down from the same source image.
HRESULT FillTextureFromMemory(IDirect3DTexture8* texture, const void* data, D3DFORMAT dataFormat, LONG pitch,
                              ULONG width, ULONG height) {
    // The source rectangle stays the full image for every level, so D3DX scales straight to each
    // level's size and rounding does not build up from level to level.
    RECT source = {0, 0, (LONG)width, (LONG)height};
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface8* surface = nullptr;
        HRESULT hr = texture->GetSurfaceLevel(level, &surface);
        if (hr < 0) return hr;
        hr = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, data, dataFormat, (UINT)pitch, nullptr, &source,
                                       D3DX_DEFAULT, 0);
        // GetSurfaceLevel added a reference, so the surface is released before the result is
        // looked at; an early return would otherwise leak it.
        surface->Release();
        if (hr < 0) return hr;
    }
    return 0;
}

// Creates a texture from pixels supplied by the caller or saved by InvalidateContainer. Without
// data the texture is left unfilled. A failed fill releases the new texture, so the caller gets
// either a complete one or none.
HRESULT CreateManualTexture(ULONG width, ULONG height, int mipmaps, D3DFORMAT format, int exact, const void* data,
                            D3DFORMAT dataFormat, LONG pitch, IDirect3DBaseTexture8** out) {
    UINT levels = mipmaps ? D3DX_DEFAULT : 1;
    // The check overwrites its arguments with what the device would really make, so it works on
    // copies. With `exact` any difference in size or format refuses: a 100x100 request on a device
    // limited to powers of two fails instead of growing.
    UINT w = width, h = height, l = levels;
    D3DFORMAT f = format;
    if (D3DXCheckTextureRequirements(Device(), &w, &h, &l, 0, &f, D3DPOOL_MANAGED) < 0) return E_FAIL;
    if (exact && (w != width || h != height || f != format)) return E_FAIL;
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = D3DXCreateTexture(Device(), width, height, levels, 0, format, D3DPOOL_MANAGED, &texture);
    if (hr < 0) return hr;
    if (data) {
        hr = FillTextureFromMemory(texture, data, dataFormat, pitch, width, height);
        if (hr < 0) {
            texture->Release();
            return hr;
        }
    }
    *out = texture;
    return 0;
}

// Makes a cube with a full mip chain, level count 0 meaning all levels, and has the processing
// table fill it. It fails as long as no table has been installed, and a cube that could not be
// filled is released.
HRESULT GenerateNormalizationCube(ULONG size, IDirect3DBaseTexture8** out) {
    if (!g.processing.fillNormalizationCube) return E_FAIL;
    IDirect3DCubeTexture8* cube = nullptr;
    if (D3DXCreateCubeTexture(Device(), size, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube) < 0) return E_FAIL;
    if (g.processing.fillNormalizationCube(cube) < 0) {
        cube->Release();
        return E_FAIL;
    }
    *out = cube;
    return 0;
}

// Translates a format name; false for an unrecognised one.
bool TranslateFormat(const char* name, D3DFORMAT* format) {
    ULONG value = D3DFMT_UNKNOWN;
    if (zar3DAPI_StringToFormat(name, &value) < 0) return false;
    *format = (D3DFORMAT)value;
    return true;
}

// Format of a file texture asked for without one: a default by extension.
D3DFORMAT FormatFromExtension(const char* path) {
    // The test looks for the extension anywhere in the path, in this order. Images of the first
    // group get no alpha, a .tga gets one bit of it, and for the rest the unknown format leaves
    // the choice to D3DX.
    if (std::strstr(path, ".bmp") || std::strstr(path, ".jpg")) return D3DFMT_R5G6B5;
    if (std::strstr(path, ".tga")) return D3DFMT_A1R5G5B5;
    return D3DFMT_UNKNOWN;
}

// Returns the first container in list order with this path. Both sides are folded the same way, so
// spellings that fold alike are shared.
TextureContainer* FindFileContainer(const char* path) {
    auto found = TheIndexes().byPath.find(FoldedName(path));
    return found == TheIndexes().byPath.end() ? nullptr : found->second.front();
}

// Common path of the three creation calls for files: resolve the path, settle the format, share an
// existing container or else load and register a new one. Nothing is registered until the device
// texture exists, so a failed load leaves the list unchanged.
LONG CreateFromFile(const char* file, const char* formatName, void** out, int mipmaps, ULONG flags, ULONG type) {
    if (!Device() || !out) return E_FAIL;
    *out = nullptr;
    // A missing or empty name counts as success with a null handle, meaning no texture.
    if (!file || !*file) return 0;
    char path[256];
    if (zar3DAPI_FindTextureFile(file, path) < 0) return E_FAIL;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (type != TEXTYPE_BUMP) {
        if (!TranslateFormat(formatName, &format)) return E_FAIL;
        if (format == D3DFMT_UNKNOWN) format = FormatFromExtension(path);
    }
    // The path alone decides. A hit adds a reference and returns the container as it was first
    // loaded; the format, flags and mipmap choice of the new request are not looked at.
    if (TextureContainer* shared = FindFileContainer(path)) {
        ++shared->refCount;
        *out = shared;
        return 0;
    }
    IDirect3DBaseTexture8* texture = nullptr;
    HRESULT hr = type == TEXTYPE_2D     ? LoadTextureFile(path, mipmaps, flags, format, &texture)
                 : type == TEXTYPE_CUBE ? LoadCubeTextureFile(path, mipmaps, flags, format, &texture)
                                        : LoadBumpTextureFile(path, mipmaps, &texture);
    if (hr < 0 || !texture) return E_FAIL;
    TextureContainer* c = NewContainer();
    if (!c) {
        texture->Release();
        return E_FAIL;
    }
    c->source = TEXSRC_FILE;
    c->type = type;
    std::strcpy(c->name, path);
    // The format before any forcing is remembered, so that a restore applies the settings in force
    // at that time.
    c->reqFormat = type == TEXTYPE_BUMP ? D3DFMT_UNKNOWN : format;
    c->texture = texture;
    ReadTextureInfo(c);
    SetPrivate(c);
    c->sizeLevel = type == TEXTYPE_BUMP ? 0 : g.sizeLevel;
    if (type != TEXTYPE_BUMP) c->flags = flags;
    Append(c);
    *out = c;
    return 0;
}

// Console callback for the mip filter name, compared without regard to case. It returns 1 when the
// value was taken; an unknown name returns 0 and leaves the current filter as it was.
int MipFilterCallback(char*, char* value) {
    static constexpr struct {
        const char* name;
        int filter;
    } kFilters[] = {{"point", D3DX_FILTER_POINT},
                    {"linear", D3DX_FILTER_LINEAR},
                    {"triangle", D3DX_FILTER_TRIANGLE},
                    {"box", D3DX_FILTER_BOX}};
    if (!value) return 0;
    for (const auto& f : kFilters) {
        if (strcasecmp(f.name, value) == 0) {
            g.mipFilter = f.filter;
            return 1;
        }
    }
    return 0;
}

}  // namespace

namespace qz::render {

// Frees what the container owns: device texture, saved pixels and copied names. It does not touch
// the list or the index, which must be dealt with beforehand by Unlink or by
// FinalizeTextureManager.
TextureContainer::~TextureContainer() {
    DropDeviceTexture(this);
    if (memory) TrackedFree(memory);
    FreeResourceName(resName);
    FreeResourceName(resType);
}

// ---------------------------------------------------------------------------------------
// Internal interface

TextureContainer* FirstTextureContainer() { return g.head; }

int TextureContainerCount() { return g.count; }

// Position in the list counted from 1, with 0 for a container that is not in it. TextureAt is the
// inverse. Positions shift down when an earlier container is destroyed.
int TextureIndex(const TextureContainer* container) {
    int i = 1;
    for (TextureContainer* c = g.head; c; c = c->next, ++i)
        if (c == container) return i;
    return 0;
}

TextureContainer* TextureAt(int index) {
    int i = 1;
    for (TextureContainer* c = g.head; c; c = c->next, ++i)
        if (i == index) return c;
    return nullptr;
}

// Drops the device texture but keeps the container, its handle and what RestoreContainer needs.
// File and resource textures can be loaded again from their origin; a manual 2D texture has none,
// so its pixels are copied first. A container that is already dropped is left alone, which
// protects pixels saved earlier.
void InvalidateContainer(TextureContainer* c) {
    if (!c || !c->texture) return;
    if (c->source == TEXSRC_MANUAL && c->type == TEXTYPE_2D) {
        // Level 0's pixels are all that is kept; lower levels are filtered again on restore.
        auto* texture = static_cast<IDirect3DTexture8*>(c->texture);
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        if (texture->GetLevelDesc(0, &desc) >= 0 && texture->LockRect(0, &locked, nullptr, 0) >= 0) {
            if (c->memory) TrackedFree(c->memory);
            c->memory = TrackedAlloc(desc.Size, kSource, __LINE__);
            // The copy keeps the device's row layout, which is why the pitch is saved next to it.
            // If the allocation fails, the texture later comes back with its size and format but
            // without its pixels.
            if (c->memory) std::memcpy(c->memory, locked.pBits, desc.Size);
            c->pitch = locked.Pitch;
            texture->UnlockRect(0);
        }
    }
    // The colour adjustment goes with the device texture, so the container no longer counts as
    // adjusted.
    c->adjusted = 0;
    DropDeviceTexture(c);
}

// Rebuilds the device texture from what the container remembers, then applies fade and colour
// adjustment again, since a fresh load has neither. A container that still has its texture returns
// at once, so the call may be repeated freely. On failure the container stays registered without a
// texture.
HRESULT RestoreContainer(TextureContainer* c) {
    if (!c) return E_FAIL;
    if (c->texture) return 0;
    if (!Device()) return E_FAIL;
    IDirect3DBaseTexture8* texture = nullptr;
    HRESULT hr = E_FAIL;
    switch (c->source) {
        case TEXSRC_FILE:
            switch (c->type) {
                // The mipmap choice passed on is the one read from the previous device texture,
                // while the global settings are taken as they are now.
                case TEXTYPE_2D: hr = LoadTextureFile(c->name, c->hasMipmaps, c->flags, c->reqFormat, &texture); break;
                case TEXTYPE_CUBE:
                    hr = LoadCubeTextureFile(c->name, c->hasMipmaps, c->flags, c->reqFormat, &texture);
                    break;
                case TEXTYPE_BUMP: hr = LoadBumpTextureFile(c->name, c->hasMipmaps, &texture); break;
                case TEXTYPE_NORMALCUBE: hr = GenerateNormalizationCube(c->width, &texture); break;
                default: break;
            }
            break;
        case TEXSRC_RESOURCE:
            hr = LoadTextureResource(c->module, c->resName, c->resType, c->hasMipmaps, c->reqFormat, &texture);
            break;
        case TEXSRC_MANUAL:
            // The real format is used for both texture and data, because the saved pixels were
            // copied from a texture of that format.
            hr = CreateManualTexture(c->width, c->height, c->hasMipmaps, c->realFormat, c->exact, c->memory,
                                     c->realFormat, c->pitch, &texture);
            // The saved pixels are spent either way.
            if (c->memory) TrackedFree(c->memory);
            c->pitch = 0;
            break;
        default: break;
    }
    if (hr < 0 || !texture) return hr < 0 ? hr : E_FAIL;
    // The private data and size information belong to the device texture, so both are renewed
    // before the processing functions get the container.
    c->texture = texture;
    ReadTextureInfo(c);
    SetPrivate(c);
    if (c->fade && g.processing.fadeMipMaps) g.processing.fadeMipMaps(c, c->fadeMult, c->fadePow, c->fadeBias);
    if (c->adjust && c->source != TEXSRC_MANUAL && g.processing.adjustColors)
        g.processing.adjustColors(c, c->brightness, c->contrast, c->gamma);
    // A manual texture's saved pixels already carry its adjustment: the same adjustment
    // asked for again must not apply twice.
    if (c->source == TEXSRC_MANUAL) c->adjusted = c->adjust;
    return hr;
}

void SetTextureSizeLevel(int level) { g.sizeLevel = level < 1 ? 1 : level; }
void SetForce16bit(int force) { g.force16 = force; }
void SetForceCompressed(int force) { g.forceCompressed = force; }
void SetMipMapsSetting(int enable) { g.mipMaps = enable; }
int MipMapsSetting() { return g.mipMaps; }
int MipFilterSetting() { return g.mipFilter; }
void SetTextureProcessing(const TextureProcessing& processing) { g.processing = processing; }
void SetTextureDestroyedHook(TextureDestroyedHook hook) { g.destroyedHook = hook; }

// The console variable is read first because the image loaded below is already filtered with it.
// The image is created only once, and if it cannot be loaded the pointer stays null.
void InitTextureManager() {
    zarConsole_GetVar("ker_mipfilter", PARAM_STRING, "BOX", MipFilterCallback);
    if (!g.restoringImage) {
        // Starts as null because the call may return before it writes its output.
        void* image = nullptr;
        zar3DAPI_CreateTextureFromResource(qzPlatform_KernelModule(), MAKEINTRESOURCE(118), "image", "a4r4g4b4", &image, 0);
        g.restoringImage = static_cast<TextureContainer*>(image);
    }
}

// Destroys every container regardless of outstanding references; handles still held by callers are
// refused afterwards, since DestroyContainer removes them from the live set. The indexes are
// cleared as a whole afterwards, which spares one removal for each container.
void FinalizeTextureManager() {
    while (TextureContainer* c = g.head) {
        // The head moves on before the container is destroyed, because its next pointer is gone
        // after that.
        g.head = c->next;
        DestroyContainer(c);
    }
    g.tail = nullptr;
    g.count = 0;
    TheIndexes().byPath.clear();
    TheIndexes().byResource.clear();
    g.normalCube = nullptr;
    g.restoringImage = nullptr;
    // A null argument tells the hook that all textures are gone; the single ones are not reported
    // here.
    if (g.destroyedHook) g.destroyedHook(nullptr);
    std::memset(g.lastCounted, 0, sizeof(g.lastCounted));
}

void SetRestoringCounts(int textures, int primitiveContainers) {
    g.containerCount = textures;
    g.primitiveCount = primitiveContainers;
}

void GetRestoringCounts(int* textures, int* primitiveContainers) {
    *textures = g.containerCount;
    *primitiveContainers = g.primitiveCount;
}

float RestoringProgress() { return g.progress; }
TextureContainer* RestoringImage() { return g.restoringImage; }

// Checks a handle by looking up its address, without reading what it points to. It returns null
// for a null or unknown handle, so the public functions go through it before touching a container.
TextureContainer* LiveTexture(const void* handle) {
    auto* c = static_cast<const TextureContainer*>(handle);
    return c && LiveContainers().count(c) ? const_cast<TextureContainer*>(c) : nullptr;
}

}  // namespace qz::render

// ---------------------------------------------------------------------------------------
// Creation

QZ_API LONG zar3DAPI_CreateTextureFromFile(const char* file, const char* format, void** texture, int mipmaps,
                                           ULONG flags) {
    return CreateFromFile(file, format, texture, mipmaps, flags, TEXTYPE_2D);
}

QZ_API LONG zar3DAPI_CreateCubeTextureFromFile(const char* file, const char* format, void** texture, int mipmaps,
                                               ULONG flags) {
    return CreateFromFile(file, format, texture, mipmaps, flags, TEXTYPE_CUBE);
}

QZ_API LONG zar3DAPI_CreateBumpTextureFromFile(const char* file, void** texture, int mipmaps) {
    return CreateFromFile(file, nullptr, texture, mipmaps, 0, TEXTYPE_BUMP);
}

// Creates or shares a texture from a module's resource. The same resource may exist in several
// formats, each with its own container in one bucket.
QZ_API LONG zar3DAPI_CreateTextureFromResource(HINSTANCE module, const char* name, const char* type,
                                               const char* formatName, void** out, int mipmaps) {
    if (!Device() || !out) return E_FAIL;
    *out = nullptr;
    D3DFORMAT format;
    if (!TranslateFormat(formatName, &format) || !name || !type) return E_FAIL;
    auto found = TheIndexes().byResource.find(ResourceKey(module, name, type));
    if (found != TheIndexes().byResource.end()) {
        for (TextureContainer* c : found->second) {
            // An unknown format accepts the first container found; a named one must equal the
            // format it was requested with. After requests for a4r4g4b4 and r5g6b5 there are two
            // containers, and a request without a format gets the first.
            if (format == D3DFMT_UNKNOWN || c->reqFormat == format) {
                ++c->refCount;
                *out = c;
                return 0;
            }
        }
    }
    IDirect3DBaseTexture8* texture = nullptr;
    if (LoadTextureResource(module, name, type, mipmaps, format, &texture) < 0) return E_FAIL;
    TextureContainer* c = NewContainer();
    if (!c) {
        texture->Release();
        return E_FAIL;
    }
    c->source = TEXSRC_RESOURCE;
    c->type = TEXTYPE_2D;
    c->module = module;
    // Copies are kept because the caller's texts may not outlive the call, while a restore and the
    // index key need them later.
    c->resName = CopyResourceName(name);
    c->resType = CopyResourceName(type);
    c->reqFormat = format;
    c->texture = texture;
    ReadTextureInfo(c);
    SetPrivate(c);
    Append(c);
    *out = c;
    return 0;
}

namespace {

// The bytes one row of `width` texels takes in the caller's array (a row of 4x4 blocks for
// the compressed formats); 0 for a format that has no rows to read.
uint64_t RowBytes(D3DFORMAT format, ULONG width) {
    // Compressed rows are counted in blocks rounded up: 10 texels take 3 blocks, so 24 bytes for
    // DXT1 and 48 for DXT5. The 64-bit type keeps a very large width from wrapping around and
    // passing the pitch check.
    const uint64_t w = width, blocks = (w + 3) / 4;
    switch (format) {
        case D3DFMT_DXT1: return blocks * 8;
        case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return blocks * 16;
        case D3DFMT_R8G8B8: return w * 3;
        case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_Q8W8V8U8: case D3DFMT_V16U16:
        case D3DFMT_W11V11U10: case D3DFMT_X8L8V8U8: case D3DFMT_D32: case D3DFMT_D24S8: case D3DFMT_D24X8:
        case D3DFMT_D24X4S4: return w * 4;
        case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_P8: case D3DFMT_L8: case D3DFMT_A4L4: return w;
        case D3DFMT_UNKNOWN: return 0;
        default: return w * 2;  // the 16-bit formats of the name table
    }
}

}  // namespace

// Creates a texture that has no file or resource behind it, so each call makes a new container.
// With null data the data format and pitch are ignored. With data, for instance 100 texels of
// R8G8B8, the pitch must be at least 300.
QZ_API LONG zar3DAPI_CreateTextureFromMemory(ULONG width, ULONG height, const char* formatName, int exact,
                                             void** out, int mipmaps, const char* dataFormatName, void* data,
                                             LONG pitch) {
    if (!Device() || !out) return E_FAIL;
    *out = nullptr;
    D3DFORMAT format, dataFormat = D3DFMT_UNKNOWN;
    if (!TranslateFormat(formatName, &format) || format == D3DFMT_UNKNOWN) return E_FAIL;
    if (data && (!TranslateFormat(dataFormatName, &dataFormat) || dataFormat == D3DFMT_UNKNOWN)) return E_FAIL;
    // The rows are read pitch bytes apart: a negative pitch or one shorter than a row would
    // read outside the caller's array.
    if (data && (pitch <= 0 || uint64_t(pitch) < RowBytes(dataFormat, width))) return E_FAIL;
    IDirect3DBaseTexture8* texture = nullptr;
    if (CreateManualTexture(width, height, mipmaps, format, exact, data, dataFormat, pitch, &texture) < 0)
        return E_FAIL;
    TextureContainer* c = NewContainer();
    if (!c) {
        texture->Release();
        return E_FAIL;
    }
    c->source = TEXSRC_MANUAL;
    c->type = TEXTYPE_2D;
    c->reqFormat = format;
    c->exact = exact;
    c->texture = texture;
    ReadTextureInfo(c);
    SetPrivate(c);
    Append(c);
    *out = c;
    return 0;
}

// Hands out the one shared cube and enlarges it when a bigger one is asked for. With a 32 cube
// present, a request for 64 rebuilds it at 64, and a request for 16 gets it as it is. All holders
// see the larger cube, because their handle is the container and not the device texture.
QZ_API LONG zar3DAPI_CreateNormalizationCubemap(ULONG size, void** out) {
    if (!Device() || !out) return E_FAIL;
    *out = nullptr;
    if (TextureContainer* c = g.normalCube) {
        if (c->width < size) {
            InvalidateContainer(c);
            // RestoreContainer takes the edge length from the container, so the new size must be
            // set after the old cube is dropped and before the restore.
            c->width = c->height = size;
            RestoreContainer(c);
        }
        ++c->refCount;
        *out = c;
        return 0;
    }
    IDirect3DBaseTexture8* texture = nullptr;
    if (GenerateNormalizationCube(size, &texture) < 0) return E_FAIL;
    TextureContainer* c = NewContainer();
    if (!c) {
        texture->Release();
        return E_FAIL;
    }
    c->source = TEXSRC_FILE;
    c->type = TEXTYPE_NORMALCUBE;
    c->texture = texture;
    ReadTextureInfo(c);
    SetPrivate(c);
    c->sizeLevel = g.sizeLevel;
    Append(c);
    g.normalCube = c;
    *out = c;
    return 0;
}

QZ_API LONG zar3DAPI_CreateCubeTextureFromFiles(const char*, const char*, const char*, const char*, const char*,
                                                const char*, const char*, void**, int) {
    return E_FAIL;
}

// ---------------------------------------------------------------------------------------
// Binding, references, locking

QZ_API LONG zar3DAPI_SetTexture(ULONG stage, void* handle) {
    if (!Device()) return E_FAIL;
    IDirect3DBaseTexture8* texture = nullptr;
    if (handle && !LiveTexture(handle)) return E_FAIL;
    if (auto* c = LiveTexture(handle)) {
        if (c->type >= TEXTYPE_2D && c->type <= TEXTYPE_NORMALCUBE && c->enabled) texture = c->texture;
        c->lastAccess = zarTimer_GetSystemTick();
    }
    // Only real changes are counted: binding A, then null, then A again counts once, because
    // unbinding leaves the remembered entry alone.
    if (texture && stage < (ULONG)kCachedStages && g.lastCounted[stage] != texture) {
        g.lastCounted[stage] = texture;
        ++FrameStats().textureChanges;
    }
    return zar3DAPI_SetTextureIndirect(stage, texture);
}

// Finds the handle of the texture bound to a stage by way of the pointer SetPrivate stored in it.
// With the memorizer on, the cached picture answers and the device is not asked. An empty stage
// succeeds with a null handle; a texture that carries no container pointer gives an error.
QZ_API LONG zar3DAPI_GetTexture(ULONG stage, void** handle) {
    IDirect3DDevice8* device = Device();
    if (!device || !handle) return E_FAIL;
    IDirect3DBaseTexture8* texture = nullptr;
    if (MemorizerEnabled() && stage < (ULONG)kCachedStages) {
        texture = LiveStateSnapshot().stageTextures[stage];
    } else {
        HRESULT hr = device->GetTexture(stage, &texture);
        if (hr < 0) return hr;
        if (texture) texture->Release();  // only the identity is wanted
    }
    *handle = nullptr;
    if (!texture) return 0;
    TextureContainer* c = nullptr;
    DWORD size = sizeof(c);
    HRESULT hr = texture->GetPrivateData(kTextureContainerGuid, &c, &size);
    if (hr < 0) return hr;
    if (!c) return E_FAIL;
    *handle = c;
    return 0;
}

// Lends the device texture without adding a reference. Invalidating and restoring replaces it, so
// a caller has to ask again after that. Null while the container is disabled or dropped.
QZ_API void* zar3DAPI_GetTextureInterface(void* handle) {
    auto* c = LiveTexture(handle);
    return (c && c->enabled) ? c->texture : nullptr;
}

// A disabled container keeps its texture and its references, but zar3DAPI_SetTexture binds nothing
// for it.
QZ_API LONG zar3DAPI_EnableTexture(void* handle, int enable) {
    TextureContainer* c = Device() ? LiveTexture(handle) : nullptr;
    if (!c) return E_FAIL;
    c->enabled = enable;
    return 0;
}

QZ_API LONG zar3DAPI_AddTextureRef(void* handle) {
    TextureContainer* c = Device() ? LiveTexture(handle) : nullptr;
    if (!c) return E_FAIL;
    ++c->refCount;
    return 0;
}

// Gives back one reference and clears the caller's handle even if others still hold the texture.
// The container is destroyed with the last reference.
QZ_API LONG zar3DAPI_DestroyTexture(void** handle) {
    if (!Device() || !handle || !*handle) return E_FAIL;
    TextureContainer* c = LiveTexture(*handle);
    if (!c) return E_FAIL;
    // The hook runs for every handle given back, not only the last one, and before the count
    // drops, so it still sees a valid container.
    if (g.destroyedHook) g.destroyedHook(c);
    if (--c->refCount <= 0) {
        // Unlinking comes before destruction because the index key is made from names that the
        // destructor frees.
        Unlink(c);
        if (c == g.normalCube) g.normalCube = nullptr;
        if (c == g.restoringImage) g.restoringImage = nullptr;
        DestroyContainer(c);
    }
    *handle = nullptr;
    return 0;
}

namespace {

// Cube kinds are refused since locking them needs a face as well, which these calls do not take.
// Also null for an unknown handle or a dropped texture.
IDirect3DTexture8* Lockable(TextureContainer* c) {
    if (!c || !c->texture || c->type == TEXTYPE_CUBE || c->type == TEXTYPE_NORMALCUBE) return nullptr;
    return static_cast<IDirect3DTexture8*>(c->texture);
}

}  // namespace

// Locks the whole of level 0, whatever is passed as the last argument. Either output may be null,
// and neither is written on failure. The pointer is valid until zar3DAPI_UnlockTexture.
QZ_API LONG zar3DAPI_LockTexture(void* handle, void** bits, LONG* pitch, ULONG) {
    if (!Device() || !handle) return E_FAIL;
    IDirect3DTexture8* texture = Lockable(LiveTexture(handle));
    if (!texture) return E_FAIL;
    D3DLOCKED_RECT locked;
    HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
    if (hr < 0) return hr;
    if (bits) *bits = locked.pBits;
    if (pitch) *pitch = locked.Pitch;
    return 0;
}

QZ_API LONG zar3DAPI_UnlockTexture(void* handle, ULONG) {
    if (!Device() || !handle) return E_FAIL;
    IDirect3DTexture8* texture = Lockable(LiveTexture(handle));
    if (!texture) return E_FAIL;
    return texture->UnlockRect(0);
}

QZ_API LONG zar3DAPI_PreLoadTexture(void* handle) {
    if (!Device() || !handle) return E_FAIL;
    auto* c = LiveTexture(handle);
    if (!c) return E_FAIL;
    if (!c->texture) return E_FAIL;
    c->texture->PreLoad();
    return 0;
}

// Answers from the container and not from the device, so the last known size is still available
// while the texture is dropped.
QZ_API LONG zar3DAPI_GetTextureSize(void* handle, ULONG* width, ULONG* height) {
    if (!Device() || !handle) return E_FAIL;
    auto* c = LiveTexture(handle);
    if (!c) return E_FAIL;
    if (width) *width = c->width;
    if (height) *height = c->height;
    return 0;
}

// A dropped texture reports 0 levels and still succeeds; zar3DAPI_GetTextureLOD behaves the same
// way.
QZ_API LONG zar3DAPI_GetTextureNumLODs(void* handle, ULONG* count) {
    if (!IsInitialized() || !handle || !count) return E_FAIL;
    auto* c = LiveTexture(handle);
    if (!c) return E_FAIL;
    *count = c->texture ? c->texture->GetLevelCount() : 0;
    return 0;
}

QZ_API LONG zar3DAPI_GetTextureLOD(void* handle, ULONG* lod) {
    if (!IsInitialized() || !handle || !lod) return E_FAIL;
    auto* c = LiveTexture(handle);
    if (!c) return E_FAIL;
    *lod = c->texture ? c->texture->GetLOD() : 0;
    return 0;
}

QZ_API LONG zar3DAPI_SetTextureLOD(void* handle, ULONG lod) {
    if (!IsInitialized() || !handle) return E_FAIL;
    auto* c = LiveTexture(handle);
    if (!c) return E_FAIL;
    if (c->texture) c->texture->SetLOD(lod);
    return 0;
}

// Changes only the remembered path and the index entry. The pixels on the device stay until the
// texture is invalidated and restored, which then reads the new file. Containers that do not come
// from a file are refused.
QZ_API LONG zar3DAPI_ChangeTextureFile(void* handle, const char* file) {
    if (!IsInitialized() || !handle) return E_FAIL;
    auto* c = LiveTexture(handle);
    if (!c) return E_FAIL;
    char path[256];
    if (!file || zar3DAPI_FindTextureFile(file, path) < 0) return E_FAIL;
    if (c->source != TEXSRC_FILE) return E_FAIL;
    // Re-keyed under the new path, in its place of the list among equal paths.
    RemoveFromIndex(c);
    std::strncpy(c->name, path, 255);
    c->name[255] = 0;
    AddToIndex(c);
    return 0;
}

// Searches by part of a name: the text is cut to 255 characters, turned to lower case and looked
// for inside each stored path. The first match in list order is returned, without adding a
// reference. This walks the list, since the index can find only whole paths.
QZ_API void* zar3DAPI_FindTextureByFile(const char* file) {
    if (!IsInitialized() || !file) return nullptr;
    char text[256];
    std::strncpy(text, file, 255);
    text[255] = 0;
    for (char* p = text; *p; ++p) *p = (char)std::tolower((unsigned char)*p);
    for (TextureContainer* c = g.head; c; c = c->next) {
        if (!c->name[0]) {
            if (!text[0]) return c;
            continue;
        }
        if (std::strstr(c->name, text)) return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Invalidate, restore, recreate

QZ_API LONG zar3DAPI_InvalidateTextures() {
    if (!Device()) return E_FAIL;
    for (TextureContainer* c = g.head; c; c = c->next) InvalidateContainer(c);
    return 0;
}

// Rebuilds dropped textures in list order and reports progress. One that fails does not stop the
// others, and its result is not passed on.
QZ_API LONG zar3DAPI_RestoreTextures() {
    if (!Device()) return E_FAIL;
    int i = 0;
    // Textures fill only their share of the scale: with 30 textures and 10 primitive containers
    // the total is 40, so the tenth texture sets 25 percent and the last one 75.
    int total = g.containerCount + g.primitiveCount;
    if (total <= 0) total = TextureContainerCount();  // nobody set the counts: textures alone
    for (TextureContainer* c = g.head; c; c = c->next, ++i) {
        // A frame is drawn before the 1st, 11th, 21st container and so on. It comes before the
        // update, so the progress value at that moment is still the previous container's.
        if (i % 10 == 0) RenderProgressFrame();
        g.progress = total > 0 ? 100.0f * (float)(i + 1) / (float)total : 100.0f;
        RestoreContainer(c);
    }
    return 0;
}

QZ_API void zar3DAPI_SetRestoringProgress(float percent) { g.progress = percent; }

QZ_API int zar3DAPI_GetTextureSize() { return g.sizeLevel; }
QZ_API int zar3DAPI_GetForce16bit() { return g.force16; }
QZ_API int zar3DAPI_GetForceCompressed() { return g.forceCompressed; }

// Reports whether the device takes DXT1 textures. The check replaces an unsupported format by the
// nearest one available, so DXT1 is supported only if it comes back unchanged.
QZ_API int zar3DAPI_CompressedTextures() {
    IDirect3DDevice8* device = Device();
    if (!device) return 0;
    D3DFORMAT format = D3DFMT_DXT1;
    if (D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &format, D3DPOOL_DEFAULT) < 0) return 0;
    return format == D3DFMT_DXT1 ? 1 : 0;
}
