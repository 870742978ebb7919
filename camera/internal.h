#pragma once
// What the kernel calls in the camera; a host may not. The camera never calls the kernel: what
// it needs of it (the window, whether it runs, the redraw flag) the kernel hands in here.
#include "qz/platform/win32.h"
#include "qz/zarKernel.h"

namespace qz::camera {

struct KernelHooks {
    HWND (*window)();                // the kernel window (client area for rays and fractions)
    bool (*initialised)();
    bool (*debugTextSuppressed)();   // the "DebugOutput" switch also silences TransformToScreen
    void (*updateNeeded)();          // the camera moved: the host may want to redraw
};
// Null members (or never installing) mean: no window, not running, nothing to tell.
void SetKernelHooks(const KernelHooks& hooks);

// Start-up: the directional light, the grid and gizmo, the switches, orbit mode and the
// "Kernel" commands of the editing aids. Needs the render API's device.
void StartCameraModule();
// Inside the scene, once per frame: grid, light marker, gizmo, target marker (when the grid
// display is on).
void DrawEditingAids();
// Every message of the kernel's window procedure.
void MouseHook(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The text the scale update formats ("Target Distance = ...\nCell size = ..."); nothing shows it.
const char* CameraStatusText();

}  // namespace qz::camera
