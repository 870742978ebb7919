#pragma once
// The device tests' fixture (on the shared headless device), and helpers to draw and read
// pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "tests/support/headless_device.h"

namespace qz::test {

// A device of W x H on a stand-in window handle (FakeWindow), from the default display
// description and without faults; the test owns `dev` and `d3d` and may release them itself
// (setting them to null). At the end both must be released to 0.
class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT W = 64, H = 64;
    void SetUp() override {
        qzD3D_SetDisplay(nullptr);
        qzD3D_ClearFaults();
        DeviceOptions options;
        options.width = W;
        options.height = H;
        options.realWindow = false;
        ASSERT_EQ(headless.Create(options), S_OK);
        pp = headless.pp;
    }
    void TearDown() override {
        HeadlessDevice::Counts left = headless.Release();
        EXPECT_EQ(left.device, 0u);
        EXPECT_EQ(left.d3d, 0u);
    }
    // Presents and reads the picture back (B, G, R, A per pixel).
    std::vector<uint8_t> present() {
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        UINT w = 0, h = 0;
        EXPECT_EQ(qzD3D_GetPresentedPicture(dev, FALSE, &w, &h, nullptr, 0), S_OK);
        std::vector<uint8_t> px((size_t)w * h * 4);
        EXPECT_EQ(qzD3D_GetPresentedPicture(dev, FALSE, &w, &h, px.data(), w * 4), S_OK);
        return px;
    }
    static D3DCOLOR at(const std::vector<uint8_t>& px, UINT x, UINT y) {
        const uint8_t* p = &px[((size_t)y * W + x) * 4];
        return D3DCOLOR_ARGB(p[3], p[2], p[1], p[0]);
    }
    HeadlessDevice headless;
    IDirect3D8*& d3d = headless.d3d;
    IDirect3DDevice8*& dev = headless.device;
    D3DPRESENT_PARAMETERS pp{};
};

// Colour channels within a tolerance.
inline ::testing::AssertionResult near(D3DCOLOR got, D3DCOLOR want, int tol = 2, bool alpha = false) {
    for (int s = 0; s < (alpha ? 32 : 24); s += 8) {
        int a = (int)((got >> s) & 255), b = (int)((want >> s) & 255);
        if (std::abs(a - b) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << " want 0x" << want;
    }
    return ::testing::AssertionSuccess();
}

struct TLVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTLFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A screen-space quad from (x0, y0) to (x1, y1) as a two-triangle strip, clockwise.
inline void quad(TLVertex v[4], float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f) {
    v[0] = {x0, y0, z, 1, c, 0, 0};
    v[1] = {x1, y0, z, 1, c, 1, 0};
    v[2] = {x0, y1, z, 1, c, 0, 1};
    v[3] = {x1, y1, z, 1, c, 1, 1};
}

}  // namespace qz::test
