// Random command lines against a console with commands of several shapes and a few aliases.
// Each input is a set of lines separated by newlines, so that one input can define aliases
// (recording) and then call them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "console/internal.h"

namespace {

int calls = 0;
LONG Handler(ULONG id, int argc, char** argv) {
    // Touch every argument the handler was promised.
    if (argv)
        for (int i = 0; i < 16; ++i) calls += argv[i][0] != 0;
    (void)argc;
    return static_cast<LONG>(id);
}

void DefineAliases() {
    zarConsole_ExecuteString("Alias al1 \"b %1 %2; a; +k\"");
    zarConsole_ExecuteString("Alias al2 \"al1 x y; Kernel:c %3\"");
    zarConsole_ExecuteString("Alias tog \"Alias tog al2; a\"");
}

bool Start() {
    char folder[] = "/tmp/qz_fuzz_exec_XXXXXX";
    setenv("QZ_DATA_DIR", mkdtemp(folder), 1);
    InitCommandRegistry();
    zarConsole_Initialize();
    zarConsole_RegisterCommand("a", 0, Handler, 0, 0, 0);
    zarConsole_RegisterCommand("b", 3, Handler, 0, 2, 0);
    zarConsole_RegisterCommand("many", 14, Handler, 0, 14, 0);
    zarConsole_RegisterCommand("k", 0, Handler, 0, 0, 1);
    zarConsole_RegisterCommand("Kernel", "c", 2, Handler, 6025, 2, 0);
    zarConsole_RegisterCommand("3DAPI", "c", 1, Handler, 6025, 0, 0);
    DefineAliases();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    (void)started;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        // Lines starting with "!" are run with the key-up flag, as a key release would.
        bool keyUp = !line.empty() && line[0] == '!';
        SetKeyUpFlag(keyUp);
        zarConsole_ExecuteString(line.c_str() + (keyUp ? 1 : 0));
        SetKeyUpFlag(0);
        start = end + 1;
    }
    // Each input starts from the same aliases, scripts and module.
    FreeAliases();
    zarConsole_UnloadScript("all");
    DefineAliases();
    zarConsole_ExecuteString(":");
    zarConsole_ExecuteString("Clear");
    return 0;
}
