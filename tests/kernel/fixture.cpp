/*
 * Gives a kernel test a scratch data folder and the headless platform, and clears up behind it.
 * The folder and backend are set before a test calls Start, because the kernel depends on both
 * from its first step. Tear-down runs the other way: the kernel ends first, then display, faults
 * and folder go. Console output is gathered in one process-wide string. The remaining helpers
 * build displays for qzD3D_SetDisplay and windows for Start.
 */
#include "fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qz/qzMemLeak.h"

using namespace qz::kernel;

void KernelTest::SetUp() {
    // An array and not a literal, since mkdtemp writes the folder's final name over the X
    // characters.
    char pattern[] = "/tmp/qz_kernel_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dataDir = pattern;
    setenv("QZ_DATA_DIR", dataDir.c_str(), 1);
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    qzPlatform_ClearMessageBoxes();
}

void KernelTest::TearDown() {
    // A test may have finalised the kernel itself or never started it.
    if (qz::kernel::KernelInitialised()) zarKernel_Finalize();
    qzD3D_SetDisplay(nullptr);
    qzD3D_ClearFaults();
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
}

namespace {
int CapturePrinted(char* text) {
    Printed() += text;
    return 1;
}
}  // namespace

void KernelOutputTest::SetUp() {
    KernelTest::SetUp();
    Printed().clear();
    zarConsole_SetOutput(CapturePrinted);
}

void KernelOutputTest::TearDown() {
    // Unhooked before the base class finalises the kernel, so shut-down output is not collected.
    zarConsole_SetOutput(nullptr);
    KernelTest::TearDown();
}

std::string& Printed() {
    static std::string text;
    return text;
}

std::string Plain(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~') {
            // A marker is '~' and the four characters after it; the loop's own step passes the
            // last one, so "~abcdX" gives "X". A marker cut short ends the text.
            i += 4;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void KernelTest::Start(HWND window, ULONG flags) {
    // A failed assertion leaves this helper only; the calling test goes on.
    ASSERT_EQ(zarKernel_Initialize(window, flags), 0) << qzPlatform_LastMessageBoxText();
}

void KernelTest::Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

D3DSURFACE_DESC KernelTest::BackBuffer() {
    // Stays all zero when there is no device.
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface8* surface = nullptr;
    if (Device() && SUCCEEDED(Device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
        surface->GetDesc(&desc);
        surface->Release();
    }
    return desc;
}

namespace {
LRESULT HostProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages arrive while the window is being created, before a kernel exists, and these need
    // the default handling.
    if (qz::kernel::KernelApplication()) return zarKernel_WindowProc(window, msg, wParam, lParam);
    return DefWindowProc(window, msg, wParam, lParam);
}
}  // namespace

HWND CreateHostWindow(int clientWidth, int clientHeight) {
    // A class name can be registered once per process, so later windows reuse it.
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "qz test host";
        RegisterClass(&wc);
        registered = true;
    }
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    RECT rc = {0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&rc, style, FALSE);
    return CreateWindow("qz test host", "host", style, 0, 0, rc.right - rc.left,
                        rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
}

QZD3D_DISPLAY DefaultDisplay() {
    QZD3D_DISPLAY display = {};
    qzD3D_GetDefaultDisplay(&display);
    display.adapterCount = 1;
    return display;
}

QZD3D_RENDER_FORMAT RenderFormat(D3DFORMAT format, std::initializer_list<D3DFORMAT> depths) {
    QZD3D_RENDER_FORMAT f = {};
    f.format = format;
    f.fullscreen = TRUE;
    f.windowed = TRUE;
    for (D3DFORMAT d : depths) f.depthFormats[f.depthFormatCount++] = d;
    return f;
}

D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refresh) {
    D3DDISPLAYMODE m = {};
    m.Width = width;
    m.Height = height;
    m.RefreshRate = refresh;
    m.Format = format;
    return m;
}

namespace {
void CountKernelBlock(void*, char* file, int, char*, ULONG, int, void* context) {
    // Blocks without a file name are skipped.
    if (file && std::strcmp(file, "zarKernel\\zarkernel") == 0) ++*static_cast<int*>(context);
}
}  // namespace

int KernelBlocks() {
    int blocks = 0;
    zarMemLeak_EnumBlocks(CountKernelBlock, &blocks);
    return blocks;
}
