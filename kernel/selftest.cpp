// The console self-test ("Test"): the console's standard behaviour under load - output during
// long operations, backspaces that rewrite a counter in place, tabs lining up a table.
#include "kernel/local.h"
#include "qz/zarConsole.h"
#include "qz/zarRandom.h"

namespace qz::kernel {
namespace {

// Keeps the screen alive through a pause of the test.
void BusyRender(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    do {
        zarKernel_Render();
    } while (GetTickCount() - start < milliseconds);
}

LONG SelfTest(ULONG, int, char**) {
    zarConsole_Print("Console test");
    zarConsole_Print("\nDemonstrates\tstandart console behaviour...");
    zarConsole_Print("\nHeavy\t\tcalculations...");
    zarConsole_Print("\nPerforming");
    for (int i = 0; i < 20; ++i) {
        zarConsole_Print(".");
        BusyRender(20);
    }
    zarConsole_Print("\nDone.");
    zarConsole_Print("\nAnother test...");
    zarConsole_Print("\nPerforming:     ");
    for (int i = 0; i <= 100; ++i) {
        zarConsole_Print("\b\b\b\b%3d%%", i);
        BusyRender(10);
    }
    zarConsole_Print("\nDone0xfe.");
    zarConsole_Print("\nTable:E");
    zarConsole_Print("\n");
    for (int c = 1; c <= 5; ++c) zarConsole_Print("\tCol%d", c);
    for (int line = 1; line <= 5; ++line) {
        zarConsole_Print("\nLine%d", line);
        for (int c = 0; c < 5; ++c) zarConsole_Print("\t%d", (int)zarRandom_Rand());
    }
    zarConsole_Print("\nDone.\nPress any key....");
    return 0;
}

}  // namespace

void RegisterSelfTest() { zarConsole_RegisterCommand("Test", 0, SelfTest, 6026, 0, 0); }

}  // namespace qz::kernel
