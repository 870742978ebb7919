#pragma once
// What every example shares, so that each main.cpp shows its one idea and nothing else:
//
//   --frames N        run N frames, then end the main loop (headless runs default to 60)
//   --picture FILE    after the last frame, write the presented picture to FILE (PNG)
//   --headless | --window
//
// The suite runs each example headless with --frames and --picture and compares the picture
// with the reference beside the example (see examples/README.md). The picture is written the
// way examples/headless_picture shows step by step.
#include <qz/qzKernel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace example {

struct Options {
    long frames = 0;  // 0: until the window is closed
    const char* picture = nullptr;
    int backend = QZ_BACKEND_DEFAULT;
};

inline Options g_options;
inline long g_frame = 0;

// Reads the shared options; anything else is a usage error (exit 2). The backend choice is
// applied at once, since it must come before the kernel makes its window.
inline Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            o.frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || o.frames <= 0) o.frames = -1;
        } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
            o.picture = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            o.backend = QZ_BACKEND_HEADLESS;
        } else if (std::strcmp(argv[i], "--window") == 0) {
            o.backend = QZ_BACKEND_WINDOW;
        } else {
            o.frames = -1;
        }
        if (o.frames < 0) {
            std::fprintf(stderr, "usage: %s [--frames N] [--picture FILE] [--headless | --window]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    qzPlatform_SetBackend(o.backend);
    g_options = o;
    return o;
}

// Call once the kernel runs: a headless run, which nobody can close, gets a frame limit.
inline void LimitHeadlessRun() {
    if (g_options.frames == 0 && qzPlatform_GetBackend() == QZ_BACKEND_HEADLESS) g_options.frames = 60;
}

// Call from the update routine: counts the frame and ends the loop after the last one.
inline long CountFrame() {
    ++g_frame;
    if (g_options.frames > 0 && g_frame >= g_options.frames) zarKernel_BreakMainLoop();
    return g_frame;
}

// The kernel leaves WM_CLOSE to the host; for the examples closing the window (or Escape)
// ends the run.
inline LRESULT CloseEndsRun(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE || (msg == WM_KEYDOWN && wParam == VK_ESCAPE)) {
        zarKernel_BreakMainLoop();
        return 0;
    }
    return zarKernel_DefaultWndProcCascade(window, msg, wParam, lParam);
}

// Writes the last presented picture (as it reached the window, gamma ramp applied) to a PNG
// file. Needs the device, so call it before zarKernel_Finalize.
inline bool SavePicture(const char* file) {
    auto* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    UINT width = 0, height = 0;
    if (!device || FAILED(qzD3D_GetPresentedPicture(device, TRUE, &width, &height, nullptr, 0))) return false;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->CreateImageSurface(width, height, D3DFMT_X8R8G8B8, &surface))) return false;
    D3DLOCKED_RECT locked = {};
    bool ok = SUCCEEDED(surface->LockRect(&locked, nullptr, 0));
    if (ok) {
        ok = SUCCEEDED(qzD3D_GetPresentedPicture(device, TRUE, &width, &height, locked.pBits, (UINT)locked.Pitch));
        surface->UnlockRect();
    }
    ok = ok && SUCCEEDED(D3DXSaveSurfaceToFile(file, D3DXIFF_PNG, surface, nullptr, nullptr));
    surface->Release();
    return ok;
}

// Ends an example: the picture when asked for, then shut-down. `ok` is the example's own
// verdict; the exit code is 0 only when it, the picture and the shut-down all succeeded.
inline int Finish(bool ok) {
    if (g_options.picture && !SavePicture(g_options.picture)) {
        std::fprintf(stderr, "could not write the picture to %s\n", g_options.picture);
        ok = false;
    }
    if (zarKernel_Finalize() < 0) ok = false;
    return ok ? 0 : 1;
}

}  // namespace example
