// Display settings at run time: the kernel starts in an 800 x 600 window; a few frames in,
// the host asks for a 640 x 480 window (full screen is the same call with windowed 0), and
// the device is made again at the new size, and a screenshot of it is written.
// With ZARKERNEL_SAVESETTINGS the change would also be saved for the next start.
#include "common/example.h"

namespace {

constexpr ULONG kAny = 0xFFFFFFFF;  // "any" colour, depth or stencil bits
bool g_ok = true;

// What the device runs in now, as the console's urgent line (shown on screen for a while).
void PrintSettings() {
    ULONG width = 0, height = 0, colorBits = 0, depthBits = 0, stencilBits = 0;
    int windowed = 0;
    zarKernel_GetCurrentSettings(&width, &height, &colorBits, &depthBits, &stencilBits, &windowed);
    zarConsole_UrgentPrint("%u x %u, %u-bit, depth %u, stencil %u, %s", (unsigned)width, (unsigned)height,
                           (unsigned)colorBits, (unsigned)depthBits, (unsigned)stencilBits,
                           windowed ? "window" : "full screen");
}

void Update(int) {
    const long frame = example::CountFrame();
    if (frame == 5 && zarKernel_ChangeDisplayMode(640, 480, kAny, kAny, kAny, 1) < 0) g_ok = false;
    // In the last frame (the 60th when the window stays open): the settings and a screenshot
    // of the frame before. The console's "ScreenShot" would number the picture in the run's
    // folder; a name of the host's own goes straight into the data folder.
    const long last = example::g_options.frames > 0 ? example::g_options.frames : 60;
    if (frame == last) {
        PrintSettings();
        if (zar3DAPI_MakeShot("display_modes.png") < 0) g_ok = false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    zarKernel_SetBackgroundColor(0xFF203040);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    return example::Finish(g_ok);
}
