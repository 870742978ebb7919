// Image-file decoders on small hand-made files. Each case holds a file whose bytes make a
// particular mistake visible (row order, channel order, palette lookup, alpha, 16-bit
// packing, runs crossing rows, block decoding, mip offsets, cube face order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qz/platform/d3dx8.h"
#include "tests/platform_d3dx/fixtures.h"

using namespace qz::d3dx;
using fx::Bytes;

namespace {

// Texel (x, y) of any decoded level, whatever its storage format, as 0xAARRGGBB.
uint32_t argb(FileImage& f, uint32_t x, uint32_t y, uint32_t face = 0, uint32_t level = 0) {
    // Going through ReadPixels is what lets this helper read DXT levels as well as plain ones: it
    // converts a 1x1 area to floats in R, G, B, A order, which are then packed with alpha on top.
    Image img;
    EXPECT_EQ(ReadPixels(f.level(face, level).view(f.format), x, y, 1, 1, img), kOk);
    // Rounds to the nearest step and does not clamp, so it expects values from 0 to 1. A channel
    // stored as 170 comes back as 170 / 255 and rounds to 170 again.
    auto q = [](float v) { return (uint32_t)std::lround(v * 255.0f); };
    const float* p = img.at(0, 0);
    return (q(p[3]) << 24) | (q(p[0]) << 16) | (q(p[1]) << 8) | q(p[2]);
}

// A failing call is recorded as a test failure but does not stop the test; the caller then
// compares against the zeroed struct.
D3DXIMAGE_INFO info(const Bytes& file) {
    D3DXIMAGE_INFO i{};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &i), D3D_OK);
    return i;
}

Bytes truncated(Bytes b, size_t drop) {
    // drop must not exceed the size, since the unsigned subtraction would wrap to a huge length.
    b.resize(b.size() - drop);
    return b;
}

// ---------------------------------------------------------------------------------------
// BMP

// 3x2, 24-bit, rows padded to 12 bytes. Stored bottom row first: red green blue, then
// white black grey.
Bytes bmpRows24() {
    // Texels are stored blue, green, red, so 0, 0, 255 is red. Three of them take 9 bytes, and 3
    // zero bytes bring the row to a multiple of four.
    return {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,
            255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
}

TEST(BmpDecoder, RowOrderChannelOrderAndPadding) {
    // A positive height means the rows are stored from the bottom up, so the second stored row,
    // white black grey, has to come out as y = 0.
    FileImage up = fx::decode(fx::bmp(3, 2, 24, bmpRows24()));
    EXPECT_EQ(fx::texel(up, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fx::texel(up, 2, 0), 0xFF808080u);
    EXPECT_EQ(fx::texel(up, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(up, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(fx::texel(up, 2, 1), 0xFF0000FFu);

    // A negative height marks the same bytes as top-down: the first stored row is now the top one.
    // The info call below must still report the height as 2.
    FileImage down = fx::decode(fx::bmp(3, -2, 24, bmpRows24()));
    EXPECT_EQ(fx::texel(down, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(down, 0, 1), 0xFFFFFFFFu);

    D3DXIMAGE_INFO i = info(fx::bmp(3, -2, 24, bmpRows24()));
    EXPECT_EQ(i.Width, 3u);
    EXPECT_EQ(i.Height, 2u);
    EXPECT_EQ(i.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(i.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(i.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(i.MipLevels, 1u);
}

TEST(BmpDecoder, EightBitPaletteWithColorsUsed) {
    const Bytes pal = {10, 20, 30, 0, 0, 0, 255, 0, 255, 0, 0, 0};  // 3 entries
    const Bytes rows = {1, 2, 0, 0, 0, 1, 0, 0};                     // bottom: 1 2, top: 0 1
    // The last argument is the number of palette entries in use. The pixels start after 3 entries,
    // not 256, so ignoring it would misplace them. Entries are blue, green, red and a spare byte:
    // 10, 20, 30 becomes 0x1E140A.
    FileImage f = fx::decode(fx::bmp(2, 2, 8, rows, pal, 0, {}, 3));
    EXPECT_EQ(fx::texel(f, 0, 0), 0xFF1E140Au);
    EXPECT_EQ(fx::texel(f, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(f, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(f, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(info(fx::bmp(2, 2, 8, rows, pal, 0, {}, 3)).Format, D3DFMT_P8);
}

TEST(BmpDecoder, FourBitIndicesHighNibbleFirst) {
    const Bytes pal = {0, 0, 0, 0, 255, 255, 255, 0};
    // The byte 0x10 holds index 1 in its high nibble and 0 in its low one, so the left pixel is
    // white. The three zeros pad the row to four bytes.
    FileImage f = fx::decode(fx::bmp(2, 1, 4, {0x10, 0, 0, 0}, pal, 0, {}, 2));
    EXPECT_EQ(fx::texel(f, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fx::texel(f, 1, 0), 0xFF000000u);
}

TEST(BmpDecoder, RunLengthEncoded) {
    const Bytes pal = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black red green blue
    // RLE8, 4x3 bottom-up. Bottom row: runs 1 1 2 2. Middle row: a jump of two columns over
    // (left transparent black), then 3 3. Top row: absolute 3 2 1 (padded), then a run of one 2.
    const Bytes rle8 = {2, 1, 2, 2, 0, 0, 0, 2, 2, 0, 2, 3, 0, 0, 0, 3, 3, 2, 1, 0, 1, 2, 0, 1};
    // A first byte of 0 is an escape: 0 ends the line, 1 ends the picture, 2 jumps by the two
    // bytes that follow, and 3 or more copies that many literal indices, padded to an even length.
    // Otherwise it is a repeat count. The expected table is written top row first, so it runs
    // opposite to the data.
    FileImage f = fx::decode(fx::bmp(4, 3, 8, rle8, pal, 1, {}, 4));
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, none = 0;
    const uint32_t expect[3][4] = {{blue, green, red, green}, {none, none, blue, blue}, {red, red, green, green}};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(fx::texel(f, x, y), expect[y][x]) << x << "," << y;
    // RLE4: a run alternates the two nibbles; absolute texels are packed two to a byte.
    const Bytes rle4 = {3, 0x12, 0, 3, 0x31, 0x20, 0, 1};
    // The run {3, 0x12} yields indices 1 2 1. The escape {0, 3} then copies three literal indices
    // from 0x31 0x20, which are 3 1 2, and the last nibble is filler.
    FileImage g = fx::decode(fx::bmp(6, 1, 4, rle4, pal, 2, {}, 4));
    const uint32_t expect4[6] = {red, green, red, blue, red, green};
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(fx::texel(g, x, 0), expect4[x]) << x;
}

TEST(BmpDecoder, ThirtyTwoBitAlphaOnlyWithMasks) {
    // Plain 32-bit: the fourth byte is padding.
    FileImage x = fx::decode(fx::bmp(1, 1, 32, {1, 2, 3, 0}));
    // The padding byte is 0, and taking it for alpha would make the pixel invisible; the result
    // has to be opaque.
    EXPECT_EQ(fx::texel(x, 0, 0), 0xFF030201u);
    EXPECT_EQ(info(fx::bmp(1, 1, 32, {1, 2, 3, 0})).Format, D3DFMT_X8R8G8B8);
    // Bit fields with an alpha mask, in R, G, B, A byte order.
    fx::Writer m;
    // The masks come in the order red, green, blue, alpha. The pixel 1, 2, 3, 4 reads as
    // 0x04030201, so red is its low byte, 1, and alpha its high byte, 4.
    m.u32(0xFF).u32(0xFF00).u32(0xFF0000).u32(0xFF000000);
    const Bytes file = fx::bmp(1, 1, 32, {1, 2, 3, 4}, {}, 6, m.b);
    FileImage a = fx::decode(file);
    EXPECT_EQ(fx::texel(a, 0, 0), 0x04010203u);
    EXPECT_EQ(info(file).Format, D3DFMT_A8R8G8B8);
}

TEST(BmpDecoder, SixteenBitPacking) {
    // Default 16-bit is 5-5-5.
    FileImage d = fx::decode(fx::bmp(2, 1, 16, {0x00, 0x7C, 0x1F, 0x00}));
    // The two pixels are 0x7C00 and 0x001F: red fills bits 10 to 14 and blue bits 0 to 4, with the
    // top bit unused.
    EXPECT_EQ(fx::texel(d, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(d, 1, 0), 0xFF0000FFu);
    // 5-6-5 bit fields: the sixth green bit must not leak into red.
    fx::Writer m;
    m.u32(0xF800).u32(0x07E0).u32(0x001F);
    const Bytes file = fx::bmp(2, 1, 16, {0xE0, 0x07, 0x00, 0x84}, {}, 3, m.b);
    FileImage f = fx::decode(file);
    // The pixel is 0x07E0, bits 5 to 10. Under the default 5-5-5 layout bit 10 would belong to
    // red, so pure green proves that the masks were used.
    EXPECT_EQ(fx::texel(f, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(fx::texel(f, 1, 0), 0xFF848200u);  // 0x8400: red 16 of 31, green 32 of 63
    EXPECT_EQ(info(file).Format, D3DFMT_R5G6B5);
}

TEST(BmpDecoder, DibWithoutFileHeader) {
    Bytes file = fx::bmp(3, 2, 24, bmpRows24());
    // Dropping the 14-byte file header also drops the stored pixel offset, so the decoder has to
    // work out where the pixels start from the info header.
    Bytes dib(file.begin() + 14, file.end());
    FileImage f = fx::decode(dib);
    EXPECT_EQ(fx::texel(f, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(info(dib).ImageFileFormat, D3DXIFF_DIB);
}

// ---------------------------------------------------------------------------------------
// TGA

const Bytes kRed = {0, 0, 255}, kGreen = {0, 255, 0}, kBlue = {255, 0, 0}, kWhite = {255, 255, 255};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TgaDecoder, OriginBits) {
    // The texels are blue, green, red, and 24-bit TGA rows have no padding, so the parts simply
    // follow one another.
    const Bytes data = cat({kRed, kGreen, kBlue, kWhite});  // first stored row, then second
    FileImage bottomLeft = fx::decode(fx::tga(2, 2, 2, 24, 0x00, data));
    EXPECT_EQ(fx::texel(bottomLeft, 0, 0), 0xFF0000FFu);  // second stored row is the top
    EXPECT_EQ(fx::texel(bottomLeft, 0, 1), 0xFFFF0000u);
    FileImage topLeft = fx::decode(fx::tga(2, 2, 2, 24, 0x20, data));
    EXPECT_EQ(fx::texel(topLeft, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(topLeft, 1, 0), 0xFF00FF00u);
    // Bit 0x20 of the descriptor says the first row is the top one, and bit 0x10 says rows run
    // from right to left. With both set, the first stored texel, red, lands at the right end of
    // the top row.
    FileImage topRight = fx::decode(fx::tga(2, 2, 2, 24, 0x30, data));
    EXPECT_EQ(fx::texel(topRight, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(info(fx::tga(2, 2, 2, 24, 0x20, data)).Format, D3DFMT_R8G8B8);
}

TEST(TgaDecoder, SixteenBitAlphaBit) {
    // As little-endian words these are 0x7C00 and 0x83E0; they differ in the top bit as well as in
    // colour.
    const Bytes data = {0x00, 0x7C, 0xE0, 0x83};  // red without the top bit, green with it
    FileImage a = fx::decode(fx::tga(2, 2, 1, 16, 0x21, data));
    // The low four bits of the descriptor count the alpha bits. With 0x21 there is one, so a clear
    // top bit gives alpha 0 while the red is kept.
    EXPECT_EQ(fx::texel(a, 0, 0), 0x00FF0000u);
    EXPECT_EQ(fx::texel(a, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(info(fx::tga(2, 2, 1, 16, 0x21, data)).Format, D3DFMT_A1R5G5B5);
    FileImage x = fx::decode(fx::tga(2, 2, 1, 16, 0x20, data));  // no alpha bits: opaque
    EXPECT_EQ(fx::texel(x, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(info(fx::tga(2, 2, 1, 16, 0x20, data)).Format, D3DFMT_X1R5G5B5);
}

TEST(TgaDecoder, ThirtyTwoBitAlphaOnlyWhenDeclared) {
    // The descriptor's attribute bits say whether the fourth byte is alpha; writers that
    // leave it 0 often leave the byte 0 too, which must not make the picture invisible.
    FileImage f = fx::decode(fx::tga(2, 1, 1, 32, 0x28, {1, 2, 3, 4}));
    // Descriptor 0x28 declares eight alpha bits, so the fourth byte, 4, is used. With 0x20 it is
    // ignored and the texel is opaque.
    EXPECT_EQ(fx::texel(f, 0, 0), 0x04030201u);
    EXPECT_EQ(info(fx::tga(2, 1, 1, 32, 0x28, {1, 2, 3, 4})).Format, D3DFMT_A8R8G8B8);
    FileImage x = fx::decode(fx::tga(2, 1, 1, 32, 0x20, {1, 2, 3, 0}));
    EXPECT_EQ(fx::texel(x, 0, 0), 0xFF030201u);
    EXPECT_EQ(info(fx::tga(2, 1, 1, 32, 0x20, {1, 2, 3, 0})).Format, D3DFMT_X8R8G8B8);
}

TEST(TgaDecoder, RunsContinueAcrossRows) {
    // 3x2: a run of four red covers row 0 and the first texel of row 1; then two raw texels.
    const Bytes data = cat({{0x83}, kRed, {0x01}, kGreen, kBlue});
    FileImage f = fx::decode(fx::tga(10, 3, 2, 24, 0x20, data));
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(fx::texel(f, x, 0), 0xFFFF0000u) << x;
    EXPECT_EQ(fx::texel(f, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(f, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(fx::texel(f, 2, 1), 0xFF0000FFu);
}

TEST(TgaDecoder, ColorMapWithFirstIndexAndGrey) {
    const Bytes map = cat({kBlue, kRed});  // entries 2 and 3
    // The map starts at index 2, which must be subtracted before the lookup: index 3 is the second
    // stored entry, red, and index 2 the first, blue. Without the subtraction both would fall
    // outside the two entries.
    FileImage f = fx::decode(fx::tga(1, 2, 1, 8, 0x20, {3, 2}, map, 2, 24));
    EXPECT_EQ(fx::texel(f, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(fx::texel(f, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(info(fx::tga(1, 2, 1, 8, 0x20, {3, 2}, map, 2, 24)).Format, D3DFMT_P8);

    FileImage g = fx::decode(fx::tga(3, 1, 1, 8, 0x20, {0x80}));
    EXPECT_EQ(fx::texel(g, 0, 0), 0xFF808080u);
    EXPECT_EQ(info(fx::tga(3, 1, 1, 8, 0x20, {0x80})).Format, D3DFMT_L8);
    // A 16-bit grey texel is a grey byte followed by alpha. Packet 0x81 repeats the pair 0x40,
    // 0x80 twice, so the second texel must have both parts.
    FileImage rleGrey = fx::decode(fx::tga(11, 2, 1, 16, 0x28, {0x81, 0x40, 0x80}));
    EXPECT_EQ(fx::texel(rleGrey, 1, 0), 0x80404040u);
}

// ---------------------------------------------------------------------------------------
// DDS

constexpr uint32_t kDxt1 = FourCC('D', 'X', 'T', '1'), kDxt3 = FourCC('D', 'X', 'T', '3'),
                   kDxt5 = FourCC('D', 'X', 'T', '5');

Bytes dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices) {
    fx::Writer w;
    // The two end colours are 5-6-5 words, followed by sixteen 2-bit indices with texel 0 in the
    // lowest bits. The order of the end colours selects between four colours and three plus
    // transparent.
    w.u16(c0).u16(c1).u32(indices);
    return w.b;
}

TEST(DdsDecoder, Dxt1FourAndThreeColourBlocks) {
    // Each row: indices 0 1 2 3.
    FileImage four = fx::decode(fx::dds(4, 4, 1, kDxt1, 0, 0, 0, 0, 0, 0, 0, dxt1Block(0xF800, 0x001F, 0xE4E4E4E4)));
    EXPECT_EQ(four.format, (uint32_t)D3DFMT_DXT1);  // kept as blocks
    EXPECT_EQ(argb(four, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(argb(four, 1, 3), 0xFF0000FFu);
    // The byte 0xE4 is 11 10 01 00 in binary, read from the low end as indices 0 1 2 3. Here c0 >
    // c1, so index 2 is (2 * 255 + 0) / 3 = 170, or 0xAA, of red and a third, 0x55, of blue.
    EXPECT_EQ(argb(four, 2, 0), 0xFFAA0055u);  // two thirds red
    EXPECT_EQ(argb(four, 3, 0), 0xFF5500AAu);
    // c0 <= c1: index 2 is the midpoint, index 3 transparent black.
    FileImage three = fx::decode(fx::dds(4, 4, 1, kDxt1, 0, 0, 0, 0, 0, 0, 0, dxt1Block(0x001F, 0xF800, 0xE4E4E4E4)));
    // Half of 255 is expected as 127: the midpoint is rounded down when the block is decoded,
    // since argb() would have turned an exact half into 128.
    EXPECT_EQ(argb(three, 2, 0), 0xFF7F007Fu);
    EXPECT_EQ(argb(three, 3, 0), 0x00000000u);
}

TEST(DdsDecoder, Dxt3AndDxt5Alpha) {
    fx::Writer d3;
    d3.u8(0xF0).u8(0x08).zeros(6);  // alpha nibbles, low first: texels 0..3 are 0, 15, 8, 0
    // Both end colours are white, so the colour part plays no role and alpha is what is being
    // tested.
    d3.bytes(dxt1Block(0xFFFF, 0xFFFF, 0));
    FileImage f3 = fx::decode(fx::dds(4, 4, 1, kDxt3, 0, 0, 0, 0, 0, 0, 0, d3.b));
    EXPECT_EQ(argb(f3, 0, 0) >> 24, 0u);
    EXPECT_EQ(argb(f3, 1, 0) >> 24, 255u);
    // A four-bit alpha of 8 widens to 8 * 17 = 136.
    EXPECT_EQ(argb(f3, 2, 0) >> 24, 136u);

    // 8-value alpha (a0 > a1) then 6-value (a0 <= a1, with 0 and 255 at indices 6 and 7).
    auto dxt5 = [&](uint8_t a0, uint8_t a1) {
        fx::Writer w;
        // Alpha indices are three bits wide and cross byte boundaries. The bytes 0x88 0x0E form
        // 0x0E88, which read from the low end gives 000, 001, 010 and 111.
        w.u8(a0).u8(a1).u8(0x88).u8(0x0E).zeros(4);  // texels 0..3: indices 0, 1, 2, 7
        w.bytes(dxt1Block(0xFFFF, 0xFFFF, 0));
        return fx::decode(fx::dds(4, 4, 1, kDxt5, 0, 0, 0, 0, 0, 0, 0, w.b));
    };
    FileImage eight = dxt5(255, 0);
    EXPECT_EQ(argb(eight, 0, 0) >> 24, 255u);
    EXPECT_EQ(argb(eight, 1, 0) >> 24, 0u);
    // With 255 and 0 as end points, index 2 is (6 * 255 + 0) / 7 = 218 and index 7 is 255 / 7 =
    // 36, both rounded down.
    EXPECT_EQ(argb(eight, 2, 0) >> 24, 218u);
    EXPECT_EQ(argb(eight, 3, 0) >> 24, 36u);
    FileImage six = dxt5(0, 255);
    // In the six-value form the steps are fifths: index 2 is (4 * 0 + 255) / 5 = 51. Index 7 is no
    // longer interpolated but fixed at 255.
    EXPECT_EQ(argb(six, 2, 0) >> 24, 51u);
    EXPECT_EQ(argb(six, 3, 0) >> 24, 255u);
}

TEST(DdsDecoder, MipChainSizesAndOffsets) {
    // 8x4 DXT1, four levels: 8x4 (two blocks), 4x2, 2x1, 1x1; each level a flat colour.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    fx::Writer w;
    // Levels smaller than 4x4 still occupy a whole 8-byte block. Level 0 takes two, so the levels
    // start at bytes 0, 16, 24 and 32, and an offset computed from the texel count would pick up
    // the wrong colour.
    w.bytes(dxt1Block(colours[0], colours[0], 0)).bytes(dxt1Block(colours[0], colours[0], 0));
    for (int lv = 1; lv < 4; ++lv) w.bytes(dxt1Block(colours[lv], colours[lv], 0));
    const Bytes file = fx::dds(8, 4, 4, kDxt1, 0, 0, 0, 0, 0, 0, 0, w.b);
    FileImage f = fx::decode(file);
    ASSERT_EQ(f.levelCount, 4u);
    const uint32_t sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    const uint32_t expect[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (uint32_t lv = 0; lv < 4; ++lv) {
        EXPECT_EQ(f.level(0, lv).width, sizes[lv][0]);
        EXPECT_EQ(f.level(0, lv).height, sizes[lv][1]);
        EXPECT_EQ(argb(f, 0, 0, 0, lv), expect[lv]) << lv;
    }
    // Column 7 lies in the second block, so a level sized as a single block would fail here.
    EXPECT_EQ(argb(f, 7, 3), 0xFFFF0000u);  // second block of level 0
    EXPECT_EQ(info(file).MipLevels, 4u);
    EXPECT_EQ(info(file).Format, D3DFMT_DXT1);
}

TEST(DdsDecoder, CubeFacesInDirect3DOrder) {
    fx::Writer w;
    // The blue value tells the faces apart, from 0x10 to 0x60. None is 0, so a face left unread
    // cannot pass for a correct one.
    for (uint32_t face = 0; face < 6; ++face) w.u32(0xFF000000u | (face + 1) * 0x10);
    // The value 0xFE00 holds the cube flag 0x200 and the six face flags above it.
    const Bytes file = fx::dds(1, 1, 1, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0xFE00, w.b);
    FileImage f = fx::decode(file);
    ASSERT_EQ(f.faces, 6u);
    for (uint32_t face = 0; face < 6; ++face) EXPECT_EQ(argb(f, 0, 0, face), 0xFF000000u | (face + 1) * 0x10);
    EXPECT_EQ(info(file).ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info(file).Format, D3DFMT_A8R8G8B8);
}

TEST(DdsDecoder, ChannelMasks) {
    // Known masks keep the format; unknown ones (A8B8G8R8) are expanded by mask.
    FileImage rgb565 = fx::decode(fx::dds(2, 1, 1, 0, 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, 0, {0x00, 0xF8, 0x1F, 0x00}));
    EXPECT_EQ(rgb565.format, (uint32_t)D3DFMT_R5G6B5);
    EXPECT_EQ(argb(rgb565, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(argb(rgb565, 1, 0), 0xFF0000FFu);
    // Red has the low byte and blue the third, opposite to A8R8G8B8, so the bytes 1, 2, 3, 4 must
    // come out as red 1, green 2, blue 3 and alpha 4.
    const Bytes abgr = fx::dds(1, 1, 1, 0, 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, {1, 2, 3, 4});
    FileImage f = fx::decode(abgr);
    EXPECT_EQ(fx::texel(f, 0, 0), 0x04010203u);
    EXPECT_EQ(info(abgr).Format, D3DFMT_A8R8G8B8);
    // The red mask stands for luminance in this pixel type; with 0xFF for grey and 0xFF00 for
    // alpha the layout is that of A8L8.
    const Bytes lum = fx::dds(1, 1, 1, 0, 0x20001, 16, 0xFF, 0, 0, 0xFF00, 0, {0x40, 0x80});
    EXPECT_EQ(info(lum).Format, D3DFMT_A8L8);
}

// ---------------------------------------------------------------------------------------
// PNG

TEST(PngDecoder, EveryColourType) {
    struct Case {
        const char* name;
        Bytes file;
        // The expected texels at x = 0 and x = 1; format is what the info call reports, which need
        // not be how the decoder stores the picture.
        uint32_t first, second;
        D3DFORMAT format;
    };
    // Small samples are packed from the high bits: 0x1B is 00 01 10 11, so the 2-bit greys start 0
    // and 85 (0x55), and 0x40 at one bit is index 0, then 1. A transparency list shorter than the
    // palette leaves the remaining entries opaque. For RGB it is one colour in 16-bit parts: 1, 2,
    // 3 turns transparent and keeps its colour. Sixteen-bit samples end up as eight, 0x8000 as
    // 0x80.
    const Case cases[] = {
        {"rgb8", fx::png(2, 1, 2, 8, {255, 0, 0, 0, 0, 255}), 0xFFFF0000u, 0xFF0000FFu, D3DFMT_X8R8G8B8},
        {"rgba8", fx::png(2, 1, 6, 8, {1, 2, 3, 4, 5, 6, 7, 8}), 0x04010203u, 0x08050607u, D3DFMT_A8R8G8B8},
        {"grey8", fx::png(2, 1, 0, 8, {0x80, 0xFF}), 0xFF808080u, 0xFFFFFFFFu, D3DFMT_L8},
        {"grey2", fx::png(4, 1, 0, 2, {0x1B}), 0xFF000000u, 0xFF555555u, D3DFMT_L8},
        {"greyalpha8", fx::png(2, 1, 4, 8, {0x40, 0x80, 0x10, 0xFF}), 0x80404040u, 0xFF101010u, D3DFMT_A8L8},
        {"palette+trns", fx::png(2, 1, 3, 8, {0, 1}, {255, 0, 0, 0, 255, 0}, {0x00}), 0x00FF0000u, 0xFF00FF00u,
         D3DFMT_P8},
        {"palette1", fx::png(2, 1, 3, 1, {0x40}, {0, 0, 0, 0, 0, 255}), 0xFF000000u, 0xFF0000FFu, D3DFMT_P8},
        {"rgb16", fx::png(1, 1, 2, 16, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}), 0xFFFF8000u, 0, D3DFMT_X8R8G8B8},
        {"rgb+trns", fx::png(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}, {}, {0, 1, 0, 2, 0, 3}), 0x00010203u, 0xFF040506u,
         D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileImage f = fx::decode(c.file);
        ASSERT_EQ(f.levels.size(), 1u);
        EXPECT_EQ(fx::texel(f, 0, 0), c.first);
        // The 16-bit case is one texel wide and has no second texel to read.
        if (f.level(0, 0).width > 1) {
            EXPECT_EQ(fx::texel(f, 1, 0), c.second);
        }
        EXPECT_EQ(info(c.file).Format, c.format);
        EXPECT_EQ(info(c.file).ImageFileFormat, D3DXIFF_PNG);
    }
}

// ---------------------------------------------------------------------------------------
// JPEG (made by our own writer)

Image flat(uint32_t w, uint32_t h, float r, float g, float b, float a = 1.0f) {
    // Channels are floats from 0 to 1, interleaved as R, G, B, A with four to a pixel.
    Image img(w, h);
    for (uint32_t i = 0; i < w * h; ++i) {
        img.px[i * 4] = r;
        img.px[i * 4 + 1] = g;
        img.px[i * 4 + 2] = b;
        img.px[i * 4 + 3] = a;
    }
    return img;
}

TEST(JpegDecoder, FlatColourRoundTrip) {
    const Bytes file = EncodeJpeg(flat(16, 8, 0.8f, 0.4f, 0.2f), 95);
    ASSERT_FALSE(file.empty());
    FileImage f = fx::decode(file);
    ASSERT_EQ(f.level(0, 0).width, 16u);
    const uint32_t t = fx::texel(f, 5, 5);
    // JPEG is lossy, so the channels may be off by 3: 0.8, 0.4 and 0.2 of 255 are 204, 102 and 51.
    // Alpha is not stored and has to come back as opaque.
    EXPECT_NEAR((int)((t >> 16) & 0xFF), 204, 3);
    EXPECT_NEAR((int)((t >> 8) & 0xFF), 102, 3);
    EXPECT_NEAR((int)(t & 0xFF), 51, 3);
    EXPECT_EQ(t >> 24, 0xFFu);
    EXPECT_EQ(info(file).Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(info(file).ImageFileFormat, D3DXIFF_JPG);
}

TEST(JpegDecoder, WarningsThatLoseNoDataAreTolerated) {
    // Many writers leave padding between markers or write a JFIF revision libjpeg does not
    // know; it warns but loses nothing. Data that is cut short still fails (see the
    // malformed cases).
    const Bytes good = EncodeJpeg(flat(16, 8, 0.8f, 0.4f, 0.2f), 95);
    auto find = [&](std::initializer_list<uint8_t> marker) {
        // A marker that is not found gives the size of the file, so both uses below depend on the
        // encoder having written a JFIF header and an FF C0 frame header.
        return (size_t)(std::search(good.begin(), good.end(), marker.begin(), marker.end()) - good.begin());
    };
    Bytes padded = good;
    // The stray bytes go directly before the frame header, between two segments, where skipping
    // them costs no picture data.
    padded.insert(padded.begin() + (std::ptrdiff_t)find({0xFF, 0xC0}), {0x00, 0x12, 0x34});
    Bytes revision = good;
    // The five bytes of the identifier, including its zero, are followed by the major version,
    // which is the byte changed here.
    revision[find({'J', 'F', 'I', 'F', 0}) + 5] = 2;  // JFIF 2.x
    for (const Bytes& file : {padded, revision}) {
        FileImage f;
        // The status is checked directly here because the point is that a warning still ends in
        // kOk.
        ASSERT_EQ(DecodeImageFile(file.data(), file.size(), false, f), kOk);
        EXPECT_NEAR((int)((fx::texel(f, 5, 5) >> 16) & 0xFF), 204, 3);
    }
}

// ---------------------------------------------------------------------------------------
// Malformed input: every case fails with D3DXERR_INVALIDDATA, in the info call and in the
// full decode, without crashing or allocating what the header claims.

Bytes patch32(Bytes b, size_t at, uint32_t v) {
    // Writes the value little-endian, as BMP and DDS store their header fields. All four bytes
    // from at must lie inside the file.
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
    return b;
}
Bytes patch16be(Bytes b, size_t at, uint32_t v) {
    // JPEG stores its sizes with the high byte first, so this helper is kept apart from the
    // little-endian one.
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
    return b;
}

size_t findSof(const Bytes& jpeg) {
    // The bound is written as i + 1 < size so that an empty file does not wrap around. A result of
    // 0 means no frame header was found.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i;
    return 0;
}

TEST(MalformedImages, FailCleanlyWithInvalidData) {
    const Bytes bmp24 = fx::bmp(3, 2, 24, bmpRows24());
    const Bytes pal = {0, 0, 0, 0, 255, 255, 255, 0};
    const Bytes tga24 = fx::tga(2, 2, 2, 24, 0x20, cat({kRed, kGreen, kBlue, kWhite}));
    const Bytes rle = fx::tga(10, 3, 2, 24, 0x20, cat({{0x83}, kRed, {0x01}, kGreen, kBlue}));
    // An 8x8 DXT1 picture is four blocks of 8 bytes, so this file is complete as built and each
    // case derived from it fails for the one thing it changes.
    const Bytes dxt = fx::dds(8, 8, 1, kDxt1, 0, 0, 0, 0, 0, 0, 0, Bytes(32, 0));
    const Bytes pngOk = fx::png(2, 2, 2, 8, Bytes(12, 7));
    const Bytes jpeg = EncodeJpeg(flat(32, 32, 0.5f, 0.5f, 0.5f), 80);
    Bytes badCrc = pngOk;
    // Byte 20 follows the 8-byte signature, the chunk's length and type, and the four width bytes,
    // so it belongs to the height. The stored checksum is left alone and no longer matches.
    badCrc[20] ^= 1;  // inside IHDR's data
    struct Case {
        const char* name;
        Bytes file;
        // When false, the info call must succeed although the decode fails: the fault lies in the
        // pixel data, such as a run that ends early, which the header does not reveal.
        bool infoFails;  // headers that only the full decode can find wrong
    };
    // Some of the sums behind these: the DDS with four levels needs 32 + 8 + 8 + 8 = 56 bytes but
    // has 32; the cube has data for six faces but lacks one face flag; the TGA packet 0x84 repeats
    // five texels in a 3x1 picture; the colour map starts at 2 while the index is 1. In the JPEG,
    // height and width sit 5 and 7 bytes after the frame marker.
    std::vector<Case> cases = {
        {"empty", {}, true},
        {"not an image", Bytes(40, 0x55), true},
        {"bmp truncated pixels", truncated(bmp24, 5), true},
        {"bmp header only", truncated(bmp24, bmp24.size() - 20), true},
        {"bmp huge", fx::bmp(100000, 100000, 24, bmpRows24()), true},
        {"bmp zero height", fx::bmp(3, 0, 24, bmpRows24()), true},
        {"bmp negative width", fx::bmp(-3, 2, 24, bmpRows24()), true},
        {"bmp pixel offset beyond file", patch32(bmp24, 10, 5000), true},
        {"bmp odd bit count", fx::bmp(3, 2, 7, bmpRows24()), true},
        {"bmp header size", patch32(bmp24, 14, 41), true},
        {"bmp palette larger than bit count allows", fx::bmp(2, 1, 1, {0, 0, 0, 0}, pal, 0, {}, 3), true},
        {"bmp palette beyond file", fx::bmp(2, 1, 8, {}, {}, 0, {}, 200), true},
        {"bmp index past palette", fx::bmp(2, 1, 8, {0, 2, 0, 0}, pal, 0, {}, 2), false},
        {"bmp rle without its palette", fx::bmp(3, 2, 8, bmpRows24(), {}, 1), true},
        {"bmp rle run past the row", fx::bmp(2, 1, 8, {3, 0, 0, 1}, pal, 1, {}, 2), false},
        {"bmp rle ends early", fx::bmp(2, 2, 8, {2, 0, 0, 0}, pal, 1, {}, 2), false},
        {"bmp rle index past palette", fx::bmp(2, 1, 8, {2, 5, 0, 1}, pal, 1, {}, 2), false},
        {"bmp rle top-down", fx::bmp(2, -1, 8, {2, 0, 0, 1}, pal, 1, {}, 2), true},
        {"tga truncated", truncated(tga24, 1), true},
        {"tga rle truncated", truncated(rle, 1), false},
        {"tga rle packet past the image", fx::tga(10, 3, 1, 24, 0x20, cat({{0x84}, kRed})), false},
        {"tga huge rle", fx::tga(10, 65535, 65535, 24, 0x20, cat({{0xFF}, kRed})), true},
        {"tga bad type", fx::tga(4, 2, 2, 24, 0x20, Bytes(12, 0)), true},
        {"tga zero width", fx::tga(2, 0, 2, 24, 0x20, Bytes(12, 0)), true},
        {"tga index below colour map", fx::tga(1, 1, 1, 8, 0x20, {1}, cat({kBlue}), 2, 24), false},
        {"tga colour map beyond file", truncated(fx::tga(1, 1, 1, 8, 0x20, {}, Bytes(300, 1), 0, 24), 100), true},
        {"dds truncated", truncated(dxt, 1), true},
        {"dds huge", fx::dds(1u << 20, 1u << 20, 1, kDxt1, 0, 0, 0, 0, 0, 0, 0, Bytes(8, 0)), true},
        {"dds lying mip count", fx::dds(8, 8, 4, kDxt1, 0, 0, 0, 0, 0, 0, 0, Bytes(32, 0)), true},
        {"dds cube missing a face", fx::dds(1, 1, 1, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x7E00, Bytes(24, 0)), true},
        {"dds unknown fourcc", fx::dds(4, 4, 1, FourCC('A', 'B', 'C', 'D'), 0, 0, 0, 0, 0, 0, 0, Bytes(64, 0)), true},
        {"dds header size", patch32(dxt, 4, 100), true},
        {"png truncated", truncated(pngOk, 20), false},
        {"png signature only", Bytes(pngOk.begin(), pngOk.begin() + 8), true},
        {"png huge", fx::pngResize(pngOk, 20000, 2), true},
        {"png over the texel limit", fx::pngResize(pngOk, 10000, 10000), true},
        {"png claims more than its data can inflate to", fx::pngResize(pngOk, 4000, 4000), true},
        {"png bad crc", badCrc, true},
        {"jpeg truncated in its headers", truncated(jpeg, jpeg.size() / 2), true},
        {"jpeg truncated in its data", truncated(jpeg, 10), false},
        {"jpeg huge", patch16be(patch16be(jpeg, findSof(jpeg) + 5, 60000), findSof(jpeg) + 7, 60000), true},
        {"jpeg marker only", {0xFF, 0xD8, 0xFF}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileImage f;
        EXPECT_EQ(DecodeImageFile(c.file.data(), c.file.size(), false, f), kInvalidData);
        // A failed decode must not leave half-read levels behind, even when the error came late in
        // the pixel data.
        EXPECT_TRUE(f.levels.empty());
        D3DXIMAGE_INFO i{};
        HRESULT hr = D3DXGetImageInfoFromFileInMemory(c.file.data(), (UINT)c.file.size(), &i);
        // An empty buffer is a bad argument to the D3DX call, not a bad picture, so it has a
        // different error code, while the decoder itself reports invalid data for it too.
        if (c.file.empty()) EXPECT_EQ(hr, D3DERR_INVALIDCALL);
        else if (c.infoFails) EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        else EXPECT_EQ(hr, D3D_OK);
    }
}

}  // namespace

namespace {

// The kernel's own embedded pictures decode as the texture manager and console expect.
TEST(EmbeddedImages, ConsoleFontAndRestoringScreen) {
    // The environment variable takes precedence, so the tests can run against a source tree in
    // another place than the path compiled in.
    const char* root = std::getenv("QZ_TEST_SOURCE_DIR");
    if (!root) root = QZ_D3DX_SOURCE_DIR;
    struct Case {
        const char* file;
        UINT w, h;
        D3DFORMAT format;
    };
    for (const Case& c : {Case{"console_font.tga", 512, 64, D3DFMT_A8R8G8B8}, Case{"restoring.tga", 256, 64, D3DFMT_R8G8B8}}) {
        SCOPED_TRACE(c.file);
        FILE* fp = std::fopen((std::string(root) + "/resources/" + c.file).c_str(), "rb");
        // Stops the test if the picture is missing, since the reads below need a valid file.
        ASSERT_NE(fp, nullptr);
        Bytes bytes;
        uint8_t buf[4096];
        // Reads in 4096-byte pieces and appends just the n bytes received, so a short last piece
        // adds no leftovers. The loop ends when fread returns 0.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(fp);
        D3DXIMAGE_INFO i = info(bytes);
        EXPECT_EQ(i.Width, c.w);
        EXPECT_EQ(i.Height, c.h);
        // The two pictures differ in format: the font must be reported with an alpha channel, the
        // restoring screen without one.
        EXPECT_EQ(i.Format, c.format);
        EXPECT_EQ(i.ImageFileFormat, D3DXIFF_TGA);
        FileImage f = fx::decode(bytes);
        EXPECT_EQ(f.levels.size(), 1u);
    }
}

}  // namespace
