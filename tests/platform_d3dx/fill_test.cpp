// Filling a texture's levels from a decoded file: what D3DXCreateTextureFromFileInMemoryEx
// does once the device has made the texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "qz/platform/d3dx8.h"
#include "tests/platform_d3dx/fixtures.h"

using namespace qz::d3dx;

namespace {

struct Chain {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<PixelView> views;
    Chain(D3DFORMAT format, uint32_t w, uint32_t h, uint32_t levels) {
        for (uint32_t lv = 0; lv < levels; ++lv) {
            const uint32_t lw = std::max(1u, w >> lv), lh = std::max(1u, h >> lv);
            const uint32_t pitch = RowBytes(format, lw);
            bytes.emplace_back((size_t)pitch * RowCount(format, lh), 0xCD);
            views.push_back(PixelView{(uint32_t)format, lw, lh, pitch, bytes.back().data()});
        }
    }
    Image level(uint32_t lv) {
        Image img;
        EXPECT_EQ(ReadPixels(views[lv], 0, 0, views[lv].width, views[lv].height, img), kOk);
        return img;
    }
};

// A 4x4 24-bit BMP whose texels are all different.
fx::Bytes bmp4x4() {
    fx::Bytes rows;
    for (int i = 0; i < 16; ++i) rows.insert(rows.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 8), (uint8_t)(i * 5)});
    return fx::bmp(4, 4, 24, rows);
}

TEST(FillLevels, MipLevelsAreBoxAveragesOfTheLevelAbove) {
    FileImage f = fx::decode(bmp4x4());
    Chain c(D3DFMT_A8R8G8B8, 4, 4, 3);
    ASSERT_EQ(FillLevels(f, 0, c.views, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0), kOk);
    Image l0 = c.level(0), l1 = c.level(1), l2 = c.level(2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            for (int k = 0; k < 4; ++k) {
                const float avg = (l0.at(2 * x, 2 * y)[k] + l0.at(2 * x + 1, 2 * y)[k] + l0.at(2 * x, 2 * y + 1)[k] +
                                   l0.at(2 * x + 1, 2 * y + 1)[k]) / 4;
                EXPECT_NEAR(l1.at(x, y)[k], avg, 0.5f / 255 + 1e-6f);
            }
    float mean = 0;
    for (uint32_t i = 0; i < 16; ++i) mean += l0.px[i * 4] / 16;
    EXPECT_NEAR(l2.px[0], mean, 1.0f / 255);
    // The same chain in a 16-bit format goes through the float path and agrees.
    Chain c16(D3DFMT_R5G6B5, 4, 4, 3);
    ASSERT_EQ(FillLevels(f, 0, c16.views, D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0), kOk);
    EXPECT_NEAR(c16.level(2).px[0], mean, 0.5f / 31 + 1e-4f);
}

// The rounded mean of four texels' bytes, channel by channel: what a box mip step must give.
uint32_t BoxMean(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= ((((a >> s) & 255) + ((b >> s) & 255) + ((c >> s) & 255) + ((d >> s) & 255) + 2) / 4) << s;
    return out;
}

TEST(FillLevels, BoxHalvingOfEightBitTexelsIsExact) {
    // Widths that take whole vector blocks, blocks and a remainder, only a remainder, a single
    // column; random bytes, so that every channel sums to anything from 0 to 1020.
    struct Case {
        uint32_t w, h;
        D3DFORMAT format;
    };
    uint32_t seed = 7;
    for (const Case& c : {Case{48, 4, D3DFMT_A8R8G8B8}, Case{2, 16, D3DFMT_A8R8G8B8}, Case{48, 4, D3DFMT_X8R8G8B8}}) {
        FileImage f;
        f.info.format = fmt::A8R8G8B8;
        f.info.width = c.w;
        f.info.height = c.h;
        Level& top = f.single(fmt::A8R8G8B8);
        AllocLevel(top, fmt::A8R8G8B8, c.w, c.h);
        for (size_t i = 0; i < (size_t)top.pitch * c.h; ++i) top.bytes[i] = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
        Chain chain(c.format, c.w, c.h, 5);
        ASSERT_EQ(FillLevels(f, 0, chain.views, D3DX_FILTER_NONE, D3DX_FILTER_BOX, 0), kOk);
        const uint32_t alpha = c.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
        for (uint32_t lv = 1; lv < 5; ++lv) {
            const PixelView& up = chain.views[lv - 1];
            const PixelView& v = chain.views[lv];
            const uint32_t dx = up.width > 1 ? 1 : 0, dy = up.height > 1 ? 1 : 0;
            for (uint32_t y = 0; y < v.height; ++y)
                for (uint32_t x = 0; x < v.width; ++x) {
                    auto src = [&](uint32_t i, uint32_t j) {
                        return Read32(up.bits + (int64_t)((y << dy) + j) * up.pitch + (size_t)((x << dx) + i) * 4);
                    };
                    const uint32_t want = BoxMean(src(0, 0), src(dx, 0), src(0, dy), src(dx, dy)) | alpha;
                    ASSERT_EQ(Read32(v.bits + (int64_t)y * v.pitch + (size_t)x * 4), want)
                        << c.w << "x" << c.h << " level " << lv << " at " << x << "," << y;
                }
        }
    }
}

TEST(FillLevels, MipFilterIsHonoured) {
    // POINT as the mip filter copies texels down; BOX would have blended them.
    FileImage f = fx::decode(bmp4x4());
    Chain c(D3DFMT_A8R8G8B8, 4, 4, 2);
    ASSERT_EQ(FillLevels(f, 0, c.views, D3DX_FILTER_NONE, D3DX_FILTER_POINT, 0), kOk);
    Image l0 = c.level(0), l1 = c.level(1);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            bool found = false;
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                    found |= std::equal(l1.at(x, y), l1.at(x, y) + 4, l0.at(2 * x + i, 2 * y + j));
            EXPECT_TRUE(found) << x << "," << y;
        }
}

TEST(FillLevels, ResizesLevelZeroWithTheFilter) {
    FileImage f = fx::decode(bmp4x4());
    Chain c(D3DFMT_X8R8G8B8, 2, 2, 1);
    ASSERT_EQ(FillLevels(f, 0, c.views, D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0), kOk);
    // Point sampling 4 -> 2 takes source texels unchanged.
    Image src;
    ASSERT_EQ(ReadPixels(f.level(0, 0).view(f.format), 0, 0, 4, 4, src), kOk);
    Image out = c.level(0);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            bool found = false;
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                    found |= std::fabs(out.at(x, y)[0] - src.at(2 * x + i, 2 * y + j)[0]) < 1e-6f;
            EXPECT_TRUE(found);
        }
}

TEST(FillLevels, FileMipLevelsAreUsedAsTheyStand) {
    // A DXT1 file whose level 1 is blue, which no filter of level 0 (red) would give.
    fx::Writer w;
    w.u16(0xF800).u16(0xF800).u32(0).u16(0x001F).u16(0x001F).u32(0);
    FileImage f = fx::decode(fx::dds(4, 4, 2, FourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0, 0, 0, w.b));
    Chain same(D3DFMT_DXT1, 4, 4, 3);
    ASSERT_EQ(FillLevels(f, 0, same.views, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX, 0), kOk);
    EXPECT_EQ(std::vector<uint8_t>(same.bytes[1].begin(), same.bytes[1].begin() + 4),
              std::vector<uint8_t>({0x1F, 0x00, 0x1F, 0x00}));  // the file's block, copied
    EXPECT_NEAR(same.level(2).px[2], 1.0f, 1e-6f);  // made from level 1: blue
    Chain converted(D3DFMT_A8R8G8B8, 4, 4, 2);
    ASSERT_EQ(FillLevels(f, 0, converted.views, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX, 0), kOk);
    EXPECT_EQ(Read32(converted.bytes[1].data()), 0xFF0000FFu);
}

TEST(FillLevels, ColorKeyAndMipFilterNone) {
    // 2x1: one texel is the key colour (opaque green).
    FileImage f = fx::decode(fx::bmp(2, 1, 24, {0, 255, 0, 0, 0, 255, 0, 0}));
    Chain c(D3DFMT_A8R8G8B8, 2, 1, 2);
    ASSERT_EQ(FillLevels(f, 0, c.views, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xFF00FF00), kOk);
    EXPECT_EQ(Read32(c.bytes[0].data()), 0x00000000u);
    EXPECT_EQ(Read32(c.bytes[0].data() + 4), 0xFFFF0000u);
    EXPECT_EQ(c.bytes[1], std::vector<uint8_t>(4, 0xCD));  // mip filter NONE: untouched
}

}  // namespace
