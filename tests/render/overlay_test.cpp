// The render API's overlays under the whole kernel: the statistics text is drawn with the
// kernel font when switched on, and only then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"

namespace {

IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }

// Cyan-ish pixels (the statistics colour 0xFF00FFFF) in the overlay's corner of the window.
int CyanPixels() {
    int n = 0;
    for (UINT y = 0; y < 200; ++y)
        for (UINT x = 0; x < 300; ++x) {
            const D3DCOLOR c = qzD3D_PresentedPixel(Device(), x, y);
            if (((c >> 16) & 0xFF) < 64 && ((c >> 8) & 0xFF) > 128 && (c & 0xFF) > 128) ++n;
        }
    return n;
}

void Quiet(int) {}  // no default text in the corner

class Overlay : public ::testing::Test {
protected:
    std::filesystem::path data;
    void SetUp() override {
        data = std::filesystem::temp_directory_path() / ("qz_overlay_" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
        qzPlatform_SetManualClock(TRUE);
        ASSERT_EQ(zarKernel_Initialize(nullptr, 0), 0);
        zarKernel_SetRenderRoutine(Quiet);
    }
    void TearDown() override {
        zarKernel_Finalize();
        qzPlatform_SetManualClock(FALSE);
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    // Frames 100 ms apart, so the statistics refresh during them.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            qzPlatform_AdvanceClock(100000.0);
            zarKernel_Update();
            zarKernel_Render();
        }
    }
};

TEST_F(Overlay, StatisticsTextAppearsOnlyWhenShown) {
    Frames(3);
    EXPECT_EQ(CyanPixels(), 0);
    zarConsole_ExecuteString("3DAPI:ShowStatistics 1");
    Frames(25);  // past a refresh: the lines have numbers in them
    EXPECT_GT(CyanPixels(), 200);
    zarConsole_ExecuteString("3DAPI:ShowStatistics 0");
    Frames(1);
    EXPECT_EQ(CyanPixels(), 0);
}

}  // namespace
