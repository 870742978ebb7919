// What the back buffer holds after a present: the picture just presented, until something
// replaces it. Presents hand textures around instead of copying, so every way of touching
// the back buffer afterwards (drawing, partial and depth-only clears, locking, presenting
// again, resetting) must still find that picture there.
#include "tests/platform_d3d/fixture.h"

namespace qz::test {
namespace {

constexpr UINT kSize = 16;

class BackBufferTest : public DeviceTest, public ::testing::WithParamInterface<D3DFORMAT> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A windowed 16-bit back buffer needs a 16-bit desktop.
        QZD3D_DISPLAY display;
        qzD3D_GetDefaultDisplay(&display);
        if (GetParam() == D3DFMT_R5G6B5) {
            QZD3D_ADAPTER& a = display.adapters[0];
            a.desktop.Format = D3DFMT_R5G6B5;
            for (UINT i = 0; i < a.renderFormatCount; ++i)
                if (a.renderFormats[i].format == D3DFMT_R5G6B5) a.renderFormats[i].windowed = TRUE;
        }
        qzD3D_SetDisplay(&display);
        own = Direct3DCreate8(D3D_SDK_VERSION);
        qzD3D_SetDisplay(nullptr);
        ASSERT_NE(own, nullptr);
        D3DPRESENT_PARAMETERS p = WindowedParameters(kSize, kSize);
        p.BackBufferFormat = GetParam();
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(own->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &d),
                  S_OK);
    }
    void TearDown() override {
        if (d) {
            EXPECT_EQ(d->Release(), 0u);
        }
        if (own) {
            EXPECT_EQ(own->Release(), 0u);
        }
        DeviceTest::TearDown();
    }
    void drawQuad(float x0, float y0, float x1, float y1, D3DCOLOR c) {
        TLVertex v[4];
        quad(v, x0, y0, x1, y1, c);
        ASSERT_EQ(d->SetVertexShader(kTLFVF), S_OK);
        ASSERT_EQ(d->BeginScene(), S_OK);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), S_OK);
        ASSERT_EQ(d->EndScene(), S_OK);
    }
    // Colours at (1, 1), (10, 10) and (14, 1) of the presented picture.
    void expectPicture(D3DCOLOR corner, D3DCOLOR middle, D3DCOLOR right) {
        EXPECT_EQ(qzD3D_PresentedPixel(d, 1, 1) & 0xFFFFFF, corner);
        EXPECT_EQ(qzD3D_PresentedPixel(d, 10, 10) & 0xFFFFFF, middle);
        EXPECT_EQ(qzD3D_PresentedPixel(d, 14, 1) & 0xFFFFFF, right);
    }
    // The same colours in the back buffer, read through a lock (which itself needs the
    // picture there, so the other steps look at the presented picture alone).
    void expectBackBuffer(D3DCOLOR corner, D3DCOLOR middle, D3DCOLOR right) {
        IDirect3DSurface8* bb = nullptr;
        ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
        // Read as the format stores it: 16-bit texels are compared by their top bits.
        auto texel = [&](UINT x, UINT y) -> D3DCOLOR {
            const uint8_t* row = (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
            if (GetParam() != D3DFMT_R5G6B5) return ((const DWORD*)row)[x] & 0xFFFFFF;
            const WORD w = ((const WORD*)row)[x];
            return (w >> 11 ? 0xFF0000u : 0) | ((w >> 5) & 63 ? 0xFF00u : 0) | (w & 31 ? 0xFFu : 0);
        };
        EXPECT_EQ(texel(1, 1), corner);
        EXPECT_EQ(texel(10, 10), middle);
        EXPECT_EQ(texel(14, 1), right);
        bb->UnlockRect();
        bb->Release();
    }
    HRESULT present() { return d->Present(nullptr, nullptr, nullptr, nullptr); }
    IDirect3D8* own = nullptr;
    IDirect3DDevice8* d = nullptr;
};

TEST_P(BackBufferTest, KeepsThePresentedPictureUntilClearedWhole) {
    constexpr D3DCOLOR kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | kRed, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    expectPicture(kRed, kRed, kRed);

    // Drawn over the kept picture without a clear, as a frame that clears only depth does.
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
    drawQuad(8, 8, 16, 16, 0xFF000000 | kGreen);
    ASSERT_EQ(present(), S_OK);
    expectPicture(kRed, kGreen, kRed);

    // Presented again with nothing drawn, then once more after a depth-only clear.
    ASSERT_EQ(present(), S_OK);
    expectPicture(kRed, kGreen, kRed);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    expectPicture(kRed, kGreen, kRed);

    // A clear of one rectangle keeps the rest.
    D3DRECT corner{0, 0, 4, 4};
    ASSERT_EQ(d->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF000000 | kBlue, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    expectPicture(kBlue, kGreen, kRed);

    // So does a clear of a smaller viewport.
    D3DVIEWPORT8 vp{12, 0, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(d->SetViewport(&vp), S_OK);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | kYellow, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    expectPicture(kBlue, kGreen, kYellow);
    expectBackBuffer(kBlue, kGreen, kYellow);

    // A whole clear replaces everything.
    D3DVIEWPORT8 whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    ASSERT_EQ(d->SetViewport(&whole), S_OK);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | kBlue, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    expectPicture(kBlue, kBlue, kBlue);
}

TEST_P(BackBufferTest, ResetToAnotherSizeThenPresentsTheNewPicture) {
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    ASSERT_EQ(present(), S_OK);
    D3DPRESENT_PARAMETERS p = WindowedParameters(2 * kSize, kSize);
    p.BackBufferFormat = GetParam();
    ASSERT_EQ(d->Reset(&p), S_OK);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0), S_OK);
    ASSERT_EQ(present(), S_OK);
    drawQuad(0, 0, 4, 4, 0xFF0000FF);
    ASSERT_EQ(present(), S_OK);
    UINT w = 0, h = 0;
    ASSERT_EQ(qzD3D_GetPresentedPicture(d, FALSE, &w, &h, nullptr, 0), S_OK);
    EXPECT_EQ(w, 2 * kSize);
    EXPECT_EQ(h, kSize);
    EXPECT_EQ(qzD3D_PresentedPixel(d, 1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(qzD3D_PresentedPixel(d, 2 * kSize - 1, kSize - 1) & 0xFFFFFF, 0x00FF00u);
}

INSTANTIATE_TEST_SUITE_P(Formats, BackBufferTest,
                         ::testing::Values(D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5),
                         [](const ::testing::TestParamInfo<D3DFORMAT>& format) {
                             return format.param == D3DFMT_X8R8G8B8   ? std::string("X8R8G8B8")
                                    : format.param == D3DFMT_A8R8G8B8 ? std::string("A8R8G8B8")
                                                                      : std::string("R5G6B5");
                         });

}  // namespace
}  // namespace qz::test
