// DXT1-5 blocks: our decoder (exact to the block rules, including DXT1's three-colour
// mode), libsquish for encoding.
#include <squish.h>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

void Expand565(uint16_t c, int rgb[3]) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Colour half of a block into B, G, R bytes; alpha 255 or, in DXT1's three-colour mode,
// 0 for index 3. `fourColour` forces the four-colour rule (DXT2-5 blocks).
void DecodeColour(const uint8_t* b, bool fourColour, uint8_t out[64]) {
    uint16_t c0 = Read16(b), c1 = Read16(b + 2);
    int p[4][4];
    Expand565(c0, p[0]);
    Expand565(c1, p[1]);
    p[0][3] = p[1][3] = p[2][3] = p[3][3] = 255;
    if (fourColour || c0 > c1) {
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (p[0][k] + p[1][k]) / 2;
            p[3][k] = 0;
        }
        p[3][3] = 0;
    }
    uint32_t idx = Read32(b + 4);
    for (int i = 0; i < 16; ++i) {
        const int* c = p[(idx >> (2 * i)) & 3];
        out[i * 4 + 0] = (uint8_t)c[2];
        out[i * 4 + 1] = (uint8_t)c[1];
        out[i * 4 + 2] = (uint8_t)c[0];
        out[i * 4 + 3] = (uint8_t)c[3];
    }
}

}  // namespace

void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint8_t bgra[64]) {
    if (format == fmt::DXT1) {
        DecodeColour(block, false, bgra);
        return;
    }
    DecodeColour(block + 8, true, bgra);
    if (format == fmt::DXT2 || format == fmt::DXT3) {
        for (int i = 0; i < 16; ++i) {
            int a = (block[i / 2] >> (4 * (i & 1))) & 15;
            bgra[i * 4 + 3] = (uint8_t)(a * 17);
        }
        return;
    }
    int a[8];
    a[0] = block[0];
    a[1] = block[1];
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= (uint64_t)block[2 + i] << (8 * i);
    for (int i = 0; i < 16; ++i) bgra[i * 4 + 3] = (uint8_t)a[(bits >> (3 * i)) & 7];
}

void EncodeDxt(uint32_t format, const uint8_t* rgba, uint32_t w, uint32_t h, uint8_t* blocks, bool fast) {
    int flags = squish::kDxt5;
    if (format == fmt::DXT1) flags = squish::kDxt1;
    else if (format == fmt::DXT2 || format == fmt::DXT3) flags = squish::kDxt3;
    flags |= fast ? squish::kColourRangeFit : squish::kColourClusterFit;
    const uint32_t blockBytes = format == fmt::DXT1 ? 8 : 16;
    // Block by block on this thread: the library's whole-image call starts a thread pool per
    // call, which costs more than it saves on rows of blocks and leaves threads spinning.
    uint8_t texels[64];
    for (uint32_t bx = 0; bx * 4 < w; ++bx) {
        int mask = 0;
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t x = bx * 4 + i, k = j * 4 + i;
                if (x < w && j < h) {
                    for (int c = 0; c < 4; ++c) texels[k * 4 + c] = rgba[((size_t)j * w + x) * 4 + c];
                    mask |= 1 << k;
                } else {
                    for (int c = 0; c < 4; ++c) texels[k * 4 + c] = 0;
                }
            }
        squish::CompressMasked(texels, mask, blocks + (size_t)bx * blockBytes, flags);
    }
}

}  // namespace qz::d3dx
