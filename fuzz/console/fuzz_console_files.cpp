// Random bytes as a script and as a variables file: loaded, executed, saved and loaded again.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "console/local.h"

using namespace qz::console;

namespace {

std::string folder;

bool Start() {
    char pattern[] = "/tmp/qz_fuzz_files_XXXXXX";
    folder = mkdtemp(pattern);
    setenv("QZ_DATA_DIR", folder.c_str(), 1);
    InitCommandRegistry();
    zarConsole_Initialize();
    zarConsole_GetVar("fz_color", PARAM_COLOR, "1 2 3", nullptr);
    zarConsole_GetVar("fz_f5", PARAM_FLOAT5, "1 2 3 4 5", nullptr);
    return true;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    (void)started;
    // As a script: executed from disk, then cached and executed from memory.
    Write("fz.cfg", data, size);
    zarConsole_ExecuteFile("fz");
    zarConsole_LoadScript("fz");
    zarConsole_ExecuteString("Exec fz");
    zarConsole_UnloadScript("fz");

    // As a variables file in the shape the console writes, then round-tripped.
    std::string text = "cvars:\r\n";
    text.append(reinterpret_cast<const char*>(data), size);
    text += "\r\n:\r\n";
    Write("fzvars.cfg", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    zarConsole_ExecuteFile("fzvars.cfg");
    zarConsole_ExecuteString(":");
    SaveVars("fzsaved.cfg", nullptr);
    zarConsole_ExecuteFile("fzsaved.cfg");
    zarConsole_ExecuteString(":");
    zarConsole_ExecuteString("Clear");
    return 0;
}
