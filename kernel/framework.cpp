/*
 * Runs a Direct3D 8 application from window creation to its last message. Create enumerates the
 * hardware, adopts or makes the window and ends in CreateDeviceForCurrentMode, which relies on the
 * adapter, device and mode indices that EnumerateDevices leaves behind. Run then takes turns
 * between messages and frames; RenderFrame tests the device before drawing and goes through
 * ResetDevice when a lost one can be recovered. Resizing a host's window takes the heavier path,
 * RecreateDevice, which leads back to CreateDeviceForCurrentMode. Derived classes take part
 * through the On... hooks, and window messages find the object through g_current.
 */
#include "kernel/framework.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qz::kernel {
namespace {

// Set by the constructor and cleared by the destructor; StaticWndProc has no other route from a
// window message to the object.
zarApplication* g_current = nullptr;

// The pop-up window the framework makes for itself, and the full-screen style.
constexpr LONG_PTR kOwnWindowStyle = 0x90CA0000;  // popup | visible | caption | sysmenu | minimizebox
constexpr LONG_PTR kFullScreenStyle = 0x90080000; // popup | visible | sysmenu

// System command codes with the low four bits clear. Windows uses those bits itself, so
// MessageProc masks wParam with 0xFFF0 before comparing: 0xF012 becomes 0xF010 and matches
// kScMove.
constexpr WPARAM kScSize = 0xF000;
constexpr WPARAM kScMove = 0xF010;
constexpr WPARAM kScMaximize = 0xF030;
constexpr WPARAM kScTaskList = 0xF130;
constexpr WPARAM kScKeyMenu = 0xF100;
constexpr WPARAM kScMonitorPower = 0xF170;

constexpr const char* kExitSentence = "\n\nThis sample will now exit.";

// Steers the full-screen default in EnumerateDevices towards a 16-bit mode.
bool Is16BitFormat(D3DFORMAT f) {
    return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5;
}

// The key by which enumerated modes are told apart: 800 x 600 at 60 Hz and at 75 Hz in one format
// make a single entry.
struct DisplayMode {
    UINT width, height;
    D3DFORMAT format;
};

}  // namespace

// The result is a string literal, so it is not null and must not be freed. Codes without a case of
// their own, most Direct3D failures among them, get the generic text.
const char* FrameworkErrorText(HRESULT code) {
    switch (code) {
    case D3DAPPERR_NODIRECT3D:
        return "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
               "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
               "was compiled with header files that match\nthe installed DirectX DLLs.";
    case D3DAPPERR_NOCOMPATIBLEDEVICES:
        return "Could not find any compatible Direct3D\ndevices.";
    case D3DAPPERR_NOWINDOWABLEDEVICES:
        return "This sample cannot run in a desktop\nwindow with the current display settings.\n"
               "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\n"
               "sample.";
    case D3DAPPERR_NONZEROREFCOUNT:
        return "A D3D object has a non-zero reference\ncount (meaning things were not properly\n"
               "cleaned up).";
    case E_OUTOFMEMORY:
        return "Not enough memory.";
    case D3DERR_OUTOFVIDEOMEMORY:
        return "Not enough video memory.";
    default:
        return "Generic application error. Enable\ndebug output for detailed information.";
    }
}

void DescribeDevice(D3DDEVTYPE type, DWORD behavior, const char* adapterDescription, char* out,
                    size_t size) {
    const bool hal = type == D3DDEVTYPE_HAL;
    const char* typeName = hal                          ? "HAL"
                           : type == D3DDEVTYPE_REF     ? "REF"
                           : type == D3DDEVTYPE_SW      ? "SW"
                                                        : "";
    // Stays empty when none of the vertex-processing flags is set.
    const char* vp = "";
    // A pure device also carries the hardware flag, so this test has to come before the plain
    // hardware one or "pure" would not be reported.
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        vp = hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        vp = hal ? " (hw vp)" : " (simulated hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        vp = hal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        vp = " (sw vp)";
    // A description longer than the buffer is cut (the adapter name comes last).
    if (hal)
        snprintf(out, size, "%s%s: %s", typeName, vp, adapterDescription ? adapterDescription : "");
    else
        snprintf(out, size, "%s%s", typeName, vp);
}

zarApplication::zarApplication() { g_current = this; }

// Runs after the derived destructor, so the hooks of the derived class can no longer be reached
// from here. The device is released before the Direct3D object that made it.
zarApplication::~zarApplication() {
    // Shut-down does not run the device-object operations; what the framework still holds is
    // let go here so that nothing outlives the object.
    if (device) {
        device->Release();
        device = nullptr;
    }
    if (direct3D) {
        direct3D->Release();
        direct3D = nullptr;
    }
    // A newer application may have taken the pointer over; its registration must survive the end
    // of this one.
    if (g_current == this) g_current = nullptr;
}

zarApplication* zarApplication::Current() { return g_current; }

double zarApplication::ClockMicroseconds() {
    LARGE_INTEGER counter, frequency;
    // The counter is turned into a double before it is multiplied, which avoids a 64-bit integer
    // overflow. With a frequency of 10,000,000 a count of 30,000,000 gives 3,000,000 microseconds.
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 &&
        QueryPerformanceCounter(&counter))
        return (double)counter.QuadPart * 1e6 / (double)frequency.QuadPart;
    // The fallback counts milliseconds, hence the factor of 1000; its steps are much coarser.
    return (double)GetTickCount() * 1000.0;
}

LRESULT zarApplication::StaticWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Answering WM_NCCREATE with 0 makes CreateWindow fail, so the application object must exist
    // before a window of this class is created.
    if (!g_current) return 0;
    return g_current->MessageProc(window, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------
// Creation

HRESULT zarApplication::Create(HINSTANCE instance) {
    direct3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!direct3D) return ShowError(D3DAPPERR_NODIRECT3D);

    // Comes before any window is made, so a machine without a usable device gets the error message
    // and no empty window.
    HRESULT hr = EnumerateDevices();
    if (FAILED(hr)) {
        direct3D->Release();
        direct3D = nullptr;
        return ShowError(hr);
    }

    // A derived constructor may have set deviceWindow already; that window is adopted, and
    // hostWindow then keeps the framework from restyling or moving it.
    if (!deviceWindow) {
        WNDCLASS wc = {};
        wc.style = 0;
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIcon(instance, MAKEINTRESOURCE(101));
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = "D3D Window";
        RegisterClass(&wc);
        // Must precede UpdateWindowRect, which needs the style to work out the frame. The outer
        // size found there goes straight into CreateWindow.
        windowStyle = kOwnWindowStyle;
        UpdateWindowRect();
        deviceWindow = CreateWindow("D3D Window", title, (DWORD)windowStyle, CW_USEDEFAULT,
                                    CW_USEDEFAULT, windowWidth, windowHeight, nullptr, nullptr,
                                    instance, nullptr);
    } else {
        hostWindow = 1;
    }
    if (!focusWindow) focusWindow = deviceWindow;
    // Keeps the style the window really has; CreateDeviceForCurrentMode puts it back whenever the
    // device is windowed.
    windowStyle = GetWindowLong(deviceWindow, GWL_STYLE);

    hr = CreateDeviceForCurrentMode();
    if (FAILED(hr)) {
        // Already shown by CreateDeviceForCurrentMode.
        direct3D->Release();
        direct3D = nullptr;
        return hr;
    }
    // Until this is set, Run draws no frames and WM_PAINT presents the back buffer itself.
    ready = 1;
    return S_OK;
}

// Works in opposite directions: for a host's window the client area dictates width and height, for
// the framework's own window width and height dictate the outer rectangle.
void zarApplication::UpdateWindowRect() {
    if (hostWindow) {
        RECT rc = {};
        GetClientRect(deviceWindow, &rc);
        width = (UINT)(rc.right - rc.left);
        height = (UINT)(rc.bottom - rc.top);
        windowWidth = (int)width;
        windowHeight = (int)height;
        windowLeft = windowTop = 0;
        return;
    }
    // Growing a rectangle that starts at 0,0 makes left and top negative: a 3-pixel border gives
    // windowLeft = -3. These are the offsets that push the frame off screen when the client area
    // covers the desktop.
    RECT rc = {0, 0, (LONG)width, (LONG)height};
    AdjustWindowRect(&rc, (DWORD)windowStyle, FALSE);
    windowLeft = rc.left;
    windowTop = rc.top;
    windowWidth = rc.right - rc.left;
    windowHeight = rc.bottom - rc.top;
}

// ---------------------------------------------------------------------------------------
// Enumeration

BOOL zarApplication::PromoteFormat(D3DFORMAT list[kMaxDepthFormats], D3DFORMAT format) {
    for (int i = 0; i < kMaxDepthFormats; ++i) {
        // Unused entries hold D3DFMT_UNKNOWN, so without the second test asking for that value
        // would count as a find.
        if (list[i] == format && format != D3DFMT_UNKNOWN) {
            std::swap(list[0], list[i]);
            return TRUE;
        }
    }
    return FALSE;
}

// Fills the list with the depth formats that work with this display format, then moves the one
// that suits the required bits to the front. FALSE means that this one is not supported, even if
// others in the list are.
BOOL zarApplication::FindDepthStencilFormats(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                             D3DFORMAT list[kMaxDepthFormats]) {
    // Seven candidates against a capacity of ten, so the list cannot overflow.
    static const D3DFORMAT kCandidates[] = {D3DFMT_D16,   D3DFMT_D15S1,   D3DFMT_D24X8,
                                            D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32,
                                            D3DFMT_D16_LOCKABLE};
    std::fill(list, list + kMaxDepthFormats, D3DFMT_UNKNOWN);
    int count = 0;
    for (D3DFORMAT d : kCandidates) {
        // Two separate questions: whether the device offers the depth format in this display mode,
        // and whether it can be paired with a render target of the same format.
        if (SUCCEEDED(direct3D->CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, d)) &&
            SUCCEEDED(direct3D->CheckDepthStencilMatch(adapter, type, format, format, d)))
            list[count++] = d;
    }
    const UINT D = minDepthBits, S = minStencilBits;
    D3DFORMAT pick;
    // The first match wins. Minimums of 15 depth and 0 stencil bits give D16, since this test
    // comes before the D15S1 one; 15 and 1 give D15S1, and 24 and 8 give D24S8.
    if (D <= 16 && S == 0)
        pick = D3DFMT_D16;
    else if (D <= 15 && S <= 1)
        pick = D3DFMT_D15S1;
    else if (D <= 24 && S == 0)
        pick = D3DFMT_D24X8;
    else if (D <= 24 && S <= 8)
        pick = D3DFMT_D24S8;
    else if (D <= 24 && S <= 4)
        pick = D3DFMT_D24X4S4;
    else if (D <= 32 && S == 0)
        pick = D3DFMT_D32;
    else
        return FALSE;
    return PromoteFormat(list, pick);
}

HRESULT zarApplication::EnumerateDevices() {
    static const struct {
        D3DDEVTYPE type;
        const char* name;
    } kDeviceTypes[] = {{D3DDEVTYPE_HAL, "HAL"}, {D3DDEVTYPE_REF, "REF"}};

    const UINT adapterOrdinals = direct3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterOrdinals && adapterCount < kMaxAdapters; ++ordinal) {
        // The slot is claimed only when adapterCount goes up at the end of the pass; an adapter
        // without a usable device leaves it to be overwritten by the next.
        AdapterRecord& adapter = adapters[adapterCount];
        adapter = AdapterRecord{};
        adapter.ordinal = ordinal;
        direct3D->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
        direct3D->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);

        // Distinct modes: refresh rates are not told apart.
        DisplayMode modes[kMaxDisplayModes];
        int modeCount = 0;
        D3DFORMAT formats[kMaxFormats];
        int formatCount = 0;
        // The desktop format takes index 0, and usable[0] later decides whether the device can run
        // in a window.
        formats[formatCount++] = adapter.desktopMode.Format;
        const UINT available = direct3D->GetAdapterModeCount(ordinal);
        for (UINT m = 0; m < available; ++m) {
            D3DDISPLAYMODE mode = {};
            if (FAILED(direct3D->EnumAdapterModes(ordinal, m, &mode))) continue;
            bool known = false;
            for (int k = 0; k < modeCount && !known; ++k)
                known = modes[k].width == mode.Width && modes[k].height == mode.Height &&
                        modes[k].format == mode.Format;
            // Modes beyond the capacity are dropped, while their format is still recorded below if
            // there is room.
            if (!known && modeCount < kMaxDisplayModes)
                modes[modeCount++] = {mode.Width, mode.Height, mode.Format};
            bool knownFormat = false;
            for (int k = 0; k < formatCount && !knownFormat; ++k)
                knownFormat = formats[k] == mode.Format;
            if (!knownFormat && formatCount < kMaxFormats) formats[formatCount++] = mode.Format;
        }
        // Groups the modes by format, higher format codes first, and by rising size within a
        // format. D3DFMT_R5G6B5 (23) thus comes before D3DFMT_X8R8G8B8 (22).
        std::sort(modes, modes + modeCount, [](const DisplayMode& a, const DisplayMode& b) {
            if (a.format != b.format) return (DWORD)a.format > (DWORD)b.format;
            if (a.width != b.width) return a.width < b.width;
            return a.height < b.height;
        });

        for (const auto& kind : kDeviceTypes) {
            if (adapter.deviceCount >= kMaxDevices) break;
            // Like the adapter slot, this one is provisional: it is cleared here and kept only if
            // deviceCount is raised below.
            DeviceRecord& dev = adapter.devices[adapter.deviceCount];
            dev = DeviceRecord{};
            dev.type = kind.type;
            direct3D->GetDeviceCaps(ordinal, kind.type, &dev.caps);
            dev.typeName = kind.name;
            // Only hardware devices are listed: a reference rasteriser is far too slow to run on.
            if (dev.caps.DeviceType != D3DDEVTYPE_HAL) continue;

            bool usable[kMaxFormats] = {};
            DWORD behaviors[kMaxFormats] = {};
            D3DFORMAT depthLists[kMaxFormats][kMaxDepthFormats] = {};
            for (int f = 0; f < formatCount; ++f) {
                // Display and back buffer share one format, tested for full-screen use; windowed
                // ability is judged separately from the caps.
                if (FAILED(direct3D->CheckDeviceType(ordinal, kind.type, formats[f], formats[f],
                                                     FALSE)))
                    continue;
                usable[f] = true;
                behaviors[f] = (dev.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                                   ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                   : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                // With a depth buffer required, a display format lacking the chosen depth format
                // is ruled out, and all its modes with it.
                if (useDepthBuffer &&
                    !FindDepthStencilFormats(ordinal, kind.type, formats[f], depthLists[f]))
                    usable[f] = false;
            }

            for (int m = 0; m < modeCount && dev.modeCount < kMaxModes; ++m) {
                int f = 0;
                while (f < formatCount && formats[f] != modes[m].format) ++f;
                // The index equals formatCount when the format table was full and this mode's
                // format did not get in.
                if (f == formatCount || !usable[f]) continue;
                ModeRecord& rec = dev.modes[dev.modeCount++];
                rec.width = modes[m].width;
                rec.height = modes[m].height;
                rec.format = modes[m].format;
                rec.behavior = behaviors[f];
                std::copy(depthLists[f], depthLists[f] + kMaxDepthFormats, rec.depthStencilFormats);
            }

            // Full-screen default: 800 x 600, a 16-bit one when there is one.
            for (UINT m = 0; m < dev.modeCount; ++m) {
                // A 16-bit match ends the search. Otherwise the last 800 x 600 mode found stays,
                // and with none at all currentMode remains 0, the first mode listed.
                if (dev.modes[m].width == 800 && dev.modes[m].height == 600) {
                    dev.currentMode = m;
                    if (Is16BitFormat(dev.modes[m].format)) break;
                }
            }

            // A windowed back buffer takes the desktop format, so the device has to support that
            // format as well as report windowed rendering.
            if (usable[0] && (dev.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)) {
                dev.canRenderWindowed = 1;
                dev.windowed = 1;
            }
            if (dev.modeCount > 0) ++adapter.deviceCount;
        }
        if (adapter.deviceCount > 0) ++adapterCount;
    }

    if (adapterCount == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
    // Start-up is in a window: the first device able to do so becomes the current one, and a
    // machine with full-screen devices alone is reported as an error.
    for (UINT a = 0; a < adapterCount; ++a) {
        for (UINT d = 0; d < adapters[a].deviceCount; ++d) {
            if (adapters[a].devices[d].windowed) {
                currentAdapter = a;
                adapters[a].currentDevice = d;
                windowed = 1;
                return S_OK;
            }
        }
    }
    return D3DAPPERR_NOWINDOWABLEDEVICES;
}

// ---------------------------------------------------------------------------------------
// The device

HRESULT zarApplication::CreateDeviceForCurrentMode() {
    AdapterRecord& adapter = CurrentAdapter();
    DeviceRecord& dev = CurrentDevice();
    ModeRecord& mode = CurrentMode();

    if (!hostWindow)
        SetWindowLong(deviceWindow, GWL_STYLE, dev.windowed ? windowStyle : kFullScreenStyle);

    presentParameters = D3DPRESENT_PARAMETERS{};
    presentParameters.BackBufferCount = 1;
    presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.hDeviceWindow = deviceWindow;
    presentParameters.Windowed = dev.windowed;
    presentParameters.EnableAutoDepthStencil = useDepthBuffer;
    presentParameters.AutoDepthStencilFormat = mode.depthStencilFormats[0];
    if (dev.windowed) {
        // Picks up the present client size of a host's window, which is how a new device follows a
        // resize.
        UpdateWindowRect();
        presentParameters.BackBufferWidth = width;
        presentParameters.BackBufferHeight = height;
        presentParameters.BackBufferFormat = adapter.desktopMode.Format;
        // Direct3D 8 accepts no other interval for a windowed device.
        presentParameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    } else {
        presentParameters.BackBufferWidth = mode.width;
        presentParameters.BackBufferHeight = mode.height;
        presentParameters.BackBufferFormat = mode.format;
        presentParameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    }

    DWORD createBehavior = mode.behavior;
    // Added to a local copy, so neither the mode record nor the behavior field carries the
    // multithreading flag.
    if (Multithreaded()) createBehavior |= D3DCREATE_MULTITHREADED;

    HRESULT hr = direct3D->CreateDevice(adapter.ordinal, dev.type, focusWindow, createBehavior,
                                        &presentParameters, &device);
    if (FAILED(hr)) {
        device = nullptr;
        return ShowError(hr);
    }
    backBufferFormat = presentParameters.BackBufferFormat;
    depthStencilFormat = presentParameters.AutoDepthStencilFormat;

    if (dev.windowed && !hostWindow) {
        // When the client area is exactly the desktop, the frame lies off screen.
        const bool coversDesktop =
            adapter.desktopMode.Width == width && adapter.desktopMode.Height == height;
        // On an 800 x 600 desktop with an 800 x 600 client area the window goes to windowLeft,
        // windowTop, which puts the client area's corner at 0,0. Otherwise the window's own corner
        // goes there.
        SetWindowPos(deviceWindow, HWND_NOTOPMOST, coversDesktop ? windowLeft : 0,
                     coversDesktop ? windowTop : 0, windowWidth, windowHeight, SWP_SHOWWINDOW);
    }

    device->GetDeviceCaps(&deviceCaps);
    behavior = mode.behavior;

    DescribeDevice(dev.type, behavior, adapter.identifier.Description, deviceDescription,
                   sizeof deviceDescription);

    IDirect3DSurface8* backBuffer = nullptr;
    // GetBackBuffer adds a reference. It must be given back once the description is read, or a
    // later Reset would fail and RecreateDevice would find the count above zero.
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
        backBuffer->GetDesc(&backBufferDesc);
        backBuffer->Release();
    }

    // Creation comes before restoration: the kernel's font is bound to the device in the first
    // hook and restores its objects in the second.
    hr = OnDeviceCreated();
    if (FAILED(hr)) return ShowError(hr);
    hr = OnDeviceRestored();
    if (FAILED(hr)) return ShowError(hr);

    active = 1;
    return S_OK;
}

// Keeps the device object and reuses presentParameters as they stand, so changes to them must be
// made before the call. OnDeviceLost comes first because Reset fails while default-pool resources
// are still held.
HRESULT zarApplication::ResetDevice() {
    if (!device) return E_FAIL;
    HRESULT hr = OnDeviceLost();
    if (FAILED(hr)) return hr;
    hr = device->Reset(&presentParameters);
    if (FAILED(hr)) return hr;
    IDirect3DSurface8* backBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
        backBuffer->GetDesc(&backBufferDesc);
        backBuffer->Release();
    }
    return OnDeviceRestored();
}

HRESULT zarApplication::RecreateDevice() {
    // A host's WM_SIZE can arrive before the Direct3D object exists.
    if (!direct3D) return E_FAIL;
    // Both hooks run while the device still exists, so that its users can let go of their
    // references before the count is checked.
    OnDeviceLost();
    OnDeviceDestroyed();
    if (device) {
        // Anything above zero means that some object still holds the device. The pointer is
        // cleared either way, and RenderFrame then reports failure until a device exists again.
        const ULONG left = device->Release();
        device = nullptr;
        if (left > 0) return ShowError(D3DAPPERR_NONZEROREFCOUNT);
    }
    HRESULT hr = CreateDeviceForCurrentMode();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT zarApplication::RenderFrame() {
    // A call made from within a frame is ignored and counts as success.
    if (frameInProgress) return S_OK;
    // Without a device (its recreation failed) there is nothing to render to.
    if (!device) return E_FAIL;
    frameInProgress = 1;

    const double t0 = ClockMicroseconds();
    HRESULT hr = device->TestCooperativeLevel();
    if (FAILED(hr)) {
        // Cleared before the reset, since restoring may itself draw frames through this method and
        // they would be turned away.
        frameInProgress = 0;
        if (hr == D3DERR_DEVICELOST) return S_OK;  // no frame until it can be reset
        if (hr == D3DERR_DEVICENOTRESET) {
            if (windowed) {
                // The desktop's colour depth may have changed while the device was lost, and a
                // windowed back buffer has to match the new format.
                D3DDISPLAYMODE desktop = {};
                direct3D->GetAdapterDisplayMode(CurrentAdapter().ordinal, &desktop);
                CurrentAdapter().desktopMode = desktop;
                presentParameters.BackBufferFormat = desktop.Format;
            }
            return ResetDevice();
        }
        return hr;
    }
    const double t1 = ClockMicroseconds();
    frameStartUs = t1;
    // A negative value marks "not read"; OnFrameRender may replace it with its own last clock
    // reading, which then serves as the start of the present.
    frameEndUs = -1.0;
    OnFrameRender();
    const double t2 = frameEndUs >= 0.0 ? frameEndUs : ClockMicroseconds();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const double t3 = ClockMicroseconds();
    // Microseconds to milliseconds: readings of 1000 and 1250 give 0.25.
    checkTimeMs = (float)((t1 - t0) * 0.001);
    presentTimeMs = (float)((t3 - t2) * 0.001);
    frameInProgress = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Loop and messages

INT zarApplication::Run() {
    MSG msg = {};
    // Looks without removing, so a quit posted before the loop ends Run at once with its exit
    // code, and any other message is still there for the loop.
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (msg.message == WM_QUIT) return (INT)msg.wParam;
    msg = MSG{};

    bool wasIconic = false;
    while (!quitRequested) {
        // An active application must not block, because frames are drawn whenever the queue is
        // empty; before that it sleeps in GetMessage.
        const BOOL got = active ? PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)
                                : GetMessage(&msg, nullptr, 0, 0);
        // -1: the wait cannot succeed (headless, empty queue); spinning on it would hang.
        if (got < 0) break;
        if (got) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        } else if (active && ready) {
            // Holds the state seen on the previous idle pass. The first pass after minimising
            // still draws, later ones sleep, and the first one after restoring sleeps once more
            // before drawing resumes.
            if (wasIconic) {
                wasIconic = IsIconic(deviceWindow) != 0;
                Sleep(100);
            } else {
                wasIconic = IsIconic(deviceWindow) != 0;
                if (!RenderInactive() && GetActiveWindow() != deviceWindow) {
                    Sleep(100);
                } else {
                    OnFrameUpdate();
                    // A failed frame asks the window to close but does not end the loop; that
                    // takes WM_QUIT or quitRequested.
                    if (FAILED(RenderFrame())) SendMessage(deviceWindow, WM_CLOSE, 0, 0);
                }
            }
        }
        // GetMessage returns 0 for WM_QUIT, so that message passes both branches above and is
        // caught here.
        if (msg.message == WM_QUIT) break;
    }
    return (INT)msg.wParam;
}

LRESULT zarApplication::MessageProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE:
        // A minimised window has an empty client area, which gives no size for a back buffer.
        if (hostWindow && wParam != SIZE_MINIMIZED) RecreateDevice();
        break;
    case WM_PAINT:
        // Goes on to DefWindowProc, which validates the window; without that Windows would keep
        // sending WM_PAINT.
        if (device && !ready && windowed) device->Present(nullptr, nullptr, nullptr, nullptr);
        break;
    case WM_CLOSE:
        // Closing is the host's decision (its cascade sees WM_CLOSE first).
        return 0;
    case WM_SETCURSOR:
        if (hostWindow) break;
        {
            POINT pt = {};
            GetCursorPos(&pt);
            ScreenToClient(deviceWindow, &pt);
            cursorX = pt.x;
            cursorY = pt.y;
            cursorInside =
                pt.x >= 0 && pt.y >= 0 && (UINT)pt.x < width && (UINT)pt.y < height;
            // The system cursor is hidden over the client area, where the derived class can draw
            // its own. Returning 1 below keeps default handling from setting it again.
            SetCursor(cursorInside ? nullptr : LoadCursor(nullptr, IDC_ARROW));
        }
        return 1;
    case WM_KEYDOWN:
        if (wParam == VK_LWIN || wParam == VK_F5) return 0;
        break;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case kScKeyMenu:
        case kScTaskList:
            return 0;
        case kScSize:
        case kScMove:
        case kScMaximize:
        case kScMonitorPower:
            // In full screen the window must keep its place and size, and the monitor must stay
            // on; in a window these commands take their normal course.
            if (!windowed) return 1;
            break;
        }
        break;
    case WM_MOUSEWHEEL:
        // Wheel steps and extra buttons get numbers from 256 up, clear of the virtual-key codes,
        // which fit in a byte. The wheel has no release message, so just the pressed state is
        // sent.
        SetMouseKeyState(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? 258 : 259, 1);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        SetMouseKeyState(GET_XBUTTON_WPARAM(wParam) == XBUTTON1 ? 256 : 257,
                         msg == WM_XBUTTONDOWN ? 1 : 0);
        break;
    }
    return DefWindowProc(window, msg, wParam, lParam);
}

// Blocks until the message box is dismissed, then asks the window to close. The code comes back
// unchanged so that callers can report and return in one statement.
HRESULT zarApplication::ShowError(HRESULT code) {
    char text[1024];
    snprintf(text, sizeof text, "%s%s", FrameworkErrorText(code), kExitSentence);
    MessageBox(nullptr, text, title, MB_ICONERROR);
    if (deviceWindow) SendMessage(deviceWindow, WM_CLOSE, 0, 0);
    return code;
}

}  // namespace qz::kernel
