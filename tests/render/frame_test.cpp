// The render API's frame: the "3DAPI" command table, the statistics overlay and its refresh,
// the texture viewer, user resources walked while they change, and a restore that meets a
// failing light.
#include <cstring>
#include <string>
#include <vector>

#include "console/internal.h"
#include "qz/GLPort.h"
#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "render/commands.h"
#include "render/frame.h"
#include "tests/render/fixture.h"

namespace {

using render_test::Printed;
using render_test::RenderWithConsoleFixture;

struct TextCall {
    float x, y;
    ULONG argb;
    std::string text;
};
std::vector<TextCall> g_text;
void CaptureText(float x, float y, ULONG argb, const char* text) { g_text.push_back({x, y, argb, text}); }

class FrameTest : public RenderWithConsoleFixture {
protected:
    void SetUp() override {
        RenderWithConsoleFixture::SetUp();
        ASSERT_EQ(GLPort_Initialize(), 0);
        qz::render::SetStatisticsTextHook(CaptureText);
        g_text.clear();
    }
    void TearDown() override {
        qz::render::SetStatisticsTextHook(nullptr);
        GLPort_Finalize();
        RenderWithConsoleFixture::TearDown();
    }

    // One frame of the render API after `ms` milliseconds, with `triangles` drawn first.
    static void RenderAfter(ULONG ms, int triangles = 0) {
        struct V {
            float x, y, z, rhw;
            DWORD c;
        } v[3] = {{0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 1, 0}};
        for (int i = 0; i < triangles; ++i) zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3);
        zarTimer_SetSystemDeltaTicks(ms);
        zar3DAPI_Render();
    }
};

TEST(RenderLifecycle, FinaliseBeforeInitialiseFails) { EXPECT_EQ(zar3DAPI_Finalize(), (LONG)E_FAIL); }

TEST_F(FrameTest, CommandTableHasAll36WithTheirIdsAndArgumentCounts) {
    struct Entry {
        const char* name;
        ULONG id;
        int minArgs, maxArgs;
    } table[] = {
        {"SystemReport", 6000, 0, 0},         {"Invalidate", 6001, 0, 0},
        {"InvalidateTextures", 6002, 0, 0},   {"InvalidatePrimitives", 6003, 0, 0},
        {"Restore", 6005, 0, 0},              {"RestoreTextures", 6006, 0, 0},
        {"RestorePrimitives", 6007, 0, 0},    {"NonBufferedRendering", 6009, 1, 1},
        {"PrintTextures", 6010, 0, 0},        {"PrintDetailed", 6033, 1, 1},
        {"PrintSceneTextures", 6030, 0, 0},   {"PrintPrimitives", 6011, 0, 0},
        {"ReloadTextures", 6013, 0, 0},       {"TextureAutoCompressing", 6014, 1, 1},
        {"TextureForceTo16Bit", 6015, 1, 1},  {"ShowTexture", 6016, 1, 9},
        {"ChangeTextureFormat", 6017, 2, 2},  {"FadeTextureMipMaps", 6019, 1, 3},
        {"SetTextureLOD", 6020, 2, 2},        {"ShowNextTexture", 6021, 0, 0},
        {"ShowPrevTexture", 6022, 0, 0},      {"EnableQueues", 6023, 1, 1},
        {"ShowStatistics", 6024, 1, 1},       {"EnableTexture", 6025, 2, 2},
        {"SortPackets", 6026, 1, 1},          {"ChangeTextureFile", 6027, 2, 2},
        {"MipMaps", 6028, 0, 1},              {"TextureSize", 6029, 0, 2},
        {"FreeTexMem", 6031, 0, 0},           {"RecreateTextures", 6032, 0, 0},
        {"Memorizer", 6046, 1, 1},            {"SetBrightness", 6041, 0, 3},
        {"SetContrast", 6042, 0, 3},          {"SetGamma", 6043, 0, 3},
        {"ReverseChannels", 6044, 0, 3},      {"MagnifyChannels", 6045, 0, 3},
    };
    for (const Entry& e : table) {
        SCOPED_TRACE(e.name);
        ULONG id = 0;
        EXPECT_EQ(zarConsole_GetCommandID("3DAPI", e.name, &id), 0);
        EXPECT_EQ(id, e.id);
    }
    // Argument counts are enforced by the registry: one below and one above the range are
    // refused, the ends of the range are accepted.
    auto run = [](const char* name, int args) {
        std::string line = std::string("3DAPI:") + name;
        for (int i = 0; i < args; ++i) line += " 50";
        return zarConsole_ExecuteString(line.c_str());
    };
    for (const char* name : {"ShowTexture", "FadeTextureMipMaps", "TextureSize", "SetGamma", "NonBufferedRendering"}) {
        const Entry* e = nullptr;
        for (const Entry& t : table)
            if (std::strcmp(t.name, name) == 0) e = &t;
        SCOPED_TRACE(name);
        if (e->minArgs > 0) {
            EXPECT_LT(run(name, e->minArgs - 1), 0);
        }
        EXPECT_GE(run(name, e->minArgs), 0);
        EXPECT_GE(run(name, e->maxArgs), 0);
        EXPECT_LT(run(name, e->maxArgs + 1), 0);
    }
    zar3DAPI_SetNonBufferedRendering(0);
}

TEST_F(FrameTest, EachCommandReachesItsHandler) {
    // Texture commands go to the texture reports' handler, the rest to the module's own.
    zarConsole_ExecuteString("3DAPI:TextureSize");
    EXPECT_NE(Printed().find("Texture size = 1"), std::string::npos) << Printed();
    zarConsole_ExecuteString("3DAPI:ShowTexture 1");
    EXPECT_EQ(qz::render::ViewedTexture(), TextureAt(1));
    Printed().clear();
    zarConsole_ExecuteString("3DAPI:SystemReport");  // registered, does nothing
    EXPECT_EQ(Printed(), "");
    zarConsole_ExecuteString("3DAPI:ShowStatistics 1");
    EXPECT_EQ(qz::render::ShowStatistics(), 1);
    zarConsole_ExecuteString("3DAPI:SetBrightness 0");
    ZAR3DAPI_GAMMARAMP ramp = {};
    zar3DAPI_GetGammaRamp(&ramp);
    EXPECT_EQ(ramp.green[200], 0);
}

TEST_F(FrameTest, StatisticsRefreshAboutEveryTwoSeconds) {
    zarConsole_ExecuteString("3DAPI:ShowStatistics 1");
    for (int frame = 0; frame < 4; ++frame) RenderAfter(500, 2);  // 2000 ms: not yet
    EXPECT_STREQ(qz::render::StatisticsLine(0), "");
    ASSERT_EQ(g_text.size(), 4u * 10u);
    EXPECT_EQ(g_text[0].text, "3DAPI statistics:");
    EXPECT_FLOAT_EQ(g_text[0].x, 0.01f);
    EXPECT_FLOAT_EQ(g_text[0].y, 0.01f);
    EXPECT_EQ(g_text[0].argb, 0xFF00FFFFu);
    EXPECT_FLOAT_EQ(g_text[9].y, 0.28f);
    EXPECT_EQ(g_text[9].text, "");  // lines are empty before the first refresh

    RenderAfter(500, 3);  // 2500 ms: refresh with this frame's counts, rates over the last four
    EXPECT_STREQ(qz::render::StatisticsLine(0), "Vertices in scene...........= 9");
    EXPECT_STREQ(qz::render::StatisticsLine(1), "Primitives in scene.........= 3");
    EXPECT_STREQ(qz::render::StatisticsLine(2), "DP calls per frame..........= 3");
    EXPECT_STREQ(qz::render::StatisticsLine(3), "DP obsolete calls per frame.= 3");
    EXPECT_STREQ(qz::render::StatisticsLine(6), "---------------------------");
    EXPECT_STREQ(qz::render::StatisticsLine(7), "Vertices per second.........= 9");    // 24 / 2.5 s
    EXPECT_STREQ(qz::render::StatisticsLine(8), "Primitives per second.......= 3");  // 8 / 2.5 s
    EXPECT_EQ(FrameStats().drawCalls, 0u);  // the frame's counters start again

    for (int frame = 0; frame < 3; ++frame) RenderAfter(500, 1);  // 500 carried over + 1500
    EXPECT_STREQ(qz::render::StatisticsLine(0), "Vertices in scene...........= 9");  // unchanged
    RenderAfter(500, 1);  // 2500 again
    EXPECT_STREQ(qz::render::StatisticsLine(0), "Vertices in scene...........= 3");

    // A long pause is caught up with at once: 500 + 9100 leaves 1600, so one more 500 ms
    // frame refreshes.
    RenderAfter(9100, 1);
    EXPECT_STREQ(qz::render::StatisticsLine(7), "Vertices per second.........= 0");
    RenderAfter(300, 4);
    EXPECT_STREQ(qz::render::StatisticsLine(0), "Vertices in scene...........= 3");
    RenderAfter(200, 4);
    EXPECT_STREQ(qz::render::StatisticsLine(0), "Vertices in scene...........= 12");
}

TEST_F(FrameTest, ViewerShowsTheTextureForItsTimeOnly) {
    void* texture = nullptr;
    std::vector<DWORD> red(8 * 8, 0xFFFF0000);
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(8, 8, "a8r8g8b8", 1, &texture, 0, "a8r8g8b8", red.data(), 32), 0);
    zar3DAPI_SetTexAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR);
    ASSERT_EQ(zar3DAPI_ShowTexture(texture, -1, 3000), 0);
    Frame([] { RenderAfter(1000); });
    // 640 x 480: the quad covers x 416..608, y 24..168.
    EXPECT_EQ(Pixel(500, 100), 0xFF0000u);
    EXPECT_EQ(Pixel(400, 100), 0x000000u);
    ASSERT_FALSE(g_text.empty());
    EXPECT_EQ(g_text.back().text, "2/2");  // the restoring image is texture 1
    EXPECT_EQ(g_text.back().argb, 0xFFFFFF00u);
    // Stage 0 is put back as it was.
    void* bound = texture;
    zar3DAPI_GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    ULONG u = 0, v = 0;
    zar3DAPI_GetTexAddress(0, &u, &v);
    EXPECT_EQ(u, (ULONG)D3DTADDRESS_WRAP);
    EXPECT_EQ(v, (ULONG)D3DTADDRESS_MIRROR);

    RenderAfter(1000);
    EXPECT_EQ(qz::render::ViewedTexture(), texture);
    RenderAfter(1000);  // exactly used up: deselected, not kept for ever
    EXPECT_EQ(qz::render::ViewedTexture(), nullptr);
    Frame([] { RenderAfter(1000); });
    EXPECT_EQ(Pixel(500, 100), 0x000000u);

    ASSERT_EQ(zar3DAPI_ShowTexture(texture, -1, 0), 0);  // no time limit
    for (int i = 0; i < 10; ++i) RenderAfter(5000);
    EXPECT_EQ(qz::render::ViewedTexture(), texture);
    zar3DAPI_DestroyTexture(&texture);  // destroying it deselects it
    EXPECT_EQ(qz::render::ViewedTexture(), nullptr);
}

// Records that destroy themselves or others from their callbacks, and one created during the
// walk: every surviving record is called once, newest first, and nothing freed is read.
TEST_F(FrameTest, UserResourcesMayChangeTheListFromTheirCallbacks) {
    static std::string calls;
    static void* handles[4];
    static void* created;
    calls.clear();
    created = nullptr;
    auto cb = [](USERRES_ACTION action, void* data) {
        const int n = (int)(intptr_t)data;
        calls += std::to_string(n) + (action == USERRES_INVALIDATE ? "-" : "+");
        if (action != USERRES_INVALIDATE) return;
        if (n == 3) zar3DAPI_DestroyUserResource(handles[3]);  // itself
        if (n == 2) zar3DAPI_DestroyUserResource(handles[1]);  // the next one in the walk
        if (n == 0 && !created)
            created = zar3DAPI_CreateUserResource(
                [](USERRES_ACTION a, void*) { calls += a == USERRES_INVALIDATE ? "new-" : "new+"; }, nullptr);
    };
    for (int i = 0; i < 4; ++i) handles[i] = zar3DAPI_CreateUserResource(cb, (void*)(intptr_t)i);
    ASSERT_EQ(zar3DAPI_Invalidate(0), 0);
    EXPECT_EQ(calls, "3-2-0-");
    calls.clear();
    ASSERT_EQ(zar3DAPI_Restore(0), 0);
    EXPECT_EQ(calls, "new+2+0+");
    zar3DAPI_DestroyUserResource(handles[3]);  // already gone: ignored
    zar3DAPI_DestroyUserResource(created);
    zar3DAPI_DestroyUserResource(handles[2]);
    zar3DAPI_DestroyUserResource(handles[0]);
    calls.clear();
    zar3DAPI_Invalidate(0);
    EXPECT_EQ(calls, "");
}

TEST_F(FrameTest, RestoreThatMeetsAFailingLightStillBringsEverythingBack) {
    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Range = 5;
    light.Attenuation0 = 1;
    device->SetLight(0, &light);
    device->SetLight(3, &light);
    device->LightEnable(3, TRUE);
    void* texture = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "a8r8g8b8", 1, &texture, 0, nullptr, nullptr, 0), 0);
    float v[9] = {};
    void* primitive = nullptr;
    ASSERT_EQ(zar3DAPI_CreatePrimitive("p", D3DPT_TRIANGLELIST, 0x002, v, 3, 0, 0, &primitive), 0);
    // The kernel's side, as far as a restore uses it: the render slot and user rendering.
    static ZARKERNEL_RENDER_ROUTINE slot;
    static int userRendering;
    slot = zarKernel_DefaultRenderRoutine;
    userRendering = 1;
    KernelServices services = {};
    services.renderRoutine = [] { return slot; };
    services.setRenderRoutine = [](ZARKERNEL_RENDER_ROUTINE r) { slot = r; };
    services.enableUserRendering = [](int enable) { userRendering = enable; };
    InstallKernelServices(services);

    ASSERT_EQ(qzD3D_LoseDevice(device), 0);
    ASSERT_EQ(zar3DAPI_Invalidate(1), 0);
    EXPECT_EQ(zar3DAPI_GetTextureInterface(texture), nullptr);
    ASSERT_EQ(qzD3D_EndDeviceLoss(device), 0);
    ASSERT_EQ(device->Reset(&pp), 0);  // the reset device has no lights
    qzD3D_InjectFault("SetLight", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(zar3DAPI_Restore(1), (LONG)D3DERR_INVALIDCALL);
    qzD3D_ClearFaults();
    EXPECT_NE(zar3DAPI_GetTextureInterface(texture), nullptr);
    EXPECT_NE(zar3DAPI_GetPrimitiveVertexBuffer(primitive, nullptr, nullptr), nullptr);
    EXPECT_EQ(slot, zarKernel_DefaultRenderRoutine);
    EXPECT_EQ(userRendering, 1);
    BOOL enabled = FALSE;
    device->GetLightEnable(3, &enabled);
    EXPECT_TRUE(enabled);  // the lights after the failing one were put back too
    RemoveKernelServices();
    zar3DAPI_DestroyPrimitive(&primitive);
    zar3DAPI_DestroyTexture(&texture);
}

}  // namespace
