// Running a script: its lines go through the executor one by one, from the cache when the
// script is loaded, else loaded for this run only.
#include <string>

#include "console/local.h"
#include "utils/internal.h"

namespace qz::console {

using qz::utils::NextToken;

namespace {

constexpr int kMaxDepth = 5;

int depth = 0;  // zarConsole_ExecuteFile calls in progress

}  // namespace

}  // namespace qz::console

using namespace qz::console;

LONG zarConsole_ExecuteFile(const char* path) {
    if (!IsRegistryReady() || !path || !*path) return -1;
    if (++depth > kMaxDepth) {
        zarConsole_UrgentPrint("Too many execs in one time.");
        --depth;
        return -1;
    }
    std::string key = ScriptKey(path);
    const char* cached = LoadedScript(key);
    bool loadedHere = false;
    if (!cached) {
        zarConsole_LoadScript(path);
        cached = LoadedScript(key);
        loadedHere = cached != nullptr;
    }
    if (!cached) {
        --depth;
        return -2;
    }
    // A copy: the lines may unload or reload this very script.
    std::string text = cached;
    char token[256];
    const char* cursor = nullptr;
    for (char* line = NextToken(text.c_str(), "\r\n", &cursor, token); line;
         line = NextToken(nullptr, "\r\n", &cursor, token))
        zarConsole_ExecuteString(line);
    if (loadedHere) zarConsole_UnloadScript(key.c_str());
    --depth;
    return 0;
}
