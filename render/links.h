#pragma once
// The render API's calls into the kernel's framework and the console, gathered in one place.
// Each is safe to make when that side is not running: it then does nothing (or answers 0).
#include "qz/zarKernel.h"
#include "qz/zarConsole.h"

namespace render_link {

void* KernelDevice();
bool KernelWindowSize(ULONG* width, ULONG* height);
void KernelRenderFrame();
ZARKERNEL_RENDER_ROUTINE KernelGetRenderRoutine();
void KernelSetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine);
void KernelEnableUserRendering(int enable);
// "" when the kernel gives none.
void KernelLaunchDirectory(char* out);
void KernelDrawDebugText(float x, float y, ULONG argb, const char* text);

zarVariable* ConsoleGetVar(const char* name, PARAM_TYPE type, const char* defaultValue, ZARVARIABLE_CALLBACK cb);
void ConsoleRegister(const char* module, const char* name, int maxArgs, ZARCONSOLE_COMMAND handler, ULONG id,
                     int optionalArgs);
void ConsolePrint(const char* text);

}  // namespace render_link
