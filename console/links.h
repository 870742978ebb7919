#pragma once
// The console's calls into the kernel and the render API, in one place so that the console's
// own code names no other module.
#include "qz/platform/win32.h"

namespace console_links {

HWND KernelWindow();
// The host program's folder, ending in a backslash ("" when unknown); out holds 256 bytes.
void LaunchDirectory(char* out);
void RenderFrame();
void DestroyTexture(void** texture);
bool TextureSize(void* texture, ULONG* width, ULONG* height);

}  // namespace console_links
