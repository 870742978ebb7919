#pragma once
// What the render API's files share among themselves; nothing outside render/ includes it.
//
// The files form floors and call only downwards:
//   commands.cpp    the "3DAPI" console module
//   api.cpp         lifecycle, invalidate / restore
//   texcommands.cpp texture reports and the texture commands (texcommands.h)
//   frame.cpp       zar3DAPI_Render (viewer, statistics), the restoring screen (frame.h)
//   userres.cpp     user resources (frame.h)
//   gamma.cpp       the gamma ramp (gamma.h)
//   texprocess.cpp  format change, colour adjustment, mip fading, the generators (texprocess.h)
//   primitives.cpp  primitive manager
//   textures.cpp    texture manager (and the restoring progress it shares with primitives)
//   texpath.cpp     texture search path
//   lights.cpp      the light transaction, lights and material on the device
//   visibility.cpp  spheres, points and boxes against the camera's view volume
//   draws.cpp       draws from system memory, the non-buffered switch
//   statecache.cpp  the memorizer, stacks, convenience setters, viewport, presets
//   formats.cpp     vertex sizes, primitive counts, format names (calls nothing)
//   device.cpp      the device, the kernel's services, frame statistics, stream cache
#include "render/internal.h"

namespace qz::render {

// ---------------------------------------------------------------------------------------
// Device and environment

// Null when no device is attached.
IDirect3DDevice8* Device();
void SetInitialized(bool initialized);
// The window's client size the viewport is clamped to (the back buffer's without a kernel).
void WindowSize(ULONG* width, ULONG* height);
// One frame of the kernel's while objects are rebuilt; nothing without a kernel.
void RenderProgressFrame();
// The host's render slot (null without a kernel) and the kernel's user-rendering switch.
ZARKERNEL_RENDER_ROUTINE HostRenderRoutine();
void SetHostRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine);
void EnableUserRendering(int enable);
// "" without a kernel; out holds 256 bytes.
void LaunchDirectory(char* out);
void DrawDebugText(float x, float y, ULONG argb, const char* text);

// ---------------------------------------------------------------------------------------
// State cache

constexpr int kCachedRenderStates = 210;
constexpr int kCachedStages = 8;
constexpr int kCachedStageStates = 33;
constexpr int kCachedTransforms = 14;
constexpr int kSnapshotStackSize = 8;
constexpr int kStateBlockStackSize = 10;
constexpr int kShadingStackSize = 15;

// The cache's picture of the device. Stage textures are the bound device textures; the
// picture holds no reference on them.
struct StateSnapshot {
    DWORD renderStates[kCachedRenderStates];
    DWORD stageStates[kCachedStages][kCachedStageStates];
    IDirect3DBaseTexture8* stageTextures[kCachedStages];
    D3DMATRIX transforms[kCachedTransforms];  // VIEW, PROJECTION, TEXTURE0-7, WORLD, WORLD1-3
};

void SetMemorizer(bool enable);
bool MemorizerEnabled();
const StateSnapshot& LiveStateSnapshot();
// Re-reads the whole picture from the device.
void SyncStateSnapshot();
// The 10 state blocks of the memorizer-off stack (with the device's resources).
void CreateStateBlocks();  // also runs SyncStateSnapshot
void ReleaseStateBlocks();
// The preset applied after the device is created or restored.
void ApplyStandardStates();
// Reads the device's viewport into the copy the viewport operations start from.
HRESULT ReadViewportCopy();
// Clears every picture word naming a device texture that is about to be released.
void ForgetStageTexture(IDirect3DBaseTexture8* texture);
// Back to the state at load (3DAPI finalisation); the memorizer switch is kept.
void ResetStateCache();
// Unbinds every stage texture, the streams and the indices on the device, and forgets them in
// the caches: a binding holds a reference, so nothing may stay bound while the device is reset
// or released.
void UnbindDeviceResources();

// ---------------------------------------------------------------------------------------
// Vertex formats

ULONG PrimitiveCountFromVertices(ULONG primitiveType, ULONG vertexCount);
// Only list types can be drawn indexed; strips and fans give 0.
ULONG PrimitiveCountFromIndices(ULONG primitiveType, ULONG indexCount);

// ---------------------------------------------------------------------------------------
// Frame statistics, raised by the draws and cleared by zar3DAPI_Render

struct FrameStatistics {
    ULONG vertices;
    ULONG primitives;
    ULONG drawCalls;
    ULONG obsoleteDrawCalls;  // draws from system memory
    ULONG streamChanges;
    ULONG textureChanges;
};
FrameStatistics& FrameStats();
// The scene geometry every draw hands to the performance monitor.
void CountSceneGeometry(ULONG vertices, ULONG indices);
// A draw of device buffers (its scene geometry included), and the draw count of one from
// system memory (whose caller counts the geometry itself).
void CountBufferDraw(ULONG vertices, ULONG indices, ULONG primitives);
void CountSystemMemoryDraw(ULONG vertices, ULONG primitives);

// Stream-source cache of the 8 device streams (setting and forgetting: internal.h).
void ClearStreamCache();
// A draw from system memory unbinds stream 0.
void ForgetStream0();

// ---------------------------------------------------------------------------------------
// Texture search path (lives for the process)

void ResetTexturePathForTests();
// Finalisation parks the list outside the tracked heap; initialisation takes it back.
void ParkTexturePath();
void UnparkTexturePath();

// ---------------------------------------------------------------------------------------
// Texture manager

enum : ULONG { TEXSRC_FILE = 1, TEXSRC_RESOURCE = 2, TEXSRC_MANUAL = 3 };
enum : ULONG { TEXTYPE_2D = 1, TEXTYPE_CUBE = 2, TEXTYPE_BUMP = 3, TEXTYPE_NORMALCUBE = 4 };

// One texture behind a handle. The container list owns it; it owns its device texture, its
// resource name copies and its saved pixels.
struct TextureContainer {
    virtual ~TextureContainer();
    char name[256];            // lower-case full path (file textures)
    TextureContainer* next;
    ULONG source;
    ULONG type;
    HINSTANCE module;
    const char* resName;       // text copy, or an integer identifier <= 65535
    const char* resType;
    IDirect3DBaseTexture8* texture;  // null while invalidated
    D3DFORMAT reqFormat;
    D3DFORMAT realFormat;
    int exact;
    ULONG width, height;
    int hasMipmaps;
    LONG refCount;
    void* memory;              // manual textures while invalidated: level 0's pixels
    LONG pitch;
    ULONG lastAccess;
    int fade;
    float fadeMult, fadePow;
    int fadeBias;
    int adjust;
    int adjusted;
    float brightness, contrast, gamma;
    int enabled;
    int sizeLevel;
    ULONG flags;
    // The manager's bookkeeping: the list's back link (removal without a walk) and the place
    // in creation order (of equal names, lookups answer the earliest in the list).
    TextureContainer* prev;
    uint64_t order;
};

// The private-data key that maps a device texture back to its container.
extern const GUID kTextureContainerGuid;

TextureContainer* FirstTextureContainer();
// The container behind a handle; null for a null, stale or made-up handle (constant time).
TextureContainer* LiveTexture(const void* handle);
int TextureContainerCount();
// 1-based position in the list; 0 when not in it.
int TextureIndex(const TextureContainer* container);
TextureContainer* TextureAt(int index);
void InvalidateContainer(TextureContainer* container);
HRESULT RestoreContainer(TextureContainer* container);

// Texture settings changed by the texture commands.
void SetTextureSizeLevel(int level);  // never below 1
void SetForce16bit(int force);
void SetForceCompressed(int force);
void SetMipMapsSetting(int enable);
int MipMapsSetting();
int MipFilterSetting();
// "ker_mipfilter" and the restoring image (3DAPI initialisation).
void InitTextureManager();
// Destroys every container (3DAPI finalisation).
void FinalizeTextureManager();
// The restoring-progress counts over which the percentage runs.
void SetRestoringCounts(int textures, int primitiveContainers);
void GetRestoringCounts(int* textures, int* primitiveContainers);
float RestoringProgress();
TextureContainer* RestoringImage();

// Processing steps that belong to texture processing; each answers 0x80004005 until that
// module provides it.
struct TextureProcessing {
    HRESULT (*fadeMipMaps)(TextureContainer* container, float mult, float pow, int bias);
    HRESULT (*adjustColors)(TextureContainer* container, float brightness, float contrast, float gamma);
    HRESULT (*fillNormalizationCube)(IDirect3DCubeTexture8* cube);
    HRESULT (*buildBumpMap)(IDirect3DTexture8* heightMap, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** bump);
};
void SetTextureProcessing(const TextureProcessing& processing);
// The texture viewer forgets a destroyed texture.
typedef void (*TextureDestroyedHook)(TextureContainer* container);
void SetTextureDestroyedHook(TextureDestroyedHook hook);

// ---------------------------------------------------------------------------------------
// Primitive manager

int PrimitiveContainerCount();
void FinalizePrimitiveManager();
void SetQueuesEnabled(int enable);
int QueuesEnabled();
bool PrimitiveQueueOpen();
void SetPacketSorting(int enable);
void PrintPrimitives();

}  // namespace qz::render
