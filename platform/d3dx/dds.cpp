// DirectDraw surface files: DXT1-5, uncompressed formats given by channel masks (or by a
// Direct3D format number in the four-character code), mip chains and cube maps. Data is
// kept in the file's own format so DXT files reach DXT textures without re-encoding;
// masks that match no Direct3D format are expanded to A8R8G8B8.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfPaletted8 = 0x20,
                   kPfRGB = 0x40, kPfLuminance = 0x20000, kPfBumpDuDv = 0x80000,
                   kPfBumpLuminance = 0x40000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

struct MaskFormat {
    uint32_t format, bits, r, g, b, a;
};
// Masks of the RGB, luminance, alpha and bump formats Direct3D names, in the pixel
// format's R, G, B, A mask slots (bump formats put U, V, W/L, Q there).
const MaskFormat kMaskFormats[] = {
    {fmt::A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {fmt::X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {fmt::R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {fmt::R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {fmt::A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {fmt::X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {fmt::A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {fmt::X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
    {fmt::A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {fmt::R3G3B2, 8, 0xE0, 0x1C, 0x3, 0},
    {fmt::A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {fmt::G16R16, 32, 0xFFFF, 0xFFFF0000, 0, 0},
};
const MaskFormat kLumFormats[] = {
    {fmt::L8, 8, 0xFF, 0, 0, 0},
    {fmt::A8L8, 16, 0xFF, 0, 0, 0xFF00},
    {fmt::A4L4, 8, 0xF, 0, 0, 0xF0},
};
const MaskFormat kBumpFormats[] = {
    {fmt::V8U8, 16, 0xFF, 0xFF00, 0, 0},
    {fmt::Q8W8V8U8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {fmt::V16U16, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {fmt::L6V5U5, 16, 0x1F, 0x3E0, 0xFC00, 0},
    {fmt::X8L8V8U8, 32, 0xFF, 0xFF00, 0xFF0000, 0},
};

template <size_t N>
uint32_t MatchesMask(const MaskFormat (&table)[N], uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
               uint32_t a) {
    for (const MaskFormat& m : table)
        if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a) return m.format;
    return 0;
}

bool Contiguous(uint32_t m) {
    if (m == 0) return true;
    uint32_t s = m >> std::countr_zero(m);
    return (s & (s + 1)) == 0;
}

inline uint8_t MaskTo8(uint32_t v, uint32_t m) {
    if (m == 0) return 0;
    uint32_t shift = (uint32_t)std::countr_zero(m), bits = (uint32_t)std::popcount(m);
    uint32_t raw = (v & m) >> shift;
    if (bits >= 8) return (uint8_t)(raw >> (bits - 8));
    uint32_t maxv = (1u << bits) - 1;
    return (uint8_t)((raw * 255 + maxv / 2) / maxv);
}

}  // namespace

Result DecodeDds(const uint8_t* d, size_t n, bool infoOnly, FileImage& out) {
    if (n < 128 || std::memcmp(d, "DDS ", 4) != 0) return kInvalidData;
    const uint8_t* h = d + 4;
    if (Read32(h) != 124 || Read32(h + 72) != 32) return kInvalidData;
    const uint32_t flags = Read32(h + 4), height = Read32(h + 8), width = Read32(h + 12);
    const uint32_t depth = Read32(h + 20), mipCount = Read32(h + 24);
    const uint8_t* pf = h + 72;
    const uint32_t pfFlags = Read32(pf + 4), four = Read32(pf + 8), bits = Read32(pf + 12);
    const uint32_t rm = Read32(pf + 16), gm = Read32(pf + 20), bm = Read32(pf + 24), am = Read32(pf + 28);
    const uint32_t caps2 = Read32(h + 108);
    if (!SizeOk(width, height)) return kInvalidData;

    // The file's format, and the format its bytes are kept in.
    uint32_t format = 0, storage = 0;
    bool expand = false;  // texels are unpacked by mask into A8R8G8B8
    if (pfFlags & kPfFourCC) {
        if (IsDxt(four) || (four < 256 && FindFormat(four))) format = four;
    } else if (pfFlags & kPfPaletted8) {
        format = 0;  // palettes in DDS files are not read
    } else if (pfFlags & (kPfBumpDuDv | kPfBumpLuminance)) {
        format = MatchesMask(kBumpFormats, bits, rm, gm, bm, am);
    } else if (pfFlags & kPfLuminance) {
        format = MatchesMask(kLumFormats, bits, rm, gm, bm, (pfFlags & kPfAlphaPixels) ? am : 0);
    } else if ((pfFlags & kPfAlpha) && !(pfFlags & kPfRGB)) {
        if (bits == 8 && am == 0xFF) format = fmt::A8;
    } else if (pfFlags & kPfRGB) {
        const uint32_t a = (pfFlags & kPfAlphaPixels) ? am : 0;
        format = MatchesMask(kMaskFormats, bits, rm, gm, bm, a);
        if (!format && (bits == 8 || bits == 16 || bits == 24 || bits == 32) && Contiguous(rm) &&
            Contiguous(gm) && Contiguous(bm) && Contiguous(a)) {
            format = a ? fmt::A8R8G8B8 : fmt::X8R8G8B8;
            storage = fmt::A8R8G8B8;
            expand = true;
        }
    }
    if (!format) return kInvalidData;
    if (!storage) storage = format;

    const bool cube = (caps2 & kCaps2Cube) != 0;
    const bool volume = (caps2 & kCaps2Volume) != 0 && depth > 1;
    if (cube && (caps2 & kCaps2AllFaces) != kCaps2AllFaces) return kInvalidData;
    if (cube && width != height) return kInvalidData;
    const uint32_t fullChain = (uint32_t)std::bit_width(std::max(width, height));
    uint32_t levels = ((flags & kFlagMipCount) && mipCount) ? mipCount : 1;
    levels = std::min(levels, fullChain);

    out.info.width = width;
    out.info.height = height;
    out.info.depth = volume ? depth : 1;
    out.info.mipLevels = levels;
    out.info.format = format;
    out.info.resourceType = cube ? kRTypeCubeTexture : volume ? kRTypeVolumeTexture : kRTypeTexture;
    out.info.fileFormat = kDDS;
    if (volume) return infoOnly ? kOk : kInvalidData;  // volume textures are not made

    // Everything the header claims must be in the file before anything is allocated.
    const uint32_t faces = cube ? 6 : 1;
    const uint32_t fileBits = expand ? bits : 0;
    uint64_t need = 0;
    for (uint32_t lv = 0; lv < levels; ++lv) {
        uint32_t lw = std::max(1u, width >> lv), lh = std::max(1u, height >> lv);
        uint64_t rb = fileBits ? (uint64_t)lw * (fileBits / 8) : RowBytes(format, lw);
        need += rb * RowCount(format, lh);
    }
    need *= faces;
    if (need > n - 128) return kInvalidData;
    if (infoOnly) return kOk;

    out.format = storage;
    out.faces = faces;
    out.levelCount = levels;
    out.levels.resize((size_t)faces * levels);
    const uint8_t* p = d + 128;
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t lv = 0; lv < levels; ++lv) {
            uint32_t lw = std::max(1u, width >> lv), lh = std::max(1u, height >> lv);
            Level& L = out.level(f, lv);
            AllocLevel(L, storage, lw, lh);
            const uint32_t rows = RowCount(storage, lh);
            if (!fileBits) {
                const size_t size = (size_t)L.pitch * rows;
                std::memcpy(L.bytes.get(), p, size);
                p += size;
                continue;
            }
            const uint32_t bpp = fileBits / 8;
            for (uint32_t y = 0; y < lh; ++y) {
                uint8_t* o = L.bytes.get() + (size_t)y * L.pitch;
                for (uint32_t x = 0; x < lw; ++x, p += bpp, o += 4) {
                    uint32_t v = 0;
                    for (uint32_t k = 0; k < bpp; ++k) v |= (uint32_t)p[k] << (8 * k);
                    o[0] = MaskTo8(v, bm);
                    o[1] = MaskTo8(v, gm);
                    o[2] = MaskTo8(v, rm);
                    o[3] = (pfFlags & kPfAlphaPixels) && am ? MaskTo8(v, am) : 0xFF;
                }
            }
        }
    return kOk;
}

}  // namespace qz::d3dx
