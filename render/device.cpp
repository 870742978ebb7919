// The bottom of the render API: the device it draws with, the services the kernel hands in,
// the creation count, the frame statistics and the stream-source cache. Everything above
// reaches the device and the kernel through here.
#include <cstring>

#include "render/local.h"

namespace qz::render {

namespace {

// A single record holds the attached device, the kernel's callbacks, the current frame's counts
// and the buffer and stride last set on eight streams. The wrappers test each callback for null,
// so they can be called before the services are installed and after they are removed. Draw code
// adds to the counts until zar3DAPI_Render clears them. SetCachedStreamSource skips a repeated
// binding, so code that changes a stream by another route has to drop its entry here, or a later
// binding that is needed would be skipped.
struct StreamEntry {
    IDirect3DVertexBuffer8* buffer;
    UINT stride;
};

struct DeviceState {
    // No reference is added or released here, so whoever attaches the device must keep it alive
    // until DetachDevice.
    IDirect3DDevice8* device = nullptr;
    KernelServices kernel = {};
    // Independent of the pointer above: detaching the device does not clear it, which is why the
    // draws test both.
    bool initialized = false;
    ULONG deviceCreations = 0;
    FrameStatistics frame = {};
    StreamEntry streams[8] = {};
};
DeviceState g;

// A system-memory draw raises both call counts: three buffer draws and two from system memory give
// 5 draw calls, 2 of them obsolete.
void CountDraw(ULONG vertices, ULONG primitives, bool fromSystemMemory) {
    ++g.frame.drawCalls;
    if (fromSystemMemory) ++g.frame.obsoleteDrawCalls;
    g.frame.vertices += vertices;
    g.frame.primitives += primitives;
}

}  // namespace

void AttachDevice(IDirect3DDevice8* device) { g.device = device; }
void DetachDevice() { g.device = nullptr; }
IDirect3DDevice8* Device() { return g.device; }

void NoteDeviceCreation() { ++g.deviceCreations; }
// A copy, so the caller's numbers survive the reset at the end of the frame.
FrameCounters CurrentFrameCounters() { return {g.frame.vertices, g.frame.primitives, g.frame.drawCalls}; }
ULONG DeviceCreationCount() { return g.deviceCreations; }
bool IsInitialized() { return g.initialized; }
void SetInitialized(bool initialized) { g.initialized = initialized; }

// ---------------------------------------------------------------------------------------
// The kernel's services

void InstallKernelServices(const KernelServices& services) { g.kernel = services; }
void RemoveKernelServices() { g.kernel = {}; }

// The kernel's answer comes first and the back buffer's size is the fallback. With no callback and
// no readable back buffer the result is 0 by 0, so callers must cope with zero.
void WindowSize(ULONG* width, ULONG* height) {
    *width = *height = 0;
    if (g.kernel.windowSize && g.kernel.windowSize(width, height)) return;
    IDirect3DSurface8* backBuffer = nullptr;
    if (g.device && g.device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) >= 0 && backBuffer) {
        D3DSURFACE_DESC desc;
        if (backBuffer->GetDesc(&desc) >= 0) {
            *width = desc.Width;
            *height = desc.Height;
        }
        // GetBackBuffer added a reference, and one still held would make a later device reset
        // fail.
        backBuffer->Release();
    }
}

void RenderProgressFrame() {
    if (g.kernel.renderFrame) g.kernel.renderFrame();
}

ZARKERNEL_RENDER_ROUTINE HostRenderRoutine() {
    return g.kernel.renderRoutine ? g.kernel.renderRoutine() : nullptr;
}

void SetHostRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine) {
    if (g.kernel.setRenderRoutine) g.kernel.setRenderRoutine(routine);
}

void EnableUserRendering(int enable) {
    if (g.kernel.enableUserRendering) g.kernel.enableUserRendering(enable);
}

// Without a callback the caller gets an empty string. No length is passed on, so the buffer must
// hold whatever the callback writes.
void LaunchDirectory(char* out) {
    out[0] = 0;
    if (g.kernel.launchDirectory) g.kernel.launchDirectory(out);
}

void DrawDebugText(float x, float y, ULONG argb, const char* text) {
    if (g.kernel.drawDebugText) g.kernel.drawDebugText(x, y, argb, text);
}

// ---------------------------------------------------------------------------------------
// Statistics and the stream cache

FrameStatistics& FrameStats() { return g.frame; }

namespace {
SceneGeometryCounter g_sceneGeometryCounter = nullptr;
}  // namespace

void SetSceneGeometryCounter(SceneGeometryCounter counter) { g_sceneGeometryCounter = counter; }

void CountSceneGeometry(ULONG vertices, ULONG indices) {
    if (g_sceneGeometryCounter) g_sceneGeometryCounter(vertices, indices);
}

void CountBufferDraw(ULONG vertices, ULONG indices, ULONG primitives) {
    CountSceneGeometry(vertices, indices);
    CountDraw(vertices, primitives, false);
}

// Unlike CountBufferDraw this does not report scene geometry; the draws in system memory do that
// themselves, and adding it here would count it twice.
void CountSystemMemoryDraw(ULONG vertices, ULONG primitives) { CountDraw(vertices, primitives, true); }

HRESULT SetCachedStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    if (stream >= 8) return E_FAIL;
    StreamEntry& e = g.streams[stream];
    // Both parts must match: the same buffer with stride 32 after stride 24 still goes to the
    // device and counts as a stream change.
    if (e.buffer == buffer && e.stride == stride) return 0;
    ++g.frame.streamChanges;
    e.buffer = buffer;
    e.stride = stride;
    return g.device ? g.device->SetStreamSource(stream, buffer, stride) : E_FAIL;
}

// Only the record is emptied; the device keeps its bindings. As zar3DAPI_Render calls this,
// repeats are filtered within one frame only.
void ClearStreamCache() { std::memset(g.streams, 0, sizeof(g.streams)); }

// Needed when a buffer goes away: a new one could get the same address, match the old entry and
// never be bound. The loop goes on after a match because one buffer may sit on several streams.
void ForgetStreamBuffer(IDirect3DVertexBuffer8* buffer) {
    if (!buffer) return;
    for (StreamEntry& e : g.streams)
        if (e.buffer == buffer) e = {};
}

void ForgetStream0() { g.streams[0] = {}; }

}  // namespace qz::render

using namespace qz::render;

QZ_API void* zar3DAPI_GetDevice() { return Device(); }

// The pointer is borrowed: the caller must not release it or keep it beyond the device's life.
QZ_API void* zar3DAPI_GetD3D() {
    IDirect3DDevice8* device = Device();
    IDirect3D8* d3d = nullptr;
    if (!device || device->GetDirect3D(&d3d) < 0 || !d3d) return nullptr;
    d3d->Release();  // the framework keeps its own reference for the device's lifetime
    return d3d;
}

// Reports an attached device only, not that zar3DAPI_Initialize has run.
QZ_API int zar3DAPI_IsReady() { return Device() ? 1 : 0; }
