// Smoke run of the window backend on a real X display (see sdl_smoke.sh). Not part of the
// suite, which must pass without a display. Exits non-zero at the first failed check.
#include <cstdio>
#include <cstdlib>

#include "platform/win/internal.h"
#include "qz/platform/qzplatform.h"

namespace {

int gFailures = 0;
// A failed check prints its place and condition and the run goes on; main turns the count into the
// exit status. The do/while makes the macro a single statement, so it can stand under an if.
#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++gFailures;                                                 \
        }                                                                \
    } while (0)

// Filled in by Proc as messages are dispatched. -1 means no mouse move has arrived yet.
int gMoves = 0, gLastX = -1, gLastY = -1, gSizes = 0, gPaints = 0;
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_MOUSEMOVE:
            ++gMoves;
            gLastX = GET_X_LPARAM(l);
            gLastY = GET_Y_LPARAM(l);
            break;
        case WM_SIZE: ++gSizes; break;
        case WM_PAINT: ++gPaints; break;
        default: break;
    }
    return DefWindowProc(h, m, w, l);
}

// Runs the message loop for about the given time in steps of 10 ms, so 300 gives 30 rounds and a
// value below 10 gives none. Messages are dispatched here, which is how Proc's counters change.
void Pump(int milliseconds) {
    for (int i = 0; i < milliseconds / 10; ++i) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        Sleep(10);
    }
}

}  // namespace

int main() {
    unsetenv("QZ_PLATFORM");
    qzPlatform_SetBackend(QZ_BACKEND_WINDOW);
    CHECK(qzPlatform_GetBackend() == QZ_BACKEND_WINDOW);
    HINSTANCE self = qz::win::KernelModule();
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = self;
    wc.hIcon = LoadIcon(self, MAKEINTRESOURCE(101));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "D3D Window";
    CHECK(RegisterClass(&wc) != 0);
    CHECK(wc.hIcon != nullptr);
    RECT r{0, 0, 320, 240};
    AdjustWindowRect(&r, 0x90CA0000, FALSE);
    HWND h = CreateWindow("D3D Window", "smoke", 0x90CA0000, 50, 60, r.right - r.left, r.bottom - r.top, nullptr,
                          nullptr, self, nullptr);
    CHECK(h != nullptr);
    // The rest of the run needs a window, so this failure ends it at once.
    if (!h) return 1;
    CHECK(qz::win::SDLWindow(h) != nullptr);
    Pump(300);
    RECT client;
    GetClientRect(h, &client);
    CHECK(client.right == 320 && client.bottom == 240);

    // The size passed is the outer one. Subtracting 320 and 240 from the adjusted rectangle leaves
    // the frame, which is added to the wanted client size of 400 x 300.
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 400 + (r.right - r.left - 320), 300 + (r.bottom - r.top - 240), 0);
    // The X server and window manager answer asynchronously, so the loop runs for a while before
    // the result is read.
    Pump(300);
    int w = 0, hh = 0;
    qz::win::GetClientSize(h, &w, &hh);
    CHECK(w == 400 && hh == 300);
    std::fprintf(stderr, "client %dx%d after resize, %d WM_SIZE, %d WM_PAINT\n", w, hh, gSizes, gPaints);

    POINT origin{0, 0};
    // The client origin is asked for rather than computed, as a window manager may place the
    // window elsewhere.
    ClientToScreen(h, &origin);
    SetCursorPos(origin.x + 25, origin.y + 35);
    Pump(300);
    CHECK(gMoves > 0);
    std::fprintf(stderr, "mouse at client (%d, %d) after warping to (25, 35)\n", gLastX, gLastY);
    CHECK(gLastX == 25 && gLastY == 35);

    qzPlatform_KeyEvent(VK_OEM_3, TRUE);
    MSG m{};
    // The filter takes a WM_KEYDOWN for this window and leaves other messages in the queue.
    CHECK(PeekMessage(&m, h, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) && m.wParam == 0xC0);
    qzPlatform_KeyEvent(VK_OEM_3, FALSE);

    CHECK(DestroyWindow(h));
    CHECK(!IsWindow(h));
    std::fprintf(stderr, gFailures ? "window backend smoke: %d failures\n" : "window backend smoke: ok\n", gFailures);
    return gFailures ? 1 : 0;
}
