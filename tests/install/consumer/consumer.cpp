// Starts the installed kernel, runs frames through zarKernel_Render and shuts it down.
// Exit 0 only when every step did what it should.
#include <qz/qzKernel.h>

#include <cstdio>
#include <cstring>

namespace {
int g_rendered = 0;
void Render(int) { ++g_rendered; }

// Blocks the kernel's own modules registered ("zarKernel\\...") must all be gone after
// shut-down; console variables are kept for the process and are not counted.
void CountKernelBlock(void*, char* file, int, char*, ULONG, int, void* context) {
    if (file && std::strncmp(file, "zarKernel\\", 10) == 0) ++*static_cast<int*>(context);
}
}  // namespace

int main() {
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    if (zarKernel_Initialize(nullptr, 0) != 0) {
        fprintf(stderr, "consumer: zarKernel_Initialize failed\n");
        return 1;
    }
    if (!zarKernel_GetWindow() || !zarKernel_GetDevice()) {
        fprintf(stderr, "consumer: no window or no device\n");
        return 1;
    }
    zarKernel_SetRenderRoutine(Render);
    constexpr int kFrames = 5;
    for (int i = 0; i < kFrames; ++i) {
        if (zarKernel_Render() != 0) {
            fprintf(stderr, "consumer: zarKernel_Render failed\n");
            return 1;
        }
    }
    if (g_rendered != kFrames) {
        fprintf(stderr, "consumer: %d of %d frames reached the render routine\n", g_rendered, kFrames);
        return 1;
    }
    if (zarKernel_Finalize() != 0) {
        fprintf(stderr, "consumer: zarKernel_Finalize failed\n");
        return 1;
    }
    int kernelBlocks = 0;
    zarMemLeak_EnumBlocks(CountKernelBlock, &kernelBlocks);
    printf("consumer: %d frames, %d live kernel blocks after shut-down\n", g_rendered, kernelBlocks);
    return kernelBlocks == 0 ? 0 : 1;
}
