// The kernel's spine: start-up and shut-down in their fixed order, the main loop, the frame,
// the host's routine slots and the kernel's own application object.
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/local.h"
#include "camera/internal.h"
#include "console/internal.h"
#include "render/internal.h"
#include "qz/GLPort.h"
#include "qz/platform/qzplatform.h"
#include "qz/platform/d3dx8.h"
#include "qz/qzMemLeak.h"
#include "qz/zar3DAPI.h"
#include "qz/zarConsole.h"
#include "qz/zarSysInfo.h"
#include "qz/zarTimer.h"
#include "timer/internal.h"
#include "tune/internal.h"
#include "utils/internal.h"

namespace qz::kernel {
namespace {

using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

constexpr HRESULT kFail = E_FAIL;
// Registered with the memory tracker as the allocating module.
constexpr const char* kSourcePath = "zarKernel\\zarkernel";

void BuiltInCursor(float x, float y, void* context);

// The font draws through the render API's state and stream caches.
const qz::utils::FontRenderer kFontRenderer = {
    zar3DAPI_PushStates,        zar3DAPI_PopStates,         zar3DAPI_SetRenderState,
    zar3DAPI_SetTextureStageState, zar3DAPI_SetTextureIndirect, qz::render::SetCachedStreamSource,
    qz::render::ForgetStreamBuffer,
};

struct State {
    int initialised = 0;
    int ready = 0;
    int busy = 0;  // calls into the application object in progress (loop, frame, message)
    zarKernelApplication* application = nullptr;
    ULONG startFlags = 0;
    HINSTANCE moduleInstance = nullptr;
    HWND window = nullptr;
    IDirect3D8* direct3D = nullptr;
    IDirect3DDevice8* device = nullptr;

    ZARKERNEL_RENDER_ROUTINE render = zarKernel_DefaultRenderRoutine;
    ZARKERNEL_UPDATE_ROUTINE update = zarKernel_DefaultUpdateRoutine;
    ZARKERNEL_FRAME_ROUTINE beforeRender = nullptr;
    ZARKERNEL_FRAME_ROUTINE afterRender = nullptr;
    ZARKERNEL_KEY_ROUTINE keyDown = zarKernel_DefaultKeyboardRoutine;
    ZARKERNEL_KEY_ROUTINE keyUp = zarKernel_DefaultKeyboardRoutine;
    ZARKERNEL_WNDPROC_CASCADE cascade = zarKernel_DefaultWndProcCascade;
    ZARKERNEL_CURSOR_RENDERER cursor = BuiltInCursor;
    void* cursorContext = nullptr;

    int updateNeeded = 0;
    char launchDirectory[256] = {};

    FrameTimings timings;
    // The performance monitor's "UserRender" key: created at the first start-up only, since
    // keys live as long as the process.
    int userRenderKey = -1;
};

State g;
Switches g_switches;

// Marks a call into the application object: shutting down from inside one would destroy the
// object under its own feet.
struct BusyScope {
    BusyScope() { ++g.busy; }
    ~BusyScope() { --g.busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

double ClockNow() { return zarTimer_GetSystemMicroSeconds(); }

// The arrow is drawn through GLPort as one pre-transformed triangle.
void BuiltInCursor(float x, float y, void* context) {
    zar3DAPI_SetTexture(0, nullptr);
    GLPort_SetVertexFormat(0x80000144);
    GLPort_Diffuse(0xFFFFFFFFu);
    GLPort_BeginPrimitive(D3DPT_TRIANGLELIST);
    GLPort_Vertex(x, y, 0.5f, 0.5f);
    GLPort_Vertex(x + 15.0f, y + 5.0f, 0.5f, 0.5f);
    GLPort_Vertex(x + 5.0f, y + 15.0f, 0.5f, 0.5f);
    GLPort_EndPrimitive();
}

void FillLaunchDirectory() {
    if (g.launchDirectory[0]) return;
    char current[256] = {};
    GetCurrentDirectory(sizeof current, current);
    ComputeLaunchDirectory(GetCommandLine(), current, g.launchDirectory);
}

void KeyDownHandler(HWND window, int key) {
    if (key == VK_PAUSE) g_switches.pause = !g_switches.pause;
    if (key == VK_SPACE) g_switches.singleStep = 1;
    if (key == VK_OEM_3) zarConsole_Show();
    zarKernelCam_KeyDown(key);
    if (g.keyDown) g.keyDown(window, key);
}

void KeyUpHandler(HWND window, int key) {
    if (g.keyUp) g.keyUp(window, key);
}

// What the camera needs of the kernel, handed in at start-up.
qz::camera::KernelHooks CameraHooks() {
    qz::camera::KernelHooks hooks;
    hooks.window = [] { return g.window; };
    hooks.initialised = [] { return g.initialised != 0; };
    hooks.debugTextSuppressed = [] { return g_switches.debugTextSuppressed != 0; };
    hooks.updateNeeded = zarKernel_UpdateNeed;
    return hooks;
}

void DestroyApplication() {
    if (!g.application) return;
    g.application->~zarKernelApplication();
    TrackedFree(g.application);
}

// ---------------------------------------------------------------------------------------
// What the render API needs of the kernel, handed to it at start-up

bool WindowSizeForRender(ULONG* width, ULONG* height) { return zarKernel_GetWindowSize(width, height) >= 0; }

void ProgressFrameForRender() {
    // Without the kernel's device there is no frame of the kernel's to draw.
    if (g.device) zarKernel_Render();
}

ZARKERNEL_RENDER_ROUTINE RenderRoutineForRender() { return g.render; }
void EnableUserRenderingForRender(int enable) { zarKernel_EnableUserRendering(enable); }
void DrawDebugTextForRender(float x, float y, ULONG argb, const char* text) {
    zarKernel_DrawDebugText(x, y, argb, text);
}

constexpr qz::render::KernelServices kRenderServices = {
    WindowSizeForRender,         ProgressFrameForRender, RenderRoutineForRender, zarKernel_SetRenderRoutine,
    EnableUserRenderingForRender, zarKernel_GetLaunchDirectory, DrawDebugTextForRender,
};

constexpr qz::console::KernelServices kConsoleServices = {
    zarKernel_GetWindow, zarKernel_GetLaunchDirectory, zarKernel_Render, zarKernel_InterpreteError,
};

// The kernel's copy of the device and the render API's always name the same device.
void SetDevice(IDirect3DDevice8* device) {
    g.device = device;
    if (device) qz::render::AttachDevice(device);
    else qz::render::DetachDevice();
}

}  // namespace

Switches& KernelSwitches() { return g_switches; }
FrameTimings KernelFrameTimings() {
    FrameTimings t = g.timings;
    if (g.application) {
        t.checkMs = g.application->checkTimeMs;
        t.presentMs = g.application->presentTimeMs;
    }
    return t;
}
zarKernelApplication* KernelApplication() { return g.application; }
ULONG KernelStartFlags() { return g.startFlags; }
bool KernelInitialised() { return g.initialised != 0; }
bool KernelReady() { return g.ready != 0; }

void ComputeLaunchDirectory(const char* commandLine, const char* currentDirectory, char* out) {
    constexpr size_t kSize = 256;
    out[0] = 0;
    if (commandLine && std::strstr(commandLine, ":\\")) {
        const char* s = commandLine[0] == '"' ? commandLine + 1 : commandLine;
        // Room is kept for the trailing backslash; a longer line is cut.
        snprintf(out, kSize - 1, "%s", s);
        char* last = std::strrchr(out, '\\');
        if (last) last[1] = 0;
    } else if (currentDirectory) {
        snprintf(out, kSize - 1, "%s", currentDirectory);
    }
    const size_t n = std::strlen(out);
    if (n == 0 || out[n - 1] != '\\') {
        out[n] = '\\';
        out[n + 1] = 0;
    }
}

// ---------------------------------------------------------------------------------------
// The kernel's application object

zarKernelApplication::zarKernelApplication(HWND window) {
    title = "GLIMMERVALE";
    width = 800;
    height = 600;
    useDepthBuffer = 1;
    minDepthBits = 15;
    minStencilBits = 0;
    deviceWindow = window;
    if (void* block = TrackedAlloc(sizeof(qz::utils::zarTextFont), kSourcePath, __LINE__)) {
        font = new (block) qz::utils::zarTextFont("Courier New", 10, 0);
        font->SetRenderer(&kFontRenderer);
    }
}

zarKernelApplication::~zarKernelApplication() {
    // The font is the kernel's heap block; the shut-down sequence does not run
    // OnFinalCleanup, so it is let go here.
    OnFinalCleanup();
    g.direct3D = nullptr;
    SetDevice(nullptr);
}

HRESULT zarKernelApplication::Create(HINSTANCE instance) {
    if (FAILED(zarApplication::Create(instance))) return kFail;
    g.direct3D = direct3D;
    g.window = deviceWindow;
    return S_OK;
}

int zarKernelApplication::RenderInactive() { return g_switches.renderInactive; }
int zarKernelApplication::Multithreaded() { return g_switches.multithreaded; }
double zarKernelApplication::ClockMicroseconds() { return ClockNow(); }

void zarKernelApplication::SetMouseKeyState(int key, int state) {
    qz::console::SetMouseKeyState(key, state);
}

HRESULT zarKernelApplication::OnFrameUpdate() {
    BusyScope busy;
    zarTimer_Update();
    zarTune_Process();
    zarConsole_TestBindKeys();
    if (g.update) g.update(0);
    return S_OK;
}

HRESULT zarKernelApplication::OnDeviceCreated() {
    // The framework's creation count lives with 3DAPI, the one that reads it: after a
    // second creation its state save also keeps the lights.
    qz::render::NoteDeviceCreation();
    if (font) font->BindDevice(device);
    return S_OK;
}

HRESULT zarKernelApplication::OnDeviceRestored() {
    // Runs after every creation and every reset: 3DAPI draws with this device from here on.
    SetDevice(device);
    if (font) font->RestoreObjects();
    // Not yet during the first creation: 3DAPI starts after the device exists.
    if (qz::render::IsInitialized()) {
        // The restore draws progress frames through zarKernel_Render, without the cursor.
        frameInProgress = 0;
        const int cursor = g_switches.showCursor;
        g_switches.showCursor = 0;
        zar3DAPI_Restore(1);
        g_switches.showCursor = cursor;
        zarKernel_CorrectAspect();
    }
    return S_OK;
}

HRESULT zarKernelApplication::OnDeviceLost() {
    if (font) font->InvalidateObjects();
    zar3DAPI_Invalidate(1);
    return S_OK;
}

HRESULT zarKernelApplication::OnDeviceDestroyed() {
    if (font) font->ReleaseDevice();
    // The device is released next; neither the kernel's copy nor 3DAPI's may outlive it.
    SetDevice(nullptr);
    return S_OK;
}

HRESULT zarKernelApplication::OnFinalCleanup() {
    if (font) {
        font->~zarTextFont();
        TrackedFree(font);
    }
    return S_OK;
}

HRESULT zarKernelApplication::OnFrameRender() {
    BusyScope busy;
    Switches& s = g_switches;
    g.timings.frameStartUs = frameStartUs;  // read by RenderFrame just before this call

    DWORD clearFlags = D3DCLEAR_ZBUFFER;
    if (s.forceClearBackground || s.clearBackground) clearFlags |= D3DCLEAR_TARGET;
    device->Clear(0, nullptr, clearFlags, s.backgroundColor, 1.0f, 0);

    if (g.beforeRender) g.beforeRender();

    if (SUCCEEDED(device->BeginScene())) {
        zarTune_ResetSceneInfo();
        zar3DAPI_SetTexture(0, nullptr);
        zar3DAPI_SetRenderState(D3DRS_LIGHTING, FALSE);
        zar3DAPI_SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        zar3DAPI_SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        zar3DAPI_SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        zar3DAPI_SetRenderState(D3DRS_CLIPPING, TRUE);
        zar3DAPI_SetCullMode(D3DCULL_CCW);
        qz::camera::DrawEditingAids();
        if (s.userRendering) {
            const double before = ClockNow();
            if (g.render) g.render(s.pause && !s.singleStep ? 1 : 0);
            g.timings.userRenderUs = ClockNow() - before;
            if (zarTuneKey* key = zarTune_GetKeyStruct(g.userRenderKey)) {
                key->time += g.timings.userRenderUs;
                ++key->calls;
            }
        }
        zarConsole_Render();
        AddFrameToMonitorSums();
        zar3DAPI_Render();
        DrawDebugOverlay();
        DrawMemoryOverlay();
        if (s.userRendering) zarTune_Render();
        if (!hostWindow && s.showCursor && s.userRendering && g.cursor) {
            POINT pt = {};
            GetCursorPos(&pt);
            ScreenToClient(deviceWindow, &pt);
            if (pt.x >= 0 && pt.y >= 0 && (UINT)pt.x < width && (UINT)pt.y < height)
                g.cursor((float)pt.x, (float)pt.y, g.cursorContext);
        }
        device->EndScene();
    }

    if (g.afterRender) g.afterRender();
    CountMonitorFrame();
    s.singleStep = 0;
    // The last reading of the frame: the FPS text's, and the framework's start of the present.
    frameEndUs = ClockNow();
    UpdateFpsText(frameEndUs);
    return S_OK;
}

LRESULT zarKernelApplication::MessageProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    BusyScope busy;
    if (msg == WM_KEYDOWN) KeyDownHandler(window, (int)wParam);
    if (msg == WM_KEYUP) KeyUpHandler(window, (int)wParam);
    qz::camera::MouseHook(window, msg, wParam, lParam);
    // A null cascade is not supported; the framework's own handling stands in for it.
    if (!g.cascade) return zarApplication::MessageProc(window, msg, wParam, lParam);
    return g.cascade(window, msg, wParam, lParam);
}

}  // namespace qz::kernel

using namespace qz::kernel;

// ---------------------------------------------------------------------------------------
// Lifecycle

QZ_API LONG zarKernel_Initialize(HWND window, ULONG flags) {
    // The system snapshot: the first call of the process takes it; nothing here reads it.
    zarSysInfo sysInfo;
    zarSysInfo_GetSysInfo(&sysInfo);
    g_switches.multithreaded = (flags & ZARKERNEL_MULTITHREADED) ? 1 : 0;

    // One kernel per process.
    if (g.initialised) return kFail;

    // The clocks.
    zarTimer_Initialize();

    // The application object.
    void* block = TrackedAlloc(sizeof(zarKernelApplication), kSourcePath, __LINE__);
    if (!block) return kFail;
    g.application = new (block) zarKernelApplication(window);

    // The stored start flags. The console reads the console flag from them: without it the
    // console key does nothing.
    g.startFlags = flags;
    if (window) g.startFlags &= ~(ULONG)(ZARKERNEL_LOADSETTINGS | ZARKERNEL_SAVESETTINGS);
    qz::console::SetShowAllowed((g.startFlags & ZARKERNEL_CONSOLE) ? 1 : 0);

    // 3DAPI's and the console's environment, before the device exists so that every device
    // reaches it and before the console's registry reads its files.
    qz::render::InstallKernelServices(kRenderServices);
    qz::console::InstallKernelServices(kConsoleServices);

    // The window and the device. The framework has shown its message already when this fails.
    if (!g.moduleInstance) g.moduleInstance = qzPlatform_KernelModule();
    HRESULT hr = g.application->Create(g.moduleInstance);
    if (FAILED(hr)) {
        DestroyApplication();
        qz::render::RemoveKernelServices();
        qz::console::RemoveKernelServices();
        return hr;
    }

    // The console's registry, once per process; it loads the variables files.
    qz::console::InitCommandRegistry();
    // The remembered display settings (with ZARKERNEL_LOADSETTINGS).
    ApplyRememberedDisplaySettings();

    // Up and ready.
    g.initialised = 1;
    g.ready = 1;

    // The routine slots and switches that start-up resets.
    g.render = zarKernel_DefaultRenderRoutine;
    g.update = zarKernel_DefaultUpdateRoutine;
    g_switches.debugOverlayEnabled = 1;
    g_switches.debugTextSuppressed = 0;
    g.cascade = zarKernel_DefaultWndProcCascade;

    // The launch directory.
    FillLaunchDirectory();

    // The subsystems.
    zarConsole_Initialize();
    zar3DAPI_Initialize();
    qz::camera::SetKernelHooks(CameraHooks());
    qz::camera::StartCameraModule();
    GLPort_Initialize();
    static const qz::tune::DisplayHost kTuneDisplay = {zarKernel_DrawDebugText, zarKernel_GetWindowSize};
    qz::tune::SetDisplayHost(&kTuneDisplay);
    zarTune_Initialize();
    // The camera defaults.
    zarKernel_ResetMatrices();
    zarKernel_SetCameraPosition(-120.0f, 90.0f, -160.0f);
    zarKernel_CorrectAspect();

    // The kernel's own variables.
    zarConsole_GetVar("ker_spritecontrol", PARAM_INT, "0", nullptr);
    zarConsole_GetVar("ker_spriteperc", PARAM_INT, "10", nullptr);
    zarConsole_GetVar("qsh_simpfog", PARAM_INT, "1", nullptr);
    zarConsole_GetVar("qsh_simpfogcolor", PARAM_COLOR, "1", nullptr);
    if (zarVariable* residents = zarConsole_GetVar("qsh_residents", PARAM_INT, "1", nullptr))
        residents->SetInt(1);

    // The console's character texture; the console owns it from here on.
    void* fontTexture = nullptr;
    if (zar3DAPI_CreateTextureFromResource(g.moduleInstance, MAKEINTRESOURCE(113), "image", "a4r4g4b4",
                                           &fontTexture, 0) >= 0 &&
        fontTexture)
        zarConsole_SetFont(fontTexture);

    // The console commands.
    RegisterKernelCommands();
    zar3DAPI_RegisterCommands();
    qz::timer::RegisterCommands();
    qz::timer::RegisterEventCommands();
    // The performance key, once per process: keys live as long as the process does.
    if (g.userRenderKey < 0) g.userRenderKey = zarTune_CreateKey("UserRender");
    // The screenshots: this run's folder name from the local time.
    StartScreenshots();
    return S_OK;
}

QZ_API LONG zarKernel_Finalize() {
    if (!g.initialised) return kFail;
    if (g.busy) {
        // From a routine, a handler or a window message: the kernel is running its own code
        // on the stack, so shutting down is refused; the host stops after the loop returns.
        zarConsole_Print("\nzarKernel_Finalize refused: called from inside the main loop, a frame or a message; "
                         "call zarKernel_BreakMainLoop and finalise after zarKernel_MainLoop returns\n");
        return kFail;
    }
    g.ready = 0;
    zarTune_Finalize();
    GLPort_Finalize();
    zar3DAPI_Finalize();
    zarConsole_Finalize();
    DestroyApplication();
    qz::render::RemoveKernelServices();
    qz::console::RemoveKernelServices();
    g.initialised = 0;
    return S_OK;
}

QZ_API LONG zarKernel_ReInitialize() {
    HWND window = g.window;
    LONG hr = zarKernel_Finalize();
    if (FAILED(hr)) return hr;
    hr = zarKernel_Initialize(window, ZARKERNEL_MULTITHREADED);
    return FAILED(hr) ? hr : S_OK;
}

QZ_API LONG zarKernel_MainLoop() {
    if (!g.application) return kFail;
    {
        BusyScope busy;
        g.application->Run();
    }
    g.ready = 0;
    return S_OK;
}

QZ_API LONG zarKernel_BreakMainLoop() {
    if (g.application) g.application->RequestQuit();
    g.ready = 0;
    return S_OK;
}

QZ_API LONG zarKernel_Update() {
    if (!g.ready) return kFail;
    g.application->OnFrameUpdate();
    return S_OK;
}

QZ_API LONG zarKernel_Render() {
    if (!g.ready) return kFail;
    g.application->RenderFrame();
    return S_OK;
}

QZ_API int zarKernel_AreUpdateNeed() {
    const int needed = g.updateNeeded;
    g.updateNeeded = 0;
    return needed;
}

QZ_API void zarKernel_UpdateNeed() { g.updateNeeded = 1; }

// ---------------------------------------------------------------------------------------
// Switches

QZ_API LONG zarKernel_EnableDebugOutput(int enable) {
    g_switches.debugOverlayEnabled = enable;
    return S_OK;
}
QZ_API void zarKernel_EnableSystemReport(int enable) { g_switches.systemReport = enable; }
QZ_API LONG zarKernel_EnableUserRendering(int enable) {
    g_switches.userRendering = enable;
    return S_OK;
}
QZ_API void zarKernel_SetPause(int pause) { g_switches.pause = pause; }
QZ_API void zarKernel_ShowCursor(int show) { g_switches.showCursor = show; }
QZ_API void zarKernel_ForceClearBackground(int force) { g_switches.forceClearBackground = force; }

QZ_API LONG zarKernel_SetBackgroundColor(ULONG argb) {
    if (!g.ready) return kFail;
    g_switches.backgroundColor = argb;
    return S_OK;
}

QZ_API LONG zarKernel_ClearDepthBuffer() {
    if (!g.device) return kFail;
    return g.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

QZ_API LONG zarKernel_DrawDebugText(float x, float y, ULONG argb, const char* text) {
    if (!g.ready) return kFail;
    if (g_switches.debugTextSuppressed || !text) return S_OK;
    RECT client = {};
    GetClientRect(g.window, &client);
    const float px = x * (float)(client.right - client.left);
    const float py = y * (float)(client.bottom - client.top);
    if (g.application && g.application->font) g.application->font->DrawText(px, py, argb, text, 0);
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Window and device

QZ_API HWND zarKernel_GetWindow() { return g.window; }

QZ_API LONG zarKernel_GetWindowSize(ULONG* width, ULONG* height) {
    if (!g.application) return kFail;
    if (width) *width = g.application->width;
    if (height) *height = g.application->height;
    return S_OK;
}

QZ_API void* zarKernel_GetDevice() {
    // The same device the kernel attached to 3DAPI.
    return g.device;
}

QZ_API void zarKernel_GetLaunchDirectory(char* out) {
    if (!out) return;
    FillLaunchDirectory();
    std::memcpy(out, g.launchDirectory, std::strlen(g.launchDirectory) + 1);
}

QZ_API LRESULT zarKernel_WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!g.application) return kFail;
    return g.application->MessageProc(window, msg, wParam, lParam);
}

QZ_API LRESULT zarKernel_DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!g.application) return kFail;
    return g.application->zarApplication::MessageProc(window, msg, wParam, lParam);
}

QZ_API LRESULT zarKernel_DefaultWndProcCascade(HWND window, UINT msg, WPARAM wParam,
                                               LPARAM lParam) {
    return zarKernel_DefWindowProc(window, msg, wParam, lParam);
}

QZ_API void zarKernel_InterpreteError(LONG result) {
    char text[100] = {};
    D3DXGetErrorString(result, text, 99);
    MessageBox(nullptr, text, "D3DX Error", MB_OK);
}

// ---------------------------------------------------------------------------------------
// Routine slots

QZ_API void zarKernel_SetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine) {
    g.render = routine ? routine : zarKernel_DefaultRenderRoutine;
}
QZ_API ZARKERNEL_RENDER_ROUTINE zarKernel_GetRenderRoutine() { return g.render; }
QZ_API void zarKernel_GetRenderRoutine(ZARKERNEL_RENDER_ROUTINE* routine) {
    if (routine) *routine = g.render;
}
QZ_API void zarKernel_SetUpdateRoutine(ZARKERNEL_UPDATE_ROUTINE routine) {
    g.update = routine ? routine : zarKernel_DefaultUpdateRoutine;
}
QZ_API void zarKernel_SetKeyDownRoutine(ZARKERNEL_KEY_ROUTINE routine) {
    g.keyDown = routine ? routine : zarKernel_DefaultKeyboardRoutine;
}
QZ_API ZARKERNEL_KEY_ROUTINE zarKernel_GetKeyDownRoutine() { return g.keyDown; }
QZ_API void zarKernel_SetKeyUpRoutine(ZARKERNEL_KEY_ROUTINE routine) {
    g.keyUp = routine ? routine : zarKernel_DefaultKeyboardRoutine;
}
QZ_API ZARKERNEL_KEY_ROUTINE zarKernel_GetKeyUpRoutine() { return g.keyUp; }
QZ_API void zarKernel_SetBeforeRenderRoutine(ZARKERNEL_FRAME_ROUTINE routine) {
    g.beforeRender = routine;
}
QZ_API void zarKernel_SetAfterRenderRoutine(ZARKERNEL_FRAME_ROUTINE routine) {
    g.afterRender = routine;
}
QZ_API void zarKernel_SetWndProcCascade(ZARKERNEL_WNDPROC_CASCADE cascade) { g.cascade = cascade; }
QZ_API ZARKERNEL_WNDPROC_CASCADE zarKernel_GetWndProcCascade() { return g.cascade; }
QZ_API void zarKernel_SetupCursorRenderer(ZARKERNEL_CURSOR_RENDERER renderer, void* context) {
    g.cursor = renderer ? renderer : BuiltInCursor;
    g.cursorContext = context;
}

QZ_API void zarKernel_DefaultRenderRoutine(int paused) {
    zarKernel_DrawDebugText(0.01f, 0.0f, 0xFFFFFFFF, "zarKernel_DefaultRenderRoutine()");
}
QZ_API void zarKernel_DefaultUpdateRoutine(int unused) {}
QZ_API void zarKernel_DefaultKeyboardRoutine(HWND window, int key) {}
