// The render API's lifecycle: initialisation and finalisation, what shutdown leaves behind,
// the "3DAPI" commands, the restoring progress and the mip-filter variable.
#include <string>

#include "console/internal.h"
#include "qz/GLPort.h"
#include "qz/platform/d3dx8.h"
#include "qz/qzMemLeak.h"
#include "qz/zarConsole.h"
#include "tests/render/fixture.h"

namespace {

using render_test::Bmp24;
using render_test::Printed;
using render_test::RenderWithConsoleFixture;

// The value of E_FAIL. The literal is above the largest signed 32-bit number, so the cast turns it
// into the negative LONG that the API's results are compared with.
constexpr LONG kFail = (LONG)0x80004005;

class Lifecycle : public RenderWithConsoleFixture {
protected:
    // CommandsOfThe3DAPIModule ends with the queues disabled. They are switched on again before
    // the base class tears down, so that a test which relies on queues does not depend on what ran
    // before it.
    void TearDown() override {
        SetQueuesEnabled(1);
        RenderWithConsoleFixture::TearDown();
    }
};

// Walks the tracked memory blocks and counts those whose file tag is exactly the render module's.
// The lambda captures nothing, so that it can serve as a plain callback; the counter travels
// through the context pointer.
int CountRenderBlocks() {
    int count = 0;
    zarMemLeak_EnumBlocks(
        [](void*, char* file, int, char*, ULONG, int, void* context) {
            // A block may come without a file name, and building a std::string from null is
            // undefined, hence the test first.
            if (file && std::string(file) == "zarKernel\\zar3DAPI") ++*static_cast<int*>(context);
        },
        &count);
    return count;
}

TEST_F(Lifecycle, InitialiseTwiceThenFinaliseLeavesNoTrackedBlock) {
    EXPECT_EQ(zar3DAPI_Initialize(), 0);  // already up: nothing done
    // The texture, primitive, batch and open queue made from here on are deliberately never
    // released by the test: Finalize has to free them itself.
    WriteFile("w.bmp", Bmp24(4, 4, 1, 2, 3));
    void *t = nullptr, *p = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("w", nullptr, &t, 1, 0), 0);
    float v[9] = {};
    ASSERT_EQ(zar3DAPI_CreatePrimitive("p", D3DPT_TRIANGLELIST, 0x002, v, 3, 0, 0, &p), 0);
    void* batch[] = {p};
    zar3DAPI_LoadBatch(batch, 1);
    zar3DAPI_OpenPrimitiveQueue("open");
    zar3DAPI_AddTexturePath("c:\\host\\textures\\");
    // Proves that the tag matches something; otherwise the zero expected after Finalize would hold
    // even if nothing had been counted.
    EXPECT_GT(CountRenderBlocks(), 0);

    ASSERT_EQ(zar3DAPI_Finalize(), 0);
    EXPECT_EQ(CountRenderBlocks(), 0);
    EXPECT_EQ(zar3DAPI_Finalize(), kFail);

    // A later start keeps the folders the host added.
    ASSERT_EQ(zar3DAPI_Initialize(), 0);
    char list[2048];
    zar3DAPI_GetTexturePath(list);
    EXPECT_NE(std::string(list).find("c:\\host\\textures\\"), std::string::npos);
    EXPECT_EQ(TextureContainerCount(), 1);  // only the restoring image
}

// The cases run in order and build on each other: accepted text changes the filter whatever its
// case, while refused text returns 0 and leaves the filter of the row before. "gaussian", for
// example, still shows LINEAR.
TEST_F(Lifecycle, MipFilterVariableAcceptsOnlyTheFourFilters) {
    zarVariable* var = zarConsole_GetVar("ker_mipfilter", PARAM_STRING, "BOX", nullptr);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(MipFilterSetting(), D3DX_FILTER_BOX);
    const struct {
        const char* text;
        int accepted, filter;
    } cases[] = {{"Point", 1, D3DX_FILTER_POINT},
                 {"LINEAR", 1, D3DX_FILTER_LINEAR},
                 {"gaussian", 0, D3DX_FILTER_LINEAR},
                 {"triangle", 1, D3DX_FILTER_TRIANGLE},
                 {"", 0, D3DX_FILTER_TRIANGLE},
                 {"box", 1, D3DX_FILTER_BOX}};
    for (const auto& c : cases) {
        EXPECT_EQ(var->SetText(c.text), c.accepted) << c.text;
        EXPECT_EQ(MipFilterSetting(), c.filter) << c.text;
    }
}

TEST_F(Lifecycle, CommandsOfThe3DAPIModule) {
    zarConsole_ExecuteString("3DAPI:Memorizer 0");
    EXPECT_FALSE(MemorizerEnabled());
    zarConsole_ExecuteString("3DAPI:Memorizer 1");
    EXPECT_TRUE(MemorizerEnabled());
    zarConsole_ExecuteString("3DAPI:NonBufferedRendering 1");
    EXPECT_EQ(zar3DAPI_GetNonBufferedRendering(), 1);
    zarConsole_ExecuteString("3DAPI:NonBufferedRendering 0");

    // An open queue blocks the switch: the command prints its refusal and the setting stays 1.
    // Once the queue is closed, the same command takes effect.
    zar3DAPI_OpenPrimitiveQueue("busy");
    zarConsole_ExecuteString("3DAPI:EnableQueues 0");
    EXPECT_NE(Printed().find("Can't enable/disable queues: queue in progress"), std::string::npos);
    EXPECT_EQ(QueuesEnabled(), 1);
    zar3DAPI_ClosePrimitiveQueue("busy");
    zarConsole_ExecuteString("3DAPI:EnableQueues 0");
    EXPECT_EQ(QueuesEnabled(), 0);
}

TEST_F(Lifecycle, PrimitivesReportSizesAndFlags) {
    std::vector<float> v(1024 / 4, 0.0f);
    void *exact = nullptr, *over = nullptr;
    // 1024 vertex bytes (XYZ is 12 bytes: not a whole count), so a raw primitive of that size.
    zar3DAPI_CreatePrimitive("exact", D3DPT_POINTLIST, 0, v.data(), 0, 1024, 0, &exact);
    // 257 floats are 1028 bytes, enough for the 85 vertices of 12 bytes (1020) that the primitive
    // below takes from them. With three 2-byte indices it comes to 1026 bytes, just past the limit
    // for display in bytes.
    std::vector<float> w(1028 / 4, 0.0f);
    unsigned short idx[3] = {0, 1, 2};
    zar3DAPI_CreateIndexedPrimitive("over", D3DPT_TRIANGLELIST, 0x002, w.data(), 85, 0, idx, 3, 6,
                                    ZAR3DAPI_PRIM_NOCLIP | ZAR3DAPI_PRIM_DYNAMICVB, &over);
    // Drops earlier console output, so the searches below see just this listing.
    Printed().clear();
    zarConsole_ExecuteString("3DAPI:PrintPrimitives");
    EXPECT_NE(Printed().find("3DAPI Primitives:"), std::string::npos) << Printed();
    // Up to 1024 bytes a size is shown in bytes, above that in whole KB.
    const std::string exactLine = "\n       1 exact" + std::string(20, ' ') + " [.....] (  1) 1024bytes(1024bytes+   0bytes)";
    // Names are padded to 25 columns: 4 letters and 21 spaces here, 5 and 20 above. The letters I,
    // C and D stand for the indexed primitive and its two creation flags; the plain one shows
    // dots.
    const std::string overLine = "\n       2 over" + std::string(21, ' ') + " [ICD..] (  1)    1KB   (1020bytes+   6bytes)";
    EXPECT_NE(Printed().find(exactLine), std::string::npos) << Printed();
    EXPECT_NE(Printed().find(overLine), std::string::npos) << Printed();
    // 1024 + 1026 = 2050 bytes, shown as 2 whole KB.
    EXPECT_NE(Printed().find("Total:        2    2KB"), std::string::npos) << Printed();
}

TEST_F(Lifecycle, RestoringProgressRunsOverTexturesThenContainers) {
    // Three textures with the restoring image, seven containers: 10 % per object.
    void* t = nullptr;
    // The handles are overwritten because just the number of textures matters: these two and the
    // restoring image make three.
    zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &t, 0, nullptr, nullptr, 0);
    zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &t, 0, nullptr, nullptr, 0);
    ASSERT_EQ(TextureContainerCount(), 3);
    float v[9] = {};
    for (int i = 0; i < 7; ++i) {
        void* p = nullptr;
        // Each primitive has a name of its own and is not created as shared, which gives seven
        // separate containers.
        zar3DAPI_CreatePrimitive(("c" + std::to_string(i)).c_str(), D3DPT_TRIANGLELIST, 0x002, v, 3, 0, 0, &p);
    }
    ASSERT_EQ(PrimitiveContainerCount(), 7);
    zar3DAPI_Invalidate(0);
    // The two restore functions are called directly here, so the totals they measure against are
    // set by hand: 3 + 7 objects, hence 30 after the textures and 100 after the containers.
    SetRestoringCounts(3, 7);
    zar3DAPI_RestoreTextures();
    EXPECT_FLOAT_EQ(RestoringProgress(), 30.0f);
    zar3DAPI_RestorePrimitives();
    EXPECT_FLOAT_EQ(RestoringProgress(), 100.0f);
    // The whole restore counts by itself and ends at 100 as well.
    zar3DAPI_Invalidate(1);
    // Clears the 100 left by the first half, which would otherwise satisfy the last check by
    // itself.
    zar3DAPI_SetRestoringProgress(0);
    EXPECT_EQ(zar3DAPI_Restore(1), 0);
    EXPECT_FLOAT_EQ(RestoringProgress(), 100.0f);
}

TEST_F(Lifecycle, UserResourcesAreCalledNewestFirst) {
    // Static so that the callback can use it without a capture and still convert to a plain
    // function pointer. It outlives the test body, so it is cleared before use.
    static std::string calls;
    calls.clear();
    auto cb = [](USERRES_ACTION action, void* data) {
        calls += static_cast<const char*>(data);
        calls += action == USERRES_INVALIDATE ? "-" : "+";
    };
    void* a = zar3DAPI_CreateUserResource(cb, (void*)"a");
    void* b = zar3DAPI_CreateUserResource(cb, (void*)"b");
    LoseAndRestore();
    // Both resources are invalidated before either is restored, and both passes go from b, the
    // newer, to a.
    EXPECT_EQ(calls, "b-a-b+a+");
    zar3DAPI_DestroyUserResource(b);
    // The handle was passed by value, so b still holds the old one.
    zar3DAPI_DestroyUserResource(b);  // not in the list any more: ignored
    calls.clear();
    zar3DAPI_Invalidate(0);
    EXPECT_EQ(calls, "a-");
    zar3DAPI_DestroyUserResource(a);
}

// A user resource's own default-pool objects, bound through the render API or straight on
// the device, are unbound before it is told to invalidate: its releases are final and the
// reset that follows succeeds.
TEST_F(Lifecycle, InvalidationUnbindsWhatUsersBound) {
    static IDirect3DDevice8* owner;
    static IDirect3DTexture8* texture;
    static IDirect3DIndexBuffer8* indices;
    // What each Release returned, that is, the references still left. 99 marks an object that was
    // missing or a callback that never ran, so it cannot be mistaken for the expected 0.
    static ULONG left[2];
    owner = device;
    texture = nullptr;
    indices = nullptr;
    left[0] = left[1] = 99;
    auto cb = [](USERRES_ACTION action, void*) {
        if (action == USERRES_INVALIDATE) {
            left[0] = texture ? texture->Release() : 99;
            left[1] = indices ? indices->Release() : 99;
            texture = nullptr;
            indices = nullptr;
        } else {
            owner->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture);
            owner->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices);
        }
    };
    // Called by hand once to create the first texture and index buffer before the resource is
    // registered.
    cb(USERRES_RESTORE, nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(indices, nullptr);
    void* user = zar3DAPI_CreateUserResource(cb, nullptr);
    ASSERT_EQ(zar3DAPI_SetTextureIndirect(2, texture), 0);
    // Set behind the render API's back, so unbinding has to cover the device's own state and not
    // just what the API recorded.
    ASSERT_EQ(device->SetIndices(indices, 0), 0);
    LoseAndRestore();
    // Zero means that neither the device nor the API still held a reference when the callback
    // released its own.
    EXPECT_EQ(left[0], 0u);
    EXPECT_EQ(left[1], 0u);
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(device->GetTexture(2, &bound), 0);
    EXPECT_EQ(bound, nullptr);
    // The picture agrees: binding the restored texture reaches the device.
    ASSERT_EQ(zar3DAPI_SetTextureIndirect(2, texture), 0);
    ASSERT_EQ(device->GetTexture(2, &bound), 0);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture8*>(texture));
    // GetTexture adds a reference, which has to be given back.
    if (bound) bound->Release();
    zar3DAPI_SetTextureIndirect(2, nullptr);
    // Destroyed before the objects are released; a later invalidation would otherwise run the
    // callback on pointers already released.
    zar3DAPI_DestroyUserResource(user);
    texture->Release();
    indices->Release();
}

TEST_F(Lifecycle, DeviceLossKeepsTransformsAndLights) {
    D3DMATRIX view = {};
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    // A translation that an identity matrix lacks, so a view matrix reset to its default would be
    // noticed.
    view._42 = 5.0f;
    zar3DAPI_SetTransform(D3DTS_VIEW, &view);
    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 0.5f, 0.25f, 1};
    light.Direction = {0, -1, 0};
    // The light goes straight to the device, without the API's light functions, and still has to
    // survive the loss.
    device->SetLight(2, &light);
    device->LightEnable(2, TRUE);
    LoseAndRestore();
    D3DMATRIX onDevice = {};
    device->GetTransform(D3DTS_VIEW, &onDevice);
    EXPECT_EQ(onDevice._42, 5.0f);
    D3DLIGHT8 restored = {};
    BOOL enabled = FALSE;
    EXPECT_EQ(device->GetLight(2, &restored), 0);
    device->GetLightEnable(2, &enabled);
    EXPECT_EQ(restored.Diffuse.g, 0.5f);
    EXPECT_TRUE(enabled);
    // The picture follows the reset device.
    DWORD lighting = 7;
    device->GetRenderState(D3DRS_DITHERENABLE, &lighting);
    ULONG cached = 0;
    zar3DAPI_GetRenderState(D3DRS_DITHERENABLE, &cached);
    EXPECT_EQ(cached, lighting);
}

}  // namespace

namespace {

using render_test::Printed;
using render_test::RenderWithConsoleFixture;
using Frames = render_test::RenderFixture;

TEST_F(Frames, RestoringScreenDrawsTheProgressBar) {
    ASSERT_EQ(GLPort_Initialize(), 0);  // the screen is drawn through it
    auto routine = zar3DAPI_GetRestoringRoutine();
    ASSERT_NE(routine, nullptr);
    // 640 x 480: the bar starts at x 200, its rows are 243..261.
    auto at = [&](float progress, UINT x) {
        zar3DAPI_SetRestoringProgress(progress);
        Frame([&] { routine(0); });
        return Pixel(x, 250);
    };
    // At 50 the bar ends at 200 + 2.4 x 50 = 320, so x 300 is filled and x 330 is not; at 100 it
    // ends at 440 and covers both.
    EXPECT_EQ(at(50, 300), 0x00FF80u);     // inside the first half
    // The same pixel with an empty bar serves as the reference, so the test need not know the
    // picture's colour there.
    D3DCOLOR beyond = at(0, 330);
    EXPECT_EQ(at(50, 330), beyond);        // past 2.4 x 50 pixels the bar has not arrived
    EXPECT_EQ(at(100, 330), 0x00FF80u);
    EXPECT_EQ(at(100, 100), 0x000000u);    // outside the picture: the cleared background
    GLPort_Finalize();
}

TEST_F(Frames, CountersOfTextureAndStreamChanges) {
    void *a = nullptr, *b = nullptr;
    zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &a, 0, nullptr, nullptr, 0);
    zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &b, 0, nullptr, nullptr, 0);
    zar3DAPI_SetTexture(0, a);
    zar3DAPI_SetTexture(0, a);
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetTexture(0, a);  // the same texture as last counted
    // Setting the same texture again, or none, adds nothing, and a counts once even though null
    // came between.
    EXPECT_EQ(FrameStats().textureChanges, 1u);
    zar3DAPI_SetTexture(0, b);
    // Each stage is counted by itself: b on stage 1 is a change although stage 0 already has it.
    // That makes a, b and b again, three in all.
    zar3DAPI_SetTexture(1, b);
    EXPECT_EQ(FrameStats().textureChanges, 3u);

    float v[18] = {};
    void *p = nullptr, *q = nullptr;
    // Created within one queue, the two primitives share a vertex buffer, which the stream counts
    // below depend on.
    zar3DAPI_OpenPrimitiveQueue("s");
    zar3DAPI_CreatePrimitive("p", D3DPT_TRIANGLELIST, 0x002, v, 3, 0, 0, &p);
    zar3DAPI_CreatePrimitive("q", D3DPT_TRIANGLELIST, 0x002, v + 9, 3, 0, 0, &q);
    zar3DAPI_ClosePrimitiveQueue("s");
    // Creation may have called the device too; from here the counts cover the draws.
    qzD3D_ResetCallCounts();
    zar3DAPI_DrawPrimitive(p);
    zar3DAPI_DrawPrimitive(q);  // same buffer and stride: no second stream change
    EXPECT_EQ(FrameStats().streamChanges, 1u);
    EXPECT_EQ(Calls("SetStreamSource"), 1u);
    zar3DAPI_Render();  // the frame's end forgets the streams
    zar3DAPI_DrawPrimitive(p);
    // Counted since the reset above: one call before the frame's end and one after it, although p
    // uses the same buffer as before.
    EXPECT_EQ(Calls("SetStreamSource"), 2u);
}

}  // namespace
