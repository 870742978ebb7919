#include "console/links.h"

#include "qz/zar3DAPI.h"
#include "qz/zarKernel.h"

namespace console_links {

HWND KernelWindow() { return zarKernel_GetWindow(); }

void LaunchDirectory(char* out) {
    out[0] = 0;
    zarKernel_GetLaunchDirectory(out);
}

void RenderFrame() { zarKernel_Render(); }

void DestroyTexture(void** texture) {
    if (*texture) zar3DAPI_DestroyTexture(texture);
    *texture = nullptr;
}

bool TextureSize(void* texture, ULONG* width, ULONG* height) {
    *width = *height = 0;
    return zar3DAPI_GetTextureSize(texture, width, height) >= 0;
}

}  // namespace console_links
