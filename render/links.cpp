// The kernel's framework and the console may be absent from a program that runs the render API
// on a device of its own, so their entry points are bound weakly and checked before each call.
#include "render/links.h"

QZ_API void* zarKernel_GetDevice() __attribute__((weak));
QZ_API LONG zarKernel_GetWindowSize(ULONG* width, ULONG* height) __attribute__((weak));
QZ_API LONG zarKernel_Render() __attribute__((weak));
QZ_API ZARKERNEL_RENDER_ROUTINE zarKernel_GetRenderRoutine() __attribute__((weak));
QZ_API void zarKernel_SetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine) __attribute__((weak));
QZ_API LONG zarKernel_EnableUserRendering(int enable) __attribute__((weak));
QZ_API void zarKernel_GetLaunchDirectory(char* out) __attribute__((weak));
QZ_API LONG zarKernel_DrawDebugText(float x, float y, ULONG argb, const char* text) __attribute__((weak));
QZ_API zarVariable* zarConsole_GetVar(const char* name, PARAM_TYPE type, const char* defaultValue,
                                      ZARVARIABLE_CALLBACK callback) __attribute__((weak));
QZ_API LONG zarConsole_RegisterCommand(const char* module, const char* name, int maxArgs,
                                       ZARCONSOLE_COMMAND handler, ULONG id, int optionalArgs,
                                       int keyState) __attribute__((weak));
QZ_API LONG zarConsole_Print(const char* format, ...) __attribute__((weak));

namespace render_link {

void* KernelDevice() { return zarKernel_GetDevice ? zarKernel_GetDevice() : nullptr; }

bool KernelWindowSize(ULONG* width, ULONG* height) {
    return zarKernel_GetWindowSize && zarKernel_GetWindowSize(width, height) >= 0;
}

void KernelRenderFrame() {
    if (zarKernel_Render && KernelDevice()) zarKernel_Render();
}

ZARKERNEL_RENDER_ROUTINE KernelGetRenderRoutine() {
    ZARKERNEL_RENDER_ROUTINE (*get)() = zarKernel_GetRenderRoutine;
    return get ? get() : nullptr;
}

void KernelSetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine) {
    if (zarKernel_SetRenderRoutine) zarKernel_SetRenderRoutine(routine);
}

void KernelEnableUserRendering(int enable) {
    if (zarKernel_EnableUserRendering) zarKernel_EnableUserRendering(enable);
}

void KernelLaunchDirectory(char* out) {
    out[0] = 0;
    if (zarKernel_GetLaunchDirectory) zarKernel_GetLaunchDirectory(out);
}

void KernelDrawDebugText(float x, float y, ULONG argb, const char* text) {
    if (zarKernel_DrawDebugText) zarKernel_DrawDebugText(x, y, argb, text);
}

zarVariable* ConsoleGetVar(const char* name, PARAM_TYPE type, const char* defaultValue, ZARVARIABLE_CALLBACK cb) {
    return zarConsole_GetVar ? zarConsole_GetVar(name, type, defaultValue, cb) : nullptr;
}

void ConsoleRegister(const char* module, const char* name, int maxArgs, ZARCONSOLE_COMMAND handler, ULONG id,
                     int optionalArgs) {
    LONG (*reg)(const char*, const char*, int, ZARCONSOLE_COMMAND, ULONG, int, int) = zarConsole_RegisterCommand;
    if (reg) reg(module, name, maxArgs, handler, id, optionalArgs, 0);
}

void ConsolePrint(const char* text) {
    if (zarConsole_Print) zarConsole_Print("%s", text);
}

}  // namespace render_link
