// The texture search path and the lookup that turns a loosely written texture name into the
// one lower-case full path under which the texture is read and shared.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "qz/platform/qzplatform.h"
#include "qz/qzFileIO.h"
#include "render/local.h"
#include "utils/internal.h"

using namespace qz::render;
using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

namespace {

constexpr const char* kSource = "zarKernel\\zar3DAPI";
constexpr DWORD kPathLength = 255;

// Owned by the module for the life of the process: a later initialisation adds to the list a
// finalisation left. While the render API is down the text waits outside the tracked heap, so
// that a shut-down kernel holds no tracked block.
char* g_searchPath = nullptr;
std::string g_parkedPath;
bool g_parked = false;

constexpr const char* kSubfolders[] = {"maps\\"};
constexpr const char* kExtensions[] = {".bmp", ".dib", ".tga", ".dds", ".jpg", ".jpeg"};

void Lower(char* text) {
    for (; *text; ++text) *text = (char)std::tolower((unsigned char)*text);
}

// A copy that fits the 256-byte work buffers, or false.
bool CopyName(char* out, const char* in) {
    size_t n = std::strlen(in);
    if (n > kPathLength) return false;
    std::memcpy(out, in, n + 1);
    return true;
}

// The library answers the length written, or the length it would need (writing nothing) when
// the buffer is too small: only the first counts as found.
bool Search(const char* file, const char* extension, char* found) {
    DWORD n = zarSearchPath(g_searchPath, file, extension, kPathLength, found, nullptr);
    return n > 0 && n < kPathLength;
}

bool SearchJoined(const char* a, const char* b, char* found) {
    char joined[512];
    std::snprintf(joined, sizeof(joined), "%s%s", a, b);
    if (std::strlen(joined) > kPathLength) return false;
    return Search(joined, nullptr, found);
}

// Steps that may each find the file; `result` receives the path found.
bool Lookup(const char* name, const char* work, const char* baseName, char* result) {
    if (zarGetFileAttributes(work) != 0xFFFFFFFF) {
        std::strcpy(result, work);
        return true;
    }
    if (Search(work, nullptr, result)) return true;
    if (baseName[0]) {
        if (const char* at = std::strstr(work, baseName))
            if (Search(at + std::strlen(baseName), nullptr, result)) return true;
    }
    const char* slash = std::strrchr(work, '\\');
    char fileName[256];
    std::strcpy(fileName, slash ? slash + 1 : work);
    if (Search(fileName, nullptr, result)) return true;
    for (const char* sub : kSubfolders)
        if (SearchJoined(sub, fileName, result)) return true;

    if (char* dot = std::strchr(fileName, '.')) *dot = 0;
    char secondStem[256];
    std::strcpy(secondStem, name);  // the caller's own spelling, folders included
    if (char* dot = std::strchr(secondStem, '.')) *dot = 0;
    for (const char* ext : kExtensions) {
        if (Search(fileName, ext, result)) return true;
        if (Search(secondStem, ext, result)) return true;
        if (SearchJoined(fileName, ext, result)) return true;
    }
    return false;
}

}  // namespace

namespace qz::render {

void ResetTexturePathForTests() {
    if (g_searchPath) TrackedFree(g_searchPath);
    g_parked = false;
}

void ParkTexturePath() {
    if (!g_searchPath) return;
    g_parkedPath = g_searchPath;
    g_parked = true;
    TrackedFree(g_searchPath);
}

void UnparkTexturePath() {
    if (!g_parked || g_searchPath) return;
    auto* copy = static_cast<char*>(TrackedAlloc(g_parkedPath.size() + 1, kSource, __LINE__));
    if (!copy) return;
    std::memcpy(copy, g_parkedPath.c_str(), g_parkedPath.size() + 1);
    g_searchPath = copy;
    g_parked = false;
}

}  // namespace qz::render

QZ_API LONG zar3DAPI_AddTexturePath(const char* path) {
    if (!IsInitialized() || !path) return E_FAIL;
    if (g_searchPath && std::strstr(g_searchPath, path)) return 0;
    size_t pathLength = std::strlen(path);
    if (!g_searchPath) {
        auto* copy = static_cast<char*>(TrackedAlloc(pathLength + 1, kSource, __LINE__));
        if (!copy) return E_FAIL;
        std::memcpy(copy, path, pathLength + 1);
        g_searchPath = copy;
        return 0;
    }
    size_t size = std::strlen(g_searchPath) + pathLength + 2;
    auto* joined = static_cast<char*>(TrackedAlloc(size, kSource, __LINE__));
    if (!joined) return E_FAIL;
    std::snprintf(joined, size, "%s;%s", g_searchPath, path);
    TrackedFree(g_searchPath);
    g_searchPath = joined;
    return 0;
}

QZ_API LONG zar3DAPI_SetTexturePath(const char* path) { return zar3DAPI_AddTexturePath(path); }

QZ_API LONG zar3DAPI_GetTexturePath(char* buffer) {
    if (!IsInitialized() || !buffer) return E_FAIL;
    std::strcpy(buffer, g_searchPath ? g_searchPath : "");
    return 0;
}

QZ_API LONG zar3DAPI_FindTextureFile(const char* name, char* found) {
    if (!IsInitialized() || !name || !found) return E_FAIL;
    // A native absolute path ("/tmp/x/a.jpg") is converted to the drive form first: taken as
    // it stands it has no ":" and would be anchored at the data folder like a relative name.
    char converted[256];
    if (name[0] == '/') {
        if (qzPlatform_ToDrivePath(name, converted, sizeof converted) == 0) return E_FAIL;
        name = converted;
    }
    char root[256] = "";
    char baseName[256] = "base\\";
    zarFileIO_GetFolder(root, baseName);
    Lower(root);
    Lower(baseName);
    char work[256];
    if (!CopyName(work, name)) return E_FAIL;
    Lower(work);

    char result[256];
    if (!Lookup(name, work, baseName, result)) return E_FAIL;
    Lower(result);
    if (!std::strchr(result, ':')) {
        // Relative to the data root; a leading base folder is the root itself.
        const char* rest = result;
        size_t baseLength = std::strlen(baseName);
        if (baseLength && std::strncmp(result, baseName, baseLength) == 0) rest += baseLength;
        char anchored[600];
        std::snprintf(anchored, sizeof(anchored), "%s%s", root, rest);
        if (std::strlen(anchored) > kPathLength) return E_FAIL;  // no path may exceed 255
        std::strcpy(result, anchored);
    }
    std::strcpy(found, result);
    return 0;
}
