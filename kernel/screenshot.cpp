// Screenshots: what is on screen, as a BMP (or PNG) file in the data folder. Each run of the
// kernel writes into a folder named after its start time, with numbered names that continue
// after the pictures already there.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/local.h"
#include "qz/platform/d3dx8.h"
#include "qz/qzFileIO.h"
#include "qz/zar3DAPI.h"
#include "qz/zarConsole.h"

namespace qz::kernel {
namespace {

// Longest path the file calls are given (data folder + name + extension), as on Windows.
constexpr size_t kMaxPath = 255;
// The longest number the counter takes from a name; longer digit runs are not shot numbers.
constexpr size_t kMaxDigits = 9;

struct ScreenshotState {
    char folderName[64] = {};
    int folderPrepared = 0;
    ULONG counter = 0;  // kept across a restart within the process
};
ScreenshotState g;

std::string DataFolder() {
    char folder[256] = {};
    if (zarFileIO_GetFolder(folder, nullptr) < 0) return "";
    return folder;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != std::tolower((unsigned char)tail[i])) return false;
    return true;
}

DIR_RESULT TakeHighestNumber(char* name, char*, int, ULONG attributes, void* context) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DIR_RESULT_NODESCEND;
    ULONG* counter = static_cast<ULONG*>(context);
    const char* p = name;
    while (*p && !std::isdigit((unsigned char)*p)) ++p;
    size_t digits = 0;
    while (std::isdigit((unsigned char)p[digits])) ++digits;
    if (digits > 0 && digits <= kMaxDigits) {
        const ULONG n = (ULONG)std::strtoul(std::string(p, digits).c_str(), nullptr, 10);
        if (n > *counter) *counter = n;
    }
    return DIR_RESULT_CONTINUE;
}

// The run's folder on first use: "screenshots" first (a folder is made one level at a time),
// then the run's own; the counter continues after the pictures of both, so a second run
// started in the same minute does not overwrite the first one's.
bool PrepareFolder(const std::string& data) {
    if (g.folderPrepared) return true;
    const std::string shots = data + "screenshots";
    const std::string run = data + g.folderName;
    if (run.size() + std::strlen("\\shot0000.bmp") > kMaxPath) {
        zarConsole_UrgentPrint("\nScreenshot failed: the path is longer than %d characters", (int)kMaxPath);
        return false;
    }
    CreateDirectory(shots.c_str(), nullptr);
    CreateDirectory(run.c_str(), nullptr);
    zarFileIO_RecurseTree((shots + "\\*.*").c_str(), TakeHighestNumber, &g.counter);
    zarFileIO_RecurseTree((run + "\\*.*").c_str(), TakeHighestNumber, &g.counter);
    ++g.counter;
    g.folderPrepared = 1;
    return true;
}

void ReportFailure(const char* name) { zarConsole_UrgentPrint("\nScreenshot failed: %s", name); }

}  // namespace

void StartScreenshots() {
    SYSTEMTIME t = {};
    GetLocalTime(&t);
    std::snprintf(g.folderName, sizeof g.folderName, "screenshots\\%dy%02dm%02dd_%02d_%02d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute);
    g.folderPrepared = 0;
}

const char* ScreenshotFolderName() { return g.folderName; }

LONG TakeScreenshot(const char* name) {
    const std::string data = DataFolder();
    if (!PrepareFolder(data)) return E_FAIL;
    std::string shot = name ? name : "";
    // A bare extension asks for the numbered name in that format.
    const bool numbered = shot.empty() || shot == ".png" || shot == ".bmp";
    if (!numbered && (shot.find_first_of("\\/:") != std::string::npos || shot.find("..") != std::string::npos)) {
        // A name stays inside the run's folder.
        ReportFailure(shot.c_str());
        return E_FAIL;
    }
    char base[96];
    if (numbered) {
        std::snprintf(base, sizeof base, "%s\\shot%04u", g.folderName, (unsigned)g.counter++);
        if (shot == ".png") return zar3DAPI_MakeShot((std::string(base) + ".png").c_str());
        return zar3DAPI_MakeShot(base);
    }
    std::string named = std::string(g.folderName) + "\\" + shot;
    if (EndsWithNoCase(named, ".bmp")) named.resize(named.size() - 4);
    return zar3DAPI_MakeShot(named.c_str());
}

}  // namespace qz::kernel

using namespace qz::kernel;

QZ_API LONG zar3DAPI_MakeShot(const char* name) {
    zarKernelApplication* app = KernelApplication();
    if (!app || !app->device || !name) return E_FAIL;

    // A name ending in ".png" is written as PNG under that name; others get ".bmp".
    const bool png = EndsWithNoCase(name, ".png");
    std::string path = DataFolder() + name + (png ? "" : ".bmp");
    // Pictures are written inside the data folder only ("..\\..\\x" names a place outside it).
    char inside[1024];
    if (zarFileIO_GetWritePath((std::string(name) + (png ? "" : ".bmp")).c_str(), inside, sizeof inside) < 0) {
        ReportFailure(name);
        return E_FAIL;
    }
    const std::string temporary = path + ".part";
    if (temporary.size() > kMaxPath) {
        zarConsole_UrgentPrint("\nScreenshot failed: the path is longer than %d characters", (int)kMaxPath);
        return E_FAIL;
    }

    IDirect3DDevice8* device = app->device;
    D3DDISPLAYMODE mode = {};
    if (FAILED(device->GetDisplayMode(&mode))) return E_FAIL;

    // The client area, from its origin on the screen, clipped to the screen.
    POINT origin = {0, 0};
    if (app->windowed) ClientToScreen(app->deviceWindow, &origin);
    RECT source = {origin.x, origin.y, origin.x + (LONG)app->width, origin.y + (LONG)app->height};
    if (source.left < 0) source.left = 0;
    if (source.top < 0) source.top = 0;
    if (source.right > (LONG)mode.Width) source.right = (LONG)mode.Width;
    if (source.bottom > (LONG)mode.Height) source.bottom = (LONG)mode.Height;
    if (source.right <= source.left || source.bottom <= source.top) {
        ReportFailure(name);
        return E_FAIL;
    }

    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface)) || !surface)
        return E_FAIL;
    if (FAILED(device->GetFrontBuffer(surface))) {
        surface->Release();
        return E_FAIL;
    }

    // Written beside the target and moved over it, so no reader sees half a picture and a
    // failed save leaves the older file as it was.
    HRESULT hr = D3DXSaveSurfaceToFile(temporary.c_str(), png ? D3DXIFF_PNG : D3DXIFF_BMP, surface, nullptr, &source);
    surface->Release();
    if (SUCCEEDED(hr) && !MoveFileEx(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        hr = E_FAIL;
    if (FAILED(hr)) {
        DeleteFile(temporary.c_str());
        ReportFailure(name);
        return E_FAIL;
    }
    zarConsole_UrgentPrint("%s", name);
    return S_OK;
}
