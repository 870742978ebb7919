// Direct3D 8 surface formats: their memory layout and how each reaches GL.
#include <GL/glcorearb.h>

#include <algorithm>
#include <vector>

#include "platform/d3d/common.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// The test looks for the first name and then defines the three as a group.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace qz::d3d {
namespace {

// Short names for the swizzle column. SyncTexture sets a swizzle when at least one of the four
// entries is nonzero, so {0, 0, 0, 0} means that the channels stay as they are. GL_ZERO is itself
// 0, which is harmless in {Z, Z, Z, R} because R is not. A glFormat of 0 on an uncompressed
// texture format sends its rows through DecodeRow, and decodeFloat then picks float texels over
// bytes.
constexpr int R = GL_RED, G = GL_GREEN, B = GL_BLUE, Z = GL_ZERO, O = GL_ONE;

// format, bpp, block, texture, renderTarget, depth, depthBits, stencilBits,
// glInternal, glFormat, glType, swizzle, decodeFloat
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 32, 0, true, true, false, 0, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {0, 0, 0, 0}, false},
    {D3DFMT_X8R8G8B8, 32, 0, true, true, false, 0, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, O}, false},
    {D3DFMT_R8G8B8, 24, 0, true, false, false, 0, 0, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {0, 0, 0, 0}, false},
    {D3DFMT_R5G6B5, 16, 0, true, true, false, 0, 0, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {0, 0, 0, 0}, false},
    {D3DFMT_X1R5G5B5, 16, 0, true, true, false, 0, 0, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, O}, false},
    {D3DFMT_A1R5G5B5, 16, 0, true, true, false, 0, 0, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {0, 0, 0, 0}, false},
    {D3DFMT_A4R4G4B4, 16, 0, true, false, false, 0, 0, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {0, 0, 0, 0}, false},
    {D3DFMT_X4R4G4B4, 16, 0, true, false, false, 0, 0, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, O}, false},
    {D3DFMT_R3G3B2, 8, 0, true, false, false, 0, 0, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {0, 0, 0, 0}, false},
    {D3DFMT_A8R3G3B2, 16, 0, true, false, false, 0, 0, GL_RGBA8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_A2B10G10R10, 32, 0, true, false, false, 0, 0, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {0, 0, 0, 0}, false},
    {D3DFMT_G16R16, 32, 0, true, false, false, 0, 0, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, O, O}, false},
    {D3DFMT_A8, 8, 0, true, false, false, 0, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Z, Z, Z, R}, false},
    {D3DFMT_L8, 8, 0, true, false, false, 0, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, O}, false},
    {D3DFMT_A8L8, 16, 0, true, false, false, 0, 0, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false},
    {D3DFMT_A4L4, 8, 0, true, false, false, 0, 0, GL_RGBA8, 0, 0, {0, 0, 0, 0}, false},
    // Bump-map formats sample as signed values (-1..1); luminance stays unsigned.
    {D3DFMT_V8U8, 16, 0, true, false, false, 0, 0, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, O, O}, false},
    {D3DFMT_Q8W8V8U8, 32, 0, true, false, false, 0, 0, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {0, 0, 0, 0}, false},
    {D3DFMT_V16U16, 32, 0, true, false, false, 0, 0, GL_RG16_SNORM, GL_RG, GL_SHORT, {R, G, O, O}, false},
    {D3DFMT_X8L8V8U8, 32, 0, true, false, false, 0, 0, GL_RGBA32F, 0, 0, {0, 0, 0, 0}, true},
    {D3DFMT_L6V5U5, 16, 0, true, false, false, 0, 0, GL_RGBA32F, 0, 0, {0, 0, 0, 0}, true},
    {D3DFMT_DXT1, 0, 8, true, false, false, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_DXT2, 0, 16, true, false, false, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_DXT3, 0, 16, true, false, false, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_DXT4, 0, 16, true, false, false, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_DXT5, 0, 16, true, false, false, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {0, 0, 0, 0}, false},
    // Depth-stencil formats: surfaces only (never sampled, never locked).
    {D3DFMT_D16_LOCKABLE, 16, 0, false, false, true, 16, 0, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_D32, 32, 0, false, false, true, 32, 0, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_D15S1, 16, 0, false, false, true, 15, 1, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_D24S8, 32, 0, false, false, true, 24, 8, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_D16, 16, 0, false, false, true, 16, 0, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_D24X8, 32, 0, false, false, true, 24, 0, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
    {D3DFMT_D24X4S4, 32, 0, false, false, true, 24, 4, GL_DEPTH24_STENCIL8, 0, 0, {0, 0, 0, 0}, false},
};

std::vector<D3DFORMAT> g_refused;

// v must already be masked to the given number of bits. With 5 bits, 31 becomes 248 | 7 = 255 and
// 16 becomes 128 | 4 = 132; with 2 bits, 2 becomes 2 * 0x55 = 170.
inline uint8_t Expand(uint32_t v, int bits) {
    // Replicates the high bits into the low ones, so full scale maps to 255.
    switch (bits) {
    case 1: return v ? 255 : 0;
    case 2: return (uint8_t)(v * 0x55);
    case 3: return (uint8_t)((v << 5) | (v << 2) | (v >> 1));
    case 4: return (uint8_t)(v * 0x11);
    case 5: return (uint8_t)((v << 3) | (v >> 2));
    case 6: return (uint8_t)((v << 2) | (v >> 4));
    default: return (uint8_t)v;
    }
}
// Two's complement reaches one step further down than up, so the lowest value would fall below -1:
// -128 / 127 is about -1.008 and is clamped to -1.
inline float snorm(int v, int maxPositive) { return std::max(-1.0f, (float)v / (float)maxPositive); }
// The bytes are put together one at a time, low byte first, so p needs no alignment and the byte
// order of the machine does not matter.
inline uint16_t Read16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline void Write16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
}  // namespace

// Null means that the format is not in the table. RowPitch turns that into 0, while RowCount
// treats the format as uncompressed.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

UINT RowPitch(D3DFORMAT format, UINT width) {
    const FormatInfo* f = FindFormat(format);
    if (!f) return 0;
    // Block formats are stored in 4x4 blocks, with partial blocks rounded up and at least one
    // block per row. A DXT1 row 5 pixels wide takes 2 blocks of 8 bytes, which is 16; a row 1
    // pixel wide takes 8.
    if (f->blockBytes) return std::max(1u, (width + 3) / 4) * f->blockBytes;
    return width * (f->bitsPerPixel / 8);
}

UINT RowCount(D3DFORMAT format, UINT height) {
    const FormatInfo* f = FindFormat(format);
    // A row of a block format is a row of blocks, so a height of 5 gives 2 rows and a height of 1
    // gives 1.
    if (f && f->blockBytes) return std::max(1u, (height + 3) / 4);
    return height;
}

UINT LevelBytes(D3DFORMAT format, UINT width, UINT height) {
    // For DXT1 at 5x5 this is 16 bytes times 2 block rows, or 32. An unknown format has pitch 0
    // and so needs 0 bytes.
    return RowPitch(format, width) * RowCount(format, height);
}

// Handles the formats that GL cannot take as they are. The destination holds 4 bytes per pixel in
// R, G, B, A order for the first two formats and 4 floats for the other two, so the caller sizes
// it by decodeFloat. Other formats leave it untouched.
void DecodeRow(D3DFORMAT format, const uint8_t* src, void* dstv, UINT width) {
    uint8_t* d = (uint8_t*)dstv;
    float* df = (float*)dstv;
    for (UINT x = 0; x < width; ++x) {
        switch (format) {
        case D3DFMT_A8R3G3B2: {
            uint16_t v = Read16(src + 2 * x);
            d[4 * x + 0] = Expand((v >> 5) & 7, 3);
            d[4 * x + 1] = Expand((v >> 2) & 7, 3);
            d[4 * x + 2] = Expand(v & 3, 2);
            d[4 * x + 3] = (uint8_t)(v >> 8);
            break;
        }
        case D3DFMT_A4L4: {
            uint8_t v = src[x];
            d[4 * x + 0] = d[4 * x + 1] = d[4 * x + 2] = Expand(v & 15, 4);
            d[4 * x + 3] = Expand(v >> 4, 4);
            break;
        }
        case D3DFMT_X8L8V8U8: {
            const uint8_t* p = src + 4 * x;
            df[4 * x + 0] = snorm((int8_t)p[0], 127);
            df[4 * x + 1] = snorm((int8_t)p[1], 127);
            df[4 * x + 2] = p[2] / 255.0f;
            df[4 * x + 3] = 1.0f;
            break;
        }
        case D3DFMT_L6V5U5: {
            uint16_t v = Read16(src + 2 * x);
            int u = (int)(v & 31), vv = (int)((v >> 5) & 31);
            // U and V are 5-bit two's complement numbers, and bit 4 is the sign. The raw value 31
            // becomes -1 and 16 becomes -16, which snorm then clamps to -1.
            if (u & 16) u -= 32;
            if (vv & 16) vv -= 32;
            df[4 * x + 0] = snorm(u, 15);
            df[4 * x + 1] = snorm(vv, 15);
            df[4 * x + 2] = Expand(v >> 10, 6) / 255.0f;
            df[4 * x + 3] = 1.0f;
            break;
        }
        default: return;
        }
    }
}

// Answers false at the first pixel of a format it does not handle, before writing anything. The
// output has 4 bytes per pixel, and formats without alpha get 255.
bool ToBGRA8(D3DFORMAT format, const uint8_t* src, uint8_t* bgra, UINT width) {
    for (UINT x = 0; x < width; ++x) {
        uint8_t* o = bgra + 4 * x;
        switch (format) {
        case D3DFMT_A8R8G8B8: std::memcpy(o, src + 4 * x, 4); break;
        case D3DFMT_X8R8G8B8: std::memcpy(o, src + 4 * x, 3); o[3] = 255; break;
        case D3DFMT_R8G8B8: std::memcpy(o, src + 3 * x, 3); o[3] = 255; break;
        case D3DFMT_R5G6B5: {
            uint16_t v = Read16(src + 2 * x);
            o[0] = Expand(v & 31, 5); o[1] = Expand((v >> 5) & 63, 6); o[2] = Expand(v >> 11, 5); o[3] = 255;
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            uint16_t v = Read16(src + 2 * x);
            o[0] = Expand(v & 31, 5); o[1] = Expand((v >> 5) & 31, 5); o[2] = Expand((v >> 10) & 31, 5);
            o[3] = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// The reverse of ToBGRA8 drops the low bits without rounding. Since Expand keeps the original bits
// at the top, a 16-bit colour that was expanded comes back exactly: 16 becomes 132, and 132 >> 3
// is 16 again.
bool FromBGRA8(D3DFORMAT format, const uint8_t* bgra, uint8_t* dst, UINT width) {
    for (UINT x = 0; x < width; ++x) {
        const uint8_t* i = bgra + 4 * x;
        switch (format) {
        case D3DFMT_A8R8G8B8: std::memcpy(dst + 4 * x, i, 4); break;
        case D3DFMT_X8R8G8B8: std::memcpy(dst + 4 * x, i, 3); dst[4 * x + 3] = 255; break;
        case D3DFMT_R8G8B8: std::memcpy(dst + 3 * x, i, 3); break;
        case D3DFMT_R5G6B5:
            Write16(dst + 2 * x, (uint16_t)(((i[2] >> 3) << 11) | ((i[1] >> 2) << 5) | (i[0] >> 3)));
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            // One bit of alpha remains, so 128 and above count as opaque. X1R5G5B5 gets the bit
            // set whatever the alpha was.
            Write16(dst + 2 * x, (uint16_t)((format == D3DFMT_X1R5G5B5 || i[3] >= 128 ? 0x8000 : 0) |
                                         ((i[2] >> 3) << 10) | ((i[1] >> 3) << 5) | (i[0] >> 3)));
            break;
        default: return false;
        }
    }
    return true;
}

bool TextureFormatRefused(D3DFORMAT format) {
    return std::find(g_refused.begin(), g_refused.end(), format) != g_refused.end();
}

}  // namespace qz::d3d

QZ_API void qzD3D_SetRefusedTextureFormats(const D3DFORMAT* formats, UINT count) {
    // Each call replaces the whole list. A null pointer becomes an empty range whatever the count
    // says, and so clears the list.
    qz::d3d::g_refused.assign(formats, formats ? formats + count : formats);
}
