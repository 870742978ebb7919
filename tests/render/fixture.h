#pragma once
// A headless 640 x 480 window and device of the test's own (the shared set-up), with the render
// API initialised on it, in a scratch data folder. Each test runs in its own process.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/platform/win32.h"
#include "console/internal.h"
#include "qz/zar3DAPI.h"
#include "qz/zarConsole.h"
#include "render/local.h"
#include "tests/support/headless_device.h"

// The tests reach into the render API's own files.
using namespace qz::render;

namespace render_test {

class RenderFixture : public ::testing::Test {
protected:
    std::filesystem::path data;
    qz::test::HeadlessDevice headless;
    HWND& window = headless.window;
    IDirect3D8*& d3d = headless.d3d;
    IDirect3DDevice8*& device = headless.device;
    D3DPRESENT_PARAMETERS pp = {};

    void SetUp() override {
        // A fresh folder per test: names built from the fixture's address repeat across
        // processes running side by side (ASan's heap is deterministic), and one test's
        // clean-up would then delete another's files.
        std::string pattern = (std::filesystem::temp_directory_path() / "qz_render_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        data = pattern;
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qz::test::DeviceOptions options;
        options.width = 640;
        options.height = 480;
        ASSERT_EQ(headless.Create(options), 0);
        pp = headless.pp;
        AttachDevice(device);
        SetMemorizer(true);  // module switches outlive a test when the binary runs them all
        ASSERT_EQ(zar3DAPI_Initialize(), 0);
        qzD3D_ResetCallCounts();
        FrameStats() = {};
    }

    void TearDown() override {
        zar3DAPI_Finalize();
        DetachDevice();
        headless.Release();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }

    static DWORD Calls(const char* method) { return qzD3D_CallCount(method); }

    // The file in the data folder, in the kernel's drive form.
    std::string DrivePath(const std::string& name) const {
        char out[512];
        qzPlatform_ToDrivePath((data / name).c_str(), out, sizeof(out));
        return out;
    }

    void WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) const {
        std::filesystem::create_directories((data / name).parent_path());
        FILE* f = std::fopen((data / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Loses the device, resets it as the framework does, and restores the render API.
    void LoseAndRestore() {
        ASSERT_EQ(qzD3D_LoseDevice(device), 0);
        ASSERT_EQ(zar3DAPI_Invalidate(1), 0);
        ASSERT_EQ(qzD3D_EndDeviceLoss(device), 0);
        ASSERT_EQ(device->Reset(&pp), 0);
        ASSERT_EQ(zar3DAPI_Restore(1), 0);
    }

    // Draws with the given routine inside a cleared scene and presents it.
    template <class F>
    void Frame(F&& draw) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        draw();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    D3DCOLOR Pixel(UINT x, UINT y) const { return qzD3D_PresentedPixel(device, x, y) & 0x00FFFFFF; }
};

// ---- little image files written by the tests

inline void Put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
inline void Put32(std::vector<unsigned char>& b, unsigned v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// 24-bit bottom-up BMP filled with one colour.
inline std::vector<unsigned char> Bmp24(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    int rowBytes = (w * 3 + 3) & ~3;
    std::vector<unsigned char> f;
    f.push_back('B');
    f.push_back('M');
    Put32(f, 54 + rowBytes * h);
    Put32(f, 0);
    Put32(f, 54);
    Put32(f, 40);
    Put32(f, w);
    Put32(f, h);
    Put16(f, 1);
    Put16(f, 24);
    Put32(f, 0);
    Put32(f, rowBytes * h);
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 0);
    Put32(f, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            f.push_back(b);
            f.push_back(g);
            f.push_back(r);
        }
        for (int p = w * 3; p < rowBytes; ++p) f.push_back(0);
    }
    return f;
}

// Uncompressed 32-bit TGA.
inline std::vector<unsigned char> Tga32(int w, int h, unsigned argb) {
    std::vector<unsigned char> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(f, w);
    Put16(f, h);
    f.push_back(32);
    f.push_back(8 | 0x20);  // 8 alpha bits, top-left origin
    for (int i = 0; i < w * h; ++i) Put32(f, argb);
    return f;
}

// A DXT1 DDS of one level (six faces for a cube), every block the same.
inline std::vector<unsigned char> DdsDxt1(int w, int h, bool cube = false) {
    std::vector<unsigned char> f = {'D', 'D', 'S', ' '};
    Put32(f, 124);
    Put32(f, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    Put32(f, h);
    Put32(f, w);
    Put32(f, ((w + 3) / 4) * ((h + 3) / 4) * 8);
    Put32(f, 0);
    Put32(f, 0);
    for (int i = 0; i < 11; ++i) Put32(f, 0);
    Put32(f, 32);
    Put32(f, 0x4);  // FOURCC
    f.insert(f.end(), {'D', 'X', 'T', '1'});
    for (int i = 0; i < 5; ++i) Put32(f, 0);
    Put32(f, cube ? 0x1008 : 0x1000);  // texture (complex for a cube)
    Put32(f, cube ? 0xFE00 : 0);       // cube map with all six faces
    for (int i = 0; i < 3; ++i) Put32(f, 0);
    for (int i = 0; i < ((w + 3) / 4) * ((h + 3) / 4) * (cube ? 6 : 1); ++i) {
        Put16(f, 0xF800);  // red
        Put16(f, 0x001F);  // blue
        Put32(f, 0);
    }
    return f;
}

// What the console printed since the test began (the console's output hook fills it).
inline std::string& Printed() {
    static std::string text;
    return text;
}

// The render API with the console started beside it, its "3DAPI" commands registered and its
// output captured into Printed() instead of reaching the screen.
class RenderWithConsoleFixture : public RenderFixture {
protected:
    void SetUp() override {
        qz::console::InitCommandRegistry();  // the console's registry exists before the render API starts
        RenderFixture::SetUp();
        zarConsole_Initialize();
        zar3DAPI_RegisterCommands();
        zarConsole_EnableInvisibleOutput(1);
        zarConsole_SetOutput(Capture);
        Printed().clear();
    }
    void TearDown() override {
        zarConsole_SetOutput(nullptr);
        RenderFixture::TearDown();
        zarConsole_Finalize();
    }

private:
    static int Capture(char* text) {
        Printed() += text;
        return 1;
    }
};

}  // namespace render_test
