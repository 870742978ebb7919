// qz_golden: the comparison behind the examples' picture tests.
//
//   qz_golden compare REFERENCE ACTUAL [--tolerance T] [--diff FILE]
//       exit 0 when every pixel of ACTUAL is within T (per channel, default 3) of REFERENCE,
//       1 when some are not (or the sizes differ), 2 when a file cannot be read. --diff
//       writes a picture of where they differ (red) over a dimmed copy of the reference.
//   qz_golden plant IN OUT
//       OUT is IN with a one-pixel-wide column through the middle changed by half the range
//       of every channel: the change the comparison must never let through.
//
// Any image file D3DX reads works as input; alpha is ignored, since presented pictures have
// none. The files go through D3DX on image surfaces of a headless device with the null
// renderer: only public calls, and no GL context is needed.
#include <qz/qzKernel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A decoded image held in memory, apart from any surface. The pixel at (x, y) starts at byte (y *
// width + x) * 4, so with a width of 64, at(2, 1) points to byte 264. Neither overload checks its
// bounds: callers keep x below width and y below height, and bgra must already hold width * height
// * 4 bytes.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;  // 4 bytes a pixel, top row first
    const uint8_t* at(uint32_t x, uint32_t y) const { return &bgra[((size_t)y * width + x) * 4]; }
    uint8_t* at(uint32_t x, uint32_t y) { return &bgra[((size_t)y * width + x) * 4]; }
};

// Set by OpenDevice and used by Read and Write, which need a live g_device. They start as null so
// that CloseDevice can tell how far the opening got.
IDirect3D8* g_d3d = nullptr;
IDirect3DDevice8* g_device = nullptr;
HWND g_window = nullptr;

LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// Makes the device whose image surfaces Read and Write use. The backend and the null renderer are
// chosen first, before the window and the device exist. On failure whatever was already made stays
// in the globals for CloseDevice to release.
bool OpenDevice() {
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    qzD3D_SetNullRenderer(TRUE);
    WNDCLASS wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "qz_golden";
    RegisterClass(&wc);
    g_window = CreateWindow("qz_golden", "qz_golden", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                            nullptr, nullptr);
    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    // The back buffer can stay small whatever the pictures measure, because each picture gets an
    // image surface of its own size.
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = g_window;
    pp.Windowed = TRUE;
    // The tests short-circuit, so CreateDevice is called only with a window and a Direct3D object
    // in hand.
    if (!g_window || !g_d3d ||
        FAILED(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                   &pp, &g_device))) {
        std::fprintf(stderr, "qz_golden: no device to read images with\n");
        return false;
    }
    return true;
}

// Releases in the reverse order of creation, the device before the window it was made for. Each
// test lets this run after an OpenDevice that stopped halfway.
void CloseDevice() {
    if (g_device) g_device->Release();
    if (g_d3d) g_d3d->Release();
    if (g_window) DestroyWindow(g_window);
}

// Loads the whole file into memory, asks D3DX for its size, decodes it into a surface of that size
// and copies the rows out. The picture is filled only on success.
bool Read(const char* path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    D3DXIMAGE_INFO info = {};
    // A file that cannot be opened gives no bytes, so it is caught here together with an empty
    // one.
    if (bytes.empty() || FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), (UINT)bytes.size(), &info))) {
        std::fprintf(stderr, "qz_golden: cannot read %s as an image\n", path);
        return false;
    }
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(g_device->CreateImageSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, &surface))) return false;
    bool ok = SUCCEEDED(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bytes.data(), (UINT)bytes.size(),
                                                        nullptr, D3DX_FILTER_NONE, 0, nullptr));
    D3DLOCKED_RECT locked = {};
    if (ok && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        out.width = info.Width;
        out.height = info.Height;
        out.bgra.assign((size_t)out.width * out.height * 4, 0);
        // Rows are copied one at a time because Pitch, the byte distance between surface rows, may
        // be larger than width * 4.
        for (uint32_t y = 0; y < out.height; ++y)
            std::memcpy(out.at(0, y), (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch, (size_t)out.width * 4);
        // The fourth byte of X8R8G8B8 carries no defined value; a fixed 255 keeps it from varying.
        for (uint32_t i = 0; i < out.width * out.height; ++i) out.bgra[i * 4 + 3] = 255;
        surface->UnlockRect();
    } else {
        ok = false;
    }
    surface->Release();
    if (!ok) std::fprintf(stderr, "qz_golden: cannot decode %s\n", path);
    return ok;
}

bool Write(const char* path, const Picture& pic) {
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(g_device->CreateImageSurface(pic.width, pic.height, D3DFMT_X8R8G8B8, &surface))) return false;
    D3DLOCKED_RECT locked = {};
    bool ok = SUCCEEDED(surface->LockRect(&locked, nullptr, 0));
    if (ok) {
        for (uint32_t y = 0; y < pic.height; ++y)
            std::memcpy((uint8_t*)locked.pBits + (size_t)y * locked.Pitch, pic.at(0, y), (size_t)pic.width * 4);
        surface->UnlockRect();
    }
    // Saved only after a successful lock and copy, and once the surface is unlocked again.
    ok = ok && SUCCEEDED(D3DXSaveSurfaceToFile(path, D3DXIFF_PNG, surface, nullptr, nullptr));
    surface->Release();
    if (!ok) std::fprintf(stderr, "qz_golden: cannot write %s\n", path);
    return ok;
}

// A pixel's difference is its largest channel difference, not a sum: (10, 20, 30) against (10, 26,
// 29) gives 6, which is over a tolerance of 3, while a difference of exactly 3 passes.
int Compare(const char* referencePath, const char* actualPath, int tolerance, const char* diffPath) {
    Picture reference, actual;
    if (!Read(referencePath, reference) || !Read(actualPath, actual)) return 2;
    if (reference.width != actual.width || reference.height != actual.height) {
        std::printf("qz_golden: sizes differ: reference %ux%u, picture %ux%u\n", reference.width,
                    reference.height, actual.width, actual.height);
        return 1;
    }
    // Starts as the reference, so the loop can dim each matching pixel in place: a channel of 200
    // becomes 50.
    Picture diff = reference;
    size_t over = 0;
    int largest = 0;
    uint32_t firstX = 0, firstY = 0;
    for (uint32_t y = 0; y < reference.height; ++y)
        for (uint32_t x = 0; x < reference.width; ++x) {
            const uint8_t* r = reference.at(x, y);
            const uint8_t* a = actual.at(x, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs((int)r[c] - (int)a[c]));
            uint8_t* q = diff.at(x, y);
            if (d > tolerance) {
                // Rows are scanned from the top, so this keeps the topmost differing pixel, and
                // the leftmost one in its row.
                if (over++ == 0) firstX = x, firstY = y;
                // Red, since the bytes run blue, green, red.
                q[0] = 0, q[1] = 0, q[2] = 255;
            } else {
                for (int c = 0; c < 3; ++c) q[c] = (uint8_t)(q[c] / 4);
            }
            // Counts pixels within the tolerance too, so a match also reports how close it came to
            // failing.
            largest = std::max(largest, d);
        }
    if (over == 0) {
        std::printf("qz_golden: match (%ux%u, largest channel difference %d, tolerance %d)\n", reference.width,
                    reference.height, largest, tolerance);
        return 0;
    }
    std::printf("qz_golden: %zu pixel(s) differ by more than %d, the first at (%u, %u); largest channel "
                "difference %d\n",
                over, tolerance, firstX, firstY, largest);
    // The result stays 1 whether or not the diff picture could be written.
    if (diffPath && Write(diffPath, diff)) std::printf("qz_golden: where they differ: %s\n", diffPath);
    return 1;
}

int Plant(const char* inPath, const char* outPath) {
    Picture pic;
    if (!Read(inPath, pic)) return 2;
    const uint32_t x = pic.width / 2;
    // Flipping the top bit moves a channel by exactly 128 in either direction without overflow:
    // 200 becomes 72 and 30 becomes 158. At a width of 64 the column is x = 32.
    for (uint32_t y = 0; y < pic.height; ++y)
        for (int c = 0; c < 3; ++c) pic.at(x, y)[c] ^= 0x80;
    return Write(outPath, pic) ? 0 : 2;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qz_golden compare REFERENCE ACTUAL [--tolerance T] [--diff FILE]\n"
                 "       qz_golden plant IN OUT\n");
    return 2;
}

int Run(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0) {
        int tolerance = 3;
        const char* diff = nullptr;
        for (int i = 4; i < argc; ++i) {
            // An option given last, without its value, falls through to the usage text.
            if (std::strcmp(argv[i], "--tolerance") == 0 && i + 1 < argc) tolerance = std::atoi(argv[++i]);
            else if (std::strcmp(argv[i], "--diff") == 0 && i + 1 < argc) diff = argv[++i];
            else return Usage();
        }
        return Compare(argv[2], argv[3], tolerance, diff);
    }
    if (argc == 4 && std::strcmp(argv[1], "plant") == 0) return Plant(argv[2], argv[3]);
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    // An unknown command is turned away before a device is opened; a wrong number of arguments is
    // found later, in Run.
    if (argc < 2 || (std::strcmp(argv[1], "compare") != 0 && std::strcmp(argv[1], "plant") != 0)) return Usage();
    const int result = OpenDevice() ? Run(argc, argv) : 2;
    // Runs after a failed OpenDevice as well, to release what it did make.
    CloseDevice();
    return result;
}
