// The device core: clears and presents, the presented picture and the front buffer,
// reference counting, loss and reset, the state model's defaults, state blocks.
#include "tests/platform_d3d/fixture.h"

using namespace qz::test;

namespace {

TEST_F(DeviceTest, ClearAndPresentGiveThePicture) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), S_OK);
    // The right and bottom edges are exclusive: the rectangle covers columns 8 to 15 and rows 4 to
    // 11, so (15, 11) is red while (16, 11) and (15, 12) keep the first colour.
    D3DRECT r{8, 4, 16, 12};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
    auto px = present();
    EXPECT_EQ(at(px, 0, 0), 0xFF336699u);
    EXPECT_EQ(at(px, 8, 4), 0xFFFF0000u);   // top-left of the rectangle: rows run downwards
    EXPECT_EQ(at(px, 15, 11), 0xFFFF0000u);
    EXPECT_EQ(at(px, 16, 11), 0xFF336699u);
    EXPECT_EQ(at(px, 15, 12), 0xFF336699u);
    // The single-pixel query must agree with the whole picture read above.
    EXPECT_EQ(qzD3D_PresentedPixel(dev, 8, 4), 0xFFFF0000u);
}
}  // namespace

namespace {

// Reads a count without changing it: Release returns the count after its own decrement, which
// undoes the AddRef. The object must still be alive.
ULONG refsOf(IUnknown* u) {
    u->AddRef();
    return u->Release();
}

TEST_F(DeviceTest, ResourcesHoldTheDeviceUntilReleased) {
    // Counts are compared with this starting value because the Direct3D object, the device and its
    // swap chain are live already.
    UINT live = qzD3D_LiveObjectCount();
    EXPECT_EQ(refsOf(dev), 1u);
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    EXPECT_EQ(refsOf(dev), 2u);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(qzD3D_LiveObjectCount(), live);
    EXPECT_EQ(refsOf(dev), 1u);
    // The swap chain's surfaces count on the device while held.
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
    EXPECT_EQ(refsOf(dev), 2u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(bb->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, W);
    EXPECT_EQ(desc.Height, H);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, (DWORD)D3DUSAGE_RENDERTARGET);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // not made lockable
    // Zero here counts only the references handed out; letting the surface go gives back its
    // reference on the device but does not end the device.
    EXPECT_EQ(bb->Release(), 0u);
    EXPECT_EQ(refsOf(dev), 1u);
    // A leaked resource leaves a reference on the device's release.
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb), S_OK);
    // Gives up the test's own reference; the one left belongs to the vertex buffer, so the device
    // lives until the buffer goes.
    EXPECT_EQ(dev->Release(), 1u);
    EXPECT_EQ(vb->Release(), 0u);  // the last reference: the device goes with it
    // The device no longer exists, so the fixture's pointer must not be left dangling.
    dev = nullptr;
}

TEST_F(DeviceTest, LossThenResetWithTheDefaultPoolReleased) {
    IDirect3DVertexBuffer8* vb = nullptr;
    // The two resources play different parts: the default-pool buffer has to block the reset until
    // it is released, and the managed texture has to survive it with its pixels.
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb), S_OK);
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
    const DWORD texels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    // Each row is copied separately because Pitch may be larger than the 8 bytes that two texels
    // take.
    for (int y = 0; y < 2; ++y) std::memcpy((uint8_t*)lr.pBits + y * lr.Pitch, texels + 2 * y, 8);
    t->UnlockRect(0);
    // FALSE is not the default, so reading TRUE later proves that the reset restored the state.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);

    // Loss has two stages. While it lasts even Reset answers DEVICELOST; once it has ended the
    // device reports DEVICENOTRESET, and only then can a reset succeed.
    ASSERT_EQ(qzD3D_LoseDevice(dev), S_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), S_OK);  // calls still succeed
    ASSERT_EQ(qzD3D_EndDeviceLoss(dev), S_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // A live default-pool buffer blocks the reset; released, the reset goes through.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(vb->Release(), 0u);
    // A width other than the fixture's shows that the viewport follows the new swap chain and not
    // the old one.
    D3DPRESENT_PARAMETERS bigger = pp;
    bigger.BackBufferWidth = 80;
    ASSERT_EQ(dev->Reset(&bigger), S_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), S_OK);
    // State is back at its defaults, the swap chain at its new size.
    DWORD v = 0;
    dev->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, (DWORD)TRUE);
    D3DVIEWPORT8 vp{};
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 80u);
    // The managed texture kept its pixels.
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp((uint8_t*)lr.pBits + y * lr.Pitch, texels + 2 * y, 8), 0);
    t->UnlockRect(0);
    // ... and draws them.
    dev->SetVertexShader(kTLFVF);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, t);
    // Takes the first argument alone, by default the texture, so the texels reach the screen
    // unmodulated.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);  // a new swap chain starts undefined
    TLVertex q[4];
    // Pixel centres lie on whole coordinates, so edges at -0.5 and 1.5 cover exactly pixels 0 and
    // 1 each way, one pixel for each texel of the 2 by 2 texture.
    quad(q, -0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), S_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(qzD3D_PresentedPixel(dev, 0, 0), texels[0]);
    EXPECT_EQ(qzD3D_PresentedPixel(dev, 1, 1), texels[3]);
    // The binding holds a reference of its own; unless it is cleared first, the Release below
    // would leave the texture alive and holding the device.
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(DeviceTest, HeldSwapChainSurfacesBlockReset) {
    IDirect3DSurface8* ds = nullptr;
    // The getter adds a reference. A surface held from outside would outlive the swap chain that a
    // reset replaces, so Reset refuses while it is held.
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), S_OK);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    // Any failed reset leaves the device lost, ready to be reset again.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Present answers DEVICELOST in this state too; TestCooperativeLevel is what tells a lost
    // device from one ready to be reset.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ds->Release();
    EXPECT_EQ(dev->Reset(&pp), S_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), S_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(DeviceTest, FrontBufferIsTheDisplayWithoutTheGammaRamp) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(64, 64, D3DFMT_A8R8G8B8, &small), S_OK);
    EXPECT_EQ(dev->GetFrontBuffer(small), D3DERR_INVALIDCALL);  // must cover the display
    small->Release();
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(1024, 768, D3DFMT_A8R8G8B8, &s), S_OK);
    D3DGAMMARAMP ramp;
    // An inverting ramp: entry i gives 255 - i, and multiplying by 257 repeats that byte in both
    // halves of the 16-bit value, so 0x20 becomes 0xDFDF.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)((255 - i) * 257);
    dev->SetGammaRamp(D3DSGR_NO_CALIBRATION, &ramp);
    D3DGAMMARAMP back;
    dev->GetGammaRamp(&back);
    EXPECT_EQ(std::memcmp(&back, &ramp, sizeof ramp), 0);
    present();
    ASSERT_EQ(dev->GetFrontBuffer(s), S_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
    const DWORD* row0 = (const DWORD*)lr.pBits;
    // Row 100 lies below the device's picture, so it shows the bare display.
    const DWORD* row100 = (const DWORD*)((uint8_t*)lr.pBits + 100 * lr.Pitch);
    // The ramp is in force, yet the colour reads back as it was cleared.
    EXPECT_EQ(row0[0], 0xFF204060u);
    EXPECT_EQ(row0[63], 0xFF204060u);
    EXPECT_EQ(row0[64], 0xFF000000u);  // the rest of the display
    EXPECT_EQ(row100[0], 0xFF000000u);
    s->UnlockRect();
    s->Release();
    // What reached the window went through the ramp.
    DWORD px[W * H];
    // TRUE asks for the picture after the gamma ramp. With the ramp above 0x20, 0x40 and 0x60
    // become 0xDF, 0xBF and 0x9F; alpha stays as it is.
    ASSERT_EQ(qzD3D_GetPresentedPicture(dev, TRUE, nullptr, nullptr, px, W * 4), S_OK);
    EXPECT_EQ(px[0], 0xFFDFBF9Fu);
    // The last argument is the row pitch, and 16 bytes cannot hold a row of W pixels at 4 bytes
    // each.
    EXPECT_EQ(qzD3D_GetPresentedPicture(dev, TRUE, nullptr, nullptr, px, 16), D3DERR_MOREDATA);
}

TEST_F(DeviceTest, StateStartsAtTheDocumentedDefaults) {
    // D3DRS_ZENABLE starts at D3DZB_TRUE because this device has a depth buffer; a device created
    // without one starts at D3DZB_FALSE.
    struct RS {
        D3DRENDERSTATETYPE s;
        // Float states travel as the bits of the float: 0x3F800000 is 1.0f, the starting value of
        // the fog end, fog density and point size.
        DWORD v;
    } rs[] = {{D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
              {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
              {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
              {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_FOGENABLE, FALSE},
              {D3DRS_FOGEND, 0x3F800000}, {D3DRS_FOGDENSITY, 0x3F800000}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
              {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_CLIPPING, TRUE},
              {D3DRS_LIGHTING, TRUE}, {D3DRS_AMBIENT, 0}, {D3DRS_COLORVERTEX, TRUE}, {D3DRS_LOCALVIEWER, TRUE},
              {D3DRS_NORMALIZENORMALS, FALSE}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
              {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_POINTSIZE, 0x3F800000},
              {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}};
    for (const RS& r : rs) {
        // A value that no row of the table expects, so a getter that succeeded without writing
        // would be noticed.
        DWORD v = 0xDEADBEEF;
        ASSERT_EQ(dev->GetRenderState(r.s, &v), S_OK);
        EXPECT_EQ(v, r.v) << "render state " << r.s;
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        DWORD cop, aop, tci, addr, mag;
        dev->GetTextureStageState(stage, D3DTSS_COLOROP, &cop);
        dev->GetTextureStageState(stage, D3DTSS_ALPHAOP, &aop);
        dev->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &tci);
        dev->GetTextureStageState(stage, D3DTSS_ADDRESSU, &addr);
        dev->GetTextureStageState(stage, D3DTSS_MAGFILTER, &mag);
        // Only stage 0 starts active. A disabled colour operation ends the chain of stages, so the
        // later ones take no part until they are set.
        EXPECT_EQ(cop, stage == 0 ? (DWORD)D3DTOP_MODULATE : (DWORD)D3DTOP_DISABLE);
        EXPECT_EQ(aop, stage == 0 ? (DWORD)D3DTOP_SELECTARG1 : (DWORD)D3DTOP_DISABLE);
        // Each stage starts with the texture coordinate set of its own number.
        EXPECT_EQ(tci, stage);
        EXPECT_EQ(addr, (DWORD)D3DTADDRESS_WRAP);
        EXPECT_EQ(mag, (DWORD)D3DTEXF_POINT);
    }
    D3DMATRIX m;
    ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), S_OK);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._12, 0.0f);
    D3DVIEWPORT8 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, W);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    D3DLIGHT8 l;
    // No light exists until it is set or enabled, so there is nothing to read yet.
    EXPECT_EQ(dev->GetLight(0, &l), D3DERR_INVALIDCALL);
    // Enabling a light never set makes the default one.
    ASSERT_EQ(dev->LightEnable(3, TRUE), S_OK);
    ASSERT_EQ(dev->GetLight(3, &l), S_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Direction.z, 1.0f);
    BOOL on = FALSE;
    dev->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    // Out-of-range arguments are refused.
    DWORD v;
    // Each refusal tests a limit: a number beyond the render states, a ninth stage where 0 to 7
    // exist, and a pixel shader handle that was never created. Handle 0 is accepted because it
    // means no shader.
    EXPECT_EQ(dev->GetRenderState((D3DRENDERSTATETYPE)300, &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShader(1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShader(0), S_OK);
    // One pixel wider than the render target, which a viewport must not leave.
    D3DVIEWPORT8 tooBig{0, 0, W + 1, H, 0, 1};
    EXPECT_EQ(dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, StateBlocksCaptureAndApply) {
    DWORD token = 0;
    // Captured before anything is changed, so applying this block later brings back the defaults.
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &token), S_OK);
    D3DMATRIX view{};
    // A diagonal of 2 differs from the identity default, so reading 1 after the apply shows the
    // old matrix is back.
    view._11 = view._22 = view._33 = view._44 = 2.0f;
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTransform(D3DTS_VIEW, &view);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10;
    dev->SetLight(0, &light);
    ASSERT_EQ(dev->ApplyStateBlock(token), S_OK);
    DWORD v;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, (DWORD)FALSE);
    dev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
    D3DMATRIX m;
    dev->GetTransform(D3DTS_VIEW, &m);
    EXPECT_EQ(m._11, 1.0f);
    D3DLIGHT8 l;
    EXPECT_EQ(dev->GetLight(0, &l), D3DERR_INVALIDCALL);  // the light did not exist when captured
    // Capturing again takes the current values.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The token stays the same while its contents are replaced: blending was captured as FALSE and
    // is now TRUE, so the apply below turns it on again.
    ASSERT_EQ(dev->CaptureStateBlock(token), S_OK);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->ApplyStateBlock(token);
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, (DWORD)TRUE);
    EXPECT_EQ(dev->DeleteStateBlock(token), S_OK);
    // A deleted token must be refused.
    EXPECT_EQ(dev->ApplyStateBlock(token), D3DERR_INVALIDCALL);

    // A recorded block holds what was set while recording, and only that.
    ASSERT_EQ(dev->BeginStateBlock(), S_OK);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    // No other block can be created while one is being recorded; the recording itself goes on and
    // ends normally.
    EXPECT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &token), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->EndStateBlock(&token), S_OK);
    dev->GetRenderState(D3DRS_ZFUNC, &v);
    EXPECT_EQ(v, (DWORD)D3DCMP_LESSEQUAL);  // recording does not change the device
    // Changed after the recording ended, so the block knows nothing of it; it must still be TRUE
    // once the block is applied, whereas a full block would have put FALSE back.
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->ApplyStateBlock(token);
    dev->GetRenderState(D3DRS_ZFUNC, &v);
    EXPECT_EQ(v, (DWORD)D3DCMP_GREATER);
    dev->GetRenderState(D3DRS_FOGENABLE, &v);
    EXPECT_EQ(v, (DWORD)TRUE);
    dev->DeleteStateBlock(token);

    // A block holds its texture even after the application let go of it.
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    dev->SetTexture(0, t);
    dev->CreateStateBlock(D3DSBT_ALL, &token);
    dev->SetTexture(0, nullptr);
    // With the texture unbound, this gives up the last counted reference, yet the block keeps the
    // object usable, and applying it binds and counts the texture again.
    t->Release();
    dev->ApplyStateBlock(token);
    IDirect3DBaseTexture8* got = nullptr;
    dev->GetTexture(0, &got);
    EXPECT_EQ(got, static_cast<IDirect3DBaseTexture8*>(t));
    got->Release();
    // Drops the reference the apply took, which would otherwise keep the texture and its hold on
    // the device.
    dev->SetTexture(0, nullptr);
    dev->DeleteStateBlock(token);
}

TEST_F(DeviceTest, AfterWarmUpDrawsCompileNothing) {
    dev->SetVertexShader(kTLFVF);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    TLVertex v[4];
    quad(v, 0, 0, 10, 10, 0xFFFFFFFF);
    // One frame draws four combinations: two colour operations, each with blending and fog both
    // off and both on. Three frames make the 12 draw calls counted below.
    auto frame = [&] {
        for (DWORD op : {(DWORD)D3DTOP_MODULATE, (DWORD)D3DTOP_ADD}) {
            dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
            for (DWORD blend : {0u, 1u}) {
                dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
                dev->SetRenderState(D3DRS_FOGENABLE, blend);
                ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
            }
        }
    };
    // Counting starts here, so the compiles seen after the first frame belong to these four
    // combinations.
    qzD3D_ResetCallCounts();
    frame();
    ULONGLONG compiled = qzD3D_Counter("ShaderCompiles");
    EXPECT_GT(compiled, 0u);
    EXPECT_EQ(qzD3D_Counter("Draws"), 4u);
    frame();
    frame();
    // The second and third frames repeat the same states, so they must find their shaders ready.
    EXPECT_EQ(qzD3D_Counter("ShaderCompiles"), compiled);
    EXPECT_EQ(qzD3D_CallCount("DrawPrimitiveUP"), 12u);
    // Redundant state sets reach no GL state.
    ULONGLONG changes = qzD3D_Counter("GLStateChanges");
    for (int i = 0; i < 3; ++i) {
        // The last frame ended with blending on, so this sets the value already in force. At most
        // one GL change is allowed for all three draws together.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
    }
    ULONGLONG after = qzD3D_Counter("GLStateChanges");
    EXPECT_LE(after - changes, 1u);
}

TEST_F(DeviceTest, ErrorsOfClearsScenesAndDraws) {
    // A count of 1 without a list of rectangles is a contradiction.
    EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Depth has to lie between 0 and 1.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0), D3DERR_INVALIDCALL);
    // Scenes must pair up: no end without a begin, no second begin inside a scene, and no present
    // until the scene has ended.
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->EndScene(), S_OK);
    // No vertex format, no stream.
    TLVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3DERR_INVALIDCALL);
    dev->SetVertexShader(kTLFVF);
    // The vertex format is set now, but DrawPrimitive reads from stream 0 and nothing is bound
    // there.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // Primitive types run from 1 to 6.
    EXPECT_EQ(dev->DrawPrimitiveUP((D3DPRIMITIVETYPE)9, 1, v, sizeof(TLVertex)), D3DERR_INVALIDCALL);
    // A stream too short for the draw.
    IDirect3DVertexBuffer8* vb = nullptr;
    // Room for two vertices, where one triangle reads three.
    ASSERT_EQ(dev->CreateVertexBuffer(2 * sizeof(TLVertex), 0, kTLFVF, D3DPOOL_MANAGED, &vb), S_OK);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // Unbound before the release, so that the buffer is really freed and keeps no reference on the
    // device.
    dev->SetStreamSource(0, nullptr, 0);
    vb->Release();
    // Without a depth buffer there is nothing to clear but the target.
    IDirect3DDevice8* flat = nullptr;
    // The last argument asks for a device without a depth buffer.
    D3DPRESENT_PARAMETERS p = WindowedParameters(8, 8, FALSE);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &flat), S_OK);
    EXPECT_EQ(flat->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface8* ds = nullptr;
    EXPECT_EQ(flat->GetDepthStencilSurface(&ds), D3DERR_NOTFOUND);
    DWORD z;
    flat->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, (DWORD)D3DZB_FALSE);
    EXPECT_EQ(flat->Release(), 0u);
}

TEST_F(DeviceTest, RenderTargetsLockAndCopy) {
    // A lockable back buffer hands out its pixels and takes changes back.
    D3DPRESENT_PARAMETERS p = WindowedParameters(16, 16);
    // Without this flag a lock of the back buffer is refused, as the fixture's own device shows.
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DDevice8* d = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &d), S_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
    D3DLOCKED_RECT lr;
    // Right and bottom are exclusive, so pixels 4 to 7 are locked each way. pBits points at the
    // corner of the rectangle, not of the surface: its first texel is (4, 4).
    RECT r{4, 4, 8, 8};
    ASSERT_EQ(bb->LockRect(&lr, &r, 0), S_OK);
    EXPECT_EQ(*(DWORD*)lr.pBits, 0xFFFF0000u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ((DWORD*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFF00FF00;
    bb->UnlockRect();
    bb->Release();
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    // (5, 5) lies inside the written square and (3, 5) just left of it, so the unlock must have
    // written back the square and nothing more.
    EXPECT_EQ(qzD3D_PresentedPixel(d, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(qzD3D_PresentedPixel(d, 3, 5), 0xFFFF0000u);
    EXPECT_EQ(d->Release(), 0u);

    // Drawing into a render target of our own, then copying it to memory.
    IDirect3DSurface8* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &rt), S_OK);
    IDirect3DSurface8* oldRT = nullptr;
    IDirect3DSurface8* oldDS = nullptr;
    // Both getters add a reference. The original pair is kept to be bound again after the test's
    // target has been used, and is then released.
    dev->GetRenderTarget(&oldRT);
    dev->GetDepthStencilSurface(&oldDS);
    ASSERT_EQ(dev->SetRenderTarget(rt, nullptr), S_OK);
    D3DVIEWPORT8 vp;
    // Setting a render target also resets the viewport to the whole of it, so the clear below
    // covers all 8 by 8 pixels.
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 8u);
    // Half alpha, to show that a target with an alpha channel stores it and the copy carries it
    // along.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x800000FF, 1.0f, 0);
    IDirect3DSurface8* mem = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &mem), S_OK);
    // A null list with a count of 0 copies the whole surface.
    ASSERT_EQ(dev->CopyRects(rt, nullptr, 0, mem, nullptr), S_OK);
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(((DWORD*)lr.pBits)[9], 0x800000FFu);
    mem->UnlockRect();
    // Rebinding the original pair drops the binding's reference on rt, which is why its release
    // below reaches 0.
    ASSERT_EQ(dev->SetRenderTarget(oldRT, oldDS), S_OK);
    oldRT->Release();
    oldDS->Release();
    // Released while no longer bound: the device goes back to its own refs alone.
    EXPECT_EQ(rt->Release(), 0u);
    mem->Release();
    EXPECT_EQ(refsOf(dev), 1u);
}

TEST_F(DeviceTest, TwoDevicesDrawInTurn) {
    D3DPRESENT_PARAMETERS p = WindowedParameters(16, 16);
    IDirect3DDevice8* other = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &other), S_OK);
    // Sets every state the draw depends on for the device passed in, and paints a square of the
    // given size from the top-left corner over a cleared target.
    auto drawRed = [](IDirect3DDevice8* d, D3DCOLOR c, float size) {
        d->SetVertexShader(kTLFVF);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // The stage passes the vertex colour through alone, so no texture affects the result.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        TLVertex v[4];
        quad(v, 0, 0, size, size, c);
        EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
    };
    drawRed(dev, 0xFFFF0000, 32);
    drawRed(other, 0xFF00FF00, 8);
    // Back on the first device: its targets and program, not the other's.
    TLVertex v[4];
    // No state is set again before this draw, so it works only if the first device gets back its
    // own program and target after the other has drawn.
    quad(v, 32, 32, 64, 64, 0xFF0000FF);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
    auto px = present();
    // Painted before the second device took its turn, and still there.
    EXPECT_EQ(at(px, 10, 10), 0xFFFF0000u);
    EXPECT_EQ(at(px, 40, 40), 0xFF0000FFu);
    ASSERT_EQ(other->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(qzD3D_PresentedPixel(other, 4, 4), 0xFF00FF00u);
    // Outside the 8 by 8 square the other device shows its own clear, with nothing from the first
    // device's larger square.
    EXPECT_EQ(qzD3D_PresentedPixel(other, 12, 12), 0xFF000000u);
    EXPECT_EQ(other->Release(), 0u);
}

TEST(NullRenderer, KeepsStateAndCountsWithoutGL) {
    // The switch has to be on when the device is created, so this test makes its own Direct3D
    // object and device instead of using the fixture.
    qzD3D_SetNullRenderer(TRUE);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(32, 32);
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), S_OK);
    // Switched off at once so later devices draw normally; the one just made stays without a
    // renderer, as the zero compile and upload counts show.
    qzD3D_SetNullRenderer(FALSE);
    qzD3D_ResetCallCounts();
    dev->SetVertexShader(kTLFVF);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(3 * sizeof(TLVertex), 0, kTLFVF, D3DPOOL_MANAGED, &vb), S_OK);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    TLVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), S_OK);
    // Draws are counted even though nothing is rendered, while the work that would need GL stays
    // at zero.
    EXPECT_EQ(qzD3D_Counter("Draws"), 1u);
    EXPECT_EQ(qzD3D_Counter("ShaderCompiles"), 0u);
    EXPECT_EQ(qzD3D_Counter("BufferUploads"), 0u);
    // The state model answers as it does with GL: a draw from memory unsets the stream.
    IDirect3DVertexBuffer8* stream = vb;
    UINT stride = 1;
    dev->GetStreamSource(0, &stream, &stride);
    EXPECT_EQ(stream, nullptr);
    // Reaches 0 because the draw from memory also gave back the stream's reference.
    EXPECT_EQ(vb->Release(), 0u);
    DWORD z;
    dev->GetRenderState(D3DRS_ZFUNC, &z);
    EXPECT_EQ(z, (DWORD)D3DCMP_GREATER);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    // No picture was ever made, so there is nothing to hand out, although the present succeeded.
    EXPECT_EQ(qzD3D_GetPresentedPicture(dev, FALSE, nullptr, nullptr, nullptr, 0), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
}

}  // namespace

namespace {

LRESULT windowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Gives each test a window of known place and size. The tests create the device themselves,
// because they need different present parameters.
class WindowDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Returns to the default display, in case an earlier test set another; the positions
        // checked below depend on it.
        qzD3D_SetDisplay(nullptr);
        WNDCLASS wc{};
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = "d3d device test";
        RegisterClass(&wc);
        // A popup without a border has a client area as large as the window: 40 by 30 with its
        // corner at (100, 50).
        window = CreateWindow("d3d device test", "t", WS_POPUP | WS_VISIBLE, 100, 50, 40, 30, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
    }
    void TearDown() override {
        // The device goes before the Direct3D object and the window it was created on. It is still
        // null when a test stopped before creating it.
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        d3d->Release();
        DestroyWindow(window);
    }
    HWND window = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
};

TEST_F(WindowDeviceTest, WindowedDeviceTakesTheClientAreaAndItsPlaceOnTheDisplay) {
    // Sizes of 0 mean the client area of the device window; CreateDevice writes the sizes it chose
    // back into pp.
    D3DPRESENT_PARAMETERS pp = WindowedParameters(0, 0);
    pp.hDeviceWindow = window;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;  // the desktop's
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), S_OK);
    EXPECT_EQ(pp.BackBufferWidth, 40u);
    EXPECT_EQ(pp.BackBufferHeight, 30u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(1024, 768, D3DFMT_A8R8G8B8, &s), S_OK);
    ASSERT_EQ(dev->GetFrontBuffer(s), S_OK);
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Pitch counts bytes, so the row is found through a byte pointer before x is applied to whole
    // pixels.
    auto px = [&](int x, int y) { return ((DWORD*)((uint8_t*)lr.pBits + y * lr.Pitch))[x]; };
    // The window covers columns 100 to 139 and rows 50 to 79: two opposite corners show the clear
    // colour, and the pixels just beside them the black display.
    EXPECT_EQ(px(100, 50), 0xFF112233u);
    EXPECT_EQ(px(139, 79), 0xFF112233u);
    EXPECT_EQ(px(99, 50), 0xFF000000u);
    EXPECT_EQ(px(140, 79), 0xFF000000u);
    s->UnlockRect();
    s->Release();
}

TEST_F(WindowDeviceTest, FullScreenDeviceIsLostWhileItsWindowIsInactive) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters(640, 480);
    pp.hDeviceWindow = window;
    pp.Windowed = FALSE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), S_OK);
    // Starts from a window known to be active, so the loss below can only come from deactivating
    // it.
    qzPlatform_ActivateWindow(window, TRUE);
    EXPECT_EQ(dev->TestCooperativeLevel(), S_OK);
    qzPlatform_ActivateWindow(window, FALSE);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Activation ends the loss but does not bring the device back; it stays unusable until the
    // application resets it.
    qzPlatform_ActivateWindow(window, TRUE);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(dev->Reset(&pp), S_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), S_OK);
    // Minimising loses it too.
    qzPlatform_MinimizeWindow(window);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    qzPlatform_RestoreWindow(window);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
}

TEST_F(WindowDeviceTest, WindowedDeviceKeepsWorkingWhenItsWindowGoesToTheBack) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters(0, 0);
    pp.hDeviceWindow = window;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), S_OK);
    // The same events that lose a full-screen device leave this one alone, since a windowed device
    // does not own the display.
    qzPlatform_ActivateWindow(window, FALSE);
    qzPlatform_MinimizeWindow(window);
    EXPECT_EQ(dev->TestCooperativeLevel(), S_OK);
}

}  // namespace
