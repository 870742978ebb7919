// Kernel diagnostics: the FPS text and monitor on a manual clock, the overlays on screen, the
// reports, the memory-tracker listings and the "Kernel" commands' switches.
#include <cmath>
#include <cstdio>
#include <string>

#include "fixture.h"
#include "utils/internal.h"

using namespace qz::kernel;

namespace {

// One pre-transformed triangle from system memory: 3 vertices, 1 primitive, 1 draw a frame.
void DrawTriangle(int) {
    struct V {
        float x, y, z, rhw;
        DWORD color;
    } v[3] = {{10, 10, 0, 1, 0xFFFFFFFF}, {50, 10, 0, 1, 0xFFFFFFFF}, {10, 50, 0, 1, 0xFFFFFFFF}};
    zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, v, 3);
}

class DiagnosticsTest : public KernelOutputTest {
protected:
    void TearDown() override {
        qzPlatform_SetManualClock(FALSE);
        KernelOutputTest::TearDown();
    }
    // A frame as the main loop runs it, `ms` after the previous one.
    static void Frame(double ms) {
        qzPlatform_AdvanceClock(ms * 1000.0);
        zarKernel_Update();
        zarKernel_Render();
    }
    std::string Run(const char* line) {
        Printed().clear();
        zarConsole_ExecuteString(line);
        return Plain(Printed());
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(DiagnosticsTest, FpsTextAtASteadyHundredFramesASecond) {
    qzPlatform_SetManualClock(TRUE);
    Start();
    // The first frame starts the period; 50 frames later (510 ms) the text appears, counting
    // the 50 frames before the refreshing one.
    for (int i = 1; i <= 51; ++i) {
        Frame(10);
        ASSERT_STREQ(zarKernel_GetFPSStr(), "") << "frame " << i;
    }
    Frame(10);
    EXPECT_STREQ(zarKernel_GetFPSStr(), "98.0fps 10.20ms (10.20)");
    EXPECT_STREQ(TimingText(2), "envrend1 = 0.00");  // no time passes inside a frame here
    // Refreshed about every half second: at 50 frames a second the next text says so within
    // 26 frames of the change.
    int frames = 0;
    while (std::string(zarKernel_GetFPSStr()).rfind("98.0fps", 0) == 0 && frames < 100) {
        Frame(20);
        ++frames;
    }
    EXPECT_LE(frames, 26);
    float fps = 0, ms = 0, average = 0;
    ASSERT_EQ(std::sscanf(zarKernel_GetFPSStr(), "%ffps %fms (%f)", &fps, &ms, &average), 3);
    // 25 counted frames in 520 ms.
    EXPECT_NEAR(fps, 48.1, 0.01);  // 48.08 shown with one decimal
    EXPECT_NEAR(average, 20.8, 0.01);
    // A frame longer than the period has no frame counted before it: it counts itself.
    Frame(800);
    Frame(800);
    EXPECT_STREQ(zarKernel_GetFPSStr(), "1.2fps 800.00ms (800.00)");
}

TEST_F(DiagnosticsTest, FpsMonitorAveragesAStretchOfFrames) {
    qzPlatform_SetManualClock(TRUE);
    Start();
    zarKernel_SetRenderRoutine(DrawTriangle);
    Frame(10);
    float fps = -1, minFps = -1, maxFps = -1, vertices = -1, faces = -1, calls = -1;
    EXPECT_EQ(zarKernel_StopFPSMonitor(&fps, nullptr, nullptr, nullptr, nullptr, nullptr), kFail);
    EXPECT_EQ(fps, -1.0f);

    // Stopped in the millisecond it started, before any frame: zeros, and null outputs are fine.
    ASSERT_EQ(zarKernel_StartFPSMonitor(), 0);
    EXPECT_EQ(zarKernel_StartFPSMonitor(), kFail);
    ASSERT_EQ(zarKernel_StopFPSMonitor(&fps, &minFps, &maxFps, &vertices, &faces, &calls), 0);
    for (float v : {fps, minFps, maxFps, vertices, faces, calls}) EXPECT_EQ(v, 0.0f);
    ASSERT_EQ(zarKernel_StartFPSMonitor(), 0);
    ASSERT_EQ(zarKernel_StopFPSMonitor(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    ASSERT_EQ(zarKernel_StartFPSMonitor(), 0);
    for (int i = 0; i < 200; ++i) Frame(10);
    ASSERT_EQ(zarKernel_StopFPSMonitor(&fps, &minFps, &maxFps, &vertices, &faces, &calls), 0);
    EXPECT_NEAR(fps, 100.0, 0.01);
    EXPECT_NEAR(minFps, 98.0, 0.1);
    EXPECT_LE(minFps, maxFps);
    EXPECT_LE(maxFps, 100.1f);
    // The kernel's own frame draws too (console, cursor); the host's triangle is on top.
    EXPECT_GE(vertices, 3.0f);
    EXPECT_GE(faces, 1.0f);
    EXPECT_GE(calls, 1.0f);
}

TEST_F(DiagnosticsTest, MonitorCommandsSayWhatHappened) {
    Start();
    EXPECT_TRUE(Contains(Run("Kernel:StopFPSMonitor"), "Monitor deactivating failed"));
    EXPECT_TRUE(Contains(Run("Kernel:StartFPSMonitor"), "Monitor activated ok"));
    EXPECT_TRUE(Contains(Run("Kernel:StartFPSMonitor"), "Monitor activating failed"));
    const std::string stop = Run("Kernel:StopFPSMonitor");
    for (const char* line : {"Monitor deactivated ok:", "Average FPS     : ", "Minimal FPS     : ", "Maximal FPS     : ",
                             "Average Vertices: ", "Average Faces   : ", "Average DP Calls: "})
        EXPECT_TRUE(Contains(stop, line)) << line;
}

// Magenta pixels of the overlay colour in a rectangle of the presented picture.
int OverlayPixels(int left, int top, int right, int bottom) {
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const D3DCOLOR c = qzD3D_PresentedPixel(device, (UINT)x, (UINT)y);
            if (((c >> 16) & 0xFF) > 160 && ((c >> 8) & 0xFF) < 96 && (c & 0xFF) > 160) ++count;
        }
    return count;
}

TEST_F(DiagnosticsTest, OverlaysDrawOnlyWhileSwitchedOn) {
    qzPlatform_SetManualClock(TRUE);
    Start();
    for (int i = 0; i < 60; ++i) Frame(10);  // an FPS text to show
    // The debug overlay's column at x = 0.7 and the memory line at (0.5, 0.15).
    auto debugColumn = [] { return OverlayPixels(560, 0, 800, 100); };
    auto memoryLine = [] { return OverlayPixels(400, 90, 560, 102); };
    EXPECT_EQ(debugColumn(), 0);
    zarConsole_ExecuteString("Kernel:ShowFPS 1");
    Frame(10);
    EXPECT_GT(debugColumn(), 50);
    zarKernel_EnableDebugOutput(0);
    Frame(10);
    EXPECT_EQ(debugColumn(), 0);
    zarKernel_EnableDebugOutput(1);
    zarConsole_ExecuteString("Kernel:DebugOutput 0");
    Frame(10);
    EXPECT_EQ(debugColumn(), 0);
    zarConsole_ExecuteString("Kernel:DebugOutput 1; Kernel:ShowFPS 0");

    EXPECT_EQ(memoryLine(), 0);
    zarConsole_ExecuteString("MemLeak:Show 1");
    Frame(10);
    EXPECT_GT(memoryLine(), 20);
    zarConsole_ExecuteString("MemLeak:Show 0");
    Frame(10);
    EXPECT_EQ(memoryLine(), 0);
}

TEST_F(DiagnosticsTest, GroupingCountsFromTheRight) {
    const struct {
        unsigned long long value;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {123456, "123,456"},
                 {1234567, "1,234,567"},
                 {4294967295ull, "4,294,967,295"}};
    for (const auto& c : cases) EXPECT_EQ(Grouped(c.value), c.text);
}

TEST_F(DiagnosticsTest, SwitchCommands) {
    Start();
    Switches& s = KernelSwitches();
    zarConsole_ExecuteString("Kernel:BgColor 255 0 0");
    EXPECT_EQ(s.backgroundColor, 0xFFFF0000u);
    zarConsole_ExecuteString("Kernel:BgColor");
    EXPECT_EQ(s.backgroundColor, 0xFF000000u);
    zarConsole_ExecuteString("Kernel:BgColor 511 256 -1");  // each component's low 8 bits
    EXPECT_EQ(s.backgroundColor, 0xFFFF00FFu);

    zarConsole_ExecuteString("Kernel:Pause");
    EXPECT_EQ(s.pause, 1);
    zarConsole_ExecuteString("Kernel:Pause");
    EXPECT_EQ(s.pause, 0);
    zarConsole_ExecuteString("Kernel:ClearBackground 1; Kernel:RenderInactive 0");
    EXPECT_EQ(s.clearBackground, 1);
    EXPECT_EQ(s.renderInactive, 0);

    EXPECT_TRUE(Contains(Run("Kernel:Multithreaded"), "MULTITHREADED = 0"));
    EXPECT_TRUE(Contains(Run("Kernel:Multithreaded 1"), "MULTITHREADED = 1"));
    zarConsole_ExecuteString("Kernel:ResetMode");
    ULONG_PTR args[8] = {};
    ASSERT_GE(qzD3D_LastCall("CreateDevice", args), 4u);
    EXPECT_NE(args[3] & D3DCREATE_MULTITHREADED, 0u);
    EXPECT_EQ(zarKernel_Render(), 0);

    zarConsole_ExecuteString("Kernel:Evict");
    EXPECT_EQ(qzD3D_CallCount("ResourceManagerDiscardBytes"), 1u);
    ULONG bytes = 0;
    ASSERT_EQ(zarKernel_Memory(&bytes), 0);
    EXPECT_TRUE(Contains(Run("Kernel:Memory"), "Free: " + std::to_string(bytes >> 20) + "MB"));
}

TEST_F(DiagnosticsTest, DisplayModeCommandsRefuseAHostWindow) {
    HWND host = CreateHostWindow(640, 480);
    Start(host);
    const DWORD creations = qzD3D_CallCount("CreateDevice");
    Printed().clear();
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:ChangeDisplayModeFS 800 600"), -100);
    EXPECT_TRUE(Contains(Plain(Printed()), "\nCan't change display mode for client-created windows"));
    EXPECT_EQ(qzD3D_CallCount("CreateDevice"), creations);
    EXPECT_EQ(BackBuffer().Width, 640u);
    EXPECT_TRUE(Contains(Run("Kernel:Info"), "Display mode changing DISABLED."));
    DestroyWindow(host);
}

TEST_F(DiagnosticsTest, DisplayModeCommandsChangeTheMode) {
    Start();
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:ChangeDisplayModeFS 1024 768 32"), 0);
    EXPECT_EQ(BackBuffer().Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:ChangeDisplayMode 640 480"), 0);
    EXPECT_EQ(BackBuffer().Width, 640u);
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:ChangeDisplayMode 641 480"), -100);
}

TEST_F(DiagnosticsTest, DeviceAdapterAndModeReports) {
    Start();
    const std::string info = Run("Kernel:Info");
    for (const char* part : {"\nSystem Info:", "\n    Adapter/Device: HAL (hw vp): ", "\n    Back Buffer:",
                             "\n      Resolution:   800 x 600", "\n      Format:       x8r8g8b8",
                             "\n      Multisample:  None", "\n    Z/Stencil Buffer:", "\n      Format:       d16",
                             "\n    Render window created by kernel.", "\n    Display mode changing enabled."})
        EXPECT_TRUE(Contains(info, part)) << part << " in " << info;
    // A device without a depth surface: only what exists is reported.
    qzD3D_InjectFault("GetDepthStencilSurface", 1, D3DERR_NOTFOUND);
    EXPECT_FALSE(Contains(Run("Kernel:Info"), "Z/Stencil Buffer:"));

    const std::string adapters = Run("Kernel:PrintAdapters");
    EXPECT_TRUE(Contains(adapters, "\nAdapters:\n    1: ")) << adapters;
    EXPECT_TRUE(Contains(adapters, "\n       1024x768  x8r8g8b8")) << adapters;
    EXPECT_TRUE(Contains(adapters, "\n       1 device(s)")) << adapters;

    const std::string devices = Run("Kernel:PrintAdapterDevices 1");
    for (const char* part : {"\n    1: HAL", "\n       Support windowed", "\n       Current mode: ", "(windowed)",
                             "\n       Multisample: None"})
        EXPECT_TRUE(Contains(devices, part)) << part << " in " << devices;
    EXPECT_EQ(Run("Kernel:PrintAdapterDevices 2"), "Invalid adapter index");
    EXPECT_EQ(Run("Kernel:PrintAdapterDeviceModes 0 1"), "Invalid adapter index");
    EXPECT_EQ(Run("Kernel:PrintAdapterDeviceModes 1 2"), "Invalid device index");
    const std::string modes = Run("Kernel:PrintAdapterDeviceModes 1 1");
    // Sorted: R5G6B5 (the higher format value) first, at 640 x 480.
    EXPECT_TRUE(Contains(modes, "\n     1: 640 x480  r5g6b5   HARDWARE    d16 d24x8 d24s8 d32")) << modes;
}

TEST_F(DiagnosticsTest, MemoryTrackerListings) {
    Start();
    // Larger than anything of the kernel's, so that they lead the sorted list.
    void* big = qz::utils::TrackedAlloc(8 << 20, "test\\diag_big.cpp", 11);
    void* second = qz::utils::TrackedAlloc(4 << 20, "test\\diag_second.cpp", 22);
    ASSERT_TRUE(big && second);
    zarMemLeak_SetComment(big, "the big one");
    zarMemLeak_SetComment(second, "the second");

    const std::string leaks = Run("MemLeak:Leaks 0 1");
    EXPECT_TRUE(Contains(leaks, "\nLeaks:\n(sorted by size)")) << leaks;
    EXPECT_TRUE(Contains(leaks, "\n  01:  diag_big.cpp        (  11x  1): 8,388,608 the big one")) << leaks;
    EXPECT_TRUE(Contains(leaks, "\n  02:  diag_second.cpp     (  22x  1): 4,194,304 the second")) << leaks;
    EXPECT_TRUE(Contains(leaks, "\nTotal ")) << leaks;
    EXPECT_EQ(Run("MemLeak:Comment 2"), "the second");
    EXPECT_EQ(Run("MemLeak:Comment 100000"), "");

    EXPECT_TRUE(Contains(Run("MemLeak:BlockCom"), "\ntest\\diag_big.cpp 11 8,388,608 the big one"));
    const std::string forFile = Run("MemLeak:ForFile TEST\\DIAG_SECOND.CPP");
    EXPECT_TRUE(Contains(forFile, "\ntest\\diag_second.cpp 22 4,194,304 the second")) << forFile;
    EXPECT_FALSE(Contains(forFile, "diag_big"));
    EXPECT_TRUE(Contains(Run("MemLeak:Files"), "\n    diag_big.cpp        :    1 blocks 8192 KB    0 B"));

    ULONG blocks = 0, bytes = 0;
    zarMemLeak_GetStats(&blocks, &bytes);
    EXPECT_EQ(Run("MemLeak:Stats"), "\nMemLeak stats: Blocks=" + Grouped(blocks) + "; Size=" + Grouped(bytes));
    const ULONG failed = zarMemLeak_GetFailedCount();
    zarConsole_ExecuteString("MemLeak:Fail");
    EXPECT_EQ(zarMemLeak_GetFailedCount(), failed + 1);
    qz::utils::TrackedFree(big);
    qz::utils::TrackedFree(second);
}

TEST_F(DiagnosticsTest, ConsoleSelfTest) {
    Start(nullptr, ZARKERNEL_CONSOLE);
    zarRandom_SRand(1);
    const DWORD frames = qzD3D_CallCount("Present");
    const std::string out = Run("Test");
    // Every print of the test, in order; other subsystems may print between them while the
    // frames run (a slow frame under a sanitizer, say).
    std::vector<std::string> pieces = {"Console test", "\nDemonstrates\tstandart console behaviour...",
                                       "\nHeavy\t\tcalculations...", "\nPerforming"};
    for (int i = 0; i < 20; ++i) pieces.push_back(".");
    for (const char* p : {"\nDone.", "\nAnother test...", "\nPerforming:     "}) pieces.push_back(p);
    for (int i = 0; i <= 100; ++i) {
        char step[16];
        std::snprintf(step, sizeof step, "\b\b\b\b%3d%%", i);
        pieces.push_back(step);
    }
    for (const char* p : {"\nDone0xfe.", "\nTable:E", "\n"}) pieces.push_back(p);
    for (int c = 1; c <= 5; ++c) pieces.push_back("\tCol" + std::to_string(c));
    // The table's numbers from the runtime's generator, seeded with 1.
    ULONG state = 1;
    for (int line = 1; line <= 5; ++line) {
        pieces.push_back("\nLine" + std::to_string(line));
        for (int c = 0; c < 5; ++c) {
            state = state * 214013u + 2531011u;
            pieces.push_back("\t" + std::to_string((state >> 16) & 0x7FFF));
        }
    }
    pieces.push_back("\nDone.\nPress any key....");
    size_t at = 0;
    for (const std::string& piece : pieces) {
        const size_t found = out.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "\"" << piece << "\" after " << at << " in " << out;
        at = found + piece.size();
    }
    EXPECT_EQ(out.rfind("Console test", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 18), "\nPress any key....");
    // The screen was kept alive through the pauses.
    EXPECT_GT(qzD3D_CallCount("Present"), frames + 20);
}

}  // namespace
