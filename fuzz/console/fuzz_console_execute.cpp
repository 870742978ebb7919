// Random command lines against a console with commands of several shapes and a few aliases.
// Each input is a set of lines separated by newlines, so that one input can define aliases
// (recording) and then call them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "console/local.h"

using namespace qz::console;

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

struct Own {
    const char* module;
    const char* name;
    int maxArgs;
    ULONG id;
    int optionalArgs, keyState;
};
constexpr Own kCommands[] = {
    {"", "a", 0, 3101, 0, 0},          {"", "b", 3, 3102, 2, 0},        {"", "many", 14, 3103, 14, 0},
    {"", "k", 0, 3104, 0, 1},          {"Kernel", "c", 2, 6025, 2, 0}, {"3DAPI", "c", 1, 6025, 0, 0},
};

// Inputs may remove or disable the commands: each one starts with all of them in place.
void RegisterCommands() {
    for (const Own& c : kCommands) {
        zarConsole_RegisterCommand(c.module, c.name, c.maxArgs, Handler, c.id, c.optionalArgs, c.keyState);
        zarConsole_EnableCommand(c.module, c.name, 1);
    }
}

bool Start() {
    char folder[] = "/tmp/qz_fuzz_exec_XXXXXX";
    setenv("QZ_DATA_DIR", mkdtemp(folder), 1);
    InitCommandRegistry();
    zarConsole_Initialize();
    RegisterCommands();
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
    RegisterCommands();
    DefineAliases();
    zarConsole_ExecuteString(":");
    zarConsole_ExecuteString("Clear");
    return 0;
}
