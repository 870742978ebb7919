#pragma once
// A headless device of a given back-buffer size, and helpers to draw and read pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"

namespace qztest {

// Any non-null handle serves as the device window of a headless device with an explicit
// back-buffer size.
inline HWND fakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

inline D3DPRESENT_PARAMETERS windowedParameters(UINT w, UINT h, BOOL depth = TRUE) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = fakeWindow();
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return pp;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT W = 64, H = 64;
    void SetUp() override {
        qzD3D_SetDisplay(nullptr);
        qzD3D_ClearFaults();
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        pp = windowedParameters(W, H);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, fakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
                  S_OK);
    }
    void TearDown() override {
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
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
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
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

}  // namespace qztest
