// What the kernel and the console's later parts hand in. The bottom of the console: it calls
// nothing but what was installed, and answers as if nothing were installed until then.
#include "console/local.h"

namespace qz::console {

namespace {

// The two module tables are held by pointer and not owned, so a table handed in has to outlive its
// installation. The kernel's services are copied by value, so the caller's struct may go away
// after the call.
struct Hooks {
    const BindModule* binds = nullptr;
    const InputLineModule* inputLine = nullptr;
    KernelServices kernel{};
} hooks;

}  // namespace

void InstallKernelServices(const KernelServices& services) { hooks.kernel = services; }
// Assigning a value-initialized struct drops the whole set at once, and the wrappers below return
// to their fallbacks.
void RemoveKernelServices() { hooks.kernel = KernelServices{}; }

HWND KernelWindow() { return hooks.kernel.window ? hooks.kernel.window() : nullptr; }

// The buffer is emptied first, so with no service installed the caller reads a valid empty string.
// The out pointer itself must not be null.
void LaunchDirectory(char* out) {
    out[0] = 0;
    if (hooks.kernel.launchDirectory) hooks.kernel.launchDirectory(out);
}

// E_FAIL is negative, so the pause loop in input.cpp, which stops on a negative result, ends when
// there is nothing to render with.
LONG RenderFrame() { return hooks.kernel.render ? hooks.kernel.render() : E_FAIL; }

void ReportError(LONG result) {
    if (hooks.kernel.reportError) hooks.kernel.reportError(result);
}

void SetBindModule(const BindModule* binds) { hooks.binds = binds; }

// Table and entry are tested separately, so a module may leave an entry null and get the fallback
// for that call alone.
CommandList* BindList(int keyCode) {
    return hooks.binds && hooks.binds->list ? hooks.binds->list(keyCode) : nullptr;
}

void ResetBinds() {
    if (hooks.binds && hooks.binds->reset) hooks.binds->reset();
}

void RemoveAllBinds() {
    if (hooks.binds && hooks.binds->removeAll) hooks.binds->removeAll();
}

LONG RunBindCommand(ULONG id, int argc, char** argv) {
    return hooks.binds && hooks.binds->command ? hooks.binds->command(id, argc, argv) : 0;
}

void ReleaseBoundKey(int keyCode) {
    if (hooks.binds && hooks.binds->keyUp) hooks.binds->keyUp(keyCode);
}

void ForgetBoundCommand(const ConsoleCommand* command) {
    if (hooks.binds && hooks.binds->forgetCommand) hooks.binds->forgetCommand(command);
}

// The pointer replaces the former one, and null takes the module out again.
void SetInputLineModule(const InputLineModule* inputLine) { hooks.inputLine = inputLine; }

void AttachInputLine(HWND window) {
    if (hooks.inputLine && hooks.inputLine->attach) hooks.inputLine->attach(window);
}

void DetachInputLine() {
    if (hooks.inputLine && hooks.inputLine->detach) hooks.inputLine->detach();
}

void WaitForAnyKey() {
    if (hooks.inputLine && hooks.inputLine->waitForKey) hooks.inputLine->waitForKey();
}

// The fallback is an empty string, not null, and it agrees with the fallback cursor of 0.
const char* EditLine() { return hooks.inputLine && hooks.inputLine->editLine ? hooks.inputLine->editLine() : ""; }

int EditCursor() { return hooks.inputLine && hooks.inputLine->cursor ? hooks.inputLine->cursor() : 0; }

}  // namespace qz::console
