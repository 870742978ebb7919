// Display settings: mode choice, window <-> full screen through device recreation, and the
// remembered settings' round trip through the variables file.
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"

using namespace qz::kernel;
namespace fs = std::filesystem;

namespace {

// Stands for "no demand" on colour, depth or stencil bits. It is kept as given in the remembered
// settings, and as a signed INT in the variables file its 32 set bits read -1.
constexpr ULONG kAny = 0xFFFFFFFF;

// Builds on the output fixture because the refusal reasons are checked through what the console
// printed.
class DisplayTest : public KernelOutputTest {
protected:
    // Reads the file from disk on each call, so a test sees what the kernel has written by that
    // moment. A missing file gives an empty string.
    std::string VariablesFile() { return ReadFile(fs::path(dataDir) / "env_vars.cfg"); }
    // Matches the full record with quotes and line end, so a search for width "10" does not hit
    // "1024". With no file the answer is simply false.
    static bool FileHas(const std::string& file, const std::string& name, const std::string& value) {
        return file.find("reg " + name + " INT \"" + value + "\"\r\n") != std::string::npos;
    }
    struct Settings {
        ULONG width = 0, height = 0, colorBits = 0, depthBits = 0, stencilBits = 0;
        // Starts at -1, which is neither window (1) nor full screen (0), so a getter that leaves
        // it unwritten fails the comparison.
        int windowed = -1;
    };
    static Settings Current() {
        Settings s;
        zarKernel_GetCurrentSettings(&s.width, &s.height, &s.colorBits, &s.depthBits, &s.stencilBits, &s.windowed);
        return s;
    }
    // Reads what was last asked for, while Current() reads what the device really has. After a
    // change with kAny the two differ: the colour bits are 0xFFFFFFFF here and 16 or 32 there.
    static Settings Memo() {
        Settings s;
        zarKernel_GetMemoSettings(&s.width, &s.height, &s.colorBits, &s.depthBits, &s.stencilBits, &s.windowed);
        return s;
    }
};

TEST_F(DisplayTest, BeforeStartUpTheGettersWriteZerosAndTheChangeFails) {
    // Filled with ones so that the zeros expected below can only come from the getters writing
    // them.
    Settings c = {1, 1, 1, 1, 1, 1}, m = {1, 1, 1, 1, 1, 1};
    zarKernel_GetCurrentSettings(&c.width, &c.height, &c.colorBits, &c.depthBits, &c.stencilBits, &c.windowed);
    zarKernel_GetMemoSettings(&m.width, &m.height, &m.colorBits, &m.depthBits, &m.stencilBits, &m.windowed);
    for (const Settings& s : {c, m}) {
        EXPECT_EQ(s.width + s.height + s.colorBits + s.depthBits + s.stencilBits, 0u);
        EXPECT_EQ(s.windowed, 0);
    }
    // Null is accepted for each output; the call just has to return.
    zarKernel_GetCurrentSettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(zarKernel_ChangeDisplayMode(800, 600, kAny, kAny, kAny, 1), kFail);
}

TEST_F(DisplayTest, AfterStartUpTheDeviceIsTheDefaultWindow) {
    Start();
    const Settings s = Current();
    EXPECT_EQ(s.width, 800u);
    EXPECT_EQ(s.height, 600u);
    EXPECT_EQ(s.colorBits, 32u);  // the desktop's X8R8G8B8
    EXPECT_EQ(s.depthBits, 16u);  // D16: the least that answers 15 depth bits
    EXPECT_EQ(s.stencilBits, 0u);
    EXPECT_EQ(s.windowed, 1);
    // Nothing has been asked for yet, so the sizes and bit counts are zero although a device
    // exists. The window flag is already 1, unlike before start-up.
    const Settings m = Memo();
    EXPECT_EQ(m.width + m.height + m.colorBits + m.depthBits + m.stencilBits, 0u);
    EXPECT_EQ(m.windowed, 1);
}

// A window must have the size of a full-screen mode, fit the desktop and not ask for more
// colour than the desktop has; a refused change keeps the device.
TEST_F(DisplayTest, RefusedChangesSayWhyAndKeepTheDevice) {
    QZD3D_DISPLAY display = DefaultDisplay();
    QZD3D_ADAPTER& a = display.adapters[0];
    // Drops the modes 640 wide by packing the table in place. The write index never passes the
    // read index, so no entry is overwritten before it has been looked at.
    UINT kept = 0;
    for (UINT i = 0; i < a.modeCount; ++i)
        if (a.modes[i].Width != 640) a.modes[kept++] = a.modes[i];
    a.modeCount = kept;
    // A 16-bit desktop of 1024x768 makes two of the refusals possible: 1280x1024 is larger than
    // it, and 32-bit colour is deeper than it.
    a.desktop = Mode(1024, 768, D3DFMT_R5G6B5);
    qzD3D_SetDisplay(&display);
    Start();
    // Taken after Start, so the start-up's own creation is in the count and any later increase
    // comes from a mode change.
    const DWORD creations = qzD3D_CallCount("CreateDevice");

    // Each row breaks one rule and names the message it must give. The size 640x480 is refused in
    // both window and full screen because it was removed from the table above.
    struct Case {
        ULONG w, h, colorBits, depthBits, stencilBits;
        int windowed;
        const char* message;
    } cases[] = {
        {640, 480, kAny, kAny, kAny, 1, "\nMode not found"},
        {640, 480, kAny, kAny, kAny, 0, "\nMode not found"},
        {1280, 1024, kAny, kAny, kAny, 1, "\nCan't setup windowed mode larged than desktop"},
        {800, 600, 32, kAny, kAny, 1, "\nCan't setup windowed mode with different color depth than desktop"},
        {800, 600, kAny, 24, 16, 1, "\nMode not found"},  // no format has 16 stencil bits
        {800, 600, 64, kAny, kAny, 0, "\nMode not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " windowed " << c.windowed);
        // Cleared for each row, since the printed text is compared as one string and not searched.
        Printed().clear();
        EXPECT_EQ(zarKernel_ChangeDisplayMode(c.w, c.h, c.colorBits, c.depthBits, c.stencilBits, c.windowed), kFail);
        // The expected text begins with two line breaks, one added here and one from the row's own
        // message.
        EXPECT_EQ(Plain(Printed()), std::string("\n") + c.message);
        EXPECT_EQ(BackBuffer().Width, 800u);
    }
    // An unchanged count shows the refusals come before the old device is given up, not after a
    // failed try at a new one.
    EXPECT_EQ(qzD3D_CallCount("CreateDevice"), creations);
    EXPECT_EQ(Memo().width, 0u);
}

TEST_F(DisplayTest, WindowedChangeToAModeSize) {
    Start();
    ASSERT_EQ(zarKernel_ChangeDisplayMode(640, 480, kAny, kAny, kAny, 1), 0) << Printed();
    EXPECT_EQ(BackBuffer().Width, 640u);
    EXPECT_EQ(BackBuffer().Height, 480u);
    // The client area must match the back buffer; the outer window is larger by its frame and
    // caption.
    RECT client = {};
    GetClientRect(zarKernel_GetWindow(), &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    const Settings m = Memo();
    EXPECT_EQ(m.width, 640u);
    EXPECT_EQ(m.colorBits, kAny);  // remembered as given
    EXPECT_EQ(m.windowed, 1);
    EXPECT_EQ(zarKernel_Render(), 0);
}

// Modes are sorted by format value descending, so "any" colour takes R5G6B5 (23) before
// X8R8G8B8 (22); asking 32 bits skips it.
TEST_F(DisplayTest, FullScreenTakesTheFirstModeInTableOrderAndBackToAWindow) {
    Start();
    // The same window is checked in both directions: the change replaces the device, not the
    // window.
    HWND window = zarKernel_GetWindow();
    ASSERT_EQ(zarKernel_ChangeDisplayMode(1024, 768, kAny, kAny, kAny, 0), 0) << Printed();
    EXPECT_EQ(BackBuffer().Format, D3DFMT_R5G6B5);
    EXPECT_EQ(Current().colorBits, 16u);
    EXPECT_EQ((DWORD)GetWindowLong(window, GWL_STYLE), 0x90080000u);
    RECT client = {};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
    // Asks the device for the mode the display is in, which is separate from the size of the back
    // buffer and of the window.
    D3DDISPLAYMODE mode = {};
    Device()->GetDisplayMode(&mode);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(Current().windowed, 0);
    EXPECT_EQ(zarKernel_Render(), 0);

    // Goes from one full-screen mode to another of the same size, so colour depth alone decides
    // the choice here.
    ASSERT_EQ(zarKernel_ChangeDisplayMode(1024, 768, 32, kAny, kAny, 0), 0) << Printed();
    EXPECT_EQ(BackBuffer().Format, D3DFMT_X8R8G8B8);

    ASSERT_EQ(zarKernel_ChangeDisplayMode(800, 600, kAny, kAny, kAny, 1), 0) << Printed();
    EXPECT_EQ(BackBuffer().Width, 800u);
    EXPECT_EQ(BackBuffer().Format, D3DFMT_X8R8G8B8);  // a window takes the desktop's format
    EXPECT_NE((DWORD)GetWindowLong(window, GWL_STYLE), 0x90080000u);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    Device()->GetDisplayMode(&mode);
    EXPECT_EQ(mode.Width, 1024u);  // the desktop again
    EXPECT_EQ(zarKernel_Render(), 0);
}

TEST_F(DisplayTest, DepthAndStencilBitsPickAFormatAndMakeItPreferred) {
    Start();
    ASSERT_EQ(zarKernel_ChangeDisplayMode(800, 600, kAny, 24, 8, 1), 0) << Printed();
    // The surface comes with a reference of its own, so it is released as soon as its description
    // is copied.
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), 0);
    D3DSURFACE_DESC desc = {};
    depth->GetDesc(&desc);
    depth->Release();
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(Current().depthBits, 32u);  // the format's whole depth word
    EXPECT_EQ(Current().stencilBits, 8u);

    // Every mode of the chosen display format now starts with D24S8; the others keep D16.
    const DeviceRecord& device = KernelApplication()->CurrentDevice();
    // Taken from the current mode record, so the loop holds whichever display format the change
    // settled on.
    const D3DFORMAT chosen = device.modes[device.currentMode].format;
    for (UINT i = 0; i < device.modeCount; ++i)
        EXPECT_EQ(device.modes[i].depthStencilFormats[0], device.modes[i].format == chosen ? D3DFMT_D24S8 : D3DFMT_D16)
            << "mode " << i;
}

TEST_F(DisplayTest, SavedChangeIsAppliedAtTheNextStart) {
    Start(nullptr, ZARKERNEL_SAVESETTINGS);
    ASSERT_EQ(zarKernel_ChangeDisplayMode(640, 480, kAny, kAny, kAny, 1), 0) << Printed();
    // Read while the kernel is still running, so the change itself must have written the file and
    // not the shut-down.
    const std::string file = VariablesFile();
    EXPECT_TRUE(FileHas(file, "ker_valid", "1")) << file;
    EXPECT_TRUE(FileHas(file, "ker_width", "640")) << file;
    EXPECT_TRUE(FileHas(file, "ker_height", "480")) << file;
    EXPECT_TRUE(FileHas(file, "ker_colorbits", "-1")) << file;
    EXPECT_TRUE(FileHas(file, "ker_stencilbits", "-1")) << file;
    EXPECT_TRUE(FileHas(file, "ker_windowed", "1")) << file;
    // The first kernel has to be gone before the next Start, which then has nothing but the file
    // to learn the 640x480 from.
    ASSERT_EQ(zarKernel_Finalize(), 0);

    Start(nullptr, ZARKERNEL_LOADSETTINGS);
    EXPECT_EQ(BackBuffer().Width, 640u);
    EXPECT_EQ(Memo().width, 640u);
    // Loading alone: valid again once the remembered mode worked.
    EXPECT_TRUE(FileHas(VariablesFile(), "ker_valid", "1"));
}

TEST_F(DisplayTest, RememberedFullScreenModeFromTheFile) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before Start reads it. Binary mode keeps the \r\n line ends as written.
    std::ofstream(fs::path(dataDir) / "env_vars.cfg", std::ios::binary)
        << "cvars:\r\nreg ker_valid INT \"1\"\r\nreg ker_width INT \"1024\"\r\nreg ker_height INT \"768\"\r\n"
           "reg ker_colorbits INT \"32\"\r\nreg ker_depthbits INT \"24\"\r\nreg ker_stencilbits INT \"-1\"\r\n"
           "reg ker_windowed INT \"0\"\r\n:\r\n";
    Start(nullptr, ZARKERNEL_LOADSETTINGS | ZARKERNEL_SAVESETTINGS);
    EXPECT_EQ(BackBuffer().Width, 1024u);
    // The 32 colour bits rule out the R5G6B5 mode of the same size, which "any" colour would have
    // taken first.
    EXPECT_EQ(BackBuffer().Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Current().depthBits, 32u);  // D24X8: the first with 24 bits or more
    EXPECT_EQ(Current().stencilBits, 0u);
    EXPECT_EQ(Current().windowed, 0);
    EXPECT_TRUE(FileHas(VariablesFile(), "ker_valid", "1"));
}

TEST_F(DisplayTest, AFailingRememberedModeIsNotTriedAgain) {
    // The size 123x45 is meant to match no mode. The entries for bits and window are left out of
    // the file as well.
    std::ofstream(fs::path(dataDir) / "env_vars.cfg", std::ios::binary)
        << "cvars:\r\nreg ker_valid INT \"1\"\r\nreg ker_width INT \"123\"\r\nreg ker_height INT \"45\"\r\n:\r\n";
    Start(nullptr, ZARKERNEL_LOADSETTINGS | ZARKERNEL_SAVESETTINGS);
    EXPECT_EQ(Memo().width, 123u);  // tried
    EXPECT_EQ(BackBuffer().Width, 800u);
    // This 0 is what the second start below goes by: the size is still on record, but no longer
    // marked as worth trying.
    EXPECT_TRUE(FileHas(VariablesFile(), "ker_valid", "0"));
    ASSERT_EQ(zarKernel_Finalize(), 0);

    Start(nullptr, ZARKERNEL_LOADSETTINGS | ZARKERNEL_SAVESETTINGS);
    EXPECT_EQ(Memo().width, 0u);  // not tried again
    EXPECT_EQ(BackBuffer().Width, 800u);
}

TEST_F(DisplayTest, AFailedRecreationLeavesRenderingOffAndNothingRemembered) {
    Start(nullptr, ZARKERNEL_SAVESETTINGS);
    // Injected after Start, so the fault hits the creation made by the mode change and not the one
    // at start-up. It covers one call; the later change to 800x600 succeeds.
    qzD3D_InjectFault("CreateDevice", 1, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(zarKernel_ChangeDisplayMode(640, 480, kAny, kAny, kAny, 1), kFail);
    EXPECT_GT(qzPlatform_MessageBoxCount(), 0);
    // The size is remembered after success only, so a failed 640x480 leaves the zeros of a fresh
    // start.
    EXPECT_EQ(Memo().width, 0u);
    EXPECT_EQ(KernelSwitches().userRendering, 0);
    EXPECT_FALSE(FileHas(VariablesFile(), "ker_valid", "1"));
    // Without a device the report tells what there is and no more.
    Printed().clear();
    // The report must cope with a missing device: adapter and window lines appear, the back buffer
    // line does not.
    zarConsole_ExecuteString("Kernel:Info");
    EXPECT_NE(Plain(Printed()).find("\n    Adapter/Device: "), std::string::npos);
    EXPECT_EQ(Plain(Printed()).find("Back Buffer"), std::string::npos);
    EXPECT_NE(Plain(Printed()).find("Render window created by kernel."), std::string::npos);
    ULONG bytes = 1;
    EXPECT_EQ(zarKernel_Memory(&bytes), kFail);
    // The next change succeeds and turns rendering on again.
    ASSERT_EQ(zarKernel_ChangeDisplayMode(800, 600, kAny, kAny, kAny, 1), 0);
    // Counterpart of the 0 above: the switch follows the device, so no restart is needed after a
    // failed change.
    EXPECT_EQ(KernelSwitches().userRendering, 1);
}

}  // namespace
