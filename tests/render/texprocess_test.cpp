// Texture processing on real device textures: colour tables, mip fading, format changes, the
// normalization cube and bump maps, and what each leaves behind when the device fails.
#include <cstring>

#include "render/texprocess.h"
#include "tests/render/fixture.h"

namespace {

using render_test::DdsDxt1;
using render_test::RenderFixture;
using render_test::Tga32;

constexpr LONG kFail = (LONG)0x80004005;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

class TexProcess : public RenderFixture {
protected:
    void TearDown() override {
        qzD3D_ClearFaults();
        RenderFixture::TearDown();
    }
    static TextureContainer* C(void* handle) { return static_cast<TextureContainer*>(handle); }

    // A manual A8R8G8B8 texture from the given texels (0xAARRGGBB, row by row).
    void* Manual(UINT w, UINT h, const std::vector<DWORD>& texels, int mipmaps, int exact = 0) {
        void* t = nullptr;
        EXPECT_EQ(zar3DAPI_CreateTextureFromMemory(w, h, "a8r8g8b8", exact, &t, mipmaps, "a8r8g8b8",
                                                   const_cast<DWORD*>(texels.data()), (LONG)(w * 4)),
                  0);
        return t;
    }

    static IDirect3DTexture8* Device2D(void* handle) {
        return static_cast<IDirect3DTexture8*>(zar3DAPI_GetTextureInterface(handle));
    }

    // Every texel of one level of a 2D texture.
    static std::vector<DWORD> Level(void* handle, UINT level) {
        std::vector<DWORD> out;
        IDirect3DTexture8* t = Device2D(handle);
        D3DSURFACE_DESC desc;
        if (!t || t->GetLevelDesc(level, &desc) < 0) return out;
        D3DLOCKED_RECT rect;
        if (t->LockRect(level, &rect, nullptr, D3DLOCK_READONLY) < 0) return out;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                DWORD v;
                std::memcpy(&v, static_cast<BYTE*>(rect.pBits) + y * rect.Pitch + x * 4, 4);
                out.push_back(v);
            }
        t->UnlockRect(level);
        return out;
    }

    static Rgb Colour(DWORD v) { return {(int)(v >> 16 & 0xFF), (int)(v >> 8 & 0xFF), (int)(v & 0xFF)}; }

    static Rgb Average(const std::vector<DWORD>& texels) {
        long r = 0, g = 0, b = 0;
        for (DWORD v : texels) {
            r += v >> 16 & 0xFF;
            g += v >> 8 & 0xFF;
            b += v & 0xFF;
        }
        long n = (long)texels.size();
        return {(int)(r / n), (int)(g / n), (int)(b / n)};
    }

    static UINT Levels(void* handle) {
        ULONG n = 0;
        zar3DAPI_GetTextureNumLODs(handle, &n);
        return n;
    }
};

// ---- the colour table

TEST(ColorAdjustTable, ValuesAtTheEdgesOfEachControl) {
    struct Case {
        float brightness, contrast, gamma;
        int in, out;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},        {0, 0, 0, 77, 77},     {0, 0, 0, 200, 200},  {0, 0, 0, 255, 255},
        {0.5f, 0, 0, 100, 227},  // 100 + 127.5, truncated
        {0.5f, 0, 0, 128, 255}, {-1, 0, 0, 255, 0},
        // Full contrast is a step at 128.
        {0, 1, 0, 127, 0},      {0, 1, 0, 128, 128},   {0, 1, 0, 129, 255},
        // Contrast -1 flattens everything onto the line's pivot.
        {0, -1, 0, 0, 128},     {0, -1, 0, 255, 128},
        // Gamma keeps black and white and bends the middle: 0.5 takes the square root.
        {0, 0, 0.5f, 0, 0},     {0, 0, 0.5f, 255, 255}, {0, 0, 0.5f, 64, 127},
        {0, 0, -0.5f, 0, 0},    {0, 0, -0.5f, 255, 255}, {0, 0, -0.5f, 128, 64},
        // Gamma at its limits: everything but black goes (just short of) white, everything
        // but white goes black.
        {0, 0, 1, 1, 254},      {0, 0, 1, 128, 254},      {0, 0, -1, 254, 0},    {0, 0, -1, 255, 255},
    };
    for (const Case& c : cases) {
        BYTE table[256];
        BuildColorAdjustTable(c.brightness, c.contrast, c.gamma, table);
        EXPECT_EQ(table[c.in], c.out) << c.brightness << " " << c.contrast << " " << c.gamma << " at " << c.in;
    }
}

TEST(ColorAdjustTable, PixelArraysChangeTheColourBytesOfCountTexelsOnly) {
    BYTE pixels[3][5] = {{100, 100, 100, 100, 100}, {10, 20, 30, 40, 50}, {1, 2, 3, 4, 5}};
    EXPECT_EQ(zar3DAPI_AdjustColors(pixels, 5, 2, 0.5f, 0, 0), 0);
    const BYTE expected[3][5] = {{227, 227, 227, 100, 100}, {137, 147, 157, 40, 50}, {1, 2, 3, 4, 5}};
    EXPECT_EQ(std::memcmp(pixels, expected, sizeof(pixels)), 0);
    EXPECT_EQ(zar3DAPI_AdjustColors(nullptr, 4, 10, 0.5f, 0, 0), 0);
    EXPECT_EQ(zar3DAPI_AdjustColors(pixels, 4, 0, 0.5f, 0, 0), 0);
    EXPECT_EQ(std::memcmp(pixels, expected, sizeof(pixels)), 0);
}

// ---- colour adjustment of textures

TEST_F(TexProcess, AdjustedTexelsEqualTheTableAlsoAfterDeviceLoss) {
    WriteFile("wall.tga", Tga32(8, 8, 0xFF644020));
    void* file = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("wall.tga", "a8r8g8b8", &file, 0, 0), 0);
    void* manual = Manual(4, 4, std::vector<DWORD>(16, 0xFF644020), 0);
    const Rgb adjusted = {227, 191, 159};
    for (void* t : {file, manual}) {
        ASSERT_EQ(zar3DAPI_AdjustColors(t, 0.5f, 0, 0), 0);
        EXPECT_EQ(Colour(Level(t, 0)[5]), adjusted);
        EXPECT_EQ(C(t)->realFormat, D3DFMT_A8R8G8B8);
        EXPECT_EQ(C(t)->adjust, 1);
        EXPECT_EQ(C(t)->adjusted, 1);
    }
    LoseAndRestore();
    for (void* t : {file, manual}) {
        // The file is read again and adjusted once; the manual pixels were saved adjusted.
        EXPECT_EQ(Colour(Level(t, 0)[5]), adjusted);
        // Asking again for the adjustment it carries changes nothing.
        ASSERT_EQ(zar3DAPI_AdjustColors(t, 0.5f, 0, 0), 0);
        EXPECT_EQ(Colour(Level(t, 0)[5]), adjusted);
    }
}

TEST_F(TexProcess, SameAdjustmentAppliesOnceNewOneStacksUntilRebuild) {
    WriteFile("stone.tga", Tga32(4, 4, 0xFF282828));
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("stone.tga", "a8r8g8b8", &t, 0, 0), 0);
    ASSERT_EQ(zar3DAPI_AdjustColors(t, 0.1f, 0, 0), 0);  // 40 + 25.5
    EXPECT_EQ(Colour(Level(t, 0)[0]).r, 65);
    ASSERT_EQ(zar3DAPI_AdjustColors(t, 0.1f, 0, 0), 0);
    EXPECT_EQ(Colour(Level(t, 0)[0]).r, 65);
    ASSERT_EQ(zar3DAPI_AdjustColors(t, 0.2f, 0, 0), 0);  // on top: 65 + 51
    EXPECT_EQ(Colour(Level(t, 0)[0]).r, 116);
    EXPECT_EQ(C(t)->brightness, 0.2f);
    // A rebuild applies only the latest parameters to the image as read.
    InvalidateContainer(C(t));
    ASSERT_EQ(RestoreContainer(C(t)), 0);
    EXPECT_EQ(Colour(Level(t, 0)[0]).r, 91);  // 40 + 51
}

TEST_F(TexProcess, OnlyPlainTexturesAreAdjusted) {
    void* cube = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(4, &cube), 0);
    IDirect3DBaseTexture8* before = C(cube)->texture;
    EXPECT_EQ(zar3DAPI_AdjustColors(cube, 0.5f, 0.5f, 0.5f), 0);
    EXPECT_EQ(C(cube)->texture, before);
    EXPECT_EQ(C(cube)->adjust, 0);
    EXPECT_EQ(C(cube)->adjusted, 0);
    EXPECT_EQ(zar3DAPI_AdjustColors((void*)nullptr, 0.5f, 0, 0), kFail);
    // No device texture: marked adjusted, parameters not stored.
    void* t = Manual(2, 2, std::vector<DWORD>(4, 0xFF000000), 0);
    InvalidateContainer(C(t));
    EXPECT_EQ(zar3DAPI_AdjustColors(t, 0.5f, 0, 0), kFail);
    EXPECT_EQ(C(t)->adjusted, 1);
    EXPECT_EQ(C(t)->adjust, 0);
}

// ---- mip fading

// Half the texels (200, 100, 0), half (100, 50, 0): the average is (150, 75, 0), and blue's
// zero average must not be divided by.
std::vector<DWORD> Stripes(UINT w, UINT h) {
    std::vector<DWORD> texels;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) texels.push_back(x % 2 ? 0xFFC86400 : 0xFF643200);
    return texels;
}

TEST_F(TexProcess, FadingTurnsTheLastLevelIntoTheTargetColour) {
    struct Case {
        float mult, pow;
        int bias;
        Rgb target, last;
        bool levelZeroKept;
    };
    const Case cases[] = {
        {1.32f, 1, -1, {198, 99, 0}, {198, 99, 0}, true},
        {2.0f, 1, -1, {44, 150, 0}, {255, 150, 0}, true},  // 300 is stored as its low byte, drawn as 255
        {0, 1, -1, {0, 0, 0}, {0, 0, 0}, true},            // every average 0: fade to black
        {1, -2, 0, {150, 75, 0}, {150, 75, 0}, false},     // t of level 0 is infinite: clamped to 1
        {1, 1, 0, {150, 75, 0}, {150, 75, 0}, true},       // level 0 processed at t = 0 is unchanged
    };
    for (const Case& c : cases) {
        const std::vector<DWORD> source = Stripes(16, 16);
        void* t = Manual(16, 16, source, 1);
        ASSERT_EQ(Levels(t), 5u);
        BYTE r = 1, g = 1, b = 1;
        ASSERT_EQ(zar3DAPI_FadeMipMaps(t, c.mult, c.pow, &r, &g, &b, c.bias), 0) << c.mult;
        EXPECT_EQ((Rgb{r, g, b}), c.target) << c.mult;
        const std::vector<DWORD> last = Level(t, 4);
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(Colour(last[0]), c.last) << c.mult << " " << c.pow;
        EXPECT_EQ(Level(t, 0) == source, c.levelZeroKept) << c.mult << " " << c.pow;
        EXPECT_EQ(C(t)->fade, 1);
        EXPECT_EQ(C(t)->fadeMult, c.mult);
        EXPECT_EQ(C(t)->fadeBias, c.bias);
        zar3DAPI_DestroyTexture(&t);
    }
}

TEST_F(TexProcess, PositiveBiasShiftsToItsGreyAndFadesTowardIt) {
    void* t = Manual(16, 16, Stripes(16, 16), 1);
    BYTE r = 0, g = 0, b = 0;
    ASSERT_EQ(zar3DAPI_FadeMipMaps(t, 1, 1, &r, &g, &b, 128), 0);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{128, 128, 128}));
    // Average grey 75 shifted by 53: (253, 153, 53) and (153, 103, 53).
    const Rgb mean = Average(Level(t, 0));
    EXPECT_EQ(mean, (Rgb{203, 128, 53}));
    EXPECT_EQ((mean.r + mean.g + mean.b) / 3, 128);
    EXPECT_EQ(Colour(Level(t, 4)[0]), (Rgb{128, 128, 128}));
    // A level in between lies between its own shifted colours and grey 128.
    const Rgb middle = Average(Level(t, 2));
    EXPECT_GT(middle.r, 128);
    EXPECT_LT(middle.r, 203);
    EXPECT_LT(middle.b, 128);
    EXPECT_GT(middle.b, 53);
}

TEST_F(TexProcess, FadingIsRepeatedWhenTheFileIsReadAgain) {
    WriteFile("floor.tga", Tga32(8, 8, 0xFF604020));
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("floor.tga", "a8r8g8b8", &t, 1, 0), 0);
    ASSERT_EQ(zar3DAPI_FadeMipMaps(t, 2, 1, nullptr, nullptr, nullptr, -1), 0);
    const UINT last = Levels(t) - 1;
    EXPECT_EQ(Colour(Level(t, last)[0]), (Rgb{192, 128, 64}));
    EXPECT_EQ(Colour(Level(t, 0)[0]), (Rgb{96, 64, 32}));
    LoseAndRestore();
    EXPECT_EQ(Colour(Level(t, last)[0]), (Rgb{192, 128, 64}));
    EXPECT_EQ(Colour(Level(t, 0)[0]), (Rgb{96, 64, 32}));
}

TEST_F(TexProcess, SingleLevelAndCubeTexturesAreNotFaded) {
    void* t = Manual(8, 8, Stripes(8, 8), 0);
    EXPECT_EQ(C(t)->hasMipmaps, 0);
    EXPECT_EQ(zar3DAPI_FadeMipMaps(t, 1.32f, 1, nullptr, nullptr, nullptr, -1), kFail);
    EXPECT_EQ(C(t)->hasMipmaps, 1);
    EXPECT_EQ(C(t)->fade, 0);
    InvalidateContainer(C(t));
    ASSERT_EQ(RestoreContainer(C(t)), 0);
    EXPECT_EQ(Levels(t), 4u);  // the rebuild made the chain
    void* cube = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(8, &cube), 0);
    EXPECT_EQ(zar3DAPI_FadeMipMaps(cube, 1, 1, nullptr, nullptr, nullptr, -1), kFail);
    EXPECT_EQ(zar3DAPI_FadeMipMaps(nullptr, 1, 1, nullptr, nullptr, nullptr, -1), kFail);
}

// ---- format changes

TEST_F(TexProcess, ChangingTheFormatKeepsTheHandleAndItsBindings) {
    void* t = Manual(8, 8, std::vector<DWORD>(64, 0xFFFF0000), 1);
    ASSERT_EQ(zar3DAPI_SetTexture(0, t), 0);
    ASSERT_EQ(zar3DAPI_ChangeTextureFormat(t, "R5G6B5"), 0);
    EXPECT_EQ(C(t)->realFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(C(t)->reqFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(Levels(t), 4u);
    // The stage now holds the new device texture, which still maps back to the handle.
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), 0);
    EXPECT_EQ(bound, C(t)->texture);
    if (bound) bound->Release();
    void* handle = nullptr;
    EXPECT_EQ(zar3DAPI_GetTexture(0, &handle), 0);
    EXPECT_EQ(handle, t);
    void* exact = Manual(8, 8, std::vector<DWORD>(64, 0), 0, 1);
    void* cube = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(4, &cube), 0);
    const struct {
        void* texture;
        const char* format;
    } refused[] = {{nullptr, "r5g6b5"}, {t, ""}, {t, nullptr}, {t, "no-such"}, {exact, "r5g6b5"}, {cube, "r5g6b5"}};
    for (const auto& r : refused) EXPECT_EQ(zar3DAPI_ChangeTextureFormat(r.texture, r.format), kFail) << r.format;
    EXPECT_EQ(C(t)->realFormat, D3DFMT_R5G6B5);
}

// Every failure of the device half-way leaves no texture or surface behind: a leaked one
// would keep the device from being released.
TEST_F(TexProcess, FailuresHalfWayLeakNothing) {
    const char* methods[] = {"CreateTexture", "GetSurfaceLevel", "LockRect", "GetLevelDesc"};
    struct Operation {
        const char* name;
        LONG (*run)(void* texture);
    };
    const Operation operations[] = {
        {"convert", [](void* t) { return zar3DAPI_ChangeTextureFormat(t, "x8r8g8b8"); }},
        {"adjust", [](void* t) { return zar3DAPI_AdjustColors(t, 0.5f, 0, 0); }},
        {"fade", [](void* t) { return zar3DAPI_FadeMipMaps(t, 1, 1, nullptr, nullptr, nullptr, -1); }},
        {"bump", [](void* t) {
             IDirect3DTexture8* bump = BuildBumpMap(Device(), Device2D(t), D3DFMT_Q8W8V8U8, D3DPOOL_MANAGED);
             if (!bump) return kFail;
             bump->Release();
             return (LONG)0;
         }},
    };
    for (const Operation& op : operations) {
        for (const char* method : methods) {
            void* t = Manual(8, 8, Stripes(8, 8), 1);
            const UINT live = qzD3D_LiveObjectCount();
            qzD3D_InjectFault(method, 1, E_FAIL);
            const LONG result = op.run(t);
            qzD3D_ClearFaults();
            // A step the fault did not reach may succeed; what counts is what is left over.
            EXPECT_LE(qzD3D_LiveObjectCount(), live) << op.name << " with " << method << " failing: " << result;
            // The handle is still usable, its texture intact.
            EXPECT_EQ(Level(t, 0).size(), 64u) << op.name << " " << method;
            ASSERT_EQ(zar3DAPI_DestroyTexture(&t), 0);
            EXPECT_EQ(zar3DAPI_DestroyTexture(&t), kFail);
        }
    }
}

// ---- normalization cube

TEST_F(TexProcess, NormalizationCubeHoldsUnitDirections) {
    void* handle = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(4, &handle), 0);
    auto* cube = static_cast<IDirect3DCubeTexture8*>(C(handle)->texture);
    ASSERT_EQ(cube->GetLevelCount(), 3u);
    auto texel = [&](int face, UINT level, UINT x, UINT y) {
        D3DLOCKED_RECT rect;
        EXPECT_EQ(cube->LockRect((D3DCUBEMAP_FACES)face, level, &rect, nullptr, D3DLOCK_READONLY), 0);
        DWORD v;
        std::memcpy(&v, static_cast<BYTE*>(rect.pBits) + y * rect.Pitch + x * 4, 4);
        cube->UnlockRect((D3DCUBEMAP_FACES)face, level);
        return v;
    };
    // +X at u = v = -1 points along (1, 1, 1) / sqrt 3.
    EXPECT_EQ(texel(0, 0, 0, 0), 0x00C8C8C8u);
    // The 1 x 1 levels hold their face's own axis.
    const DWORD axes[6] = {0x00FE7F7F, 0x00007F7F, 0x007FFE7F, 0x007F007F, 0x007F7FFE, 0x007F7F00};
    for (int face = 0; face < 6; ++face) EXPECT_EQ(texel(face, 2, 0, 0), axes[face]) << "face " << face;
    // A corner of -Z, and the last texel of +Y (u = v = 1): (1, 1, 1) / sqrt 3 again.
    EXPECT_EQ(texel(5, 0, 0, 0), 0x00C8C835u);
    EXPECT_EQ(texel(2, 0, 3, 3), 0x00C8C8C8u);
}

// ---- bump maps

TEST_F(TexProcess, FlatHeightMapsGiveStraightUpNormals) {
    WriteFile("flat.tga", Tga32(8, 8, 0xFF808080));
    WriteFile("flat.dds", DdsDxt1(8, 8));
    void* bump = nullptr;
    ASSERT_EQ(zar3DAPI_CreateBumpTextureFromFile("flat.tga", &bump, 1), 0);
    // This device offers no 'NVHS', so the bump map falls back to Q8W8V8U8: W = 127.
    EXPECT_EQ(C(bump)->realFormat, D3DFMT_Q8W8V8U8);
    EXPECT_EQ(C(bump)->type, (ULONG)TEXTYPE_BUMP);
    for (UINT level = 0; level < Levels(bump); ++level)
        for (DWORD v : Level(bump, level)) ASSERT_EQ(v, 0x007F0000u) << "level " << level;
    // A compressed height map is read through an uncompressed copy.
    void* packed = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("flat.dds", nullptr, &packed, 0, 0), 0);
    ASSERT_EQ(C(packed)->realFormat, D3DFMT_DXT1);
    IDirect3DTexture8* fromPacked = BuildBumpMap(Device(), Device2D(packed), D3DFMT_Q8W8V8U8, D3DPOOL_MANAGED);
    ASSERT_NE(fromPacked, nullptr);
    D3DLOCKED_RECT rect;
    ASSERT_EQ(fromPacked->LockRect(0, &rect, nullptr, D3DLOCK_READONLY), 0);
    EXPECT_EQ(*static_cast<DWORD*>(rect.pBits), 0x007F0000u);
    fromPacked->UnlockRect(0);
    fromPacked->Release();
    // The other writers, on memory: A8R8G8B8 (127, 127, 255) and 'NVHS' all zero.
    const float up[3] = {0, 0, 1};
    const struct {
        D3DFORMAT format;
        DWORD texel;
        float z;
    } writers[] = {{D3DFMT_A8R8G8B8, 0xFF7F7FFF, 1.0f}, {kFormatNVHS, 0, 3.0518e-5f}};
    for (const auto& w : writers) {
        DWORD texel[2] = {0x12345678, 0x12345678};
        PixelCodec* codec = NewPixelCodec(w.format, reinterpret_cast<BYTE*>(texel), 4);
        ASSERT_NE(codec, nullptr);
        codec->WriteNormal(0, 1, up);
        EXPECT_EQ(texel[1], w.texel);
        EXPECT_EQ(texel[0], 0x12345678u);
        float back[3] = {9, 9, 9};
        codec->ReadNormal(0, 1, back);
        EXPECT_NEAR(back[0], 0, 0.005);
        EXPECT_NEAR(back[1], 0, 0.005);
        EXPECT_NEAR(back[2], w.z, 0.01);
        delete codec;
    }
    EXPECT_EQ(NewPixelCodec(D3DFMT_R5G6B5, nullptr, 0), nullptr);
}

TEST_F(TexProcess, BumpNeighboursWrapAroundTheEdges) {
    // One white column at x = 0 of a black 8 x 4 height map.
    std::vector<DWORD> heights(32, 0xFF000000);
    for (UINT y = 0; y < 4; ++y) heights[y * 8] = 0xFFFFFFFF;
    void* map = Manual(8, 4, heights, 0);
    IDirect3DTexture8* bump = BuildBumpMap(Device(), Device2D(map), D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(bump, nullptr);
    D3DLOCKED_RECT rect;
    ASSERT_EQ(bump->LockRect(0, &rect, nullptr, D3DLOCK_READONLY), 0);
    auto red = [&](UINT x) { return static_cast<BYTE*>(rect.pBits)[x * 4 + 2]; };
    // The slope rises toward the column from both sides: x = 7 sees it through the wrap.
    EXPECT_EQ(red(7), 70);  // normalize(-2, 0, 4)
    EXPECT_EQ(red(1), 184);
    EXPECT_EQ(red(0), 127);
    EXPECT_EQ(red(4), 127);
    bump->UnlockRect(0);
    bump->Release();
    EXPECT_EQ(BuildBumpMap(Device(), nullptr, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), nullptr);
    EXPECT_EQ(BuildBumpMap(Device(), Device2D(map), D3DFMT_R5G6B5, D3DPOOL_MANAGED), nullptr);
}

}  // namespace
