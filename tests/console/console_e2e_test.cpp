// The console driven only through window messages into the kernel's own loop: the console
// key opens it, typed characters and Enter run a command, Up recalls it, the key closes it.
#include <string>

#include "qz/platform/qzplatform.h"
#include "screen_fixture.h"

namespace {

using ConsoleEndToEnd = ScreenTest;

struct Run {
    int frame = 0;
    std::string seen;
} g_run;

void PressKey(int vk) {
    qzPlatform_KeyEvent(vk, TRUE);
    qzPlatform_KeyEvent(vk, FALSE);
}

// One step per frame; what a step posts is handled before the next frame.
void Step(int) {
    HWND window = zarKernel_GetWindow();
    const char* bound = zarConsole_GetBind(VK_F2);
    g_run.seen += std::to_string(g_run.frame) + ":" + (zarConsole_IsVisible() ? "open" : "closed") + "," +
                  (bound ? bound : "-") + "," + qz::console::EditLine() + ";";
    switch (g_run.frame++) {
        case 0: PressKey(VK_OEM_3); break;
        case 1:
            for (char c : std::string("Bind F2 hello")) PostMessage(window, WM_CHAR, WPARAM(c), 0);
            PressKey(VK_RETURN);
            break;
        case 2: PressKey(VK_UP); break;
        case 3: PressKey(VK_OEM_3); break;
        case 4: break;  // hidden: it stops drawing at this frame
        default: zarKernel_BreakMainLoop(); break;
    }
}

TEST_F(ConsoleEndToEnd, OpenTypeRunRecallClose) {
    zarKernel_SetUpdateRoutine(Step);
    ASSERT_EQ(zarKernel_MainLoop(), 0);
    EXPECT_EQ(g_run.seen,
              "0:closed,-,;"
              "1:open,-,;"
              "2:open,hello,;"
              "3:open,hello,Bind F2 hello;"
              "4:open,hello,Bind F2 hello;"
              "5:closed,hello,Bind F2 hello;");
}

}  // namespace
