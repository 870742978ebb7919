// Truevision TGA: colour-mapped, true-colour and grey images, uncompressed or run-length
// encoded, 8/15/16/24/32 bits, either origin. Runs may continue across rows, so RLE data
// is expanded as one stream of w x h texels before the rows are placed.
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

inline void From16(uint16_t v, bool alpha, uint8_t* o) {
    uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    o[0] = (uint8_t)((b << 3) | (b >> 2));
    o[1] = (uint8_t)((g << 3) | (g >> 2));
    o[2] = (uint8_t)((r << 3) | (r >> 2));
    o[3] = alpha ? ((v & 0x8000) ? 0xFF : 0) : 0xFF;
}

}  // namespace

Result DecodeTga(const uint8_t* d, size_t n, bool infoOnly, FileImage& out) {
    if (n < 18) return kInvalidData;
    const uint32_t idLen = d[0], cmType = d[1], type = d[2];
    const uint32_t cmFirst = Read16(d + 3), cmLen = Read16(d + 5), cmBits = d[7];
    const uint32_t w = Read16(d + 12), h = Read16(d + 14), depth = d[16], desc = d[17];
    const uint32_t alphaBits = desc & 15;
    const bool rle = type >= 9;
    const uint32_t base = rle ? type - 8 : type;

    if (cmType > 1 || (base != 1 && base != 2 && base != 3) || (type > 3 && !rle) || type > 11)
        return kInvalidData;
    if (!SizeOk(w, h)) return kInvalidData;
    if (desc & 0xC0) return kInvalidData;  // interleaving was never used; refuse it
    bool ok;
    switch (base) {
    case 1: ok = cmType == 1 && depth == 8 && cmLen > 0 &&
                 (cmBits == 15 || cmBits == 16 || cmBits == 24 || cmBits == 32);
        break;
    case 2: ok = depth == 15 || depth == 16 || depth == 24 || depth == 32; break;
    default: ok = depth == 8 || depth == 16; break;
    }
    if (!ok) return kInvalidData;

    const uint32_t bpp = (depth + 7) / 8;
    const uint32_t cmEntry = (cmBits + 7) / 8;
    const size_t palOffset = 18 + idLen;
    const size_t palSize = cmType ? (size_t)cmLen * cmEntry : 0;
    if (palOffset + palSize > n) return kInvalidData;
    const size_t dataOffset = palOffset + palSize;
    const uint64_t texels = (uint64_t)w * h;
    // Uncompressed data must be present in full; a run packet (2 bytes at least) expands
    // to at most 128 texels, which bounds what a small file can make us allocate.
    if (!rle && (n - dataOffset) / bpp < texels) return kInvalidData;
    if (rle && texels > (uint64_t)(n - dataOffset) * 64 + 128) return kInvalidData;

    out.info.width = w;
    out.info.height = h;
    out.info.fileFormat = kTGA;
    const bool alpha = alphaBits > 0;
    if (base == 1) out.info.format = fmt::P8;
    else if (base == 3) out.info.format = depth == 8 ? fmt::L8 : fmt::A8L8;
    else if (depth <= 16) out.info.format = alpha ? fmt::A1R5G5B5 : fmt::X1R5G5B5;
    else if (depth == 24) out.info.format = fmt::R8G8B8;
    else out.info.format = alpha ? fmt::A8R8G8B8 : fmt::X8R8G8B8;
    if (infoOnly) return kOk;

    // Palette to B, G, R, A.
    std::vector<uint8_t> pal;
    if (base == 1) {
        pal.resize((size_t)cmLen * 4);
        for (uint32_t i = 0; i < cmLen; ++i) {
            const uint8_t* e = d + palOffset + (size_t)i * cmEntry;
            uint8_t* o = &pal[i * 4];
            if (cmEntry == 2) From16(Read16(e), cmBits == 16 && alpha, o);
            else {
                o[0] = e[0];
                o[1] = e[1];
                o[2] = e[2];
                o[3] = cmEntry == 4 ? e[3] : 0xFF;
            }
        }
    }

    Level& lv = out.single(fmt::A8R8G8B8);
    AllocLevel(lv, fmt::A8R8G8B8, w, h);

    const bool topDown = (desc & 0x20) != 0, rightToLeft = (desc & 0x10) != 0;
    auto place = [&](uint64_t i) -> uint8_t* {
        uint32_t x = (uint32_t)(i % w), y = (uint32_t)(i / w);
        if (rightToLeft) x = w - 1 - x;
        if (!topDown) y = h - 1 - y;
        return lv.bytes.get() + (size_t)y * lv.pitch + (size_t)x * 4;
    };
    // One file texel to B, G, R, A; false for a colour index outside the palette.
    auto convert = [&](const uint8_t* p, uint8_t* o) -> bool {
        if (base == 1) {
            uint32_t idx = p[0];
            if (idx < cmFirst || idx - cmFirst >= cmLen) return false;
            std::memcpy(o, &pal[(idx - cmFirst) * 4], 4);
        } else if (base == 3) {
            o[0] = o[1] = o[2] = p[0];
            o[3] = depth == 16 ? p[1] : 0xFF;
        } else if (bpp == 2) {
            From16(Read16(p), depth == 16 && alpha, o);
        } else {
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            o[3] = (bpp == 4 && alpha) ? p[3] : 0xFF;
        }
        return true;
    };

    const uint8_t* p = d + dataOffset;
    const uint8_t* end = d + n;
    if (!rle) {
        for (uint64_t i = 0; i < texels; ++i, p += bpp)
            if (!convert(p, place(i))) return kInvalidData;
        return kOk;
    }
    uint64_t i = 0;
    while (i < texels) {
        if (p >= end) return kInvalidData;
        const uint32_t head = *p++;
        const uint32_t count = (head & 0x7F) + 1;
        if (count > texels - i) return kInvalidData;  // a packet running past the image
        if (head & 0x80) {
            if ((size_t)(end - p) < bpp) return kInvalidData;
            uint8_t texel[4];
            if (!convert(p, texel)) return kInvalidData;
            p += bpp;
            for (uint32_t k = 0; k < count; ++k) std::memcpy(place(i++), texel, 4);
        } else {
            if ((size_t)(end - p) / bpp < count) return kInvalidData;
            for (uint32_t k = 0; k < count; ++k, p += bpp)
                if (!convert(p, place(i++))) return kInvalidData;
        }
    }
    return kOk;
}

}  // namespace qz::d3dx
