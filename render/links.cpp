// The render API's calls into the kernel's framework and the console. Each of them answers
// sensibly when that side is not running (no device, no window, no console line), which is how
// the render API also runs on a device of its own (`AttachRenderDevice`) in tools and tests.
#include "render/links.h"

namespace render_link {

void* KernelDevice() { return zarKernel_GetDevice(); }

bool KernelWindowSize(ULONG* width, ULONG* height) { return zarKernel_GetWindowSize(width, height) >= 0; }

void KernelRenderFrame() {
    // Without the kernel's device there is no frame of the kernel's to draw.
    if (KernelDevice()) zarKernel_Render();
}

ZARKERNEL_RENDER_ROUTINE KernelGetRenderRoutine() { return zarKernel_GetRenderRoutine(); }

void KernelSetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine) { zarKernel_SetRenderRoutine(routine); }

void KernelEnableUserRendering(int enable) { zarKernel_EnableUserRendering(enable); }

void KernelLaunchDirectory(char* out) {
    out[0] = 0;
    zarKernel_GetLaunchDirectory(out);
}

void KernelDrawDebugText(float x, float y, ULONG argb, const char* text) { zarKernel_DrawDebugText(x, y, argb, text); }

zarVariable* ConsoleGetVar(const char* name, PARAM_TYPE type, const char* defaultValue, ZARVARIABLE_CALLBACK cb) {
    return zarConsole_GetVar(name, type, defaultValue, cb);
}

void ConsoleRegister(const char* module, const char* name, int maxArgs, ZARCONSOLE_COMMAND handler, ULONG id,
                     int optionalArgs) {
    zarConsole_RegisterCommand(module, name, maxArgs, handler, id, optionalArgs, 0);
}

void ConsolePrint(const char* text) { zarConsole_Print("%s", text); }

}  // namespace render_link
