#pragma once
// Calls of our own around the Direct3D-8-shaped device, for tests and for hosts that want to
// exercise their own paths: the display description the Direct3D object reports, forced
// device loss, per-method call counts and last arguments, fault injection, the presented
// picture, and a null renderer that keeps the state model without touching GL.
#include "qz/platform/d3d8.h"

// ---------------------------------------------------------------------------------------
// The display description: adapters, modes, formats and device abilities. The Direct3D
// object reads it when created; a replaced description applies to objects created after.

#define QZD3D_MAX_ADAPTERS 4
#define QZD3D_MAX_MODES 128
#define QZD3D_MAX_RENDER_FORMATS 8
#define QZD3D_MAX_DEPTH_FORMATS 8

// A display / back-buffer format the adapter can run a device in, with the depth-stencil
// formats that go with it (CheckDeviceFormat with D3DUSAGE_DEPTHSTENCIL and
// CheckDepthStencilMatch both answer from this list).
typedef struct _QZD3D_RENDER_FORMAT {
    D3DFORMAT format;
    BOOL fullscreen;  // CheckDeviceType accepts it with windowed = FALSE
    BOOL windowed;    // ... with windowed = TRUE (also needs the adapter's windowed ability)
    UINT depthFormatCount;
    D3DFORMAT depthFormats[QZD3D_MAX_DEPTH_FORMATS];
} QZD3D_RENDER_FORMAT;

typedef struct _QZD3D_ADAPTER {
    D3DADAPTER_IDENTIFIER8 identifier;
    D3DDISPLAYMODE desktop;
    UINT modeCount;  // EnumAdapterModes order
    D3DDISPLAYMODE modes[QZD3D_MAX_MODES];
    BOOL hal;               // a hardware device exists
    BOOL ref;               // a reference device exists (its caps report D3DDEVTYPE_REF)
    BOOL hardwareTnL;       // the HAL reports D3DDEVCAPS_HWTRANSFORMANDLIGHT
    BOOL canRenderWindowed; // the HAL reports D3DCAPS2_CANRENDERWINDOWED
    UINT renderFormatCount;
    QZD3D_RENDER_FORMAT renderFormats[QZD3D_MAX_RENDER_FORMATS];
    UINT maxTextureSize;    // 0 means the GL limit
    DWORD textureMemory;    // bytes GetAvailableTextureMem starts from
} QZD3D_ADAPTER;

typedef struct _QZD3D_DISPLAY {
    UINT adapterCount;
    QZD3D_ADAPTER adapters[QZD3D_MAX_ADAPTERS];
} QZD3D_DISPLAY;

// The built-in description of the backend in use (headless: one adapter, desktop 1024x768
// X8R8G8B8, modes 640x480..1600x1200 in R5G6B5 and X8R8G8B8, HAL with hardware T&L that can
// render windowed, D16, D24X8, D24S8, D32; window backend: from the displays).
QZ_API void qzD3D_GetDefaultDisplay(QZD3D_DISPLAY* display);
// Replaces the description; null goes back to the built-in one.
QZ_API void qzD3D_SetDisplay(const QZD3D_DISPLAY* display);
// The description in effect.
QZ_API void qzD3D_GetDisplay(QZD3D_DISPLAY* display);

// Texture formats CheckDeviceFormat accepts for textures can be narrowed (tests of format
// fallback): a format refused here is refused by CheckDeviceFormat and CreateTexture.
// Null / 0 restores the full set.
QZ_API void qzD3D_SetRefusedTextureFormats(const D3DFORMAT* formats, UINT count);

// ---------------------------------------------------------------------------------------
// Device loss. A lost device answers D3DERR_DEVICELOST from TestCooperativeLevel and
// Present, and fails Reset; once loss ends it answers D3DERR_DEVICENOTRESET until a
// successful Reset. A null device means the most recently created live device.
QZ_API HRESULT qzD3D_LoseDevice(IDirect3DDevice8* device);
QZ_API HRESULT qzD3D_EndDeviceLoss(IDirect3DDevice8* device);

// ---------------------------------------------------------------------------------------
// Observation. Counts are per method name, across every object of the module ("CreateDevice",
// "SetRenderState", "LockRect" (textures and surfaces alike), "Release" is not counted).
QZ_API DWORD qzD3D_CallCount(LPCSTR method);
QZ_API void qzD3D_ResetCallCounts();
// The argument words of the last call of `method` (integers as given, floats as their bits,
// pointers as addresses); returns how many were recorded (at most 8), 0 when never called.
QZ_API UINT qzD3D_LastCall(LPCSTR method, ULONG_PTR args[8]);

// Counters of the renderer: "Draws", "ShaderCompiles", "TextureUploads", "BufferUploads",
// "Presents", "GLStateChanges". Reset with qzD3D_ResetCallCounts.
QZ_API ULONGLONG qzD3D_Counter(LPCSTR name);

// Fault injection: the next `count` calls of `method` fail with `result` and change nothing.
// count 0 removes the fault.
QZ_API void qzD3D_InjectFault(LPCSTR method, UINT count, HRESULT result);
QZ_API void qzD3D_ClearFaults();

// ---------------------------------------------------------------------------------------
// Pictures. The last presented back buffer as A8R8G8B8 (bytes B, G, R, A per pixel, top row
// first), before the gamma ramp (`afterGamma` FALSE) or as it reached the window (TRUE).
// With `pixels` null only the size is answered. Fails with D3DERR_NOTAVAILABLE before the
// first Present, D3DERR_MOREDATA when `pitch` * height is too small.
QZ_API HRESULT qzD3D_GetPresentedPicture(IDirect3DDevice8* device, BOOL afterGamma, UINT* width, UINT* height,
                                         void* pixels, UINT pitch);
// One pixel of the presented picture as D3DCOLOR (0 when out of range or nothing presented).
QZ_API D3DCOLOR qzD3D_PresentedPixel(IDirect3DDevice8* device, UINT x, UINT y);

// ---------------------------------------------------------------------------------------
// Presenting into windows (window backend). Vsync is on unless the environment has
// QZ_VSYNC=0: a present then shows at most one frame per display refresh. It applies to the
// next present. (QZ_PRESENT=readback reads every picture back and shows it from memory, the
// way a process without a GL context for its windows must.)
QZ_API void qzD3D_SetVsync(BOOL enable);
QZ_API BOOL qzD3D_GetVsync();

// ---------------------------------------------------------------------------------------
// Null renderer: devices created while it is on keep the full state model, count draws and
// calls, and never touch GL (pictures stay empty). For benchmarks of the kernel's own cost.
QZ_API void qzD3D_SetNullRenderer(BOOL enable);
QZ_API BOOL qzD3D_GetNullRenderer();

// Whether a pointer is a texture, cube texture, vertex or index buffer that is alive now
// (any device); a stale or made-up pointer is not. For callers that must check a pointer
// handed to them before they keep it.
QZ_API BOOL qzD3D_IsLiveResource(const void* resource);

// Live objects of the module (devices, resources, surfaces), for leak checks.
QZ_API UINT qzD3D_LiveObjectCount();
