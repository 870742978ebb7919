#pragma once
// The console's calls into the kernel and the render API. The console is also linked into
// unit tests and tools without those modules; there the calls answer as if no window, no
// font and no renderer existed.
#include "qz/platform/win32.h"

namespace console_links {

HWND KernelWindow();
// The host program's folder, ending in a backslash ("" when unknown); out holds 256 bytes.
void LaunchDirectory(char* out);
void RenderFrame();
void DestroyTexture(void** texture);
bool TextureSize(void* texture, ULONG* width, ULONG* height);

}  // namespace console_links
