// The D3DX calls that meet the device: fitting requests, creating and filling textures and
// cube textures from files, loading surfaces, filtering, saving. A headless device with the
// null renderer: D3DX only needs its textures' system-memory levels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>

#include "qz/platform/d3dx8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "tests/platform_d3dx/fixtures.h"
#include "tests/support/headless_device.h"

using namespace qz::d3dx;

namespace {

// The shared headless device with the null renderer: D3DX fills the textures' memory
// copies, which is all these tests read.
class Device : public ::testing::Test {
protected:
    void SetUp() override {
        qz::test::DeviceOptions options;
        options.depth = false;
        options.nullRenderer = true;
        options.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        ASSERT_EQ(headless.Create(options), D3D_OK);
        live = qzD3D_LiveObjectCount();
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(qzD3D_LiveObjectCount(), live) << "a D3DX call leaked a device object";
        }
        headless.Release();
        qzD3D_SetRefusedTextureFormats(nullptr, 0);
    }

    // Level `lv` of a texture (or face of a cube) as a working image.
    static Image level(IDirect3DTexture8* t, UINT lv) {
        D3DSURFACE_DESC d;
        EXPECT_EQ(t->GetLevelDesc(lv, &d), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(lv, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        Image img;
        EXPECT_EQ(ReadPixels(PixelView{(uint32_t)d.Format, d.Width, d.Height, lr.Pitch, (uint8_t*)lr.pBits}, 0, 0,
                             d.Width, d.Height, img),
                  kOk);
        t->UnlockRect(lv);
        return img;
    }
    static Image face(IDirect3DCubeTexture8* c, UINT f, UINT lv) {
        D3DSURFACE_DESC d;
        EXPECT_EQ(c->GetLevelDesc(lv, &d), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(c->LockRect((D3DCUBEMAP_FACES)f, lv, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        Image img;
        EXPECT_EQ(ReadPixels(PixelView{(uint32_t)d.Format, d.Width, d.Height, lr.Pitch, (uint8_t*)lr.pBits}, 0, 0,
                             d.Width, d.Height, img),
                  kOk);
        c->UnlockRect((D3DCUBEMAP_FACES)f, lv);
        return img;
    }
    static uint32_t argb(const Image& img, uint32_t x, uint32_t y) {
        auto q = [](float v) { return (uint32_t)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); };
        const float* p = img.at(x, y);
        return (q(p[3]) << 24) | (q(p[0]) << 16) | (q(p[1]) << 8) | q(p[2]);
    }

    qz::test::HeadlessDevice headless;
    IDirect3DDevice8*& device = headless.device;
    UINT live = 0;
};

// 4x4 24-bit bitmap with every texel different.
fx::Bytes bmp4x4() {
    fx::Bytes rows;
    for (int i = 0; i < 16; ++i) rows.insert(rows.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 8), (uint8_t)(i * 5)});
    return fx::bmp(4, 4, 24, rows);
}

// A picture whose every texel differs in colour and alpha.
Image varied(uint32_t w, uint32_t h) {
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float* p = img.at(x, y);
            p[0] = (float)((x * 37 + y * 11) % 256) / 255;
            p[1] = (float)((x * 5 + y * 73) % 256) / 255;
            p[2] = (float)((x ^ y) * 9 % 256) / 255;
            p[3] = (float)(255 - (x * 3 + y * 17) % 200) / 255;
        }
    return img;
}

// The words (0xAARRGGBB) of level `lv` of a 32-bit texture.
std::vector<uint32_t> words(IDirect3DTexture8* t, UINT lv, UINT* w = nullptr) {
    D3DSURFACE_DESC d;
    EXPECT_EQ(t->GetLevelDesc(lv, &d), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(lv, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> out;
    for (UINT y = 0; y < d.Height; ++y)
        for (UINT x = 0; x < d.Width; ++x) out.push_back(Read32((const uint8_t*)lr.pBits + y * lr.Pitch + x * 4));
    t->UnlockRect(lv);
    if (w) *w = d.Width;
    return out;
}

uint32_t boxMean(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= ((((a >> s) & 255) + ((b >> s) & 255) + ((c >> s) & 255) + ((d >> s) & 255) + 2) / 4) << s;
    return out;
}

TEST_F(Device, PngAndJpegFillLevelZeroAsDecodedAndEveryMipFromIt) {
    // PNG and JPEG files the size of the texture are decoded straight into level 0 (where the
    // format allows): what it holds must be what the decoder gives, the chain its box means.
    struct Case {
        const char* what;
        fx::Bytes file;
    };
    const Case files[] = {{"PNG with alpha", EncodePng(varied(16, 4), true)},
                          {"PNG", EncodePng(varied(4, 16), false)},
                          {"JPEG", EncodeJpeg(varied(16, 4), 90)}};
    for (const Case& c : files)
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            SCOPED_TRACE(std::string(c.what) + (format == D3DFMT_A8R8G8B8 ? " into A8R8G8B8" : " into X8R8G8B8"));
            IDirect3DTexture8* tex = nullptr;
            ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, c.file.data(), (UINT)c.file.size(), D3DX_DEFAULT,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, format, D3DPOOL_MANAGED,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
                      D3D_OK);
            const uint32_t alpha = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
            FileImage f = fx::decode(c.file);
            UINT w = 0;
            std::vector<uint32_t> above = words(tex, 0, &w);
            UINT h = (UINT)above.size() / w;
            ASSERT_EQ(w, f.level(0, 0).width);
            for (UINT y = 0; y < h; ++y)
                for (UINT x = 0; x < w; ++x) ASSERT_EQ(above[y * w + x], fx::texel(f, x, y) | alpha) << x << "," << y;
            for (UINT lv = 1; lv < tex->GetLevelCount(); ++lv) {
                UINT lw = 0;
                const std::vector<uint32_t> got = words(tex, lv, &lw);
                const UINT lh = (UINT)got.size() / lw, dx = w > 1 ? 1 : 0, dy = h > 1 ? 1 : 0;
                for (UINT y = 0; y < lh; ++y)
                    for (UINT x = 0; x < lw; ++x) {
                        auto at = [&](UINT i, UINT j) { return above[((y << dy) + j) * w + (x << dx) + i]; };
                        ASSERT_EQ(got[y * lw + x], boxMean(at(0, 0), at(dx, 0), at(0, dy), at(dx, dy)) | alpha)
                            << "level " << lv << " at " << x << "," << y;
                    }
                above = got;
                w = lw;
                h = lh;
            }
            tex->Release();
        }
}

TEST_F(Device, PngAndJpegCutShortAfterTheHeaderFailAndLeakNothing) {
    // The header sizes the texture before the picture is read; a picture that then breaks off
    // must still give no texture (the fixture checks that no device object is left).
    for (fx::Bytes file : {EncodePng(varied(64, 64), true), EncodeJpeg(varied(64, 64), 90)}) {
        file.resize(file.size() / 2);
        IDirect3DTexture8* tex = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(tex, nullptr);
    }
}

TEST_F(Device, MipFilterNoneLeavesTheLevelsItSkipsClearEvenInReusedStorage) {
    // The loader skips clearing levels it fills; with the mip filter NONE it fills only
    // level 0, so the others must come cleared even where a freed texture's levels are reused.
    const fx::Bytes file = EncodePng(varied(256, 256), true);
    auto load = [&](DWORD mipFilter) {
        IDirect3DTexture8* tex = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, mipFilter, 0, nullptr, nullptr,
                                                      &tex),
                  D3D_OK);
        return tex;
    };
    load(D3DX_FILTER_BOX)->Release();
    IDirect3DTexture8* tex = load(D3DX_FILTER_NONE);
    ASSERT_EQ(tex->GetLevelCount(), 9u);
    for (UINT lv = 1; lv < 9; ++lv) {
        const std::vector<uint32_t> got = words(tex, lv);
        EXPECT_EQ(std::count(got.begin(), got.end(), 0u), (std::ptrdiff_t)got.size()) << "level " << lv;
    }
    tex->Release();
}

TEST_F(Device, CheckTextureRequirementsFitsTheRequest) {
    UINT w = D3DX_DEFAULT, h = D3DX_DEFAULT, levels = D3DX_DEFAULT;
    D3DFORMAT f = D3DFMT_UNKNOWN;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 256u);
    EXPECT_EQ(levels, 9u);
    EXPECT_EQ(f, D3DFMT_A8R8G8B8);

    // One side D3DX_DEFAULT: square with the other; a side of 0 is 1.
    struct Size {
        UINT w, h, ew, eh;
    };
    for (const Size& c : {Size{D3DX_DEFAULT, 32, 32, 32}, Size{8, D3DX_DEFAULT, 8, 8}, Size{0, 0, 1, 1}, Size{0, 16, 1, 16}}) {
        w = c.w, h = c.h;
        ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
    UINT edge = 0;
    ASSERT_EQ(D3DXCheckCubeTextureRequirements(device, &edge, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(edge, 1u);

    w = 16, h = 4, levels = 20;
    f = D3DFMT_R5G6B5;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(levels, 5u);  // 16x4 .. 1x1
    EXPECT_EQ(f, D3DFMT_R5G6B5);

    D3DCAPS8 caps;
    device->GetDeviceCaps(&caps);
    w = caps.MaxTextureWidth * 2, h = 1, levels = 1;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, caps.MaxTextureWidth);

    // A refused format falls back to the nearest accepted one, and the change is reported.
    const D3DFORMAT refused[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_A4R4G4B4};
    qzD3D_SetRefusedTextureFormats(refused, 6);
    f = D3DFMT_DXT1;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &f, D3DPOOL_DEFAULT), D3D_OK);
    EXPECT_NE(f, D3DFMT_DXT1);
    EXPECT_TRUE(FindFormat(f) && !FindFormat(f)->block);
    f = D3DFMT_A4R4G4B4;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &f, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_TRUE(FindFormat(f)->alpha) << f;  // alpha is kept
    // No channel is lost (colour never turns grey), and 24-bit formats come only when asked.
    struct Fallback {
        D3DFORMAT refused, want, expected;
    };
    for (const Fallback& c : {Fallback{D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A2B10G10R10},
                              Fallback{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                              Fallback{D3DFMT_L8, D3DFMT_L8, D3DFMT_X8R8G8B8},
                              Fallback{D3DFMT_Q8W8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_X8L8V8U8}}) {
        qzD3D_SetRefusedTextureFormats(&c.refused, 1);
        f = c.want;
        ASSERT_EQ(D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &f, D3DPOOL_MANAGED), D3D_OK);
        EXPECT_EQ(f, c.expected) << c.want;
    }
    qzD3D_SetRefusedTextureFormats(nullptr, 0);
    f = D3DFMT_DXT1;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &f, D3DPOOL_DEFAULT), D3D_OK);
    EXPECT_EQ(f, D3DFMT_DXT1);
    // DXT top levels are whole blocks.
    w = 6, h = 2;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, nullptr, 0, &f, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w % 4, 0u);
    EXPECT_EQ(h % 4, 0u);
}

TEST_F(Device, TextureFromFileWithDefaults) {
    const fx::Bytes file = bmp4x4();
    D3DXIMAGE_INFO info{};
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, &info, nullptr, &tex),
              D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    ASSERT_EQ(tex->GetLevelCount(), 3u);
    FileImage f = fx::decode(file);
    Image l0 = level(tex, 0), l1 = level(tex, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(argb(l0, x, y), fx::texel(f, x, y));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(l1.at(1, 1)[k], (l0.at(2, 2)[k] + l0.at(3, 2)[k] + l0.at(2, 3)[k] + l0.at(3, 3)[k]) / 4, 1.0f / 255);
    tex->Release();
    // D3DFMT_UNKNOWN is the file's format.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                  0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  nullptr, nullptr, &tex),
              D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_R8G8B8);
    tex->Release();
}

TEST_F(Device, SizesFromTheFileRoundUpToPowersOfTwo) {
    const fx::Bytes file = fx::bmp(3, 5, 24, fx::Bytes(5 * 12, 0x40));
    D3DXIMAGE_INFO info{};
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, 0, 1, 0,
                                                  D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  &info, nullptr, &tex),
              D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 4u);
    EXPECT_EQ(d.Height, 8u);
    EXPECT_EQ(info.Width, 3u);  // the file's own size
    EXPECT_EQ(info.Height, 5u);
    EXPECT_EQ(argb(level(tex, 0), 3, 7), 0xFF404040u);  // stretched over the whole level
    tex->Release();
}

TEST_F(Device, TextureFromFileResizedAndConverted) {
    const fx::Bytes file = bmp4x4();
    IDirect3DTexture8* tex = nullptr;
    // Half size, as the texture-size level asks, with the shrinking filter; one level; 16-bit.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), 2, 2, 1, 0, D3DFMT_R5G6B5,
                                                  D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                  &tex),
              D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 2u);
    EXPECT_EQ(d.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(tex->GetLevelCount(), 1u);
    FileImage f = fx::decode(file);
    Image src;
    ASSERT_EQ(ReadPixels(f.level(0, 0).view(f.format), 0, 0, 4, 4, src), kOk);
    Image got = level(tex, 0);
    const float avgRed = (src.at(0, 0)[0] + src.at(1, 0)[0] + src.at(0, 1)[0] + src.at(1, 1)[0]) / 4;
    EXPECT_NEAR(got.at(0, 0)[0], avgRed, 0.5f / 31 + 1e-4f);
    tex->Release();
}

TEST_F(Device, DxtFileKeepsItsBlocksAndMips) {
    fx::Writer w;
    w.u16(0xF800).u16(0x001F).u32(0xE4E4E4E4).u16(0x07E0).u16(0x07E0).u32(0).u16(0x001F).u16(0x001F).u32(0);
    const fx::Bytes file = fx::dds(4, 4, 3, FourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0, 0, 0, w.b);
    D3DXIMAGE_INFO info{};
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, &info, nullptr, &tex),
              D3D_OK);
    EXPECT_EQ(info.MipLevels, 3u);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_DXT1);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(0, std::memcmp(lr.pBits, w.b.data(), 8));  // the file's block, not a re-encoding
    tex->UnlockRect(0);
    EXPECT_EQ(argb(level(tex, 1), 0, 0), 0xFF00FF00u);
    EXPECT_EQ(argb(level(tex, 2), 0, 0), 0xFF0000FFu);
    tex->Release();
}

TEST_F(Device, CubeFromDdsInFaceOrderAndFrom2D) {
    fx::Writer w;
    for (uint32_t face = 0; face < 6; ++face)
        for (int t = 0; t < 4; ++t) w.u32(0xFF000000u | (face + 1) * 0x20);
    const fx::Bytes file = fx::dds(2, 2, 1, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0xFE00, w.b);
    D3DXIMAGE_INFO info{};
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, &info, nullptr, &cube),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    ASSERT_EQ(cube->GetLevelCount(), 2u);
    for (UINT f = 0; f < 6; ++f) {
        EXPECT_EQ(argb(face(cube, f, 0), 1, 1), 0xFF000000u | (f + 1) * 0x20) << f;
        EXPECT_EQ(argb(face(cube, f, 1), 0, 0), 0xFF000000u | (f + 1) * 0x20) << f;  // made per face
    }
    cube->Release();
    // A cube cannot be loaded as a 2D texture; a 2D image fills every face of a cube.
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), (UINT)file.size(), &tex), D3DXERR_INVALIDDATA);
    EXPECT_EQ(tex, nullptr);
    const fx::Bytes flat = bmp4x4();
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, flat.data(), (UINT)flat.size(), 2, 1, 0, D3DFMT_X8R8G8B8,
                                                      D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                      &cube),
              D3D_OK);
    for (UINT f = 1; f < 6; ++f) EXPECT_EQ(face(cube, f, 0).px, face(cube, 0, 0).px);
    cube->Release();
}

TEST_F(Device, MalformedFilesFailAndLeakNothing) {
    fx::Bytes file = bmp4x4();
    file.resize(file.size() - 4);
    IDirect3DTexture8* tex = nullptr;
    IDirect3DCubeTexture8* cube = nullptr;
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, &info, nullptr, &tex),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(tex, nullptr);
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, nullptr, nullptr, &cube),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(cube, nullptr);
    // A bad filter word is the caller's mistake.
    const fx::Bytes good = bmp4x4();
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, good.data(), (UINT)good.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 9, D3DX_DEFAULT, 0,
                                                  nullptr, nullptr, &tex),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);
}

TEST_F(Device, ManualTextureFilledFromMemoryEveryLevel) {
    // As the texture manager fills a manual texture: every level from the same source.
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 4, 4, D3DX_DEFAULT, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 3u);
    uint32_t src[16];
    for (int i = 0; i < 16; ++i) src[i] = 0x80000000u | (uint32_t)(i * 0x111111);
    const RECT rect{0, 0, 4, 4};
    for (UINT lv = 0; lv < tex->GetLevelCount(); ++lv) {
        IDirect3DSurface8* s = nullptr;
        ASSERT_EQ(tex->GetSurfaceLevel(lv, &s), D3D_OK);
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src, D3DFMT_A8R8G8B8, 16, nullptr, &rect,
                                            D3DX_DEFAULT, 0),
                  D3D_OK);
        s->Release();
    }
    Image l0 = level(tex, 0), l2 = level(tex, 2);
    EXPECT_NEAR(l0.at(3, 0)[0], (3 * 0x11) / 255.0f, 0.5f / 15 + 1.0f / 15);  // dithered to 4 bits
    EXPECT_NEAR(l0.at(3, 0)[3], 0x80 / 255.0f, 1.0f / 15);
    float mean = 0;
    for (int i = 0; i < 16; ++i) mean += (i * 0x11) / 255.0f / 16;
    EXPECT_NEAR(l2.px[0], mean, 1.0f / 15);
    // A source rectangle is required; a destination outside the surface is refused.
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &s), D3D_OK);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src, D3DFMT_A8R8G8B8, 16, nullptr, nullptr, D3DX_DEFAULT, 0),
              D3DERR_INVALIDCALL);
    const RECT outside{2, 2, 6, 6};
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, &outside, src, D3DFMT_A8R8G8B8, 16, nullptr, &rect, D3DX_DEFAULT, 0),
              D3DERR_INVALIDCALL);
    s->Release();
    tex->Release();
}

TEST_F(Device, SurfaceToSurfaceThroughDxtAndBack) {
    // The format change of the texture processing: A8R8G8B8 -> DXT1 -> A8R8G8B8.
    IDirect3DTexture8 *a = nullptr, *dxt = nullptr, *back = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
    ASSERT_EQ(D3DXCreateTexture(device, 8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
    ASSERT_EQ(D3DXCreateTexture(device, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(a->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = x < 4 ? 0xFFFF0000 : 0xFF0000FF;
    a->UnlockRect(0);
    IDirect3DSurface8 *sa, *sd, *sb;
    a->GetSurfaceLevel(0, &sa);
    dxt->GetSurfaceLevel(0, &sd);
    back->GetSurfaceLevel(0, &sb);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(sd, nullptr, nullptr, sa, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(sb, nullptr, nullptr, sd, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
    Image out = level(back, 0);
    EXPECT_EQ(argb(out, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(argb(out, 7, 7), 0xFF0000FFu);
    sa->Release();
    sd->Release();
    sb->Release();
    a->Release();
    dxt->Release();
    back->Release();
}

TEST_F(Device, FilterTextureRebuildsLowerLevels) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    uint32_t* row0 = (uint32_t*)lr.pBits;
    uint32_t* row1 = (uint32_t*)((uint8_t*)lr.pBits + lr.Pitch);
    row0[0] = 0xFF000000;
    row0[1] = 0xFF400000;
    row1[0] = 0xFF800000;
    row1[1] = 0xFFC00000;
    tex->UnlockRect(0);
    ASSERT_EQ(D3DXFilterTexture(tex, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(argb(level(tex, 1), 0, 0), 0xFF600000u);
    EXPECT_EQ(D3DXFilterTexture(tex, nullptr, 5, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    tex->Release();

    // The default box dithers only where sides are not powers of two: a flat level between
    // two 5-bit steps halves to one flat value from 8x8, to a dithered pattern from 6x6.
    for (UINT side : {8u, 6u}) {
        ASSERT_EQ(D3DXCreateTexture(device, side, side, 2, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex), D3D_OK);
        Image flat(side, side);
        for (size_t i = 0; i < flat.px.size(); ++i) flat.px[i] = i % 4 == 3 ? 1.0f : 10.3f / 31.0f;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        ASSERT_EQ(WritePixels(flat, PixelView{D3DFMT_R5G6B5, side, side, lr.Pitch, (uint8_t*)lr.pBits}, 0, 0, true), kOk);
        tex->UnlockRect(0);
        ASSERT_EQ(D3DXFilterTexture(tex, nullptr, 0, D3DX_DEFAULT), D3D_OK);
        Image half = level(tex, 1);
        bool varies = false;
        for (size_t i = 0; i < half.px.size(); i += 4) varies |= half.px[i] != half.px[0];
        EXPECT_EQ(varies, side == 6) << side;
        tex->Release();
    }
}

TEST_F(Device, SavedBitmapReadsBackEqual) {
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(device->CreateImageSurface(5, 3, D3DFMT_A8R8G8B8, &s), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFF000000u | (uint32_t)(x * 50 << 16 | y * 90 << 8 | (x + y) * 20);
    s->UnlockRect();
    char dir[] = "/tmp/qzd3dxXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char drive[512];
    ASSERT_GT(qzPlatform_ToDrivePath((std::string(dir) + "/shot.bmp").c_str(), drive, sizeof drive), 0u);
    const RECT rect{1, 1, 4, 3};  // a 3x2 part: rows need padding
    ASSERT_EQ(D3DXSaveSurfaceToFile(drive, D3DXIFF_BMP, s, nullptr, &rect), D3D_OK);
    FILE* f = std::fopen((std::string(dir) + "/shot.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fx::Bytes bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[28], 24u);  // 24-bit: every viewer opens it, and no stray alpha shows
    FileImage img = fx::decode(bytes);
    ASSERT_EQ(img.info.width, 3u);
    ASSERT_EQ(img.info.height, 2u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(fx::texel(img, x, y),
                      0xFF000000u | ((x + 1) * 50 << 16 | (y + 1) * 90 << 8 | (x + y + 2) * 20));
    EXPECT_EQ(D3DXSaveSurfaceToFile(drive, D3DXIFF_DDS, s, nullptr, nullptr), D3DERR_INVALIDCALL);
    const RECT tooBig{0, 0, 6, 3};
    EXPECT_EQ(D3DXSaveSurfaceToFile(drive, D3DXIFF_BMP, s, nullptr, &tooBig), D3DERR_INVALIDCALL);
    std::remove((std::string(dir) + "/shot.bmp").c_str());
    rmdir(dir);
    s->Release();
}

TEST_F(Device, CubeTextureFullChain) {
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device, 16, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    D3DSURFACE_DESC d;
    cube->GetLevelDesc(4, &d);
    EXPECT_EQ(d.Width, 1u);
    cube->Release();
}

}  // namespace
