#pragma once
// The window-and-device framework: creates or adopts the window, enumerates adapters, devices
// and full-screen modes, creates the device, pumps messages, drives the frame and recovers a
// lost device. It knows nothing of the engine; the kernel derives from it.
#include <cstddef>

#include "qz/platform/d3d8.h"
#include "qz/platform/win32.h"

namespace qz::kernel {

// Framework error codes; ShowError turns each into its fixed text.
constexpr HRESULT D3DAPPERR_NODIRECT3D = (HRESULT)0x82000001;
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = (HRESULT)0x82000003;
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = (HRESULT)0x82000004;
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = (HRESULT)0x8200000A;

// Table capacities. Enumeration stops adding entries at these limits (the extra adapters,
// devices and modes are ignored rather than written past the end).
constexpr int kMaxAdapters = 10;
constexpr int kMaxDevices = 5;
constexpr int kMaxModes = 150;
constexpr int kMaxDepthFormats = 10;
constexpr int kMaxDisplayModes = 100;  // distinct (width, height, format) per adapter
constexpr int kMaxFormats = 20;        // distinct formats per adapter
constexpr int kDeviceDescriptionSize = 256;

struct ModeRecord {
    UINT width, height;
    D3DFORMAT format;
    DWORD behavior;  // D3DCREATE_HARDWARE_VERTEXPROCESSING or _SOFTWARE_
    // Entry 0 is the format the device is created with; unused entries are 0.
    D3DFORMAT depthStencilFormats[kMaxDepthFormats];
};

struct DeviceRecord {
    D3DDEVTYPE type;
    D3DCAPS8 caps;
    const char* typeName;  // "HAL" or "REF"
    int canRenderWindowed;
    UINT modeCount;
    ModeRecord modes[kMaxModes];
    UINT currentMode;
    int windowed;
};

struct AdapterRecord {
    D3DADAPTER_IDENTIFIER8 identifier;
    D3DDISPLAYMODE desktopMode;
    UINT deviceCount;
    DeviceRecord devices[kMaxDevices];
    UINT currentDevice;
    // The Direct3D adapter ordinal. Adapters without a usable device are not kept, so the
    // table index and the ordinal differ after the first such adapter.
    UINT ordinal;
};

class zarApplication {
public:
    zarApplication();
    zarApplication(const zarApplication&) = delete;
    zarApplication& operator=(const zarApplication&) = delete;

    // Virtual operations, in slot order.
    virtual HRESULT OnFrameUpdate() = 0;
    virtual HRESULT OnDeviceCreated() { return S_OK; }
    virtual HRESULT OnDeviceRestored() { return S_OK; }
    virtual HRESULT OnFrameRender() { return S_OK; }
    virtual HRESULT OnDeviceLost() { return S_OK; }
    virtual HRESULT OnDeviceDestroyed() { return S_OK; }
    virtual HRESULT OnFinalCleanup() { return S_OK; }
    virtual ~zarApplication();
    virtual HRESULT Create(HINSTANCE instance);
    virtual INT Run();
    virtual void RequestQuit() { quitRequested = 1; }
    virtual LRESULT MessageProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    HRESULT EnumerateDevices();
    BOOL FindDepthStencilFormats(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                 D3DFORMAT list[kMaxDepthFormats]);
    static BOOL PromoteFormat(D3DFORMAT list[kMaxDepthFormats], D3DFORMAT format);
    void UpdateWindowRect();
    HRESULT CreateDeviceForCurrentMode();
    HRESULT ResetDevice();
    HRESULT RecreateDevice();
    HRESULT RenderFrame();
    HRESULT ShowError(HRESULT code);

    // The window class's procedure: forwards to the current application.
    static LRESULT StaticWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // The process's current application (the most recently constructed, until destroyed).
    static zarApplication* Current();

    // The current choice.
    AdapterRecord& CurrentAdapter() { return adapters[currentAdapter]; }
    DeviceRecord& CurrentDevice() {
        AdapterRecord& a = CurrentAdapter();
        return a.devices[a.currentDevice];
    }
    ModeRecord& CurrentMode() {
        DeviceRecord& d = CurrentDevice();
        return d.modes[d.currentMode];
    }

    // Fields, in the framework's order. Other kernel modules read them (the reports, the
    // display settings, the screenshots); only the framework writes the device fields.
    int frameInProgress = 0;
    AdapterRecord adapters[kMaxAdapters] = {};
    UINT adapterCount = 0;
    UINT currentAdapter = 0;
    int windowed = 0;
    int active = 0;
    int ready = 0;
    int quitRequested = 0;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
    D3DPRESENT_PARAMETERS presentParameters = {};
    HWND deviceWindow = nullptr;
    HWND focusWindow = nullptr;
    IDirect3D8* direct3D = nullptr;
    IDirect3DDevice8* device = nullptr;
    D3DCAPS8 deviceCaps = {};
    D3DSURFACE_DESC backBufferDesc = {};
    DWORD behavior = 0;
    LONG_PTR windowStyle = 0;
    char deviceDescription[kDeviceDescriptionSize] = {};
    const char* title = "D3D8 Application";
    int useDepthBuffer = 0;
    UINT minDepthBits = 16;
    UINT minStencilBits = 0;
    UINT width = 400;
    UINT height = 300;
    int windowWidth = 0, windowHeight = 0, windowLeft = 0, windowTop = 0;
    int hostWindow = 0;
    int cursorX = 0, cursorY = 0, cursorInside = 0;

    // The frame's two framework timings, in milliseconds: device check before the render,
    // and the present.
    float checkTimeMs = 0.0f;
    float presentTimeMs = 0.0f;

protected:
    // The clock readings around OnFrameRender, shared with it so that the frame reads the
    // clock once at each point: the start as RenderFrame read it, and the end as the frame
    // read it last (below 0 when it read none, and RenderFrame reads it itself).
    double frameStartUs = 0.0;
    double frameEndUs = -1.0;

    // What the engine decides for the framework: whether an inactive window still renders,
    // whether the device is created thread-safe, and the high-resolution clock.
    virtual int RenderInactive() { return 1; }
    virtual int Multithreaded() { return 0; }
    virtual double ClockMicroseconds();
    // The mouse key states of the key binds (wheel and extra buttons); the engine overrides.
    virtual void SetMouseKeyState(int key, int state) {}
};

// The fixed message-box text of a framework code (without the exit sentence).
const char* FrameworkErrorText(HRESULT code);

// The device's description: type name, vertex-processing text and, for a hardware device,
// ": " and the adapter's description ("HAL (hw vp): <adapter>"); cut to fit `size`.
void DescribeDevice(D3DDEVTYPE type, DWORD behavior, const char* adapterDescription, char* out,
                    size_t size);

}  // namespace qz::kernel
