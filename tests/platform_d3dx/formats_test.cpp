// Pixel formats, filters and the file writers, on the working image directly.
#include <gtest/gtest.h>

#include <cmath>

#include "qz/platform/d3dx8.h"
#include "tests/platform_d3dx/fixtures.h"

using namespace qz::d3dx;

namespace {

// A deterministic image with every channel varying independently over [lo, hi].
Image pattern(uint32_t w, uint32_t h, float lo = 0.0f, float hi = 1.0f) {
    Image img(w, h);
    uint32_t s = 12345;
    for (float& v : img.px) {
        s = s * 1103515245u + 12345u;
        v = lo + (hi - lo) * (float)((s >> 8) & 0xFFFF) / 65535.0f;
    }
    return img;
}

// The slots a format holds as signed values, as its reader reports them.
uint8_t signedSlotsOf(D3DFORMAT format) {
    uint8_t zero[4] = {};
    Image probe;
    EXPECT_EQ(ReadPixels(PixelView{(uint32_t)format, 1, 1, 4, zero}, 0, 0, 1, 1, probe), kOk);
    return probe.signedMask;
}

Image roundTrip(const Image& in, D3DFORMAT format, bool dither = false) {
    const uint32_t pitch = RowBytes(format, in.width);
    std::vector<uint8_t> bytes((size_t)pitch * RowCount(format, in.height));
    PixelView v{(uint32_t)format, in.width, in.height, pitch, bytes.data()};
    EXPECT_EQ(WritePixels(in, v, 0, 0, dither), kOk);
    Image out;
    EXPECT_EQ(ReadPixels(v, 0, 0, in.width, in.height, out), kOk);
    return out;
}

TEST(PixelFormats, RoundTripsWithinQuantisation) {
    // Per channel: bits kept (0 = not stored, the channel reads back as `missing`).
    struct Case {
        D3DFORMAT format;
        int bits[4];
        float missing[4];
        bool grey, isSigned;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {8, 8, 8, 8}, {}, false, false},
        {D3DFMT_X8R8G8B8, {8, 8, 8, 0}, {0, 0, 0, 1}, false, false},
        {D3DFMT_R8G8B8, {8, 8, 8, 0}, {0, 0, 0, 1}, false, false},
        {D3DFMT_R5G6B5, {5, 6, 5, 0}, {0, 0, 0, 1}, false, false},
        {D3DFMT_X1R5G5B5, {5, 5, 5, 0}, {0, 0, 0, 1}, false, false},
        {D3DFMT_A1R5G5B5, {5, 5, 5, 1}, {}, false, false},
        {D3DFMT_A4R4G4B4, {4, 4, 4, 4}, {}, false, false},
        {D3DFMT_X4R4G4B4, {4, 4, 4, 0}, {0, 0, 0, 1}, false, false},
        {D3DFMT_R3G3B2, {3, 3, 2, 0}, {0, 0, 0, 1}, false, false},
        {D3DFMT_A8R3G3B2, {3, 3, 2, 8}, {}, false, false},
        {D3DFMT_A8, {0, 0, 0, 8}, {0, 0, 0, 0}, false, false},
        {D3DFMT_L8, {8, 8, 8, 0}, {0, 0, 0, 1}, true, false},
        {D3DFMT_A8L8, {8, 8, 8, 8}, {}, true, false},
        {D3DFMT_A4L4, {4, 4, 4, 4}, {}, true, false},
        {D3DFMT_A2B10G10R10, {10, 10, 10, 2}, {}, false, false},
        {D3DFMT_G16R16, {16, 16, 0, 0}, {0, 0, 1, 1}, false, false},
        {D3DFMT_V8U8, {8, 8, 0, 0}, {0, 0, 1, 1}, false, true},
        {D3DFMT_Q8W8V8U8, {8, 8, 8, 8}, {}, false, true},
        {D3DFMT_X8L8V8U8, {8, 8, 8, 0}, {0, 0, 0, 1}, false, true},  // L is unsigned
        {D3DFMT_L6V5U5, {5, 5, 6, 0}, {0, 0, 0, 1}, false, true},
        {D3DFMT_V16U16, {16, 16, 0, 0}, {0, 0, 1, 1}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Image in = pattern(7, 5, c.isSigned ? -1.0f : 0.0f, 1.0f);
        in.signedMask = signedSlotsOf(c.format);
        if (c.format == D3DFMT_X8L8V8U8 || c.format == D3DFMT_L6V5U5)
            for (size_t i = 2; i < in.px.size(); i += 4) in.px[i] = std::fabs(in.px[i]);  // L >= 0
        if (c.grey)
            for (size_t i = 0; i < in.px.size(); i += 4) in.px[i + 1] = in.px[i + 2] = in.px[i];
        Image out = roundTrip(in, c.format);
        for (size_t i = 0; i < in.px.size(); ++i) {
            const int k = (int)(i % 4);
            if (!c.bits[k]) {
                ASSERT_FLOAT_EQ(out.px[i], c.missing[k]) << "channel " << k;
                continue;
            }
            const bool signedChannel = c.isSigned && !((c.format == D3DFMT_X8L8V8U8 || c.format == D3DFMT_L6V5U5) && k == 2);
            const float step = signedChannel ? 1.0f / ((1 << (c.bits[k] - 1)) - 1) : 1.0f / ((1 << c.bits[k]) - 1);
            ASSERT_NEAR(out.px[i], in.px[i], step / 2 + 1e-4f) << "texel " << i / 4 << " channel " << k;
        }
    }
}

TEST(PixelFormats, PackedLayoutsMatchDirect3D) {
    // One texel of pure red with alpha 1 in each layout, as the bytes a device would hold.
    Image red(1, 1);
    red.px = {1, 0, 0, 1};
    struct Case {
        D3DFORMAT format;
        uint32_t texel;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0xFFFF0000}, {D3DFMT_X8R8G8B8, 0xFFFF0000}, {D3DFMT_R8G8B8, 0xFF0000},
        {D3DFMT_R5G6B5, 0xF800},       {D3DFMT_X1R5G5B5, 0xFC00},     {D3DFMT_A1R5G5B5, 0xFC00},
        {D3DFMT_A4R4G4B4, 0xFF00},     {D3DFMT_X4R4G4B4, 0xFF00},     {D3DFMT_R3G3B2, 0xE0},
        {D3DFMT_A8R3G3B2, 0xFFE0},     {D3DFMT_A2B10G10R10, 0xC00003FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        uint8_t bytes[4] = {0, 0, 0, 0};
        PixelView v{(uint32_t)c.format, 1, 1, 4, bytes};
        ASSERT_EQ(WritePixels(red, v, 0, 0, false), kOk);
        EXPECT_EQ(Read32(bytes), c.texel);
    }
    // Bump formats: U in the low bits, two's complement.
    Image uv(1, 1);
    uv.px = {-1, 0.5f, 0, 0};
    uv.signedMask = 3;
    uint8_t b[4] = {};
    ASSERT_EQ(WritePixels(uv, PixelView{D3DFMT_V8U8, 1, 1, 2, b}, 0, 0, false), kOk);
    EXPECT_EQ(b[0], 0x81);  // -127
    EXPECT_EQ(b[1], 64);
}

TEST(PixelFormats, SignedAndUnsignedChannelsMeetAtTheMidpoint) {
    // Signed -1..1 and unsigned 0..1 map onto each other, so normals survive a trip through
    // A8R8G8B8 (as the texture processing makes) and an A8R8G8B8 normal map converts to a
    // bump format with its directions.
    auto convert = [](D3DFORMAT from, uint32_t texel, D3DFORMAT to) {
        uint8_t in[4], out[4] = {};
        for (int i = 0; i < 4; ++i) in[i] = (uint8_t)(texel >> (8 * i));
        Image img;
        EXPECT_EQ(ReadPixels(PixelView{(uint32_t)from, 1, 1, 4, in}, 0, 0, 1, 1, img), kOk);
        EXPECT_EQ(WritePixels(img, PixelView{(uint32_t)to, 1, 1, 4, out}, 0, 0, false), kOk);
        return Read32(out);
    };
    struct Case {
        D3DFORMAT from;
        uint32_t texel;
        D3DFORMAT to;
        uint32_t expected;
    };
    const Case cases[] = {
        // Q W V U = 127, 127, 0, -127  ->  A R G B = 255, 0, 128, 255
        {D3DFMT_Q8W8V8U8, 0x7F7F0081, D3DFMT_A8R8G8B8, 0xFF0080FF},
        {D3DFMT_A8R8G8B8, 0xFF0080FF, D3DFMT_Q8W8V8U8, 0x7F7F0081},
        // A flat V8U8 normal is (128, 128) with the missing W read as 1: the RGB flat normal.
        {D3DFMT_V8U8, 0x0000, D3DFMT_X8R8G8B8, 0xFF8080FF},
        // L6V5U5's luminance is unsigned and stays as it is.
        {D3DFMT_L6V5U5, 0xFC00, D3DFMT_X8R8G8B8, 0xFF8080FF},
        {D3DFMT_X8R8G8B8, 0xFF80807F, D3DFMT_L6V5U5, 0x7C00},
        // Between bump formats nothing moves.
        {D3DFMT_V8U8, 0x8181, D3DFMT_Q8W8V8U8, 0x7F7F8181},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.from, c.texel, c.to), c.expected) << c.from << " -> " << c.to;
    // A signed round trip through A8R8G8B8 keeps negative components to within a step.
    for (int u = -127; u <= 127; u += 9) {
        const uint32_t texel = 0x7F000000u | (uint8_t)(int8_t)u;
        const uint32_t back = convert(D3DFMT_A8R8G8B8, convert(D3DFMT_Q8W8V8U8, texel, D3DFMT_A8R8G8B8), D3DFMT_Q8W8V8U8);
        EXPECT_NEAR((int8_t)(back & 0xFF), u, 1) << u;
    }
}

TEST(PixelFormats, DxtRoundTrip) {
    // Two colours exact in 5-6-5 on a block boundary survive unchanged; a smooth image stays
    // close, and alpha is kept by DXT3 and DXT5.
    Image two(8, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            float* p = two.at(x, y);
            const bool left = x < 4;
            p[0] = left ? 1.0f : 0.0f;
            p[1] = left ? 0.0f : 1.0f;
            p[2] = 0.0f;
            p[3] = 1.0f;
        }
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        SCOPED_TRACE(f);
        Image out = roundTrip(two, f);
        for (size_t i = 0; i < two.px.size(); ++i) ASSERT_NEAR(out.px[i], two.px[i], 1e-6f);
    }
    Image smooth(16, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            float* p = smooth.at(x, y);
            p[0] = x / 15.0f;  // colours on one line, as a block can hold them
            p[1] = 1.0f - x / 15.0f;
            p[2] = 0.5f;
            p[3] = (x + y) / 30.0f;
        }
    for (D3DFORMAT f : {D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_DXT2, D3DFMT_DXT4}) {
        SCOPED_TRACE(f);
        Image out = roundTrip(smooth, f);
        double err = 0, alphaErr = 0;
        for (size_t i = 0; i < smooth.px.size(); i += 4) {
            const bool premultiplied = f == D3DFMT_DXT2 || f == D3DFMT_DXT4;
            if (smooth.px[i + 3] > (premultiplied ? 0.75f : 0.0f))  // they lose colour under small alpha
                for (int k = 0; k < 3; ++k) err = std::max(err, (double)std::fabs(out.px[i + k] - smooth.px[i + k]));
            alphaErr = std::max(alphaErr, (double)std::fabs(out.px[i + 3] - smooth.px[i + 3]));
        }
        // Premultiplied blocks quantise c * a, so colour errors grow by 1 / a; a missing
        // un-premultiply would be off by up to 0.25 here.
        EXPECT_LT(err, (f == D3DFMT_DXT2 || f == D3DFMT_DXT4) ? 0.1 : 0.05);
        EXPECT_LT(alphaErr, 0.04);
    }
    // Large levels take the fast encoder; a smooth ramp still comes back close.
    Image big(520, 260);
    for (uint32_t y = 0; y < big.height; ++y)
        for (uint32_t x = 0; x < big.width; ++x) {
            float* p = big.at(x, y);
            p[0] = x / 519.0f;
            p[1] = 1.0f - x / 519.0f;
            p[2] = 0.25f;
            p[3] = 1.0f;
        }
    Image bigOut = roundTrip(big, D3DFMT_DXT1);
    double bigErr = 0;
    for (size_t i = 0; i < big.px.size(); ++i) bigErr = std::max(bigErr, (double)std::fabs(bigOut.px[i] - big.px[i]));
    EXPECT_LT(bigErr, 0.05);
    // Sizes that are not whole blocks.
    Image odd = pattern(5, 3);
    for (size_t i = 3; i < odd.px.size(); i += 4) odd.px[i] = 1.0f;
    Image out = roundTrip(odd, D3DFMT_DXT1);
    EXPECT_EQ(out.width, 5u);
    EXPECT_EQ(out.height, 3u);
}

TEST(PixelFormats, DitherKeepsTheAverage) {
    // A level between two 5-bit steps: plain rounding moves every texel the same way,
    // dithering spreads them so the 4x4 average stays close to the source.
    const float v = 10.3f / 31.0f;
    Image in(4, 4);
    for (size_t i = 0; i < in.px.size(); ++i) in.px[i] = (i % 4 == 3) ? 1.0f : v;
    auto meanRed = [](const Image& img) {
        double s = 0;
        for (size_t i = 0; i < img.px.size(); i += 4) s += img.px[i];
        return s / (img.width * img.height);
    };
    const double plain = std::fabs(meanRed(roundTrip(in, D3DFMT_R5G6B5, false)) - v);
    const double dithered = std::fabs(meanRed(roundTrip(in, D3DFMT_R5G6B5, true)) - v);
    EXPECT_GT(plain, 0.009);
    EXPECT_LT(dithered, 0.004);
    // Eight-bit channels are never dithered.
    Image eight = roundTrip(pattern(4, 4), D3DFMT_A8R8G8B8, true);
    Image ref = roundTrip(pattern(4, 4), D3DFMT_A8R8G8B8, false);
    EXPECT_EQ(eight.px, ref.px);
}

// ---------------------------------------------------------------------------------------
// Filters

Image row(std::initializer_list<float> reds) {
    Image img((uint32_t)reds.size(), 1);
    uint32_t x = 0;
    for (float r : reds) {
        float* p = img.at(x++, 0);
        p[0] = r;
        p[3] = 1;
    }
    return img;
}

TEST(Filters, BoxOfTwoByTwoIsItsAverage) {
    Image in(2, 2);
    in.px = {0.0f, 0.2f, 1.0f, 1.0f, 0.4f, 0.2f, 0.0f, 0.0f, 0.8f, 0.6f, 0.0f, 1.0f, 0.4f, 1.0f, 0.2f, 0.6f};
    for (DWORD f : {D3DX_FILTER_BOX, D3DX_FILTER_TRIANGLE, D3DX_FILTER_LINEAR}) {
        SCOPED_TRACE(f);
        Image out = Resample(in, 1, 1, f);
        ASSERT_EQ(out.width, 1u);
        EXPECT_NEAR(out.px[0], 0.4f, 1e-6f);
        EXPECT_NEAR(out.px[1], 0.5f, 1e-6f);
        EXPECT_NEAR(out.px[2], 0.3f, 1e-6f);
        EXPECT_NEAR(out.px[3], 0.65f, 1e-6f);
    }
}

TEST(Filters, PointPicksWithoutBlending) {
    Image in = pattern(4, 4);
    Image down = Resample(in, 2, 2, D3DX_FILTER_POINT);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            // The texel is one of the four it stands for, unchanged.
            bool found = false;
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                    found |= std::equal(down.at(x, y), down.at(x, y) + 4, in.at(2 * x + i, 2 * y + j));
            EXPECT_TRUE(found) << x << "," << y;
        }
    Image up = Resample(row({0.25f, 0.75f}), 4, 1, D3DX_FILTER_POINT);
    EXPECT_EQ(std::vector<float>({up.at(0, 0)[0], up.at(1, 0)[0], up.at(2, 0)[0], up.at(3, 0)[0]}),
              std::vector<float>({0.25f, 0.25f, 0.75f, 0.75f}));
}

TEST(Filters, LinearBlendsAndEdgesWrapOrMirror) {
    // Doubling [0, 1]: inner texels blend 1/4 and 3/4; the outer ones reach across the edge,
    // to the other end when wrapping and to themselves when mirroring.
    Image wrap = Resample(row({0.0f, 1.0f}), 4, 1, D3DX_FILTER_LINEAR);
    Image mirror = Resample(row({0.0f, 1.0f}), 4, 1, D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR_U);
    EXPECT_NEAR(wrap.at(1, 0)[0], 0.25f, 1e-6f);
    EXPECT_NEAR(wrap.at(2, 0)[0], 0.75f, 1e-6f);
    EXPECT_NEAR(wrap.at(0, 0)[0], 0.25f, 1e-6f);  // 3/4 of texel 0, 1/4 of texel 1 (wrapped)
    EXPECT_NEAR(mirror.at(0, 0)[0], 0.0f, 1e-6f);
    EXPECT_NEAR(mirror.at(3, 0)[0], 1.0f, 1e-6f);
    // Shrinking with the triangle filter: the tent reaches past the edge too.
    Image tw = Resample(row({1, 0, 0, 0}), 2, 1, D3DX_FILTER_TRIANGLE);
    Image tm = Resample(row({1, 0, 0, 0}), 2, 1, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR_U);
    EXPECT_NEAR(tw.at(1, 0)[0], 0.125f, 1e-6f);
    EXPECT_NEAR(tm.at(1, 0)[0], 0.0f, 1e-6f);
    // MIRROR_V acts on rows only.
    Image col(1, 4);
    col.at(0, 0)[0] = 1;
    Image vOnly = Resample(col, 1, 2, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR_U);
    EXPECT_NEAR(vOnly.at(0, 1)[0], 0.125f, 1e-6f);
    Image vMirror = Resample(col, 1, 2, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR_V);
    EXPECT_NEAR(vMirror.at(0, 1)[0], 0.0f, 1e-6f);
}

TEST(Filters, BoxAveragesUnevenFootprints) {
    // 3 -> 2: each output covers one and a half inputs.
    Image out = Resample(row({0.0f, 0.6f, 0.9f}), 2, 1, D3DX_FILTER_BOX);
    EXPECT_NEAR(out.at(0, 0)[0], (0.0f + 0.5f * 0.6f) / 1.5f, 1e-6f);
    EXPECT_NEAR(out.at(1, 0)[0], (0.5f * 0.6f + 0.9f) / 1.5f, 1e-6f);
}

TEST(Filters, NoneCopiesAndLeavesTheRestTransparentBlack) {
    Image in = pattern(2, 2);
    Image out = Resample(in, 3, 1, D3DX_FILTER_NONE);
    EXPECT_TRUE(std::equal(in.at(0, 0), in.at(0, 0) + 8, out.at(0, 0)));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out.at(2, 0)[k], 0.0f);
}

TEST(Filters, FilterWordsAreChecked) {
    EXPECT_TRUE(ValidFilter(D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER | D3DX_FILTER_MIRROR_U | D3DX_FILTER_MIRROR_V));
    EXPECT_TRUE(ValidFilter(D3DX_FILTER_NONE));
    EXPECT_FALSE(ValidFilter(0));
    EXPECT_FALSE(ValidFilter(6));
    EXPECT_FALSE(ValidFilter(D3DX_FILTER_BOX | 0x100000));
}

TEST(ColorKey, MatchingTexelsBecomeTransparentBlack) {
    Image img(2, 1);
    img.px = {0, 1, 0, 1, 0, 1, 0, 0.5f};
    ApplyColorKey(img, 0xFF00FF00);
    EXPECT_EQ(std::vector<float>(img.px.begin(), img.px.begin() + 4), std::vector<float>({0, 0, 0, 0}));
    EXPECT_EQ(img.px[5], 1.0f);  // alpha differs: kept
}

TEST(BmpWriter, WrittenAndReadBackIsEqual) {
    // Width 5 makes rows need padding; the file is bottom-up.
    Image img = pattern(5, 3);
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = 1.0f;
    Image q = roundTrip(img, D3DFMT_X8R8G8B8);  // what 8 bits per channel can hold
    const std::vector<uint8_t> file = EncodeBmp(q);
    ASSERT_EQ(file.size(), 54u + 16 * 3);
    FileImage f = fx::decode(file);
    Image back;
    ASSERT_EQ(ReadPixels(f.level(0, 0).view(f.format), 0, 0, 5, 3, back), kOk);
    EXPECT_EQ(back.px, q.px);
}

TEST(PngWriter, ReadBackPlainAndInterlaced) {
    Image img = pattern(9, 7);
    Image q = roundTrip(img, D3DFMT_A8R8G8B8);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        FileImage p = fx::decode(EncodePng(q, true, interlaced));
        Image back;
        ASSERT_EQ(ReadPixels(p.level(0, 0).view(p.format), 0, 0, 9, 7, back), kOk);
        EXPECT_EQ(back.px, q.px);
    }
}

}  // namespace
