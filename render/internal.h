#pragma once
// What other subsystems may call in the render API; a host may not.
//
// The render API never reaches up for its environment: the kernel attaches the device when it
// is created or restored and detaches it when it goes, and installs the table of the few
// services render needs of it (window size, progress frames, the host's render slot, the
// launch directory, debug text) at start-up. Without a table (tools, tests) each service
// answers "nothing there", so the render API also runs on a device of its own.
#include "qz/platform/d3d8.h"
#include "qz/zar3DAPI.h"
#include "qz/zarKernel.h"

namespace qz::render {

// The device the render API draws with from now on; it takes no reference.
void AttachDevice(IDirect3DDevice8* device);
void DetachDevice();
// The framework reports every device it creates: after a second creation the state save of
// an invalidation also keeps the lights.
void NoteDeviceCreation();
ULONG DeviceCreationCount();
// Between zar3DAPI_Initialize and zar3DAPI_Finalize.
bool IsInitialized();

// Stream-source cache of the 8 device streams. Whoever else binds a stream (the kernel's
// font) goes through it, so that the render API's next bind of that stream is not skipped.
HRESULT SetCachedStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
// Drops every entry naming the buffer (before it is locked, refilled or released).
void ForgetStreamBuffer(IDirect3DVertexBuffer8* buffer);

// What render needs of the kernel. Every member may be null.
struct KernelServices {
    // The window's client size; false when there is no window.
    bool (*windowSize)(ULONG* width, ULONG* height);
    // Draws one whole frame of the kernel's (progress while objects are rebuilt).
    void (*renderFrame)();
    // The host's render slot, borrowed for the restoring screen.
    ZARKERNEL_RENDER_ROUTINE (*renderRoutine)();
    void (*setRenderRoutine)(ZARKERNEL_RENDER_ROUTINE routine);
    void (*enableUserRendering)(int enable);
    // The host program's folder ending in a backslash; out holds 256 bytes.
    void (*launchDirectory)(char* out);
    void (*drawDebugText)(float x, float y, ULONG argb, const char* text);
};
// The table is copied. Removing it returns every service to "nothing there".
void InstallKernelServices(const KernelServices& services);
void RemoveKernelServices();

// The performance monitor, a floor above, counts the geometry of every draw: it hands its
// counter in when it starts. Null counts nothing.
using SceneGeometryCounter = void (*)(ULONG vertices, ULONG indices);
void SetSceneGeometryCounter(SceneGeometryCounter counter);

// This frame's draw counters, raised by the draws until zar3DAPI_Render clears them; the
// kernel's frame statistics read them just before.
struct FrameCounters {
    ULONG vertices, primitives, drawCalls;
};
FrameCounters CurrentFrameCounters();

}  // namespace qz::render

// ---------------------------------------------------------------------------------------
// Visibility: the camera hands in its view volume whenever its projection changes

namespace qz::render {

// The plane a*x + b*y + c*z = d in view space, (a, b, c) pointing out of the volume.
struct FrustumPlane {
    float a, b, c, d;
};
// Left, right, top, bottom, near, far.
struct ViewFrustum {
    FrustumPlane planes[6];
};

// A symmetric perspective volume about +Z, with what the visibility tests need precomputed
// so that they run without trigonometry or square roots.
struct ViewVolume {
    float nearPlane, farPlane;
    float halfAngleV, halfAngleH;  // radians
    float tanV, tanH;
    float wn, hn, wf, hf;          // half sizes of the near and far rectangles
    float kxn, kxf, kyn, kyf, kcn, kcf;
    ViewFrustum frustum;
};

// fovDegrees is the vertical field of view; aspect is height / width. The caller validates.
ViewVolume MakeViewVolume(float fovDegrees, float nearPlane, float farPlane, float aspect);
// Until set, the volume of a 45-degree, 0.1-100, 0.75 projection.
void SetViewVolume(const ViewVolume& volume);
const ViewVolume& CurrentViewVolume();

}  // namespace qz::render
