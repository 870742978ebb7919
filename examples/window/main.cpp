// The smallest host: the kernel makes its own window and runs the main loop; the host fills
// three routine slots and decides what closing the window means.
#include "common/example.h"

namespace {

// Runs once per frame before rendering: the place for the host's game logic.
void Update(int) {
    const long frame = example::CountFrame();
    // A colour that moves with the frame count (not the clock), so every run ends on the
    // same picture.
    const ULONG red = (ULONG)(frame * 4 % 256);
    zarKernel_SetBackgroundColor(0xFF000000 | red << 16 | 0x40 << 8 | 0x80);
}

// Runs inside the scene, after the kernel has cleared the back buffer.
void Render(int /*paused*/) {}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    return example::Finish(true);
}
