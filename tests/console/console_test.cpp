// The console started by the kernel: it works with what the kernel handed in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "console/local.h"
#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"

using namespace qz::console;

namespace {

int g_frames = 0;
void CountFrame(int) { ++g_frames; }

TEST(ConsoleInTheKernel, TakesTheKernelsWindowAndRedrawsThroughItsFrame) {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real directory name used below.
    char pattern[] = "/tmp/qz_console_kernel_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("QZ_DATA_DIR", pattern, 1);
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    ASSERT_EQ(zarKernel_Initialize(nullptr, ZARKERNEL_CONSOLE), 0);

    ASSERT_NE(zarKernel_GetWindow(), nullptr);
    EXPECT_EQ(ConsoleWindow(), zarKernel_GetWindow());

    zarKernel_SetRenderRoutine(CountFrame);
    // With this on, Print runs the render routine before it returns, so the count is already 1
    // without a main loop.
    zarConsole_CallRenderAfterPrint(1);
    zarConsole_Print("one frame\n");
    EXPECT_EQ(g_frames, 1);
    zarConsole_CallRenderAfterPrint(0);
    zarConsole_Print("no frame\n");
    EXPECT_EQ(g_frames, 1);

    EXPECT_EQ(zarKernel_Finalize(), 0);
    // The error_code overload reports a failed removal here instead of throwing, so leftover files
    // cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

}  // namespace
