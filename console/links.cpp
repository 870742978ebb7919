#include "console/links.h"

#include "qz/zarKernel.h"

// Weak references: resolved when the kernel and the render API are part of the link.
__attribute__((weak)) HWND zarKernel_GetWindow();
__attribute__((weak)) void zarKernel_GetLaunchDirectory(char* out);
__attribute__((weak)) LONG zarKernel_Render();
__attribute__((weak)) LONG zar3DAPI_DestroyTexture(void** texture);
__attribute__((weak)) LONG zar3DAPI_GetTextureSize(void* texture, ULONG* width, ULONG* height);

namespace console_links {

HWND KernelWindow() { return zarKernel_GetWindow ? zarKernel_GetWindow() : nullptr; }

void LaunchDirectory(char* out) {
    out[0] = 0;
    if (zarKernel_GetLaunchDirectory) zarKernel_GetLaunchDirectory(out);
}

void RenderFrame() {
    if (zarKernel_Render) zarKernel_Render();
}

void DestroyTexture(void** texture) {
    if (zar3DAPI_DestroyTexture && *texture) zar3DAPI_DestroyTexture(texture);
    *texture = nullptr;
}

bool TextureSize(void* texture, ULONG* width, ULONG* height) {
    *width = *height = 0;
    return zar3DAPI_GetTextureSize && zar3DAPI_GetTextureSize(texture, width, height) >= 0;
}

}  // namespace console_links
