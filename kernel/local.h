#pragma once
// What the kernel's own files share: the one application object, the kernel's switches (the
// "Kernel" commands and the display settings change them), and the launch-directory rule.
// The kernel is the top floor: nothing below it calls it, so it offers no internal.h; the
// subsystems beneath get what they need of it handed in (see kernel.cpp's start-up).
#include <string>

#include "kernel/framework.h"
#include "qz/zarKernel.h"
#include "utils/internal.h"

namespace qz::kernel {

// The framework specialised for the engine; exactly one exists while the kernel runs.
class zarKernelApplication : public zarApplication {
public:
    explicit zarKernelApplication(HWND window);
    ~zarKernelApplication() override;

    HRESULT OnFrameUpdate() override;
    HRESULT OnDeviceCreated() override;
    HRESULT OnDeviceRestored() override;
    HRESULT OnFrameRender() override;
    HRESULT OnDeviceLost() override;
    HRESULT OnDeviceDestroyed() override;
    HRESULT OnFinalCleanup() override;
    HRESULT Create(HINSTANCE instance) override;
    LRESULT MessageProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The kernel's bitmap font; null until the font exists.
    qz::utils::zarTextFont* font = nullptr;
    // Display settings remembered in the ker_* variables.
    UINT memoWidth = 0, memoHeight = 0, memoColorBits = 0, memoDepthBits = 0, memoStencilBits = 0;
    int memoWindowed = 1;

protected:
    int RenderInactive() override;
    int Multithreaded() override;
    double ClockMicroseconds() override;
    void SetMouseKeyState(int key, int state) override;
};

// The kernel's switches. Start-up resets only what it is documented to reset; everything
// else keeps its value across shut-down and a new start-up.
struct Switches {
    int pause = 0;
    int singleStep = 0;
    int userRendering = 1;
    int debugOverlayEnabled = 1;
    int debugOverlayShown = 0;
    int debugTextSuppressed = 0;
    int showCursor = 1;
    int forceClearBackground = 1;
    int clearBackground = 0;
    int renderInactive = 1;
    int multithreaded = 1;
    int systemReport = 1;
    D3DCOLOR backgroundColor = 0;
};
Switches& KernelSwitches();

// The last frame's timings: its start and the render routine's time on the high-resolution
// clock (microseconds), and the framework's device check and present ("envrend1",
// "envrend2", milliseconds).
struct FrameTimings {
    double frameStartUs = 0.0;
    double userRenderUs = 0.0;
    float checkMs = 0.0f;
    float presentMs = 0.0f;
};
FrameTimings KernelFrameTimings();

// The application object while the kernel is initialised (null otherwise).
zarKernelApplication* KernelApplication();
// The start flags as stored (ZARKERNEL_LOADSETTINGS / _SAVESETTINGS removed for a host window).
ULONG KernelStartFlags();
bool KernelInitialised();
bool KernelReady();

// Start-up with ZARKERNEL_LOADSETTINGS: the ker_* settings are tried when ker_valid says they
// worked; ker_valid is saved as 0 before the try and as 1 again after a success.
void ApplyRememberedDisplaySettings();

// Diagnostics of the frame, in frame order: the 3DAPI counters join the FPS monitor's sums
// before 3DAPI clears them, the overlays draw inside the scene, the monitor counts the frame
// after it, and the FPS text and frame timings are updated last.
void AddFrameToMonitorSums();
void DrawDebugOverlay();
void DrawMemoryOverlay();
void SetMemoryOverlay(int shown);
void CountMonitorFrame();
void UpdateFpsText(double nowUs);  // nowUs: the frame's last clock reading
// "apprend", "usrrend", "envrend1", "envrend2" as last refreshed.
const char* TimingText(int index);
// A number's decimal digits with a comma between groups of three: 1234567 -> "1,234,567".
std::string Grouped(unsigned long long value);

// The "Kernel" and "MemLeak" commands and the global "Test".
void RegisterKernelCommands();
void RegisterSelfTest();

// Screenshots: the run's folder name from the local time at start-up; the "ScreenShot"
// command with an optional name (a bare ".png" or ".bmp" picks the numbered name's format).
void StartScreenshots();
const char* ScreenshotFolderName();
LONG TakeScreenshot(const char* name);

// The launch-directory rule applied to a command line and a current directory (both in
// drive form); out receives at most 256 bytes with the terminating zero. The kernel caches
// the first answer; this computes it afresh.
void ComputeLaunchDirectory(const char* commandLine, const char* currentDirectory, char* out);

}  // namespace qz::kernel
