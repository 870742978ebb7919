#pragma once
// What other kernel subsystems may call in the console; a host may not. Everything else the
// console's files share is in console/local.h.
#include <cstddef>

#include "qz/zarConsole.h"

namespace qz::console {

// One row of a module's command table.
struct CommandEntry {
    const char* name;
    int maxArgs;
    int optionalArgs;
    ULONG id;
};
// Registers every row under `module` with one handler, in table order (the order the "?"
// listing and completion show).
template <size_t N>
void RegisterCommandTable(const char* module, ZARCONSOLE_COMMAND handler, const CommandEntry (&table)[N]) {
    for (const CommandEntry& e : table)
        zarConsole_RegisterCommand(module, e.name, e.maxArgs, handler, e.id, e.optionalArgs, 0);
}

// What the console needs of the kernel, which stands above it. The kernel installs these at
// start-up and removes them at shut-down; without them the console runs without a window,
// without a launch folder (data files come from the file-access library's folder) and
// without redrawing on print.
struct KernelServices {
    HWND (*window)();                   // the window the console takes the keyboard from
    void (*launchDirectory)(char* out);  // 256 bytes; ends in a backslash, "" when unknown
    LONG (*render)();                   // one frame: render-after-print, the "?" pause
    void (*reportError)(LONG result);   // a failed frame of the pause, in the D3DX error box
};
void InstallKernelServices(const KernelServices& services);
void RemoveKernelServices();

// Whether the kernel was started with ZARKERNEL_CONSOLE; without it zarConsole_Show does
// nothing.
void SetShowAllowed(int allowed);

// The console area and its font cell in pixels, for what is laid out beside the console
// (0 before the display and the font are known).
struct ConsoleMetrics {
    int areaWidth, areaHeight, cellWidth, lineHeight;
};
ConsoleMetrics GetConsoleMetrics();

// States of the extra mouse buttons (256, 257) and the wheel (258 up, 259 down) from the
// window's messages, for the key binds; the wheel's fall back to 0 once polled.
void SetMouseKeyState(int code, int state);

// The one-time registry initialisation, before zarConsole_Initialize: the command table,
// the "cvars" commands, and the variables files, so that every later zarConsole_GetVar sees
// the saved values.
void InitCommandRegistry();

}  // namespace qz::console
