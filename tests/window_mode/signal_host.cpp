// A host for the window-mode tests: it runs the kernel's own window until the main loop
// ends and says what it saw. With --ignore-close it keeps running when asked to close, so
// that only a second signal can end it.
#include <qz/qzKernel.h>

#include <cstdio>
#include <cstring>

namespace {
bool g_ignoreClose = false;
int g_closes = 0;
long g_frames = 0;

void Update(int) {
    if (++g_frames == 1) std::printf("running\n");
}

LRESULT Cascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        std::printf("WM_CLOSE\n");
        ++g_closes;
        if (!g_ignoreClose) zarKernel_BreakMainLoop();
        return 0;
    }
    return zarKernel_DefaultWndProcCascade(window, msg, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    g_ignoreClose = argc > 1 && std::strcmp(argv[1], "--ignore-close") == 0;
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "signal_host: the kernel did not start\n");
        return 1;
    }
    std::printf("backend %s\n", qzPlatform_GetBackend() == QZ_BACKEND_WINDOW ? "window" : "headless");
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetWndProcCascade(Cascade);
    zarKernel_MainLoop();
    std::printf("loop ended after WM_CLOSE %d time(s)\n", g_closes);
    return zarKernel_Finalize() < 0 ? 1 : 0;
}
