// The framework: enumeration and mode choice, device creation and its failures, device
// loss, the message handling of host windows.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "render/internal.h"

using namespace qz::kernel;
using qz::render::DeviceCreationCount;

namespace {

// Closes each error text of the framework, so tests compare text plus this sentence.
constexpr const char* kExit = "\n\nThis sample will now exit.";

// The framework alone, enumerating the display the test describes.
struct ProbeApplication : zarApplication {
    // Sets by hand what enumeration reads: a depth buffer of at least 15 bits and the Direct3D
    // object. There is no window and no device. Tests that shape a display set it before they make
    // a probe.
    ProbeApplication() {
        useDepthBuffer = 1;
        minDepthBits = 15;
        direct3D = Direct3DCreate8(D3D_SDK_VERSION);
    }
    HRESULT OnFrameUpdate() override { return S_OK; }
};

struct ExpectedMode {
    UINT width, height;
    D3DFORMAT format;
};

// Keeps the order of the device's table, so comparing the result checks the sorting as well as the
// contents.
std::vector<ExpectedMode> ModesOf(const DeviceRecord& dev) {
    std::vector<ExpectedMode> out;
    for (UINT i = 0; i < dev.modeCount; ++i)
        out.push_back({dev.modes[i].width, dev.modes[i].height, dev.modes[i].format});
    return out;
}

// The comparison of two vectors finds this operator through the namespace of ExpectedMode, so it
// has to stay in the same one.
bool operator==(const ExpectedMode& a, const ExpectedMode& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

// A one-adapter display with the given modes; every mode format renders with D16.
QZD3D_DISPLAY DisplayWith(std::initializer_list<D3DDISPLAYMODE> modes, D3DFORMAT desktop) {
    QZD3D_DISPLAY d = DefaultDisplay();
    QZD3D_ADAPTER& a = d.adapters[0];
    a.desktop = Mode(1024, 768, desktop);
    a.modeCount = 0;
    // Copied in the order given, unsorted and with repeats, to leave sorting and merging to the
    // enumeration under test.
    for (const auto& m : modes) a.modes[a.modeCount++] = m;
    // Replaces the default display's formats, so what can be rendered depends on this function
    // alone.
    a.renderFormatCount = 0;
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5})
        a.renderFormats[a.renderFormatCount++] = RenderFormat(f, {D3DFMT_D16, D3DFMT_D24S8});
    return d;
}

// These counters are not reset by the tests, which expect exact values counted from zero. That
// holds when a process runs one test.
LRESULT g_closeSeen = 0;
int g_frames = 0;
int g_updates = 0;
// Counts the close request and still passes it on, so the kernel's normal handling stays part of
// the test.
LRESULT CountingCascade(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) ++g_closeSeen;
    return zarKernel_DefaultWndProcCascade(w, msg, wp, lp);
}
void CountFrames(int) { ++g_frames; }
// Ends the loop from inside, at the fifth pass. That pass still draws its frame: with a working
// device five updates give five frames.
void StopAfterFiveUpdates(int) {
    if (++g_updates == 5) zarKernel_BreakMainLoop();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Enumeration

TEST_F(KernelTest, EnumerationListsDistinctModesSorted) {
    // Eight modes go in and six come out. 800x600 R5G6B5 at 60 and 75 Hz becomes one entry, and so
    // does 640x480 X8R8G8B8 at 60 and 85 Hz, because a mode is told apart by size and format
    // without the refresh rate.
    const QZD3D_DISPLAY d = DisplayWith(
        {Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_R5G6B5, 60),
         Mode(800, 600, D3DFMT_R5G6B5, 75), Mode(640, 480, D3DFMT_X8R8G8B8, 60),
         Mode(640, 480, D3DFMT_X8R8G8B8, 85), Mode(640, 480, D3DFMT_R5G6B5),
         Mode(800, 600, D3DFMT_X8R8G8B8), Mode(640, 400, D3DFMT_R5G6B5)},
        D3DFMT_X8R8G8B8);
    qzD3D_SetDisplay(&d);
    ProbeApplication app;
    ASSERT_EQ(app.EnumerateDevices(), S_OK);
    ASSERT_EQ(app.adapterCount, 1u);
    ASSERT_EQ(app.adapters[0].deviceCount, 1u);
    const DeviceRecord& dev = app.adapters[0].devices[0];
    // Format descending by value (R5G6B5 = 23 before X8R8G8B8 = 22), then width, then height.
    const std::vector<ExpectedMode> expected = {
        {640, 400, D3DFMT_R5G6B5},   {640, 480, D3DFMT_R5G6B5},   {800, 600, D3DFMT_R5G6B5},
        {640, 480, D3DFMT_X8R8G8B8}, {800, 600, D3DFMT_X8R8G8B8}, {1024, 768, D3DFMT_X8R8G8B8}};
    EXPECT_TRUE(ModesOf(dev) == expected);
    // Index 2 is 800x600 in R5G6B5, the default full-screen choice: of the two 800x600 entries it
    // is the 16-bit one.
    EXPECT_EQ(dev.currentMode, 2u);
    EXPECT_STREQ(dev.typeName, "HAL");
    EXPECT_EQ(dev.modes[0].behavior, (DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(dev.modes[0].depthStencilFormats[0], D3DFMT_D16);
    EXPECT_TRUE(dev.windowed);
    // A full-screen mode is chosen in advance, yet the application still begins in a window.
    EXPECT_EQ(app.windowed, 1);
}

TEST_F(KernelTest, DefaultFullScreenModeChoice) {
    // The sort puts higher format values first: X1R5G5B5 (24), R5G6B5 (23), X8R8G8B8 (22),
    // A8R8G8B8 (21). In the first case the order is 640x480 X8, 800x600 X8, 800x600 A8, and the
    // last 800x600 wins. In the second a 16-bit match ends the search at once, so X1R5G5B5 beats
    // R5G6B5. In the third nothing matches and index 0 stays.
    const struct {
        const char* name;
        std::vector<D3DDISPLAYMODE> modes;
        ExpectedMode expected;
    } cases[] = {
        {"only 32-bit 800x600: the last in sorted order",
         {Mode(800, 600, D3DFMT_A8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8)},
         {800, 600, D3DFMT_A8R8G8B8}},
        {"two 16-bit 800x600: the first in sorted order",
         {Mode(800, 600, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_X1R5G5B5), Mode(800, 600, D3DFMT_X8R8G8B8)},
         {800, 600, D3DFMT_X1R5G5B5}},
        {"no 800x600: mode 0", {Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8)},
         {640, 480, D3DFMT_X8R8G8B8}},
    };
    for (const auto& c : cases) {
        // Starts from an empty mode table because the helper takes an initializer list, while the
        // case holds a vector.
        QZD3D_DISPLAY d = DisplayWith({}, D3DFMT_X8R8G8B8);
        d.adapters[0].modeCount = 0;
        for (const auto& m : c.modes) d.adapters[0].modes[d.adapters[0].modeCount++] = m;
        qzD3D_SetDisplay(&d);
        ProbeApplication app;
        ASSERT_EQ(app.EnumerateDevices(), S_OK) << c.name;
        const ModeRecord& m = app.CurrentMode();
        EXPECT_TRUE((ExpectedMode{m.width, m.height, m.format} == c.expected)) << c.name;
    }
}

TEST_F(KernelTest, ReferenceDeviceIsNeverListed) {
    QZD3D_DISPLAY d = DefaultDisplay();
    // The adapter now offers both a hardware and a reference device, yet one device is listed.
    d.adapters[0].ref = TRUE;
    qzD3D_SetDisplay(&d);
    ProbeApplication app;
    ASSERT_EQ(app.EnumerateDevices(), S_OK);
    ASSERT_EQ(app.adapters[0].deviceCount, 1u);
    EXPECT_EQ(app.adapters[0].devices[0].type, D3DDEVTYPE_HAL);
}

// Minimum depth 15, stencil 0 prefer D16: a format without D16 is unusable even with D24S8.
TEST_F(KernelTest, DepthRuleNeedsD16) {
    QZD3D_DISPLAY d = DisplayWith({Mode(800, 600, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_R5G6B5)},
                                  D3DFMT_X8R8G8B8);
    QZD3D_ADAPTER& a = d.adapters[0];
    a.renderFormatCount = 0;
    // This is the desktop's format and it lacks D16, so its mode is dropped although two deeper
    // formats are supported.
    a.renderFormats[a.renderFormatCount++] = RenderFormat(D3DFMT_X8R8G8B8, {D3DFMT_D24S8, D3DFMT_D32});
    a.renderFormats[a.renderFormatCount++] = RenderFormat(D3DFMT_R5G6B5, {D3DFMT_D24S8, D3DFMT_D16});
    qzD3D_SetDisplay(&d);
    ProbeApplication app;
    // The desktop format is unusable, so there is no windowed device.
    EXPECT_EQ(app.EnumerateDevices(), (HRESULT)0x82000004);
    // The failed enumeration still leaves its findings in the tables: the adapter is there with
    // the one mode that can be used.
    ASSERT_EQ(app.adapterCount, 1u);
    const DeviceRecord& dev = app.adapters[0].devices[0];
    ASSERT_EQ(dev.modeCount, 1u);
    EXPECT_EQ(dev.modes[0].format, D3DFMT_R5G6B5);
    // D16 moved to the front, the other supported format kept.
    EXPECT_EQ(dev.modes[0].depthStencilFormats[0], D3DFMT_D16);
    EXPECT_EQ(dev.modes[0].depthStencilFormats[1], D3DFMT_D24S8);
    // Unused places hold D3DFMT_UNKNOWN, which marks the end of the list.
    EXPECT_EQ(dev.modes[0].depthStencilFormats[2], D3DFMT_UNKNOWN);
}

// The rules are tried in a fixed order, and the first one that fits the wanted bits gives the
// verdict, even when a later rule would have found a supported format. For 24 depth and 4 stencil
// bits the D24S8 rule applies first, so support for D24X4S4 does not help.
TEST(DepthStencilChoice, FirstMatchingRuleDecides) {
    const struct {
        UINT depth, stencil;
        std::vector<D3DFORMAT> supported;
        BOOL expected;
        D3DFORMAT front;
    } cases[] = {
        {16, 0, {D3DFMT_D24X8, D3DFMT_D16}, TRUE, D3DFMT_D16},
        {15, 1, {D3DFMT_D16, D3DFMT_D15S1}, TRUE, D3DFMT_D15S1},  // S = 1 skips the D16 rule
        {24, 0, {D3DFMT_D16, D3DFMT_D24X8}, TRUE, D3DFMT_D24X8},
        {24, 8, {D3DFMT_D24S8}, TRUE, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24X4S4}, FALSE, D3DFMT_D24X4S4},  // the D24S8 rule comes first
        {32, 0, {D3DFMT_D32}, TRUE, D3DFMT_D32},
        {32, 8, {D3DFMT_D24S8, D3DFMT_D32}, FALSE, D3DFMT_D24S8},
    };
    for (const auto& c : cases) {
        QZD3D_DISPLAY d = DefaultDisplay();
        QZD3D_ADAPTER& a = d.adapters[0];
        a.renderFormatCount = 1;
        // The desktop's format is left as the sole render format and starts without depth formats;
        // the next line adds those of the case.
        a.renderFormats[0] = RenderFormat(a.desktop.Format, {});
        for (D3DFORMAT f : c.supported) a.renderFormats[0].depthFormats[a.renderFormats[0].depthFormatCount++] = f;
        qzD3D_SetDisplay(&d);
        ProbeApplication app;
        // Replaces the minimum of 15 set by the constructor; it has to happen before the formats
        // are searched.
        app.minDepthBits = c.depth;
        app.minStencilBits = c.stencil;
        D3DFORMAT list[kMaxDepthFormats];
        EXPECT_EQ(app.FindDepthStencilFormats(0, D3DDEVTYPE_HAL, a.desktop.Format, list), c.expected)
            << c.depth << "/" << c.stencil;
        // The list is looked at on success only; after a FALSE its contents are not relied on.
        if (c.expected) {
            EXPECT_EQ(list[0], c.front) << c.depth << "/" << c.stencil;
        }
    }
    // This test has no fixture whose tear-down would drop the shaped display, so it does that
    // itself.
    qzD3D_SetDisplay(nullptr);
}

TEST_F(KernelTest, FirstAdapterWithAWindowedDeviceIsChosen) {
    QZD3D_DISPLAY d = DefaultDisplay();
    // Adapter 0 is kept but cannot render in a window, adapter 1 is not kept, adapter 2 fits. The
    // table then holds adapters 0 and 2, so "Third" has index 1 and ordinal 2.
    d.adapterCount = 3;
    d.adapters[1] = d.adapters[0];
    d.adapters[2] = d.adapters[0];
    d.adapters[0].canRenderWindowed = FALSE;
    d.adapters[1].hal = FALSE;  // no hardware device: not kept at all
    std::strcpy(d.adapters[2].identifier.Description, "Third");
    qzD3D_SetDisplay(&d);
    ProbeApplication app;
    ASSERT_EQ(app.EnumerateDevices(), S_OK);
    EXPECT_EQ(app.adapterCount, 2u);
    EXPECT_EQ(app.currentAdapter, 1u);
    EXPECT_STREQ(app.CurrentAdapter().identifier.Description, "Third");
    EXPECT_EQ(app.CurrentAdapter().ordinal, 2u);
    EXPECT_EQ(app.windowed, 1);
}

// The device is made on the chosen adapter's ordinal, not on its place in the table (the
// adapter without a hardware device before it is not kept).
TEST_F(KernelTest, DeviceIsCreatedOnTheChosenAdaptersOrdinal) {
    QZD3D_DISPLAY d = DefaultDisplay();
    d.adapterCount = 3;
    d.adapters[1] = d.adapters[0];
    d.adapters[2] = d.adapters[0];
    // Here the adapter that is not kept comes first, so the table holds adapters 1 and 2. "Third"
    // is at index 1 but must be created with ordinal 2; using the index would pick the adapter
    // that cannot render in a window.
    d.adapters[0].hal = FALSE;
    d.adapters[1].canRenderWindowed = FALSE;
    std::strcpy(d.adapters[2].identifier.Description, "Third");
    qzD3D_SetDisplay(&d);
    Start();
    D3DDEVICE_CREATION_PARAMETERS params = {};
    ASSERT_EQ(Device()->GetCreationParameters(&params), 0);
    EXPECT_EQ(params.AdapterOrdinal, 2u);
    EXPECT_STREQ(qz::kernel::KernelApplication()->deviceDescription, "HAL (hw vp): Third");

    // A reset after loss reads the desktop of that same adapter.
    qzD3D_LoseDevice(Device());
    // After the loss has ended the device is still unusable until it is reset, and the next frame
    // does that.
    qzD3D_EndDeviceLoss(Device());
    // Start-up asked for display modes too, so the counts are cleared to leave just the calls made
    // by the reset.
    qzD3D_ResetCallCounts();
    zarKernel_Render();
    ULONG_PTR args[8] = {};
    ASSERT_GE(qzD3D_LastCall("GetAdapterDisplayMode", args), 1u);
    EXPECT_EQ(args[0], 2u);
    EXPECT_EQ(qzD3D_CallCount("Reset"), 1u);
}

// More distinct display modes than the table holds: the first ones are kept.
TEST_F(KernelTest, EnumerationStopsAtItsTableSizes) {
    QZD3D_DISPLAY d = DisplayWith({}, D3DFMT_X8R8G8B8);
    QZD3D_ADAPTER& a = d.adapters[0];
    a.modeCount = QZD3D_MAX_MODES;
    // Both sides grow with i, so no two modes merge and the input is already in sorted order. That
    // makes it easy to tell which were kept: entry i is 320 + i wide.
    for (UINT i = 0; i < a.modeCount; ++i) a.modes[i] = Mode(320 + i, 200 + i, D3DFMT_X8R8G8B8);
    qzD3D_SetDisplay(&d);
    ProbeApplication app;
    ASSERT_EQ(app.EnumerateDevices(), S_OK);
    const DeviceRecord& dev = app.CurrentDevice();
    ASSERT_EQ(dev.modeCount, (UINT)kMaxDisplayModes);
    EXPECT_EQ(dev.modes[0].width, 320u);
    EXPECT_EQ(dev.modes[kMaxDisplayModes - 1].width, 320u + kMaxDisplayModes - 1);
}

// ---------------------------------------------------------------------------------------
// Start-up failures and the device description

TEST_F(KernelTest, StartUpFailuresShowTheirText) {
    // Each row spoils the default display in one way. The text shown depends on the framework's
    // code, while the kernel's caller sees the same general failure for both.
    const struct {
        const char* name;
        void (*shape)(QZD3D_ADAPTER&);
        HRESULT frameworkCode;
        const char* text;
    } cases[] = {
        {"no hardware device", [](QZD3D_ADAPTER& a) { a.hal = FALSE; a.ref = TRUE; }, (HRESULT)0x82000003,
         "Could not find any compatible Direct3D\ndevices."},
        {"no windowed device", [](QZD3D_ADAPTER& a) { a.canRenderWindowed = FALSE; }, (HRESULT)0x82000004,
         "This sample cannot run in a desktop\nwindow with the current display settings.\n"
         "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample."},
    };
    for (const auto& c : cases) {
        QZD3D_DISPLAY d = DefaultDisplay();
        c.shape(d.adapters[0]);
        qzD3D_SetDisplay(&d);
        qzPlatform_ClearMessageBoxes();
        EXPECT_EQ(zarKernel_Initialize(nullptr, 0), (LONG)0x80004005) << c.name;
        EXPECT_EQ(qzPlatform_MessageBoxCount(), 1) << c.name;
        EXPECT_EQ(std::string(qzPlatform_LastMessageBoxText()), std::string(c.text) + kExit) << c.name;
        EXPECT_STREQ(qzPlatform_LastMessageBoxCaption(), "GLIMMERVALE") << c.name;
        EXPECT_FALSE(qz::kernel::KernelInitialised());
        // After a failed start nothing may remain: no application object, no tracked blocks of the
        // kernel's module, and a render call that fails.
        EXPECT_EQ(qz::kernel::KernelApplication(), nullptr) << c.name;
        EXPECT_EQ(KernelBlocks(), 0) << c.name;
        EXPECT_EQ(zarKernel_Render(), (LONG)0x80004005);
        // Probe the framework directly for the code behind the text.
        ProbeApplication app;
        // The kernel hides the precise code, so a bare probe enumerates the same display to
        // confirm which one lies behind the text.
        EXPECT_EQ(app.EnumerateDevices(), c.frameworkCode) << c.name;
    }
    // A good display afterwards starts normally: the failures left nothing behind.
    qzD3D_SetDisplay(nullptr);
    Start();
}

TEST_F(KernelTest, DeviceFailureIsShownAndStartUpFails) {
    // Set before start-up, so the very first device creation fails, at a point where enumeration
    // has already succeeded.
    qzD3D_InjectFault("CreateDevice", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(zarKernel_Initialize(nullptr, 0), (LONG)0x80004005);
    EXPECT_EQ(std::string(qzPlatform_LastMessageBoxText()), std::string("Not enough video memory.") + kExit);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 1);
    // The application object and everything it held are gone.
    EXPECT_EQ(qz::kernel::KernelApplication(), nullptr);
    EXPECT_EQ(KernelBlocks(), 0);
    // Direct3D objects are counted apart from memory blocks, so a reference left behind would show
    // here even with no block leaked.
    EXPECT_EQ(qzD3D_LiveObjectCount(), 0u);
    EXPECT_EQ(zarKernel_GetDevice(), nullptr);
}

namespace {
// Starts with a value the message box is not expected to use, so a hook that was not called is
// noticed.
UINT g_boxType = 0xFFFF;
// Stands in for the user: it records the box type and answers OK.
int RecordBoxType(LPCSTR, LPCSTR, UINT type) {
    g_boxType = type;
    return IDOK;
}
}  // namespace

// Every code's fixed text with the exit sentence, the title as caption, the error icon.
TEST_F(KernelTest, ShowErrorTexts) {
    const char* generic = "Generic application error. Enable\ndebug output for detailed information.";
    // Codes without a text of their own, such as 0x82000002 and E_FAIL, fall back to the generic
    // one.
    const struct {
        HRESULT code;
        const char* text;
    } cases[] = {
        {(HRESULT)0x82000001,
         "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
         "correctly installed on your\nsystem.  Also make sure that this program\nwas compiled with "
         "header files that match\nthe installed DirectX DLLs."},
        {(HRESULT)0x82000003, "Could not find any compatible Direct3D\ndevices."},
        {(HRESULT)0x8200000A,
         "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
        {E_OUTOFMEMORY, "Not enough memory."},
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
        {(HRESULT)0x82000002, generic},
        {E_FAIL, generic},
    };
    qzPlatform_SetMessageBoxHook(RecordBoxType);
    ProbeApplication app;
    for (const auto& c : cases) {
        g_boxType = 0xFFFF;
        // The code is handed back unchanged, so a caller can show an error and return it in one
        // step.
        EXPECT_EQ(app.ShowError(c.code), c.code);
        EXPECT_EQ(std::string(qzPlatform_LastMessageBoxText()), std::string(c.text) + kExit) << c.code;
        // A bare framework object has this default title; the kernel's start-up failures carry the
        // kernel's own caption.
        EXPECT_STREQ(qzPlatform_LastMessageBoxCaption(), "D3D8 Application");
        EXPECT_EQ(g_boxType, (UINT)MB_ICONERROR);
    }
    // Unhooked so that later message boxes in the process do not go to this test's recorder.
    qzPlatform_SetMessageBoxHook(nullptr);
}

// The own window's client area starts at the screen's corner when it covers the desktop
// exactly (the frame lies off screen); otherwise the outer window does.
TEST_F(KernelTest, OwnWindowPlacement) {
    // The kernel's default client area is 800x600. The first desktop has just that size, the
    // second is larger, so the two passes take the two branches of the placement.
    for (UINT desktopWidth : {800u, 1024u}) {
        QZD3D_DISPLAY d = DefaultDisplay();
        d.adapters[0].desktop.Width = desktopWidth;
        d.adapters[0].desktop.Height = desktopWidth == 800 ? 600 : 768;
        qzD3D_SetDisplay(&d);
        Start();
        const zarApplication* app = qz::kernel::KernelApplication();
        HWND window = zarKernel_GetWindow();
        RECT outer = {};
        GetWindowRect(window, &outer);
        // The client's own corner, turned into screen coordinates, shows how far the frame pushes
        // it from the window's corner.
        POINT client = {0, 0};
        ClientToScreen(window, &client);
        EXPECT_EQ(outer.right - outer.left, app->windowWidth) << desktopWidth;
        EXPECT_EQ(outer.bottom - outer.top, app->windowHeight) << desktopWidth;
        if (desktopWidth == 800) {
            EXPECT_EQ(client.x, 0);
            EXPECT_EQ(client.y, 0);
            EXPECT_EQ(outer.left, app->windowLeft);
            EXPECT_EQ(outer.top, app->windowTop);
            // With the client at the screen's top edge, the caption must lie above it, so the
            // outer top is negative.
            EXPECT_LT(app->windowTop, 0);
        } else {
            EXPECT_EQ(outer.left, 0);
            EXPECT_EQ(outer.top, 0);
        }
        // The kernel must be gone before the next pass sets another display and starts again.
        ASSERT_EQ(zarKernel_Finalize(), 0);
    }
}

TEST(DeviceDescription, TypeAndVertexProcessingTexts) {
    // The values are creation flags that may be combined: 0x50 is hardware processing (0x40) with
    // pure (0x10), and 0x44 is hardware with the multithreaded flag. The adapter's name is added
    // for HAL devices and left out for REF and SW.
    const struct {
        D3DDEVTYPE type;
        DWORD behavior;
        const char* expected;
    } cases[] = {
        {D3DDEVTYPE_HAL, 0x40, "HAL (hw vp): Card"},
        {D3DDEVTYPE_HAL, 0x20, "HAL (sw vp): Card"},
        {D3DDEVTYPE_HAL, 0x50, "HAL (pure hw vp): Card"},
        {D3DDEVTYPE_HAL, 0x80, "HAL (mixed vp): Card"},
        {D3DDEVTYPE_HAL, 0x44, "HAL (hw vp): Card"},  // the multithreaded flag adds nothing
        {D3DDEVTYPE_REF, 0x50, "REF (simulated pure hw vp)"},
        {D3DDEVTYPE_REF, 0x40, "REF (simulated hw vp)"},
        {D3DDEVTYPE_REF, 0x80, "REF (simulated mixed vp)"},
        {D3DDEVTYPE_SW, 0x20, "SW (sw vp)"},
        {D3DDEVTYPE_SW, 0x10, "SW"},  // pure without hardware processing names nothing
    };
    for (const auto& c : cases) {
        char out[kDeviceDescriptionSize];
        DescribeDevice(c.type, c.behavior, "Card", out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.type << "/" << c.behavior;
    }
    // A description that does not fit is cut, never written past the buffer.
    const std::string longName(400, 'n');
    char small[16];
    DescribeDevice(D3DDEVTYPE_HAL, 0x40, longName.c_str(), small, sizeof small);
    // Sixteen bytes hold 15 characters and the terminator. The prefix "HAL (hw vp): " takes 13,
    // which leaves room for two letters of the name.
    EXPECT_EQ(std::string(small), "HAL (hw vp): nn");
}

TEST_F(KernelTest, DeviceDescriptionNamesTypeProcessingAndAdapter) {
    // With hardware transform and lighting the device is made with hardware vertex processing,
    // without it with software, and the description follows.
    for (BOOL tnl : {TRUE, FALSE}) {
        QZD3D_DISPLAY d = DefaultDisplay();
        d.adapters[0].hardwareTnL = tnl;
        std::strcpy(d.adapters[0].identifier.Description, "Test Adapter");
        qzD3D_SetDisplay(&d);
        Start();
        EXPECT_STREQ(qz::kernel::KernelApplication()->deviceDescription,
                     tnl ? "HAL (hw vp): Test Adapter" : "HAL (sw vp): Test Adapter");
        ASSERT_EQ(zarKernel_Finalize(), 0);
    }
}

// ---------------------------------------------------------------------------------------
// Device loss

TEST_F(KernelTest, LostDeviceRendersNothingThenIsResetAndResumes) {
    Start();
    zarKernel_SetRenderRoutine(CountFrames);
    zarKernel_Render();
    ASSERT_EQ(g_frames, 1);
    // Cleared after the first good frame, so its Present does not count against the frames of the
    // lost device.
    qzD3D_ResetCallCounts();

    ASSERT_EQ(qzD3D_LoseDevice(Device()), 0);
    // A lost device is no error for the caller: the call returns 0, but nothing is drawn,
    // presented or reset while the loss lasts.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(g_frames, 1);
    EXPECT_EQ(qzD3D_CallCount("Present"), 0u);
    EXPECT_EQ(qzD3D_CallCount("Reset"), 0u);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 0);

    ASSERT_EQ(qzD3D_EndDeviceLoss(Device()), 0);
    zarKernel_Render();  // this frame resets
    EXPECT_EQ(qzD3D_CallCount("Reset"), 1u);
    zarKernel_Render();
    zarKernel_Render();
    // One frame before the loss and two after the reset make three. The frame that performs the
    // reset draws nothing itself.
    EXPECT_EQ(g_frames, 3);
    EXPECT_EQ(Device()->TestCooperativeLevel(), 0);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 0);
}

TEST_F(KernelTest, FailedResetMakesTheLoopSendClose) {
    Start();
    zarKernel_SetWndProcCascade(CountingCascade);
    zarKernel_SetRenderRoutine(CountFrames);
    // The update routine runs on each pass, drawn or not, so the loop ends after five passes even
    // though the first two draw nothing.
    zarKernel_SetUpdateRoutine(StopAfterFiveUpdates);
    qzD3D_LoseDevice(Device());
    qzD3D_EndDeviceLoss(Device());
    // Hits the first reset only; the second pass tries again and succeeds.
    qzD3D_InjectFault("Reset", 1, D3DERR_INVALIDCALL);
    zarKernel_MainLoop();
    // The failed frame sends one close request. The kernel's handling swallows it, which is why
    // the loop lives on to try the second reset.
    EXPECT_EQ(g_closeSeen, 1);
    // Frame 1 failed its reset, frame 2 reset, frames 3 to 5 rendered.
    EXPECT_EQ(g_frames, 3);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Messages

TEST_F(KernelTest, CloseIsSwallowedAndTheLoopGoesOn) {
    Start();
    HWND window = zarKernel_GetWindow();
    // Answered with 0 and not passed to the default procedure, which would destroy the window.
    EXPECT_EQ(zarKernel_DefWindowProc(window, WM_CLOSE, 0, 0), 0);
    zarKernel_SetWndProcCascade(CountingCascade);
    zarKernel_SetRenderRoutine(CountFrames);
    zarKernel_SetUpdateRoutine(StopAfterFiveUpdates);
    // Unlike the direct call above, this request arrives during the main loop, so it passes
    // through the cascade and is counted.
    qzPlatform_CloseWindow(window);
    EXPECT_EQ(zarKernel_MainLoop(), 0);
    EXPECT_EQ(g_closeSeen, 1);
    EXPECT_EQ(g_frames, 5);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(KernelTest, QuitMessageEndsTheLoop) {
    Start();
    zarKernel_SetRenderRoutine(CountFrames);
    // Posted before the loop begins, so the loop must see it before drawing its first frame.
    PostQuitMessage(0);
    EXPECT_EQ(zarKernel_MainLoop(), 0);
    EXPECT_EQ(g_frames, 0);
    // Having seen the quit message, the kernel refuses further frames, even those asked for
    // directly.
    EXPECT_EQ(zarKernel_Render(), (LONG)0x80004005);
}

TEST_F(KernelTest, HostWindowResizeRecreatesTheDeviceButMinimiseDoesNot) {
    // Made before the kernel, so the window takes its default handling until Start. The back
    // buffer then follows this client size and not the 800x600 of the kernel's own window.
    HWND host = CreateHostWindow(640, 480);
    Start(host);
    EXPECT_EQ(BackBuffer().Width, 640u);
    EXPECT_EQ(BackBuffer().Height, 480u);
    ASSERT_EQ(qzD3D_CallCount("CreateDevice"), 1u);

    // A new client size needs a back buffer of that size. The device is created anew for it, so
    // pointers taken earlier are out of date afterwards.
    qzPlatform_ResizeWindow(host, 320, 200);
    Pump();
    EXPECT_EQ(qzD3D_CallCount("CreateDevice"), 2u);
    EXPECT_EQ(DeviceCreationCount(), 2u);  // what 3DAPI's state save looks at
    EXPECT_EQ(BackBuffer().Width, 320u);
    EXPECT_EQ(BackBuffer().Height, 200u);
    ULONG w = 0, h = 0;
    zarKernel_GetWindowSize(&w, &h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 200u);
    // The kernel's copy follows the new device, and 3DAPI draws with the same one.
    EXPECT_EQ(zarKernel_GetDevice(), (void*)qz::kernel::KernelApplication()->device);
    EXPECT_EQ(zar3DAPI_GetDevice(), zarKernel_GetDevice());

    // A minimised window has no area to draw to, so the device is kept as it is and rendering
    // calls still succeed.
    qzPlatform_MinimizeWindow(host);
    Pump();
    EXPECT_EQ(qzD3D_CallCount("CreateDevice"), 2u);
    EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 0);
}

// Only a host's window has its device follow its size; the kernel's own window keeps it.
TEST_F(KernelTest, OwnWindowResizeKeepsTheDevice) {
    Start();
    qzPlatform_ResizeWindow(zarKernel_GetWindow(), 320, 200);
    Pump();
    EXPECT_EQ(qzD3D_CallCount("CreateDevice"), 1u);
    EXPECT_EQ(BackBuffer().Width, 800u);
    EXPECT_EQ(zarKernel_Render(), 0);
}

TEST_F(KernelTest, LeakedDeviceReferenceAtRecreationIsReported) {
    HWND host = CreateHostWindow(640, 480);
    Start(host);
    IDirect3DDevice8* leaked = Device();
    // The extra reference keeps the old device alive when the framework releases its own, so the
    // count does not reach zero and recreation stops with an error.
    leaked->AddRef();
    qzPlatform_ResizeWindow(host, 400, 300);
    Pump();
    EXPECT_EQ(std::string(qzPlatform_LastMessageBoxText()),
              std::string("A D3D object has a non-zero reference\ncount (meaning things were not "
                          "properly\ncleaned up).") + kExit);
    // The framework let go of its reference; neither the kernel nor 3DAPI hand out the
    // released device, and a frame without a device fails (the loop would send WM_CLOSE).
    EXPECT_EQ(qz::kernel::KernelApplication()->device, nullptr);
    EXPECT_EQ(zarKernel_GetDevice(), nullptr);
    EXPECT_EQ(zar3DAPI_GetDevice(), nullptr);
    // The framework itself reports the missing device, while the kernel's render call on the next
    // line still answers 0.
    EXPECT_LT(qz::kernel::KernelApplication()->RenderFrame(), 0);
    EXPECT_EQ(zarKernel_Render(), 0);
    // A result of zero shows the test held the last reference, so the framework gave up its own
    // exactly once.
    EXPECT_EQ(leaked->Release(), 0u);
}

TEST_F(KernelTest, BaseMessageHandling) {
    Start();
    HWND window = zarKernel_GetWindow();
    EXPECT_EQ(zarKernel_DefWindowProc(window, WM_KEYDOWN, VK_F5, 0), 0);
    EXPECT_EQ(zarKernel_DefWindowProc(window, WM_KEYDOWN, VK_LWIN, 0), 0);
    EXPECT_EQ(zarKernel_DefWindowProc(window, WM_SYSCOMMAND, 0xF100 /* SC_KEYMENU */, 0), 0);
    EXPECT_EQ(zarKernel_DefWindowProc(window, WM_SYSCOMMAND, 0xF130 /* SC_TASKLIST */, 0), 0);

    // WM_SETCURSOR records whether the mouse is inside the client area of the own window.
    zarApplication* app = qz::kernel::KernelApplication();
    // Chosen in client coordinates and then converted, because the mouse is moved in screen
    // coordinates while the application stores client ones.
    POINT inside = {10, 20};
    ClientToScreen(window, &inside);
    qzPlatform_MouseMove(inside.x, inside.y);
    // Answer 1 means the message has been dealt with, so the default procedure does not set a
    // cursor of its own.
    EXPECT_EQ(zarKernel_DefWindowProc(window, WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(app->cursorX, 10);
    EXPECT_EQ(app->cursorY, 20);
    EXPECT_EQ(app->cursorInside, 1);
    // x = 900 lies beyond the 800 wide client area.
    POINT outside = {900, 20};
    ClientToScreen(window, &outside);
    qzPlatform_MouseMove(outside.x, outside.y);
    zarKernel_DefWindowProc(window, WM_SETCURSOR, 0, 0);
    EXPECT_EQ(app->cursorInside, 0);
}

namespace {
std::vector<std::pair<float, float>> g_cursorCalls;
// Notes each position and counts through the context pointer, which shows that the pointer given
// at set-up comes back unchanged.
void RecordCursor(float x, float y, void* context) {
    g_cursorCalls.push_back({x, y});
    *static_cast<int*>(context) += 1;
}
}  // namespace

TEST_F(KernelTest, CursorRendererGetsClientPositionInsideTheWindowOnly) {
    Start();
    HWND window = zarKernel_GetWindow();
    int calls = 0;
    zarKernel_SetupCursorRenderer(RecordCursor, &calls);
    POINT p = {30, 40};
    ClientToScreen(window, &p);
    qzPlatform_MouseMove(p.x, p.y);
    // Pumped before the frame, so messages queued by the move are handled before the cursor is
    // drawn.
    Pump();
    zarKernel_Render();
    ASSERT_EQ(g_cursorCalls.size(), 1u);
    EXPECT_EQ(g_cursorCalls[0], std::make_pair(30.0f, 40.0f));
    // Five pixels left of the client area. From here on the renderer must not be called, so the
    // count stays at the one call made inside.
    p = {-5, 40};
    ClientToScreen(window, &p);
    qzPlatform_MouseMove(p.x, p.y);
    Pump();
    zarKernel_Render();
    zarKernel_ShowCursor(0);
    zarKernel_Render();
    EXPECT_EQ(calls, 1);
}

namespace {
// The framework alone on a window of the test, recording the key-bind states it sets.
struct MessageProbe : ProbeApplication {
    std::vector<std::pair<int, int>> states;
    // Keeps the pairs in the order they were set, so a missing, extra or misplaced state change
    // shows up in the comparison.
    void SetMouseKeyState(int key, int state) override { states.push_back({key, state}); }
};
}  // namespace

TEST_F(KernelTest, BaseMessageHandlingOfWheelExtraButtonsAndSystemCommands) {
    HWND window = CreateHostWindow(64, 64);
    // The wheel distance sits in the upper word as a signed number, hence the cast of -120 to
    // WORD. A wheel step sets state 1 for key 258 or 259 and no release follows, while the extra
    // buttons 256 and 257 get 1 when pressed and 0 when let go. Size, move, maximise and monitor
    // power are blocked in full screen alone; the same size command in a window goes to the
    // default procedure.
    const struct {
        const char* name;
        int windowed;
        UINT msg;
        WPARAM wParam;
        LRESULT result;  // -1: whatever DefWindowProc answers
        std::vector<std::pair<int, int>> states;
    } cases[] = {
        {"wheel up", 1, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), -1, {{258, 1}}},
        {"wheel down", 1, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), -1, {{259, 1}}},
        {"first extra button down", 1, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), -1, {{256, 1}}},
        {"second extra button up", 1, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), -1, {{257, 0}}},
        {"key menu", 1, WM_SYSCOMMAND, 0xF100, 0, {}},
        {"task list", 0, WM_SYSCOMMAND, 0xF130, 0, {}},
        {"size in full screen", 0, WM_SYSCOMMAND, 0xF000, 1, {}},
        {"move in full screen", 0, WM_SYSCOMMAND, 0xF010, 1, {}},
        {"maximise in full screen", 0, WM_SYSCOMMAND, 0xF030, 1, {}},
        {"monitor power in full screen", 0, WM_SYSCOMMAND, 0xF170, 1, {}},
        {"size in a window", 1, WM_SYSCOMMAND, 0xF000, -1, {}},
    };
    for (const auto& c : cases) {
        // A fresh probe for each row, so recorded states do not carry over.
        MessageProbe app;
        app.windowed = c.windowed;
        // Asked first and separately, so rows marked -1 compare with the platform's real answer
        // and not a fixed number.
        const LRESULT def = DefWindowProc(window, c.msg, c.wParam, 0);
        const LRESULT r = app.MessageProc(window, c.msg, c.wParam, 0);
        EXPECT_EQ(r, c.result == -1 ? def : c.result) << c.name;
        EXPECT_EQ(app.states, c.states) << c.name;
    }
}

// Without its Direct3D object or its device the framework fails instead of touching them.
TEST_F(KernelTest, FrameworkWithoutItsObjectsFailsQuietly) {
    ProbeApplication app;
    app.direct3D->Release();
    // Set to null right after the release, because a null pointer is what tells the framework that
    // the object is gone.
    app.direct3D = nullptr;
    EXPECT_LT(app.RecreateDevice(), 0);
    EXPECT_LT(app.RenderFrame(), 0);
    EXPECT_LT(app.ResetDevice(), 0);
    // The refused frame must not leave this flag set, as if a frame were still being drawn.
    EXPECT_EQ(app.frameInProgress, 0);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 0);
}

// A fatal framework error closes the window it already has (here the host's).
TEST_F(KernelTest, FatalErrorSendsCloseToTheHostWindow) {
    HWND host = CreateHostWindow(320, 240);
    QZD3D_DISPLAY d = DefaultDisplay();
    d.adapters[0].canRenderWindowed = FALSE;
    qzD3D_SetDisplay(&d);
    // Installed before start-up, because the close request is sent while zarKernel_Initialize is
    // still running.
    zarKernel_SetWndProcCascade(CountingCascade);
    EXPECT_EQ(zarKernel_Initialize(host, 0), (LONG)0x80004005);
    EXPECT_EQ(g_closeSeen, 1);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 1);
    // The close request is a notice to the host: it goes through the kernel's handling, which
    // swallows it, and the window remains for the host to destroy.
    EXPECT_TRUE(IsWindow(host));
}
