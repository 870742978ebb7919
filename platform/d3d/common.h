#pragma once
// Shared by the sources of platform/d3d only: method identities for counting and fault
// injection, the COM reference-count base, the format table and the GL context.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"

namespace qz::d3d {

typedef uint64_t UINT64;

// ---------------------------------------------------------------------------------------
// Methods that are counted and can be made to fail. One name per method; the same name on
// several interfaces (LockRect, GetDesc, GetDeviceCaps...) shares one counter.
#define QZD3D_METHODS(X)                                                                     \
    X(GetAdapterCount) X(GetAdapterIdentifier) X(GetAdapterModeCount) X(EnumAdapterModes)     \
    X(GetAdapterDisplayMode) X(CheckDeviceType) X(CheckDeviceFormat)                          \
    X(CheckDeviceMultiSampleType) X(CheckDepthStencilMatch) X(GetDeviceCaps) X(CreateDevice)  \
    X(TestCooperativeLevel) X(GetAvailableTextureMem) X(ResourceManagerDiscardBytes)         \
    X(GetDirect3D) X(GetDisplayMode) X(GetCreationParameters) X(Reset) X(Present)             \
    X(GetBackBuffer) X(GetRasterStatus) X(SetGammaRamp) X(GetGammaRamp) X(CreateTexture)      \
    X(CreateCubeTexture) X(CreateVertexBuffer) X(CreateIndexBuffer) X(CreateRenderTarget)     \
    X(CreateDepthStencilSurface) X(CreateImageSurface) X(CopyRects) X(UpdateTexture)          \
    X(GetFrontBuffer) X(SetRenderTarget) X(GetRenderTarget) X(GetDepthStencilSurface)         \
    X(BeginScene) X(EndScene) X(Clear) X(SetTransform) X(GetTransform) X(MultiplyTransform)   \
    X(SetViewport) X(GetViewport) X(SetMaterial) X(GetMaterial) X(SetLight) X(GetLight)       \
    X(LightEnable) X(GetLightEnable) X(SetClipPlane) X(GetClipPlane) X(SetRenderState)        \
    X(GetRenderState) X(BeginStateBlock) X(EndStateBlock) X(ApplyStateBlock)                  \
    X(CaptureStateBlock) X(DeleteStateBlock) X(CreateStateBlock) X(SetClipStatus)             \
    X(GetClipStatus) X(GetTexture) X(SetTexture) X(GetTextureStageState)                      \
    X(SetTextureStageState) X(ValidateDevice) X(DrawPrimitive) X(DrawIndexedPrimitive)        \
    X(DrawPrimitiveUP) X(DrawIndexedPrimitiveUP) X(SetVertexShader) X(GetVertexShader)        \
    X(SetStreamSource) X(GetStreamSource) X(SetIndices) X(GetIndices) X(SetPixelShader)       \
    X(GetPixelShader) X(GetLevelDesc) X(GetSurfaceLevel) X(GetCubeMapSurface) X(LockRect)     \
    X(UnlockRect) X(AddDirtyRect) X(GetDesc) X(Lock) X(Unlock) X(SetLOD) X(GetLOD)            \
    X(GetLevelCount) X(PreLoad) X(SetPrivateData) X(GetPrivateData) X(FreePrivateData)        \
    X(GetType) X(GetDevice) X(GetContainer) X(QueryInterface)

enum Method : int {
#define QZD3D_ENUM(name) M_##name,
    QZD3D_METHODS(QZD3D_ENUM)
#undef QZD3D_ENUM
        M_COUNT
};

// Renderer counters (qzD3D_Counter).
enum Counter : int { C_Draws, C_ShaderCompiles, C_TextureUploads, C_BufferUploads, C_Presents, C_GLStateChanges, C_COUNT };

struct Stats {
    DWORD calls[M_COUNT];
    UINT argCount[M_COUNT];
    ULONG_PTR args[M_COUNT][8];
    UINT faultCount[M_COUNT];
    HRESULT faultResult[M_COUNT];
    bool anyFault;
    ULONGLONG counters[C_COUNT];
};
Stats& Statistics();

// Counts the call, records its argument words and answers an injected failure (S_OK when
// the call should go ahead).
template <class... A>
inline HRESULT Enter(Method m, A... a) {
    Stats& s = Statistics();
    ++s.calls[m];
    ULONG_PTR words[] = {0, (ULONG_PTR)a...};
    UINT n = sizeof...(A) < 8 ? (UINT)sizeof...(A) : 8;
    for (UINT i = 0; i < n; ++i) s.args[m][i] = words[i + 1];
    s.argCount[m] = n;
    if (s.anyFault && s.faultCount[m] > 0) {
        --s.faultCount[m];
        return s.faultResult[m];
    }
    return S_OK;
}
inline ULONG_PTR FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline void Count(Counter c, ULONGLONG n = 1) { Statistics().counters[c] += n; }

#define QZD3D_ENTER(m, ...)                                                 \
    do {                                                                    \
        if (HRESULT qz_fault_ = ::qz::d3d::Enter(::qz::d3d::m __VA_OPT__(, ) __VA_ARGS__)) \
            return qz_fault_;                                               \
    } while (0)

// Live objects of the module (qzD3D_LiveObjectCount).
std::atomic<int>& LiveObjects();

// ---------------------------------------------------------------------------------------
// Formats: what Direct3D's layout of each format is and how GL takes it.
struct FormatInfo {
    D3DFORMAT format;
    UINT bitsPerPixel;     // 0 for block formats
    UINT blockBytes;       // bytes per 4x4 block; 0 for linear formats
    bool texture;          // a texture may be made and sampled in it
    bool renderTarget;     // a back buffer / render target may have it
    bool depth;            // a depth-stencil format
    UINT depthBits, stencilBits;
    // Upload: direct when glFormat != 0, else through decode() into RGBA8 or RGBA32F.
    unsigned glInternal, glFormat, glType;
    int swizzle[4];        // GL_RED.. / GL_ZERO / GL_ONE; all four 0 = identity
    bool decodeFloat;      // decode() writes RGBA32F instead of RGBA8 bytes R, G, B, A
};
const FormatInfo* FindFormat(D3DFORMAT format);
// Bytes of one row (of blocks for DXT) and of a whole level of the given size.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);
UINT LevelBytes(D3DFORMAT format, UINT width, UINT height);
// Converts `width` texels of one row from the format's layout into RGBA8 bytes (R, G, B, A)
// or RGBA32F, as formatInfo says.
void DecodeRow(D3DFORMAT format, const uint8_t* src, void* dst, UINT width);
// From / to BGRA8 (the layout of A8R8G8B8) for the render-target formats (LockRect of a
// back buffer, GetFrontBuffer): false for a format that is not one of them.
bool FromBGRA8(D3DFORMAT format, const uint8_t* bgra, uint8_t* dst, UINT width);
bool ToBGRA8(D3DFORMAT format, const uint8_t* src, uint8_t* bgra, UINT width);

// Texture formats narrowed by qzD3D_SetRefusedTextureFormats.
bool TextureFormatRefused(D3DFORMAT format);

// ---------------------------------------------------------------------------------------
// The display description in effect.
const QZD3D_DISPLAY& ActiveDisplay();

// ---------------------------------------------------------------------------------------
// The process's GL context (EGL on Mesa's surfaceless platform). Made current by
// acquire(); false when no context can be had (the device then fails to be created).
bool GLAcquire();
void GLReassert();  // makes the context current again if someone else's was
// The context is SDL's, and windows can be drawn into straight from it.
bool GLWindowContext();
const char* GLRendererName();
int GLMaxTextureSize();

}  // namespace qz::d3d
