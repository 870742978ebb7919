// The console as the host's command bus: a command of the host's own module, a typed
// variable with a callback that checks values, a script run at start-up that uses both
// (and an alias), and the variables file the console keeps.
#include "common/example.h"

namespace {

constexpr int kBars = 6;
ULONG g_barColor[kBars] = {};
zarVariable* g_background = nullptr;

// "bar <index> <colour>": colours one of the bars. The console splits the arguments; the
// handler answers through zarConsole_Print like every command.
LONG BarCommand(ULONG /*id*/, int argc, char** argv) {
    char* end = nullptr;
    const long index = std::strtol(argv[0], &end, 10);
    if (argc != 2 || *end || index < 0 || index >= kBars) {
        zarConsole_Print("usage: bar <0-%d> <colour>\n", kBars - 1);
        return -1;
    }
    g_barColor[index] = (ULONG)std::strtoul(argv[1], nullptr, 0);
    zarConsole_Print("bar %ld is now 0x%08X\n", index, (unsigned)g_barColor[index]);
    return 0;
}

// Refuses fully transparent backgrounds ("0 r g b": alpha comes first when there are four
// fields). A value the callback refuses is never stored.
int CheckBackground(char* /*name*/, char* value) {
    int a = 0, r = 0, g = 0, b = 0;
    return !(std::sscanf(value, "%d %d %d %d", &a, &r, &g, &b) == 4 && a == 0);
}

// What the console prints also goes to stdout, so a headless run shows it.
int EchoOutput(char* text) {
    std::fputs(text, stdout);
    return 1;
}

void Update(int) {
    example::CountFrame();
    zarKernel_SetBackgroundColor(g_background->GetColor());
}

void Render(int) {
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    };
    for (int i = 0; i < kBars; ++i) {
        const float x0 = 100.0f + i * 100.0f, x1 = x0 + 80.0f;
        const Vertex bar[] = {
            {x0, 100, 0.5f, 1, g_barColor[i]}, {x1, 100, 0.5f, 1, g_barColor[i]},
            {x1, 500, 0.5f, 1, g_barColor[i]}, {x0, 500, 0.5f, 1, g_barColor[i]},
        };
        zar3DAPI_DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, (void*)bar, 4);
    }
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    // The flag lets the console be shown (the key left of 1); commands and scripts work
    // without it too.
    if (zarKernel_Initialize(nullptr, ZARKERNEL_CONSOLE) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    zarConsole_SetOutput(EchoOutput);

    // Reached as "example:bar"; registered in the global module too, so plain "bar" works.
    zarConsole_RegisterCommand("example", "bar", 2, BarCommand, 0, 0, 0);
    zarConsole_RegisterCommand("bar", 2, BarCommand, 0, 0, 0);
    // Asked for once, kept: the value (default or saved in the variables file) is read
    // through the pointer.
    g_background = zarConsole_GetVar("ex_background", PARAM_COLOR, "255 0 0 0", CheckBackground);

    bool ok = g_background && zarConsole_ExecuteFile("bars.cfg") == 0;
    // Refused by the callback: the value stays.
    zarConsole_ExecuteString("cvars:set ex_background \"0 255 255 255\"");
    // One more bar through the formatting form of the executor.
    zarConsole_ExecuteStringEx("bar %1 %2", "4", "0xFFD0D0D0");
    ok = ok && g_barColor[4] == 0xFFD0D0D0 && g_background->GetColor() == 0xFF182838;
    if (!ok) std::fprintf(stderr, "the script or the variable did not work\n");

    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    if (ok) zarKernel_MainLoop();
    // Shut-down saves the variables to "env_vars.cfg" in the data folder.
    return example::Finish(ok);
}
