// The console on screen: the key left of 1 opens it over the upper half of the window, a
// typed line runs on Enter and stays in the history, a bind fires a host command from a key
// while the console is closed, and the kernel's debug text shows the default render
// routine's line (in a window: the last frame of a scripted run, whose update ends the loop,
// draws no debug text). The keys arrive as window messages, the way a keyboard sends them.
#include "common/example.h"

namespace {

int g_hellos = 0;

LONG Hello(ULONG /*id*/, int /*argc*/, char** /*argv*/) {
    ++g_hellos;
    zarConsole_Print("hello number %d\n", g_hellos);
    return 0;
}

void Type(const char* text) {
    for (; *text; ++text) PostMessage(zarKernel_GetWindow(), WM_CHAR, (WPARAM)(unsigned char)*text, 0);
}

void Press(int key) {
    qzPlatform_KeyEvent(key, TRUE);
    qzPlatform_KeyEvent(key, FALSE);
}

// A scripted user: binds are polled once a frame, so F2 is held across a frame.
void Update(int) {
    const long frame = example::CountFrame();
    if (example::g_options.frames == 0) return;  // a person at the keyboard does the rest
    if (frame == 2) qzPlatform_KeyEvent(VK_F2, TRUE);
    if (frame == 3) qzPlatform_KeyEvent(VK_F2, FALSE);
    if (frame == 5) Press(VK_OEM_3);
    if (frame == 7) {
        Type("hello");
        Press(VK_RETURN);
    }
    if (frame == 9) Type("Print not run yet");
}

void Render(int paused) {
    zarKernel_DefaultRenderRoutine(paused);
    zarKernel_DrawDebugText(0.01f, 0.95f, 0xFFFFFF00, "` opens and closes the console; F2 says hello");
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, ZARKERNEL_CONSOLE) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    // The cursor blinks by the clock; a clock that stands still gives every scripted run the
    // same picture.
    if (example::g_options.frames > 0) qzPlatform_SetManualClock(TRUE);

    zarConsole_RegisterCommand("hello", 0, Hello, 0, 0, 0);
    zarConsole_Bind("F2", "hello", 0);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    // Scripted: once from the bind, once typed.
    const bool ok = example::g_options.frames == 0 || g_hellos == 2;
    return example::Finish(ok);
}
