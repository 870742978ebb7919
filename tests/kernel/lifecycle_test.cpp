// Start-up, shut-down, the main loop, the frame and the routine slots.
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/internal.h"
#include "fixture.h"

using namespace qz::kernel;

namespace {

// The routine slots take plain functions without captures, so what a routine saw has to leave it
// through globals. The tests below compare exact contents and counts, so they rely on these
// starting empty or zero.
std::vector<int> g_renderArgs;
int g_updates = 0;
int g_afterRenders = 0;
LONG g_textInUpdate = 0, g_renderInUpdate = 0, g_textInRender = 0;

void RecordRender(int paused) { g_renderArgs.push_back(paused); }
void CountAfter() { ++g_afterRenders; }

// The break comes first, so both frame calls are made while the kernel is already stopping but the
// update is still running. Their results are stored here and checked after the loop has returned.
void BreakingUpdate(int) {
    ++g_updates;
    zarKernel_BreakMainLoop();
    g_textInUpdate = zarKernel_DrawDebugText(0, 0, 0xFFFFFFFF, "x");
    g_renderInUpdate = zarKernel_Render();
}
// Records a fixed 0, not its argument: the list only counts how often it ran. The result of
// interest is the text call made from inside the last frame.
void TextRender(int) {
    g_renderArgs.push_back(0);
    g_textInRender = zarKernel_DrawDebugText(0, 0, 0xFFFFFFFF, "x");
}

void KeyDown(HWND, int) {}

}  // namespace

// A refused start-up must be free of side effects: same window, same device, and the host's render
// routine still in its slot, although a successful start-up would reset that slot. The second
// shut-down at the end shows that the failed start-up left no extra run to be closed.
TEST_F(KernelTest, SecondStartUpFailsAndLeavesTheFirstRunning) {
    Start();
    HWND window = zarKernel_GetWindow();
    void* device = zarKernel_GetDevice();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(device, nullptr);
    zarKernel_SetRenderRoutine(RecordRender);

    EXPECT_EQ(zarKernel_Initialize(nullptr, 0), kFail);

    EXPECT_EQ(zarKernel_GetWindow(), window);
    EXPECT_EQ(zarKernel_GetDevice(), device);
    EXPECT_EQ(zarKernel_GetRenderRoutine(), RecordRender);
    // Still the one device of the first start-up, so the refusal came before any second device was
    // asked for.
    EXPECT_EQ(qzD3D_CallCount("CreateDevice"), 1u);
    EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(g_renderArgs.size(), 1u);
    EXPECT_EQ(zarKernel_Finalize(), 0);
    EXPECT_EQ(zarKernel_Finalize(), kFail);
}

// Frame calls fail, and change nothing, in every state but ready: before start-up, once the
// loop has returned, after shut-down.
TEST_F(KernelTest, FrameCallsFailWhileNotReady) {
    // The colour is checked through the switches because a call could answer failure and still
    // store its argument. The stored value stays 0 in all three states, since no call in this test
    // succeeds in setting it. The state text tells which of the three rounds failed.
    const auto expectFrameCallsFail = [](const char* state) {
        EXPECT_EQ(zarKernel_Render(), kFail) << state;
        EXPECT_EQ(zarKernel_Update(), kFail) << state;
        EXPECT_EQ(zarKernel_DrawDebugText(0, 0, 0, "x"), kFail) << state;
        EXPECT_EQ(zarKernel_SetBackgroundColor(0xFF0000FF), kFail) << state;
        EXPECT_EQ(qz::kernel::KernelSwitches().backgroundColor, 0u) << state;
    };
    expectFrameCallsFail("before start-up");
    EXPECT_EQ(zarKernel_WindowProc(nullptr, WM_NULL, 0, 0), kFail);
    EXPECT_EQ(zarKernel_DefWindowProc(nullptr, WM_NULL, 0, 0), kFail);
    EXPECT_EQ(zarKernel_DefaultWndProcCascade(nullptr, WM_NULL, 0, 0), kFail);
    EXPECT_EQ(zarKernel_GetWindowSize(nullptr, nullptr), kFail);

    Start();
    // The quit message is queued before the loop starts, so the loop finds it and returns by
    // itself with 0. That leaves the kernel stopped but not shut down: frame calls fail, yet the
    // shut-down below still succeeds.
    PostQuitMessage(0);
    EXPECT_EQ(zarKernel_MainLoop(), 0);
    expectFrameCallsFail("stopped");
    ASSERT_EQ(zarKernel_Finalize(), 0);
    expectFrameCallsFail("after shut-down");
    EXPECT_EQ(zarKernel_GetDevice(), nullptr);
}

// The loop runs update before render, so a break asked for in the update is followed by one more
// render of the same frame and then by the return. One update and one render are therefore
// expected, not one and zero.
TEST_F(KernelTest, BreakFromTheUpdateRoutineEndsTheLoopAfterThatFrame) {
    Start();
    zarKernel_SetUpdateRoutine(BreakingUpdate);
    zarKernel_SetRenderRoutine(TextRender);
    EXPECT_EQ(zarKernel_MainLoop(), 0);

    EXPECT_EQ(g_updates, 1);
    // The frame that asked to stop still renders, but frame calls fail from inside it.
    EXPECT_EQ(g_renderArgs.size(), 1u);
    EXPECT_EQ(g_textInUpdate, kFail);
    EXPECT_EQ(g_renderInUpdate, kFail);
    EXPECT_EQ(g_textInRender, kFail);
    // Returning from the loop does not make the kernel ready again; what is left for the host is
    // the shut-down.
    EXPECT_EQ(zarKernel_Render(), kFail);
    EXPECT_EQ(zarKernel_Finalize(), 0);
}

// The render routine is told 1 while paused and 0 while running. Traced: paused gives 1; the space
// bar lets one frame run, 0; the step is used up, 1; the Pause key resumes, 0; the Pause key
// again, 1. The pause switch itself is untouched by the space bar, which is why the third frame is
// paused again.
TEST_F(KernelTest, PauseAndSingleStepDecideTheRenderArgument) {
    Start();
    HWND window = zarKernel_GetWindow();
    zarKernel_SetRenderRoutine(RecordRender);

    zarKernel_SetPause(1);
    zarKernel_Render();
    zarKernel_WindowProc(window, WM_KEYDOWN, VK_SPACE, 0);
    zarKernel_Render();
    zarKernel_Render();
    zarKernel_WindowProc(window, WM_KEYDOWN, VK_PAUSE, 0);  // toggles the pause off
    zarKernel_Render();
    zarKernel_WindowProc(window, WM_KEYDOWN, VK_PAUSE, 0);  // and on again
    zarKernel_Render();
    EXPECT_EQ(g_renderArgs, (std::vector<int>{1, 0, 1, 0, 1}));
}

// The request is a flag, not a counter: three requests give one answer of 1, and reading it clears
// it. This works without a start-up, as none is made here.
TEST_F(KernelTest, UpdateNeedIsAnsweredOnce) {
    EXPECT_EQ(zarKernel_AreUpdateNeed(), 0);
    zarKernel_UpdateNeed();
    zarKernel_UpdateNeed();
    zarKernel_UpdateNeed();
    EXPECT_EQ(zarKernel_AreUpdateNeed(), 1);
    EXPECT_EQ(zarKernel_AreUpdateNeed(), 0);
}

// The first three routines are set before start-up on purpose, to see which slots it overwrites. A
// host that wants its own render routine has to install it after start-up, while a key routine may
// be set earlier.
TEST_F(KernelTest, RoutineSlotsDefaultsAndStartUpResets) {
    zarKernel_SetKeyDownRoutine(KeyDown);
    zarKernel_SetAfterRenderRoutine(CountAfter);
    zarKernel_SetRenderRoutine(RecordRender);
    Start();
    // Start-up resets render, update and cascade; key and after-render routines stay.
    EXPECT_EQ(zarKernel_GetRenderRoutine(), zarKernel_DefaultRenderRoutine);
    EXPECT_EQ(zarKernel_GetWndProcCascade(), zarKernel_DefaultWndProcCascade);
    EXPECT_EQ(zarKernel_GetKeyDownRoutine(), KeyDown);
    EXPECT_EQ(zarKernel_GetKeyUpRoutine(), zarKernel_DefaultKeyboardRoutine);

    zarKernel_SetRenderRoutine(RecordRender);
    // The getter also has a form that writes through a pointer; it must agree with the returned
    // value.
    ZARKERNEL_RENDER_ROUTINE written = nullptr;
    zarKernel_GetRenderRoutine(&written);
    EXPECT_EQ(written, RecordRender);
    // Null means "back to the default" for the render and key slots, so their getters give the
    // default routine and not null.
    zarKernel_SetRenderRoutine(nullptr);
    EXPECT_EQ(zarKernel_GetRenderRoutine(), zarKernel_DefaultRenderRoutine);
    zarKernel_SetKeyDownRoutine(nullptr);
    EXPECT_EQ(zarKernel_GetKeyDownRoutine(), zarKernel_DefaultKeyboardRoutine);

    zarKernel_Render();
    EXPECT_EQ(g_afterRenders, 1);
    // For the after-render slot null simply means that nothing is called: the count stays at 1
    // through the second frame.
    zarKernel_SetAfterRenderRoutine(nullptr);
    zarKernel_Render();
    EXPECT_EQ(g_afterRenders, 1);
}

namespace {
int g_nested = 0;
// Starts at -1, so the expected 0 can only come from the nested call.
LONG g_nestedResult = -1;
void NestedRender(int) {
    ++g_nested;
    g_nestedResult = zarKernel_Render();
}
}  // namespace

// A render asked for inside a frame does nothing and still answers 0.
TEST_F(KernelTest, RenderInsideAFrameDoesNothing) {
    Start();
    zarKernel_SetRenderRoutine(NestedRender);
    // Counting starts here, so that one Present stands for the outer frame alone; a nested frame
    // that really ran would raise it to 2, or recurse through the render routine.
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(g_nested, 1);
    EXPECT_EQ(g_nestedResult, 0);
    EXPECT_EQ(qzD3D_CallCount("Present"), 1u);
    EXPECT_EQ(zarKernel_Render(), 0);  // the guard is let go after the frame
    EXPECT_EQ(g_nested, 2);
}

// Start-up resets only the debug-overlay switch and the debug-text suppression; the other
// switches keep what the host set across a shut-down and a new start-up.
TEST_F(KernelTest, SwitchesSurviveARestartExceptTheDocumentedOnes) {
    // The switches are set to values that a reset would undo, so a value that is still there after
    // the second start-up was truly kept.
    Start();
    zarKernel_SetPause(1);
    zarKernel_EnableUserRendering(0);
    zarKernel_ShowCursor(0);
    zarKernel_ForceClearBackground(0);
    zarKernel_EnableDebugOutput(0);
    zarKernel_EnableSystemReport(0);
    ASSERT_EQ(zarKernel_SetBackgroundColor(0xFF123456), 0);
    // The reference is taken before the shut-down and read after the new start-up, so the switches
    // must stay at one address for both runs. The suppression is written directly into the
    // structure.
    qz::kernel::Switches& s = qz::kernel::KernelSwitches();
    s.debugTextSuppressed = 1;
    ASSERT_EQ(zarKernel_Finalize(), 0);
    Start();
    EXPECT_EQ(s.pause, 1);
    EXPECT_EQ(s.userRendering, 0);
    EXPECT_EQ(s.showCursor, 0);
    EXPECT_EQ(s.forceClearBackground, 0);
    EXPECT_EQ(s.systemReport, 0);
    EXPECT_EQ(s.backgroundColor, 0xFF123456u);
    EXPECT_EQ(s.debugOverlayEnabled, 1);
    EXPECT_EQ(s.debugTextSuppressed, 0);
}

// Without an open scene the render routine must not draw and EndScene has no partner, so both are
// left out. The after-render routine and Present lie outside the scene and still run. The fault
// hits one call, so the second frame draws normally.
TEST_F(KernelTest, FailedBeginSceneSkipsTheDrawingButNotTheAfterRoutine) {
    Start();
    zarKernel_SetRenderRoutine(RecordRender);
    zarKernel_SetAfterRenderRoutine(CountAfter);
    qzD3D_ResetCallCounts();
    qzD3D_InjectFault("BeginScene", 1, D3DERR_INVALIDCALL);
    zarKernel_Render();
    EXPECT_TRUE(g_renderArgs.empty());
    EXPECT_EQ(g_afterRenders, 1);
    EXPECT_EQ(qzD3D_CallCount("EndScene"), 0u);
    EXPECT_EQ(qzD3D_CallCount("Present"), 1u);
    zarKernel_Render();
    EXPECT_EQ(g_renderArgs.size(), 1u);
}

namespace {
// What each routine of a frame sees of the device calls made so far.
struct FrameStep {
    const char* routine;
    DWORD clears, begins, ends, presents;
};
std::vector<FrameStep> g_steps;
void NoteStep(const char* routine) {
    g_steps.push_back({routine, qzD3D_CallCount("Clear"), qzD3D_CallCount("BeginScene"),
                       qzD3D_CallCount("EndScene"), qzD3D_CallCount("Present")});
}
ULONG g_lighting, g_srcBlend, g_destBlend, g_zWrite, g_clipping, g_cull;
// Starts as a non-null value that is no real texture, so reading null later proves that the frame
// cleared stage 0 and that the getter wrote its answer.
void* g_texture = (void*)1;
// The states are read inside the render routine because that is where the host relies on them; a
// read after the frame could see what later steps changed.
void StatesRender(int) {
    NoteStep("render");
    zar3DAPI_GetRenderState(D3DRS_LIGHTING, &g_lighting);
    zar3DAPI_GetRenderState(D3DRS_SRCBLEND, &g_srcBlend);
    zar3DAPI_GetRenderState(D3DRS_DESTBLEND, &g_destBlend);
    zar3DAPI_GetRenderState(D3DRS_ZWRITEENABLE, &g_zWrite);
    zar3DAPI_GetRenderState(D3DRS_CLIPPING, &g_clipping);
    zar3DAPI_GetCullMode(&g_cull);
    zar3DAPI_GetTexture(0, &g_texture);
}
}  // namespace

// Clear, before-render routine, scene with the standard states, render routine, end of the
// scene, after-render routine, present: in this order.
TEST_F(KernelTest, FrameOrderAndStandardStates) {
    Start();
    zarKernel_SetRenderRoutine(StatesRender);
    zarKernel_SetBeforeRenderRoutine([] { NoteStep("before"); });
    zarKernel_SetAfterRenderRoutine([] { NoteStep("after"); });
    // Everything the frame sets is set otherwise first.
    zar3DAPI_SetRenderState(D3DRS_LIGHTING, TRUE);
    // A frame that forgot one of these states would leave the value set here, which differs from
    // the standard one in each case, and the matching check below would fail.
    zar3DAPI_SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    zar3DAPI_SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    zar3DAPI_SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    zar3DAPI_SetRenderState(D3DRS_CLIPPING, FALSE);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    // Start-up may have made device calls of its own; resetting here makes the totals below belong
    // to this one frame.
    qzD3D_ResetCallCounts();
    ASSERT_EQ(zarKernel_Render(), 0);

    ASSERT_EQ(g_steps.size(), 3u);
    const struct {
        const char* routine;
        // Each row adds one step to the one before: the clear is done before the first routine,
        // BeginScene before the second, EndScene before the third. Present is still 0 in the last
        // row and reaches 1 only after the frame.
        DWORD clears, begins, ends, presents;
    } expected[] = {{"before", 1, 0, 0, 0}, {"render", 1, 1, 0, 0}, {"after", 1, 1, 1, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(g_steps[i].routine, expected[i].routine);
        EXPECT_EQ(g_steps[i].clears, expected[i].clears) << expected[i].routine;
        EXPECT_EQ(g_steps[i].begins, expected[i].begins) << expected[i].routine;
        EXPECT_EQ(g_steps[i].ends, expected[i].ends) << expected[i].routine;
        EXPECT_EQ(g_steps[i].presents, expected[i].presents) << expected[i].routine;
    }
    EXPECT_EQ(qzD3D_CallCount("Present"), 1u);
    EXPECT_EQ(g_lighting, (ULONG)FALSE);
    EXPECT_EQ(g_srcBlend, (ULONG)D3DBLEND_SRCALPHA);
    EXPECT_EQ(g_destBlend, (ULONG)D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(g_zWrite, (ULONG)TRUE);
    EXPECT_EQ(g_clipping, (ULONG)TRUE);
    EXPECT_EQ(g_cull, (ULONG)D3DCULL_CCW);
    EXPECT_EQ(g_texture, nullptr);
}

// The colour buffer is cleared only when asked; depth always.
TEST_F(KernelTest, BackgroundClearFollowsTheSwitches) {
    Start();
    zarKernel_SetRenderRoutine(RecordRender);
    ASSERT_EQ(zarKernel_SetBackgroundColor(0xFFFF0000), 0);
    zarKernel_Render();
    // Holds the arguments of the device's Clear in order: rectangle count, rectangles, flags,
    // colour, depth, stencil. They are recorded as integers, so the float depth 1.0 appears as its
    // bit pattern 0x3F800000.
    ULONG_PTR args[8] = {};
    ASSERT_EQ(qzD3D_LastCall("Clear", args), 6u);
    EXPECT_EQ(args[0], 0u);  // the whole target
    EXPECT_EQ(args[2], (ULONG_PTR)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(args[3], (ULONG_PTR)0xFFFF0000);
    EXPECT_EQ(args[4], (ULONG_PTR)0x3F800000);  // depth 1.0
    EXPECT_EQ(args[5], 0u);                      // stencil value 0, but no stencil flag
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 5, 5) & 0xFFFFFF, 0xFF0000u);

    // With the forced clear off the new blue is stored but not used: the frame clears depth alone,
    // and the picture still shows the red of the frame before.
    zarKernel_ForceClearBackground(0);
    zarKernel_SetBackgroundColor(0xFF0000FF);
    zarKernel_Render();
    // Only the flags at index 2 are read this time, so three recorded arguments are enough.
    ASSERT_GE(qzD3D_LastCall("Clear", args), 3u);
    EXPECT_EQ(args[2], (ULONG_PTR)D3DCLEAR_ZBUFFER);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 5, 5) & 0xFFFFFF, 0xFF0000u);

    // Switching the clear on again brings up the blue stored earlier, without setting the colour a
    // second time.
    zarKernel_ForceClearBackground(1);
    zarKernel_Render();
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 5, 5) & 0xFFFFFF, 0x0000FFu);
}

// Unlike the frame calls that answer a plain failure, this one hands back the device's own error
// code, as the injected fault shows. Before start-up there is no device to ask, and the plain
// failure is the answer.
TEST_F(KernelTest, ClearDepthBufferClearsOnlyDepthAndPassesTheDeviceResult) {
    EXPECT_EQ(zarKernel_ClearDepthBuffer(), kFail);
    Start();
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zarKernel_ClearDepthBuffer(), 0);
    ULONG_PTR args[8] = {};
    ASSERT_EQ(qzD3D_LastCall("Clear", args), 6u);
    EXPECT_EQ(args[0], 0u);
    EXPECT_EQ(args[2], (ULONG_PTR)D3DCLEAR_ZBUFFER);
    EXPECT_EQ(args[4], (ULONG_PTR)0x3F800000);
    EXPECT_EQ(args[5], 0u);
    qzD3D_InjectFault("Clear", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(zarKernel_ClearDepthBuffer(), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------
// Launch directory

TEST(LaunchDirectory, Rules) {
    // A command line that starts with a full path is cut after its last backslash, arguments
    // included, and a leading quote is dropped; the third case shows how far that reaches.
    // Otherwise the current directory is used, even if an argument holds a backslash, as in
    // "demo.exe sub\dir". A backslash is added only where none is there: "Z:\work" becomes
    // "Z:\work\", while "Z:\" stays as it is.
    const struct {
        const char* commandLine;
        const char* current;
        const char* expected;
    } cases[] = {
        {"\"Z:\\games\\demo\\demo.exe\"", "Z:\\elsewhere", "Z:\\games\\demo\\"},
        {"Z:\\games\\demo\\demo.exe -window", "Z:\\elsewhere", "Z:\\games\\demo\\"},
        {"\"Z:\\games\\demo.exe\" -data Z:\\levels\\one", "Z:\\x", "Z:\\games\\demo.exe\" -data Z:\\levels\\"},
        {"demo.exe -window", "Z:\\work\\run", "Z:\\work\\run\\"},
        {"demo.exe sub\\dir", "Z:\\work", "Z:\\work\\"},
        {"demo.exe", "Z:\\", "Z:\\"},
    };
    for (const auto& c : cases) {
        char out[256];
        qz::kernel::ComputeLaunchDirectory(c.commandLine, c.current, out);
        EXPECT_STREQ(out, c.expected) << c.commandLine;
    }
}

// Whatever the length, the answer fits 256 bytes and still ends in a backslash.
TEST(LaunchDirectory, OverlongInputIsCutToFit) {
    // One case for each source of the answer. The program path has 3 + 300 + 9 = 312 characters
    // and the current directory 303, both beyond the 255 that fit with the terminator.
    const std::string longProgram = "Z:\\" + std::string(300, 'a') + "\\demo.exe";
    const std::string longCurrent = "Z:\\" + std::string(300, 'b');
    const struct {
        const char* commandLine;
        const char* current;
    } cases[] = {{longProgram.c_str(), "Z:\\"}, {"demo.exe", longCurrent.c_str()}};
    for (const auto& c : cases) {
        // The buffer is larger than the 256 bytes the function may fill, so a result that is
        // somewhat too long lands in it and is caught by the length check. The fill of X makes
        // sure that the final backslash was written by the call.
        char out[300];
        std::memset(out, 'X', sizeof out);
        qz::kernel::ComputeLaunchDirectory(c.commandLine, c.current, out);
        const size_t n = std::strlen(out);
        EXPECT_LT(n, 256u) << c.commandLine;
        EXPECT_EQ(out[n - 1], '\\') << c.commandLine;
        EXPECT_EQ(std::string(out, 3), "Z:\\") << c.commandLine;
    }
}

// The directory is fixed by the command line in force at the first run and is not worked out again
// when the command line changes later. A null buffer must be accepted.
TEST_F(KernelTest, LaunchDirectoryIsFilledOnce) {
    qzPlatform_SetCommandLine("\"Z:\\games\\demo\\demo.exe\"");
    Start();
    char out[256] = {};
    zarKernel_GetLaunchDirectory(out);
    EXPECT_STREQ(out, "Z:\\games\\demo\\");
    qzPlatform_SetCommandLine("\"Z:\\other\\demo.exe\"");
    zarKernel_GetLaunchDirectory(out);
    EXPECT_STREQ(out, "Z:\\games\\demo\\");
    zarKernel_GetLaunchDirectory(nullptr);
    qzPlatform_SetCommandLine(nullptr);
}

// ---------------------------------------------------------------------------------------
// Start flags

TEST_F(KernelTest, HostWindowDropsTheSettingsFlagsButKeepsMultithreaded) {
    // A window owned by the host keeps its own size, so the kernel takes 320 x 240 from it, and
    // the two settings flags are dropped from the stored start flags. The multithreaded flag is
    // checked twice, in the kernel's flags and in the device's behaviour flags, because it has to
    // be passed on when the device is created.
    HWND host = CreateHostWindow(320, 240);
    ASSERT_NE(host, nullptr);
    Start(host, ZARKERNEL_LOADSETTINGS | ZARKERNEL_SAVESETTINGS | ZARKERNEL_MULTITHREADED |
                    ZARKERNEL_CONSOLE);
    EXPECT_EQ(qz::kernel::KernelStartFlags(), (ULONG)(ZARKERNEL_MULTITHREADED | ZARKERNEL_CONSOLE));
    D3DDEVICE_CREATION_PARAMETERS params = {};
    ASSERT_EQ(Device()->GetCreationParameters(&params), 0);
    EXPECT_TRUE(params.BehaviorFlags & D3DCREATE_MULTITHREADED);
    EXPECT_EQ(zarKernel_GetWindow(), host);
    ULONG w = 0, h = 0;
    EXPECT_EQ(zarKernel_GetWindowSize(&w, &h), 0);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
}

TEST_F(KernelTest, OwnWindowKeepsTheFlagsAndMakesA800x600Client) {
    Start(nullptr, ZARKERNEL_LOADSETTINGS | ZARKERNEL_CONSOLE);
    EXPECT_EQ(qz::kernel::KernelStartFlags(), (ULONG)(ZARKERNEL_LOADSETTINGS | ZARKERNEL_CONSOLE));
    D3DDEVICE_CREATION_PARAMETERS params = {};
    ASSERT_EQ(Device()->GetCreationParameters(&params), 0);
    EXPECT_FALSE(params.BehaviorFlags & D3DCREATE_MULTITHREADED);
    char title[32] = {};
    GetWindowText(zarKernel_GetWindow(), title, sizeof title);
    EXPECT_STREQ(title, "GLIMMERVALE");
    EXPECT_EQ((DWORD)GetWindowLong(zarKernel_GetWindow(), GWL_STYLE), 0x90CA0000u);
    // The client area is measured, not the whole window: border and title come on top of the 800 x
    // 600. The back buffer must have the same size.
    RECT rc = {};
    GetClientRect(zarKernel_GetWindow(), &rc);
    EXPECT_EQ(rc.right - rc.left, 800);
    EXPECT_EQ(rc.bottom - rc.top, 600);
    const D3DSURFACE_DESC bb = BackBuffer();
    EXPECT_EQ(bb.Width, 800u);
    EXPECT_EQ(bb.Height, 600u);
}

// A restart on the same window with the multithreaded flag only: the console flag is not
// passed on either.
TEST_F(KernelTest, ReInitializeStartsAgainOnTheSameWindow) {
    // Started without the multithreaded flag, so finding it afterwards shows that the restart sets
    // it by itself and does not carry over the old flags.
    Start(nullptr, ZARKERNEL_CONSOLE);
    HWND window = zarKernel_GetWindow();
    EXPECT_EQ(zarKernel_ReInitialize(), 0);
    EXPECT_EQ(zarKernel_GetWindow(), window);
    EXPECT_EQ(qz::kernel::KernelStartFlags(), (ULONG)ZARKERNEL_MULTITHREADED);
    D3DDEVICE_CREATION_PARAMETERS params = {};
    ASSERT_EQ(Device()->GetCreationParameters(&params), 0);
    EXPECT_TRUE(params.BehaviorFlags & D3DCREATE_MULTITHREADED);
    // The console key checks the lost console flag by its effect: the console stays hidden.
    zarKernel_WindowProc(window, WM_KEYDOWN, VK_OEM_3, 0);
    EXPECT_EQ(zarConsole_IsVisible(), 0);
    EXPECT_EQ(zarKernel_Render(), 0);
    ASSERT_EQ(zarKernel_Finalize(), 0);
    EXPECT_EQ(zarKernel_ReInitialize(), kFail);  // nothing to restart
}

namespace {
ULONG LiveBlocks() {
    ULONG blocks = 0, bytes = 0;
    zarMemLeak_GetStats(&blocks, &bytes);
    return blocks;
}
}  // namespace

// Console variables and the texture search path live as long as the process; everything a
// run of the kernel allocates beyond them is gone after its shut-down.
TEST_F(KernelTest, ShutDownLeavesNoBlockOfTheRunBehind) {
    Start();
    zarKernel_Render();
    ASSERT_EQ(zarKernel_Finalize(), 0);
    // The baseline is taken after a complete run, not before it, because the blocks that live as
    // long as the process are made during the first run. The second run must then end at exactly
    // this number, which also shows that it does not make those blocks again.
    const ULONG afterFirstRun = LiveBlocks();
    EXPECT_EQ(KernelBlocks(), 0);

    Start();
    // Proves that the counter sees the kernel's allocations; without it the final comparison would
    // also hold for a counter that never moves.
    EXPECT_GT(LiveBlocks(), afterFirstRun);
    zarKernel_Render();
    ASSERT_EQ(zarKernel_Finalize(), 0);
    EXPECT_EQ(LiveBlocks(), afterFirstRun);
}

// ---------------------------------------------------------------------------------------
// Keys and error texts

namespace {
std::vector<std::pair<int, int>> g_keys;  // (1 down / 0 up, key)
HWND g_keyWindow = nullptr;
void RecordDown(HWND w, int key) {
    g_keyWindow = w;
    g_keys.push_back({1, key});
}
void RecordUp(HWND, int key) { g_keys.push_back({0, key}); }
}  // namespace

// Key presses travel the own window's procedure; the special keys reach the host too.
TEST_F(KernelTest, KeyMessagesReachTheKeyRoutines) {
    Start();
    HWND window = zarKernel_GetWindow();
    // Keyboard events go to the window with the focus, so it is set before any are sent. They wait
    // as messages until Pump hands them to the window's procedure.
    SetFocus(window);
    zarKernel_SetKeyDownRoutine(RecordDown);
    zarKernel_SetKeyUpRoutine(RecordUp);
    zarKernel_SetRenderRoutine(RecordRender);
    qzPlatform_KeyEvent(VK_PAUSE, TRUE);
    qzPlatform_KeyEvent(VK_PAUSE, FALSE);
    qzPlatform_KeyEvent('A', TRUE);
    Pump();
    EXPECT_EQ(g_keys, (std::vector<std::pair<int, int>>{{1, VK_PAUSE}, {0, VK_PAUSE}, {1, 'A'}}));
    EXPECT_EQ(g_keyWindow, window);
    // The pause was off, and only the key going down toggles it; if the release toggled as well,
    // this frame would be given 0.
    zarKernel_Render();
    EXPECT_EQ(g_renderArgs, std::vector<int>{1});  // the Pause key toggled the pause on

    // The space bar and the console key reach the host as well.
    g_keys.clear();
    // These messages go straight to the window procedure, with no queue or focus involved. The
    // kernel acts on both keys itself, yet the host must see all four events in order.
    for (int key : {VK_SPACE, VK_OEM_3}) {
        zarKernel_WindowProc(window, WM_KEYDOWN, key, 0);
        zarKernel_WindowProc(window, WM_KEYUP, key, 0);
    }
    EXPECT_EQ(g_keys, (std::vector<std::pair<int, int>>{
                          {1, VK_SPACE}, {0, VK_SPACE}, {1, VK_OEM_3}, {0, VK_OEM_3}}));
}

namespace {
struct SeenMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SeenMessage> g_seen;
// Keeps a copy of each message and then forwards it, so the default handling still takes place
// while the test looks on.
LRESULT RecordingCascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({msg, wParam, lParam});
    return zarKernel_DefaultWndProcCascade(window, msg, wParam, lParam);
}
}  // namespace

// Message words wide enough for a pointer reach the cascade unchanged, after the key handlers.
TEST_F(KernelTest, CascadeSeesTheMessageWordsUnchanged) {
    Start();
    HWND window = zarKernel_GetWindow();
    zarKernel_SetKeyDownRoutine(RecordDown);
    zarKernel_SetWndProcCascade(RecordingCascade);
    int payload = 0;
    // Where pointers have 64 bits the upper half of this value is set, so passing it through a
    // 32-bit type on the way would change it. The address of a local does the same job for the
    // other word.
    const WPARAM wide = (WPARAM)UINTPTR_MAX - 0x1234;
    // The first message is no key message and reaches the cascade alone; the second reaches both
    // the key routine and the cascade. Hence two messages seen but one key recorded.
    zarKernel_WindowProc(window, WM_USER + 7, wide, (LPARAM)&payload);
    zarKernel_WindowProc(window, WM_KEYDOWN, 'Q', (LPARAM)&payload);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].msg, (UINT)(WM_USER + 7));
    EXPECT_EQ(g_seen[0].wParam, wide);
    EXPECT_EQ(g_seen[0].lParam, (LPARAM)&payload);
    EXPECT_EQ(g_seen[1].msg, (UINT)WM_KEYDOWN);
    EXPECT_EQ(g_keys, (std::vector<std::pair<int, int>>{{1, 'Q'}}));
}

// A host that installs a null cascade still gets the framework's handling (WM_CLOSE is
// swallowed, the cursor message answered) and its key routines.
TEST_F(KernelTest, NullCascadeFallsBackToTheFrameworkHandling) {
    Start();
    HWND window = zarKernel_GetWindow();
    zarKernel_SetKeyDownRoutine(RecordDown);
    // Null is kept as null here, unlike in the render slot, so the window procedure itself has to
    // cope with an empty slot on each message.
    zarKernel_SetWndProcCascade(nullptr);
    EXPECT_EQ(zarKernel_GetWndProcCascade(), nullptr);  // stored as given
    EXPECT_EQ(zarKernel_WindowProc(window, WM_CLOSE, 0, 0), 0);
    // A swallowed WM_CLOSE must not destroy the window; the default window procedure would do so.
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(zarKernel_WindowProc(window, WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(zarKernel_WindowProc(window, WM_KEYDOWN, VK_F5, 0), 0);
    EXPECT_EQ(g_keys, (std::vector<std::pair<int, int>>{{1, VK_F5}}));
    EXPECT_EQ(zarKernel_Render(), 0);
}

TEST_F(KernelTest, InterpreteErrorShowsTheD3DXText) {
    // The text is asked from D3DX and not written out here, so the test does not depend on its
    // wording. The length of 99 leaves the last byte of the buffer as a terminator.
    char expected[100] = {};
    D3DXGetErrorString(D3DERR_INVALIDCALL, expected, 99);
    // An empty text would make the comparison below meaningless.
    ASSERT_NE(expected[0], 0);
    zarKernel_InterpreteError(D3DERR_INVALIDCALL);
    EXPECT_STREQ(qzPlatform_LastMessageBoxText(), expected);
    EXPECT_STREQ(qzPlatform_LastMessageBoxCaption(), "D3DX Error");
}

// The same key press is made in two separate runs, and only the start flag differs: hidden with 0,
// visible with the console flag.
TEST_F(KernelTest, ConsoleKeyShowsTheConsoleOnlyWithTheConsoleFlag) {
    for (ULONG flags : {0u, (ULONG)ZARKERNEL_CONSOLE}) {
        Start(nullptr, flags);
        zarKernel_WindowProc(zarKernel_GetWindow(), WM_KEYDOWN, VK_OEM_3, 0);
        EXPECT_EQ(zarConsole_IsVisible() != 0, flags != 0) << flags;
        zarConsole_Hide();
        ASSERT_EQ(zarKernel_Finalize(), 0);
    }
}

// The console's characters come from the library's image resource 113; when that texture
// cannot be made the kernel starts without it.
TEST_F(KernelTest, ConsoleFontFromTheResourceAndItsFailureIgnored) {
    // The good run comes first, so a cell width left over from it would show up in the failing
    // run, where it must not be above 0.
    for (bool fail : {false, true}) {
        // The large count makes the fault last beyond a single texture creation. It is lifted only
        // after the frame, so rendering has to work without the font too.
        if (fail) qzD3D_InjectFault("CreateTexture", 1000, E_OUTOFMEMORY);
        Start();
        EXPECT_EQ(qz::console::GetConsoleMetrics().cellWidth > 0, !fail) << fail;
        EXPECT_EQ(zarKernel_Render(), 0);
        qzD3D_ClearFaults();
        ASSERT_EQ(zarKernel_Finalize(), 0);
    }
}

TEST_F(KernelTest, StartUpCreatesTheKernelVariables) {
    Start();
    // The colour's default text "1" is read by the console's colour rules; only its type is ours.
    const struct {
        const char* name;
        PARAM_TYPE type;
        LONG value;
    } cases[] = {{"ker_spritecontrol", PARAM_INT, 0}, {"ker_spriteperc", PARAM_INT, 10},
                 {"qsh_simpfog", PARAM_INT, 1},       {"qsh_simpfogcolor", PARAM_COLOR, 1},
                 {"qsh_residents", PARAM_INT, 1}};
    for (const auto& c : cases) {
        // The variable is asked for with a wrong type and another default on purpose. One that
        // start-up made keeps its own: "ker_spriteperc" answers as an integer of 10, not as the
        // string "77".
        zarVariable* v = zarConsole_GetVar(c.name, PARAM_STRING, "77", nullptr);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->GetType(), c.type) << c.name;
        // The value of the colour row is not compared; that entry only fills the table.
        if (c.type == PARAM_INT) {
            EXPECT_EQ(v->GetInt(), c.value) << c.name;
        }
    }
}
