// The restoring screen under the whole kernel: a forced device loss shows it while device
// objects are rebuilt, and the host's scene comes back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"

namespace {

// The host's scene: the whole window in red, through GLPort.
void RedScene(int) {
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    GLPort_SetVertexFormat(0x44);
    GLPort_Diffuse(0xFFFF0000u);
    GLPort_BeginPrimitive(GLPORT_QUADS);
    GLPort_Vertex(0, 0, 0.5f, 1);
    GLPort_Vertex(800, 0, 0.5f, 1);
    GLPort_Vertex(800, 600, 0.5f, 1);
    GLPort_Vertex(0, 600, 0.5f, 1);
    GLPort_EndPrimitive();
}

IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }

// What each restoring frame found presented before it: the frame before it.
struct Seen {
    D3DCOLOR image, bar, outside;
};
std::vector<Seen> g_seen;
int g_restoringFrames = 0;
void AfterRender() {
    if (zarKernel_GetRenderRoutine() != zar3DAPI_GetRestoringRoutine()) return;
    if (g_restoringFrames++ == 0) return;  // the picture presented before it is the scene's
    auto at = [](UINT x, UINT y) { return qzD3D_PresentedPixel(Device(), x, y) & 0xFFFFFF; };
    // 800 x 600: image at (272, 268)..(528, 332), bar rows 303..321 from x 280.
    g_seen.push_back({at(400, 280), at(282, 312), at(100, 100)});
}

class RestoringScreen : public ::testing::Test {
protected:
    std::filesystem::path data;
    void SetUp() override {
        data = std::filesystem::temp_directory_path() / ("qz_restoring_" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
        ASSERT_EQ(zarKernel_Initialize(nullptr, 0), 0);
    }
    void TearDown() override {
        zarKernel_SetAfterRenderRoutine(nullptr);
        zarKernel_Finalize();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
};

TEST_F(RestoringScreen, ShownDuringAForcedLossThenTheSceneReturns) {
    zarKernel_ShowCursor(0);
    zarKernel_SetRenderRoutine(RedScene);
    ASSERT_EQ(zarKernel_Render(), 0);
    ASSERT_EQ(qzD3D_PresentedPixel(Device(), 400, 280) & 0xFFFFFF, 0xFF0000u);
    // Enough primitive containers that the restore draws a frame while they are rebuilt, with
    // the bar already past the textures.
    float v[9] = {};
    std::vector<void*> primitives;
    for (int i = 0; i < 12; ++i) {
        void* p = nullptr;
        zar3DAPI_CreatePrimitive(("c" + std::to_string(i)).c_str(), D3DPT_TRIANGLELIST, 0x002, v, 3, 0, 0, &p);
        primitives.push_back(p);
    }

    zarKernel_SetAfterRenderRoutine(AfterRender);
    ASSERT_EQ(qzD3D_LoseDevice(Device()), 0);
    zarKernel_Render();  // lost: nothing drawn
    ASSERT_EQ(qzD3D_EndDeviceLoss(Device()), 0);
    zarKernel_Render();  // reset, restore (with its progress frames), then this frame
    ASSERT_GE(g_restoringFrames, 3);
    ASSERT_FALSE(g_seen.empty());
    for (const Seen& s : g_seen) {
        EXPECT_NE(s.image, 0xFF0000u);      // the image, not the scene
        EXPECT_EQ(s.image & 0xFF0000, 0u);  // modulated by 0xFF00FF80: no red left
        EXPECT_EQ(s.outside, 0x000000u);    // only the cleared background around it
    }
    // By the last progress frame the textures are done: the bar has grown, untextured in
    // its own colour.
    EXPECT_EQ(g_seen.back().bar, 0x00FF80u);
    EXPECT_EQ(zarKernel_GetRenderRoutine(), RedScene);
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 400, 280) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 100, 100) & 0xFFFFFF, 0xFF0000u);
    for (void* p : primitives) zar3DAPI_DestroyPrimitive(&p);
}

}  // namespace
