// Pixel formats: texel layouts of Direct3D 8's uncompressed formats and the DXT block
// formats, and conversion between a format and the float working image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

// One channel of a packed texel: where it lies and whether it is two's complement.
struct Channel {
    uint8_t shift = 0, bits = 0;
    bool isSigned = false;
};

enum Kind : uint8_t { kRGB, kLum, kBump, kBlock };

// Slots are red, green, blue, alpha of the working image. Luminance formats keep L in the
// red slot and spread it to all three on reading. Bump formats hold U, V, W (or L), Q.
struct Layout {
    FormatInfo info;
    Kind kind;
    Channel ch[4];
    float missing[4];  // value of a slot the format does not hold
};

constexpr Channel U(uint8_t s, uint8_t b) { return Channel{s, b, false}; }
constexpr Channel S(uint8_t s, uint8_t b) { return Channel{s, b, true}; }
constexpr Channel none{};

const Layout kLayouts[] = {
    {{fmt::R8G8B8, 24, false, false, false}, kRGB, {U(16, 8), U(8, 8), U(0, 8), none}, {0, 0, 0, 1}},
    {{fmt::A8R8G8B8, 32, false, true, false}, kRGB, {U(16, 8), U(8, 8), U(0, 8), U(24, 8)}, {0, 0, 0, 1}},
    {{fmt::X8R8G8B8, 32, false, false, false}, kRGB, {U(16, 8), U(8, 8), U(0, 8), none}, {0, 0, 0, 1}},
    {{fmt::R5G6B5, 16, false, false, false}, kRGB, {U(11, 5), U(5, 6), U(0, 5), none}, {0, 0, 0, 1}},
    {{fmt::X1R5G5B5, 16, false, false, false}, kRGB, {U(10, 5), U(5, 5), U(0, 5), none}, {0, 0, 0, 1}},
    {{fmt::A1R5G5B5, 16, false, true, false}, kRGB, {U(10, 5), U(5, 5), U(0, 5), U(15, 1)}, {0, 0, 0, 1}},
    {{fmt::A4R4G4B4, 16, false, true, false}, kRGB, {U(8, 4), U(4, 4), U(0, 4), U(12, 4)}, {0, 0, 0, 1}},
    {{fmt::R3G3B2, 8, false, false, false}, kRGB, {U(5, 3), U(2, 3), U(0, 2), none}, {0, 0, 0, 1}},
    {{fmt::A8, 8, false, true, false}, kRGB, {none, none, none, U(0, 8)}, {0, 0, 0, 1}},
    {{fmt::A8R3G3B2, 16, false, true, false}, kRGB, {U(5, 3), U(2, 3), U(0, 2), U(8, 8)}, {0, 0, 0, 1}},
    {{fmt::X4R4G4B4, 16, false, false, false}, kRGB, {U(8, 4), U(4, 4), U(0, 4), none}, {0, 0, 0, 1}},
    {{fmt::A2B10G10R10, 32, false, true, false}, kRGB, {U(0, 10), U(10, 10), U(20, 10), U(30, 2)}, {0, 0, 0, 1}},
    {{fmt::G16R16, 32, false, false, false}, kRGB, {U(0, 16), U(16, 16), none, none}, {0, 0, 1, 1}},
    {{fmt::L8, 8, false, false, false}, kLum, {U(0, 8), none, none, none}, {0, 0, 0, 1}},
    {{fmt::A8L8, 16, false, true, false}, kLum, {U(0, 8), none, none, U(8, 8)}, {0, 0, 0, 1}},
    {{fmt::A4L4, 8, false, true, false}, kLum, {U(0, 4), none, none, U(4, 4)}, {0, 0, 0, 1}},
    {{fmt::V8U8, 16, false, false, true}, kBump, {S(0, 8), S(8, 8), none, none}, {0, 0, 1, 1}},
    {{fmt::L6V5U5, 16, false, false, true}, kBump, {S(0, 5), S(5, 5), U(10, 6), none}, {0, 0, 1, 1}},
    {{fmt::X8L8V8U8, 32, false, false, true}, kBump, {S(0, 8), S(8, 8), U(16, 8), none}, {0, 0, 1, 1}},
    {{fmt::Q8W8V8U8, 32, false, true, true}, kBump, {S(0, 8), S(8, 8), S(16, 8), S(24, 8)}, {0, 0, 1, 1}},
    {{fmt::V16U16, 32, false, false, true}, kBump, {S(0, 16), S(16, 16), none, none}, {0, 0, 1, 1}},
    {{fmt::W11V11U10, 32, false, false, true}, kBump, {S(0, 10), S(10, 11), S(21, 11), none}, {0, 0, 1, 1}},
    {{fmt::DXT1, 4, true, true, false}, kBlock, {}, {0, 0, 0, 1}},
    {{fmt::DXT2, 8, true, true, false}, kBlock, {}, {0, 0, 0, 1}},
    {{fmt::DXT3, 8, true, true, false}, kBlock, {}, {0, 0, 0, 1}},
    {{fmt::DXT4, 8, true, true, false}, kBlock, {}, {0, 0, 0, 1}},
    {{fmt::DXT5, 8, true, true, false}, kBlock, {}, {0, 0, 0, 1}},
};

const Layout* FindLayout(uint32_t format) {
    for (const Layout& l : kLayouts)
        if (l.info.format == format) return &l;
    return nullptr;
}

// Texel bits not covered by any channel (the X of X8R8G8B8): written as ones.
uint32_t FillerMask(const Layout& l) {
    uint64_t all = (l.info.bits >= 32) ? 0xFFFFFFFFull : ((1ull << l.info.bits) - 1);
    uint64_t used = 0;
    for (const Channel& c : l.ch)
        if (c.bits) used |= ((1ull << c.bits) - 1) << c.shift;
    return (uint32_t)(all & ~used);
}

inline uint32_t LoadTexel(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    case 3: return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    default: return Read32(p);
    }
}

inline void StoreTexel(uint8_t* p, uint32_t bytes, uint32_t v) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

inline float ReadChannel(uint32_t texel, const Channel& c) {
    uint32_t raw = (texel >> c.shift) & ((1u << c.bits) - 1);
    if (!c.isSigned) return (float)raw / (float)((1u << c.bits) - 1);
    int32_t v = (raw & (1u << (c.bits - 1))) ? (int32_t)raw - (int32_t)(1u << c.bits) : (int32_t)raw;
    return std::max(-1.0f, (float)v / (float)((1u << (c.bits - 1)) - 1));
}

// Ordered 4x4 dither, as offsets in units of the destination's quantisation step.
const float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline uint32_t WriteChannel(float v, const Channel& c, float dither) {
    if (!c.isSigned) {
        float maxv = (float)((1u << c.bits) - 1);
        float q = std::floor(std::clamp(v, 0.0f, 1.0f) * maxv + 0.5f + dither);
        return (uint32_t)std::clamp(q, 0.0f, maxv) << c.shift;
    }
    float maxv = (float)((1u << (c.bits - 1)) - 1);
    float q = std::floor(std::clamp(v, -1.0f, 1.0f) * maxv + 0.5f + dither);
    int32_t iv = (int32_t)std::clamp(q, -maxv - 1, maxv);
    return ((uint32_t)iv & ((1u << c.bits) - 1)) << c.shift;
}

inline float Luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// A value of a slot moved between the signed (-1..1) and unsigned (0..1) ranges.
inline float ToDomain(float v, bool fromSigned, bool toSigned) {
    if (fromSigned == toSigned) return v;
    return fromSigned ? v * 0.5f + 0.5f : v * 2.0f - 1.0f;
}

uint8_t SignedSlots(const Layout& l) {
    uint8_t m = 0;
    for (int k = 0; k < 4; ++k)
        if (l.ch[k].bits && l.ch[k].isSigned) m |= (uint8_t)(1u << k);
    return m;
}

Result ReadBlocks(const Layout& l, const PixelView& src, uint32_t x0, uint32_t y0, uint32_t w,
                  uint32_t h, Image& out) {
    const uint32_t blockBytes = l.info.format == fmt::DXT1 ? 8 : 16;
    const bool premultiplied = l.info.format == fmt::DXT2 || l.info.format == fmt::DXT4;
    uint8_t bgra[64];
    for (uint32_t by = y0 / 4; by <= (y0 + h - 1) / 4; ++by) {
        const uint8_t* row = src.bits + (int64_t)by * src.pitch;
        for (uint32_t bx = x0 / 4; bx <= (x0 + w - 1) / 4; ++bx) {
            DecodeDxtBlock(l.info.format, row + (size_t)bx * blockBytes, bgra);
            for (uint32_t j = 0; j < 4; ++j) {
                uint32_t y = by * 4 + j;
                if (y < y0 || y >= y0 + h) continue;
                for (uint32_t i = 0; i < 4; ++i) {
                    uint32_t x = bx * 4 + i;
                    if (x < x0 || x >= x0 + w) continue;
                    const uint8_t* t = bgra + (j * 4 + i) * 4;
                    float* o = out.at(x - x0, y - y0);
                    o[0] = t[2] / 255.0f;
                    o[1] = t[1] / 255.0f;
                    o[2] = t[0] / 255.0f;
                    o[3] = t[3] / 255.0f;
                    if (premultiplied && o[3] > 0) {
                        for (int k = 0; k < 3; ++k) o[k] = std::min(1.0f, o[k] / o[3]);
                    }
                }
            }
        }
    }
    return kOk;
}

Result WriteBlocks(const Layout& l, const Image& img, const PixelView& dst, uint32_t x0, uint32_t y0) {
    const uint32_t w = img.width, h = img.height;
    if (x0 % 4 || y0 % 4 || (w % 4 && x0 + w != dst.width) || (h % 4 && y0 + h != dst.height))
        return kInvalidCall;
    const uint32_t blockBytes = l.info.format == fmt::DXT1 ? 8 : 16;
    const bool premultiply = l.info.format == fmt::DXT2 || l.info.format == fmt::DXT4;
    std::vector<uint8_t> strip((size_t)w * 4 * 4);
    // Cluster fit costs 0.1 to 3 seconds per million texels; above a 256x256 level, range fit
    // (a few hundredths) keeps loading with forced compression bearable.
    const bool fast = (uint64_t)w * h > 256 * 256;
    for (uint32_t y = 0; y < h; y += 4) {
        uint32_t rows = std::min(4u, h - y);
        for (uint32_t j = 0; j < rows; ++j)
            for (uint32_t x = 0; x < w; ++x) {
                const float* s = img.at(x, y + j);
                float p[4];
                for (int k = 0; k < 4; ++k) p[k] = ToDomain(s[k], (img.signedMask >> k) & 1, false);
                float a = std::clamp(p[3], 0.0f, 1.0f);
                float m = premultiply ? a : 1.0f;
                uint8_t* o = &strip[((size_t)j * w + x) * 4];
                for (int k = 0; k < 3; ++k)
                    o[k] = (uint8_t)std::lround(std::clamp(p[k], 0.0f, 1.0f) * m * 255.0f);
                o[3] = (uint8_t)std::lround(a * 255.0f);
            }
        uint8_t* out = dst.bits + (int64_t)((y0 + y) / 4) * dst.pitch + (size_t)(x0 / 4) * blockBytes;
        EncodeDxt(l.info.format, strip.data(), w, rows, out, fast);
    }
    return kOk;
}

}  // namespace

const FormatInfo* FindFormat(uint32_t format) {
    const Layout* l = FindLayout(format);
    return l ? &l->info : nullptr;
}

bool IsDxt(uint32_t format) {
    return format == fmt::DXT1 || format == fmt::DXT2 || format == fmt::DXT3 ||
           format == fmt::DXT4 || format == fmt::DXT5;
}

uint32_t RowBytes(uint32_t format, uint32_t width) {
    if (IsDxt(format)) return ((width + 3) / 4) * (format == fmt::DXT1 ? 8 : 16);
    if (format == fmt::P8) return width;
    if (format == fmt::A8P8) return width * 2;
    const Layout* l = FindLayout(format);
    return l ? width * (l->info.bits / 8) : 0;
}

uint32_t RowCount(uint32_t format, uint32_t height) {
    return IsDxt(format) ? (height + 3) / 4 : height;
}

Result ReadPixels(const PixelView& src, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Image& out) {
    const Layout* l = FindLayout(src.format);
    if (!l || !src.bits) return kInvalidCall;
    if (w == 0 || h == 0 || x0 + (uint64_t)w > src.width || y0 + (uint64_t)h > src.height)
        return kInvalidCall;
    if ((uint64_t)w * h > 4 * kMaxTexels) return kOutOfMemory;  // 16 bytes a texel from here on
    out = Image(w, h);
    out.signedMask = SignedSlots(*l);
    if (l->kind == kBlock) return ReadBlocks(*l, src, x0, y0, w, h, out);

    const uint32_t bytes = l->info.bits / 8;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = src.bits + (int64_t)(y0 + y) * src.pitch + (size_t)x0 * bytes;
        float* o = out.at(0, y);
        if (src.format == fmt::A8R8G8B8 || src.format == fmt::X8R8G8B8) {
            const bool alpha = src.format == fmt::A8R8G8B8;
            for (uint32_t x = 0; x < w; ++x, row += 4, o += 4) {
                o[0] = row[2] * (1.0f / 255);
                o[1] = row[1] * (1.0f / 255);
                o[2] = row[0] * (1.0f / 255);
                o[3] = alpha ? row[3] * (1.0f / 255) : 1.0f;
            }
            continue;
        }
        for (uint32_t x = 0; x < w; ++x, row += bytes, o += 4) {
            uint32_t t = LoadTexel(row, bytes);
            for (int k = 0; k < 4; ++k)
                o[k] = l->ch[k].bits ? ReadChannel(t, l->ch[k]) : l->missing[k];
            if (l->kind == kLum) o[1] = o[2] = o[0];
        }
    }
    return kOk;
}

Result WritePixels(const Image& img, const PixelView& dst, uint32_t x0, uint32_t y0, bool dither) {
    const Layout* l = FindLayout(dst.format);
    if (!l || !dst.bits) return kInvalidCall;
    if (x0 + (uint64_t)img.width > dst.width || y0 + (uint64_t)img.height > dst.height)
        return kInvalidCall;
    if (img.width == 0 || img.height == 0) return kOk;
    if (l->kind == kBlock) return WriteBlocks(*l, img, dst, x0, y0);

    const uint32_t bytes = l->info.bits / 8;
    const uint32_t filler = FillerMask(*l);
    bool narrow[4];
    for (int k = 0; k < 4; ++k) narrow[k] = dither && l->ch[k].bits && l->ch[k].bits < 8;
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t* row = dst.bits + (int64_t)(y0 + y) * dst.pitch + (size_t)x0 * bytes;
        const float* p = img.at(0, y);
        if ((dst.format == fmt::A8R8G8B8 || dst.format == fmt::X8R8G8B8) && !img.signedMask) {
            const bool alpha = dst.format == fmt::A8R8G8B8;
            for (uint32_t x = 0; x < img.width; ++x, row += 4, p += 4) {
                row[0] = (uint8_t)(std::clamp(p[2], 0.0f, 1.0f) * 255.0f + 0.5f);
                row[1] = (uint8_t)(std::clamp(p[1], 0.0f, 1.0f) * 255.0f + 0.5f);
                row[2] = (uint8_t)(std::clamp(p[0], 0.0f, 1.0f) * 255.0f + 0.5f);
                row[3] = alpha ? (uint8_t)(std::clamp(p[3], 0.0f, 1.0f) * 255.0f + 0.5f) : 0xFF;
            }
            continue;
        }
        for (uint32_t x = 0; x < img.width; ++x, row += bytes, p += 4) {
            float d = kBayer[(y0 + y) & 3][(x0 + x) & 3] / 16.0f + 1.0f / 32 - 0.5f;
            float v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = ToDomain(p[k], (img.signedMask >> k) & 1, l->kind != kLum && l->ch[k].isSigned);
            if (l->kind == kLum) v[0] = Luminance(v);
            uint32_t t = filler;
            for (int k = 0; k < 4; ++k)
                if (l->ch[k].bits) t |= WriteChannel(v[k], l->ch[k], narrow[k] ? d : 0.0f);
            StoreTexel(row, bytes, t);
        }
    }
    return kOk;
}

void ToUnsigned(Image& img) {
    if (!img.signedMask) return;
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = ToDomain(img.px[i], (img.signedMask >> (i % 4)) & 1, false);
    img.signedMask = 0;
}

}  // namespace qz::d3dx
