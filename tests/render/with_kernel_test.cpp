// The render API under the whole kernel: the framework's device, its frame and its recovery
// from a lost device, with the restoring screen drawn in between.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/local.h"
#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"
#include "render/local.h"

using namespace qz::kernel;
using namespace qz::render;

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    DWORD color;
};

void* g_quad = nullptr;
int g_frames = 0;

void DrawQuad(int) {
    ++g_frames;
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_DrawPrimitive(g_quad);
}

class WithKernel : public ::testing::Test {
protected:
    std::filesystem::path data;
    void SetUp() override {
        data = std::filesystem::temp_directory_path() / ("qz_render_kernel_" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        // Without its start-up script the console shows an urgent line, whose drawing
        // would leave stage 0 and stream 0 unbound at the end of each frame.
        std::ofstream(data / "console.cfg").put('\n');
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
        ASSERT_EQ(zarKernel_Initialize(nullptr, 0), 0);
    }
    void TearDown() override {
        zarKernel_Finalize();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    static IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }
};

TEST_F(WithKernel, LostDeviceComesBackWithTheSamePicture) {
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(zar3DAPI_GetDevice(), zarKernel_GetDevice());
    EXPECT_NE(zar3DAPI_GetD3D(), nullptr);
    ASSERT_NE(RestoringImage(), nullptr);

    std::vector<ScreenVertex> q = {{10, 10, 0.5f, 1, 0xFF00FF00}, {60, 10, 0.5f, 1, 0xFF00FF00},
                                   {10, 60, 0.5f, 1, 0xFF00FF00}, {60, 10, 0.5f, 1, 0xFF00FF00},
                                   {60, 60, 0.5f, 1, 0xFF00FF00}, {10, 60, 0.5f, 1, 0xFF00FF00}};
    ASSERT_EQ(zar3DAPI_CreatePrimitive("quad", D3DPT_TRIANGLELIST, 0x044, q.data(), 6, 0, 0, &g_quad), 0);
    ASSERT_NE(g_quad, nullptr);
    zarKernel_SetRenderRoutine(DrawQuad);
    ASSERT_EQ(zarKernel_Render(), 0);
    D3DCOLOR before = qzD3D_PresentedPixel(Device(), 30, 30) & 0xFFFFFF;
    ASSERT_EQ(before, 0x00FF00u);
    EXPECT_EQ(FrameStats().drawCalls, 0u);  // the kernel's frame hands the counters back at its end

    EXPECT_EQ(DeviceCreationCount(), 1u);
    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    light.Range = 10;
    light.Attenuation0 = 1;
    Device()->SetLight(1, &light);
    Device()->LightEnable(1, TRUE);

    ASSERT_EQ(qzD3D_LoseDevice(Device()), 0);
    zarKernel_Render();
    ASSERT_EQ(qzD3D_EndDeviceLoss(Device()), 0);
    int framesBefore = g_frames;
    zarKernel_Render();  // resets the device and restores the render API
    zarKernel_Render();
    EXPECT_EQ(Device()->TestCooperativeLevel(), 0);
    EXPECT_GT(g_frames, framesBefore);
    EXPECT_EQ(zarKernel_GetRenderRoutine(), DrawQuad);  // the restoring screen was only borrowed
    EXPECT_FLOAT_EQ(RestoringProgress(), 100.0f);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 30, 30) & 0xFFFFFF, before);
    // The first device's lights come back too.
    D3DLIGHT8 restored = {};
    BOOL enabled = FALSE;
    ASSERT_EQ(Device()->GetLight(1, &restored), 0);
    Device()->GetLightEnable(1, &enabled);
    EXPECT_EQ(restored.Diffuse.b, 0.75f);
    EXPECT_TRUE(enabled);
    zar3DAPI_DestroyPrimitive(&g_quad);
}

struct TexturedVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

void* g_texture = nullptr;

void DrawTexturedQuad(int) {
    zar3DAPI_SetTexture(0, g_texture);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_DrawPrimitive(g_quad);
}

// The frame leaves its texture and its vertex buffer bound, and each binding holds a
// reference on the device; recreating the device must still find the old one's last
// release final, with no 0x8200000A message, and the texture must draw on the new one.
TEST_F(WithKernel, BoundTextureAndStreamDoNotKeepTheDeviceAtItsRecreation) {
    std::vector<DWORD> red(4 * 4, 0xFFFF0000);
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "a8r8g8b8", 1, &g_texture, 0, "a8r8g8b8", red.data(), 16), 0);
    std::vector<TexturedVertex> q = {{10, 10, 0.5f, 1, 0xFF00FF00, 0, 0}, {60, 10, 0.5f, 1, 0xFF00FF00, 1, 0},
                                     {10, 60, 0.5f, 1, 0xFF00FF00, 0, 1}, {60, 10, 0.5f, 1, 0xFF00FF00, 1, 0},
                                     {60, 60, 0.5f, 1, 0xFF00FF00, 1, 1}, {10, 60, 0.5f, 1, 0xFF00FF00, 0, 1}};
    ASSERT_EQ(zar3DAPI_CreatePrimitive("textured quad", D3DPT_TRIANGLELIST, 0x144, q.data(), 6, 0, 0, &g_quad), 0);
    zarKernel_SetRenderRoutine(DrawTexturedQuad);
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 30, 30) & 0xFFFFFF, 0xFF0000u);
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(Device()->GetTexture(0, &bound), S_OK);
    ASSERT_NE(bound, nullptr);
    bound->Release();
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 0;
    ASSERT_EQ(Device()->GetStreamSource(0, &stream, &stride), S_OK);
    ASSERT_NE(stream, nullptr);
    stream->Release();

    const UINT live = qzD3D_LiveObjectCount();
    const int boxes = qzPlatform_MessageBoxCount();
    const ULONG created = DeviceCreationCount();
    ASSERT_EQ(qz::kernel::KernelApplication()->RecreateDevice(), S_OK);
    EXPECT_EQ(qzPlatform_MessageBoxCount(), boxes);
    EXPECT_EQ(DeviceCreationCount(), created + 1);
    EXPECT_EQ(qzD3D_LiveObjectCount(), live);  // the old device and its objects are gone
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(qzD3D_PresentedPixel(Device(), 30, 30) & 0xFFFFFF, 0xFF0000u);
    zar3DAPI_DestroyPrimitive(&g_quad);
    zar3DAPI_DestroyTexture(&g_texture);
}

// The kernel hands 3DAPI its device: gone at shut-down, attached again at the next start-up.
TEST_F(WithKernel, ShutDownDetachesTheDeviceAndAStartUpAttachesTheNewOne) {
    ASSERT_NE(zar3DAPI_GetDevice(), nullptr);
    ASSERT_EQ(zarKernel_Finalize(), 0);
    EXPECT_EQ(zar3DAPI_GetDevice(), nullptr);
    EXPECT_EQ(zar3DAPI_IsReady(), 0);
    ASSERT_EQ(zarKernel_Initialize(nullptr, 0), 0);
    ASSERT_NE(zarKernel_GetDevice(), nullptr);
    EXPECT_EQ(zar3DAPI_GetDevice(), zarKernel_GetDevice());
}

TEST_F(WithKernel, ThreeDApiCommandsAreRegistered) {
    ULONG id = 0;
    zarConsole_GetCommandID("3DAPI", "Memorizer", &id);
    EXPECT_EQ(id, 6046u);
    zarConsole_GetCommandID("Timer", "AnimateSpeed", &id);
    EXPECT_EQ(id, 6002u);
    zarConsole_ExecuteString("3DAPI:Memorizer 0");
    EXPECT_FALSE(MemorizerEnabled());
    zarConsole_ExecuteString("3DAPI:Memorizer 1");
    EXPECT_TRUE(MemorizerEnabled());
}

}  // namespace
