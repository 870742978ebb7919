// The Direct3D object over the display description: enumeration, format checks, caps and
// device creation rules.
#include <string>

#include "platform/d3d/internal.h"
#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

// Checks the IDirect3D8 object against the process-wide display description: adapter enumeration,
// format and caps queries, the rules of device creation, and the hooks that count calls and inject
// faults. An object keeps the description that was set when it was created, so a test that wants
// another one must call qzD3D_SetDisplay before create(). SetUp puts the default back so that no
// test starts from its predecessor's description. Reference counts are part of what is checked,
// and a test releases the objects it makes.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override { qzD3D_SetDisplay(nullptr); }
    // Resets once more so that a replaced description does not outlive this fixture in the same
    // process.
    void TearDown() override { qzD3D_SetDisplay(nullptr); }
    // The object comes back with one reference, which the caller must release.
    IDirect3D8* create() {
        IDirect3D8* d = Direct3DCreate8(D3D_SDK_VERSION);
        EXPECT_NE(d, nullptr);
        return d;
    }
};

// Creation depends on the version argument. The counts then go 1 (creation), 2 (AddRef), 1, 0,
// since both calls return the new count.
TEST_F(ObjectTest, OnlyTheSdkVersionCreates) {
    EXPECT_EQ(Direct3DCreate8(219), nullptr);
    IDirect3D8* d = create();
    EXPECT_EQ(d->AddRef(), 2u);
    EXPECT_EQ(d->Release(), 1u);
    EXPECT_EQ(d->Release(), 0u);
}

TEST_F(ObjectTest, DefaultDisplayHasTheHeadlessAdapter) {
    IDirect3D8* d = create();
    // An assertion that stops the test, because the rest of it queries adapter 0.
    ASSERT_EQ(d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE desk{};
    ASSERT_EQ(d->GetAdapterDisplayMode(0, &desk), S_OK);
    EXPECT_EQ(desk.Width, 1024u);
    EXPECT_EQ(desk.Height, 768u);
    EXPECT_EQ(desk.Format, D3DFMT_X8R8G8B8);
    UINT n = d->GetAdapterModeCount(0);
    ASSERT_GT(n, 0u);
    // The flags are gathered over the whole list, so the test does not depend on the order of the
    // modes.
    bool has640 = false, has1600 = false, has16 = false;
    for (UINT i = 0; i < n; ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d->EnumAdapterModes(0, i, &m), S_OK);
        has640 |= m.Width == 640 && m.Height == 480;
        has1600 |= m.Width == 1600 && m.Height == 1200;
        has16 |= m.Format == D3DFMT_R5G6B5;
        // Holds for each mode, while the flags above need just one match. These are also the two
        // display formats that the format test below finds accepted.
        EXPECT_TRUE(m.Format == D3DFMT_R5G6B5 || m.Format == D3DFMT_X8R8G8B8);
    }
    EXPECT_TRUE(has640 && has1600 && has16);
    D3DDISPLAYMODE m;
    // Valid mode indices run from 0 to n - 1, so n is the first one past the end. The next line
    // does the same for the adapter, where the count is 1.
    EXPECT_EQ(d->EnumAdapterModes(0, n, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->GetAdapterDisplayMode(1, &m), D3DERR_INVALIDCALL);

    D3DADAPTER_IDENTIFIER8 id{};
    ASSERT_EQ(d->GetAdapterIdentifier(0, 0, &id), S_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);

    D3DCAPS8 caps{};
    ASSERT_EQ(d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
    // Lower bounds rather than exact values, so the description may report more stages or lights.
    EXPECT_GE(caps.MaxTextureBlendStages, 8u);
    EXPECT_GE(caps.MaxActiveLights, 8u);
    // Pixel fog runs on w or on z, as the projection decides.
    EXPECT_EQ(caps.RasterCaps & (D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG), D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG);
    // No reference device in the default description.
    EXPECT_EQ(d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    d->Release();
}

TEST_F(ObjectTest, FormatChecksFollowTheDescription) {
    IDirect3D8* d = create();
    // Display formats, windowed and full screen.
    EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), S_OK);
    EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), S_OK);
    // X1R5G5B5 is not among the adapter's display formats, so it fails even though display and
    // back buffer agree.
    EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, FALSE), D3DERR_NOTAVAILABLE);
    // Both formats are accepted with themselves, but a 32-bit display does not take a 16-bit back
    // buffer.
    EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    // Depth-stencil formats: the four of the description, nothing else.
    struct Case {
        D3DFORMAT f;
        HRESULT want;
    } depth[] = {{D3DFMT_D16, S_OK}, {D3DFMT_D24X8, S_OK}, {D3DFMT_D24S8, S_OK}, {D3DFMT_D32, S_OK},
                 {D3DFMT_D15S1, D3DERR_NOTAVAILABLE}, {D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
                 {D3DFMT_D16_LOCKABLE, D3DERR_NOTAVAILABLE}};
    // The two queries must agree: the first asks whether the format exists as a depth surface, the
    // second whether it can be paired with this render target.
    for (const Case& c : depth) {
        EXPECT_EQ(d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.f),
                  c.want)
            << c.f;
        EXPECT_EQ(d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, c.f), c.want) << c.f;
    }
    // Texture formats: what a device can sample, and the refusals.
    D3DFORMAT sampled[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                           D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_R3G3B2, D3DFMT_A8R3G3B2,
                           D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A4L4, D3DFMT_V8U8, D3DFMT_Q8W8V8U8,
                           D3DFMT_X8L8V8U8, D3DFMT_L6V5U5, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                           D3DFMT_DXT5};
    for (D3DFORMAT f : sampled)
        EXPECT_EQ(d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f), S_OK) << f;
    D3DFORMAT refused[] = {D3DFMT_P8, D3DFMT_A8P8, D3DFMT_UYVY, D3DFMT_YUY2, D3DFMT_W11V11U10, D3DFMT_D16, D3DFMT_D24S8};
    // D16 and D24S8 passed above as depth-stencil surfaces and fail here as textures, so the
    // answer depends on usage and resource type as well as on the format.
    for (D3DFORMAT f : refused)
        EXPECT_EQ(d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f),
                  D3DERR_NOTAVAILABLE)
            << f;
    // An adapter format the adapter cannot display fails everything.
    EXPECT_EQ(d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A4R4G4B4, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
    // Narrowed texture formats (a host's fallback path).
    D3DFORMAT noDxt[] = {D3DFMT_DXT1};
    // This list takes effect on an object that already exists, unlike the display description,
    // which an object keeps from its creation.
    qzD3D_SetRefusedTextureFormats(noDxt, 1);
    EXPECT_EQ(d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    // The fixture resets the display but not this list, so the test has to empty it itself.
    qzD3D_SetRefusedTextureFormats(nullptr, 0);
    EXPECT_EQ(d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), S_OK);
    d->Release();
}

// Adds a second adapter as a copy of the first and narrows the copy, so the fields not edited here
// keep their default values.
TEST_F(ObjectTest, ReplacedDescriptionDrivesEnumeration) {
    QZD3D_DISPLAY disp;
    qzD3D_GetDefaultDisplay(&disp);
    disp.adapterCount = 2;
    disp.adapters[1] = disp.adapters[0];
    QZD3D_ADAPTER& a = disp.adapters[1];
    a.hal = FALSE;  // only a reference device
    a.ref = TRUE;
    // The two modes differ only in refresh rate and must still be enumerated as two.
    a.modeCount = 2;
    a.modes[0] = {800, 600, 60, D3DFMT_R5G6B5};
    a.modes[1] = {800, 600, 85, D3DFMT_R5G6B5};
    a.renderFormats[1].depthFormatCount = 1;  // R5G6B5 with D24S8 only
    a.renderFormats[1].depthFormats[0] = D3DFMT_D24S8;
    // Has to come before create(), which fixes the description for the new object.
    qzD3D_SetDisplay(&disp);
    IDirect3D8* d = create();
    ASSERT_EQ(d->GetAdapterCount(), 2u);
    EXPECT_EQ(d->GetAdapterModeCount(1), 2u);
    D3DCAPS8 caps{};
    EXPECT_EQ(d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(d->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), S_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
    // D16 works with R5G6B5 in the default description (CreateDeviceValidates builds such a
    // device), so this refusal comes from the shortened list.
    EXPECT_EQ(d->CheckDeviceFormat(1, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d->CheckDepthStencilMatch(1, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24S8), S_OK);
    // An object made before the change keeps what it saw.
    qzD3D_SetDisplay(nullptr);
    EXPECT_EQ(d->GetAdapterCount(), 2u);
    d->Release();
    d = create();
    EXPECT_EQ(d->GetAdapterCount(), 1u);
    d->Release();
}

// Each case makes one kind of edit to a request that is otherwise valid, so the refusal can be
// traced to that edit.
TEST_F(ObjectTest, CreateDeviceValidates) {
    IDirect3D8* d = create();
    IDirect3DDevice8* dev = nullptr;
    struct Case {
        const char* what;
        void (*edit)(D3DPRESENT_PARAMETERS&, DWORD&);
        HRESULT want;
    } cases[] = {
        {"no vertex processing", [](D3DPRESENT_PARAMETERS&, DWORD& b) { b = 0; }, D3DERR_INVALIDCALL},
        {"two vertex processings", [](D3DPRESENT_PARAMETERS&, DWORD& b) { b |= D3DCREATE_SOFTWARE_VERTEXPROCESSING; },
         D3DERR_INVALIDCALL},
        {"multisampling", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; },
         D3DERR_INVALIDCALL},
        {"unsupported depth", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.AutoDepthStencilFormat = D3DFMT_D15S1; },
         D3DERR_INVALIDCALL},
        {"full screen in an unlisted mode",
         [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.Windowed = FALSE; p.BackBufferWidth = 123; },
         D3DERR_INVALIDCALL},
        {"four back buffers", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferCount = 4; }, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // Built afresh for each case: edits must not pile up, and CreateDevice may write to the
        // structure, as the back buffer count below shows.
        D3DPRESENT_PARAMETERS pp = WindowedParameters(32, 32);
        // The case with two vertex processings ORs the software flag into this value, so it has to
        // start with the hardware flag.
        DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        c.edit(pp, behavior);
        EXPECT_EQ(d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), behavior, &pp, &dev), c.want) << c.what;
        // dev starts as null and must stay so after each failure.
        EXPECT_EQ(dev, nullptr) << c.what;
    }
    // Null parameters give D3DERR_INVALIDCALL, even though the default description has no
    // reference device, for which the queries answer D3DERR_NOTAVAILABLE.
    EXPECT_EQ(d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, nullptr, &dev),
              D3DERR_INVALIDCALL);
    // A full-screen device in a listed mode; the count of back buffers is written back.
    D3DPRESENT_PARAMETERS pp = WindowedParameters(640, 480);
    pp.Windowed = FALSE;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    // Zero asks for the default, and the call must replace it with 1.
    pp.BackBufferCount = 0;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), S_OK);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(dev->GetDisplayMode(&mode), S_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    // The device holds the Direct3D object.
    EXPECT_EQ(d->Release(), 1u);
    // The device held the last reference to d, so d must not be used after this line.
    EXPECT_EQ(dev->Release(), 0u);
}

TEST_F(ObjectTest, RendererStringNamesTheGLVersion) {
    std::string r = qz::d3d::GLRendererString();
    // Looks for the separator and major version 4, leaving the minor version and the renderer's
    // name open.
    EXPECT_NE(r.find(" | 4."), std::string::npos) << r;
}

TEST_F(ObjectTest, CallsAreCountedAndFaultsInjected) {
    // The counts belong to the process, so calls made by earlier tests have to be cleared first.
    qzD3D_ResetCallCounts();
    IDirect3D8* d = create();
    D3DDISPLAYMODE m;
    d->GetAdapterDisplayMode(0, &m);
    d->GetAdapterDisplayMode(0, &m);
    EXPECT_EQ(qzD3D_CallCount("GetAdapterDisplayMode"), 2u);
    ULONG_PTR args[8];
    // Returns the call count and fills in the last call's arguments in parameter order: index 0 is
    // the adapter, index 1 the pointer to the mode.
    EXPECT_EQ(qzD3D_LastCall("GetAdapterDisplayMode", args), 2u);
    EXPECT_EQ(args[1], (ULONG_PTR)&m);
    // The number is how many coming calls fail. Both are used up by the loop, so the third call
    // succeeds and no fault is left for a later test.
    qzD3D_InjectFault("CheckDeviceType", 2, D3DERR_NOTAVAILABLE);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), S_OK);
    qzD3D_InjectFault("CreateDevice", 1, E_OUTOFMEMORY);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(16, 16);
    IDirect3DDevice8* dev = nullptr;
    EXPECT_EQ(d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              E_OUTOFMEMORY);
    EXPECT_EQ(dev, nullptr);
    // A name that was never counted reads as 0 and is not an error.
    EXPECT_EQ(qzD3D_CallCount("NoSuchMethod"), 0u);
    d->Release();
}

}  // namespace
