#pragma once
// The whole kernel, headless, in a scratch data folder; one kernel per test process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kernel/local.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the kernel on its own window (or on `window`); asserts success.
    void Start(HWND window = nullptr, ULONG flags = 0);
    // Dispatches every queued message.
    static void Pump();
    static IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }
    static D3DSURFACE_DESC BackBuffer();

    std::string dataDir;
};

constexpr LONG kFail = LONG(0x80004005);

// A kernel test that keeps what the console prints in Printed().
class KernelOutputTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The text printed since the test began or since it was last cleared.
std::string& Printed();
// Printed text without colour markers.
std::string Plain(const std::string& text);
std::string ReadFile(const std::filesystem::path& path);

// Live blocks the kernel's own module registered with the memory tracker.
int KernelBlocks();

// A window owned by the test, whose procedure forwards to the kernel as a host's would.
HWND CreateHostWindow(int clientWidth, int clientHeight);

// The headless default display with a single adapter the test then shapes.
QZD3D_DISPLAY DefaultDisplay();
QZD3D_RENDER_FORMAT RenderFormat(D3DFORMAT format, std::initializer_list<D3DFORMAT> depths);
D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refresh = 60);
