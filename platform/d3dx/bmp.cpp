// Windows bitmaps: BMP files and bare DIBs (core, info, V4 and V5 headers); 1, 4 and 8-bit
// paletted (8 and 4-bit also run-length encoded), 16 and 32-bit with or without bit fields,
// 24-bit; bottom-up and top-down.
// The encoder writes 24-bit bottom-up files.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

// One colour channel inside a pixel value: the position of its lowest bit and its width. A width
// of 0 means the channel is absent.
struct Mask {
    uint32_t shift = 0, bits = 0;
};

// Accepts only masks whose set bits are contiguous. 0x07E0 gives shift 5 and 6 bits, and 0x07E0 >>
// 5 is 63, the full 6-bit value; 0x0A00 shifts down to 5 where 2 bits would need 3, so it fails.
bool MakeMask(uint32_t m, Mask& out) {
    if (m == 0) return true;  // absent channel
    out.shift = (uint32_t)std::countr_zero(m);
    out.bits = (uint32_t)std::popcount(m);
    return (m >> out.shift) == ((out.bits >= 32) ? 0xFFFFFFFFu : ((1u << out.bits) - 1));
}

// Channels of 8 bits or more keep their top 8; narrower ones are scaled with rounding, so full
// stays full. A 5-bit 16 becomes (16 * 255 + 15) / 31 = 132. The 32-bit case is apart because
// shifting a 32-bit value by 32 is undefined.
inline uint8_t ScaleTo8(uint32_t v, const Mask& m) {
    if (m.bits == 0) return 0;
    uint32_t raw = (v >> m.shift) & ((m.bits >= 32) ? 0xFFFFFFFFu : ((1u << m.bits) - 1));
    if (m.bits >= 8) return (uint8_t)(raw >> (m.bits - 8));
    return (uint8_t)((raw * 255 + ((1u << m.bits) - 1) / 2) / ((1u << m.bits) - 1));
}

// Names the format reported for the file. Masks that match no known layout are reported as a
// 32-bit format, with alpha if there is an alpha mask.
uint32_t FormatFromMasks(uint32_t bpp, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (bpp == 16) {
        if (r == 0xF800 && g == 0x07E0 && b == 0x001F) return fmt::R5G6B5;
        if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) return a == 0x8000 ? fmt::A1R5G5B5 : fmt::X1R5G5B5;
        if (r == 0x0F00 && g == 0x00F0 && b == 0x000F) return a == 0xF000 ? fmt::A4R4G4B4 : fmt::X4R4G4B4;
    }
    if (bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return a ? fmt::A8R8G8B8 : fmt::X8R8G8B8;
    return a ? fmt::A8R8G8B8 : fmt::X8R8G8B8;
}

// RLE8 and RLE4 (always bottom-up): runs of one index (two alternating ones for RLE4),
// absolute stretches, and escapes for end of line, end of bitmap and a jump. Texels the
// stream skips stay transparent black (as allocated). A stream that ends early or writes
// past a row fails.
Result DecodeRle(const uint8_t* p, size_t n, uint32_t bpp, const uint8_t* pal, uint32_t palCount,
                 uint32_t palEntry, Level& lv) {
    const uint32_t w = lv.width, h = lv.height;
    auto colour = [&](uint32_t idx, uint8_t* o) {
        const uint8_t* e = pal + (size_t)idx * palEntry;
        o[0] = e[0];
        o[1] = e[1];
        o[2] = e[2];
        o[3] = 0xFF;
    };
    uint32_t x = 0, y = 0;  // y counts rows from the bottom
    // Every texel goes through here, so this is the one place that checks row, column and palette
    // index. Rows are mirrored: y = 0 lands in the last row of the level.
    auto put = [&](uint32_t idx) -> bool {
        if (x >= w || y >= h || idx >= palCount) return false;
        colour(idx, lv.bytes.get() + (size_t)(h - 1 - y) * lv.pitch + (size_t)x * 4);
        ++x;
        return true;
    };
    size_t i = 0;
    while (true) {
        // Running out of data without an end marker is accepted only when end-of-line codes have
        // closed every row. With h = 2 that takes two of them.
        if (i + 2 > n) return y >= h ? kOk : kInvalidData;
        const uint32_t count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            for (uint32_t k = 0; k < count; ++k) {
                // For RLE4 the high nibble comes first: count 3 with value 0x5A gives 5, 10, 5.
                const uint32_t idx = bpp == 8 ? value : (k & 1) ? (value & 15) : (value >> 4);
                if (!put(idx)) return kInvalidData;
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return kOk;
        } else if (value == 2) {  // jump right and up
            if (i + 2 > n) return kInvalidData;
            x += p[i];
            y += p[i + 1];
            i += 2;
            // A jump may stop just past the end of a row, or at the start of the row after the
            // last one; put refuses any texel written there.
            if (x > w || (y >= h && (x > 0 || y > h))) return kInvalidData;
        } else {  // `value` texels given one by one, padded to a 16-bit boundary
            const size_t bytes = bpp == 8 ? value : (value + 1) / 2;
            if (bytes > n - i) return kInvalidData;
            for (uint32_t k = 0; k < value; ++k) {
                const uint32_t idx = bpp == 8 ? p[i + k] : (k & 1) ? (p[i + k / 2] & 15) : (p[i + k / 2] >> 4);
                if (!put(idx)) return kInvalidData;
            }
            // Five RLE4 texels take 3 bytes and advance by 4. If the last pad byte is absent, i
            // ends at n + 1, and the test at the top of the loop returns before n - i can wrap.
            i += (bytes + 1) & ~(size_t)1;
        }
    }
}

}  // namespace

// Validates headers, masks, palette and data size before filling out.info, then expands the pixels
// to A8R8G8B8 whatever the source depth.
Result DecodeBmp(const uint8_t* d, size_t n, bool infoOnly, FileImage& out) {
    // A bare DIB starts with its header size, and none of the accepted sizes begins with the bytes
    // 'B' 'M', so the two cases cannot be confused.
    const bool file = n >= 2 && d[0] == 'B' && d[1] == 'M';
    const size_t hdr = file ? 14 : 0;
    if (n < hdr + 12) return kInvalidData;
    const uint32_t hs = Read32(d + hdr);
    if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124) return kInvalidData;
    if (n < hdr + hs) return kInvalidData;
    const uint8_t* h = d + hdr;

    // 64 bits wide so that a height of -2147483648 can be negated below without overflow.
    int64_t width, height;
    uint32_t bpp, compression = 0, colorsUsed = 0;
    if (hs == 12) {
        // The 12-byte header has unsigned 16-bit sizes, so such an image is never top-down.
        width = Read16(h + 4);
        height = Read16(h + 6);
        bpp = Read16(h + 10);
    } else {
        width = (int32_t)Read32(h + 4);
        height = (int32_t)Read32(h + 8);
        bpp = Read16(h + 14);
        compression = Read32(h + 16);
        colorsUsed = Read32(h + 32);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeOk((uint64_t)std::max<int64_t>(width, 0), (uint64_t)height)) return kInvalidData;
    const uint32_t w = (uint32_t)width, hgt = (uint32_t)height;

    // Channel masks: the defaults of BI_RGB, or bit fields after (40-byte header) or inside
    // (larger headers) the info header.
    size_t afterHeader = hdr + hs;
    uint32_t rm = 0, gm = 0, bm = 0, am = 0;
    if (bpp == 16) { rm = 0x7C00; gm = 0x03E0; bm = 0x001F; }
    if (bpp == 32) { rm = 0xFF0000; gm = 0xFF00; bm = 0xFF; }
    if (compression == 3 || compression == 6) {
        if (bpp != 16 && bpp != 32) return kInvalidData;
        const uint8_t* m = h + 40;
        const size_t need = compression == 6 ? 16 : 12;
        if (n < hdr + 40 + need) return kInvalidData;
        // Only the 40-byte header has the masks behind it; they push the palette and, in a bare
        // DIB, the pixels back by 12 or 16 bytes.
        if (hs == 40) afterHeader += need;
        rm = Read32(m);
        gm = Read32(m + 4);
        bm = Read32(m + 8);
        am = (hs >= 56 || compression == 6) ? Read32(m + 12) : 0;
    } else if (compression == 1 || compression == 2) {
        if (bpp != (compression == 1 ? 8u : 4u) || topDown) return kInvalidData;
    } else if (compression != 0) {
        return kInvalidData;
    } else if (hs >= 56 && bpp == 32) {
        am = Read32(h + 52);  // V4/V5 files may declare alpha without bit fields
        if (am != 0xFF000000u) am = 0;
    }

    const bool paletted = bpp == 1 || bpp == 4 || bpp == 8;
    if (!paletted && bpp != 16 && bpp != 24 && bpp != 32) return kInvalidData;

    uint32_t palCount = 0;
    const uint32_t palEntry = hs == 12 ? 3 : 4;
    if (paletted) {
        // Zero colours used means a full palette, such as 256 entries at 8 bits. A shorter palette
        // is allowed, which is why each index is checked again while decoding.
        palCount = colorsUsed ? colorsUsed : (1u << bpp);
        if (palCount > (1u << bpp)) return kInvalidData;
        if ((n - afterHeader) / palEntry < palCount) return kInvalidData;
    }
    const uint8_t* pal = d + afterHeader;

    size_t dataOffset = afterHeader + (size_t)palCount * palEntry;
    if (file) {
        // In a file the header says where the pixels start; in a bare DIB they follow the palette
        // directly.
        uint32_t off = Read32(d + 10);
        if (off < hdr + 12 || off > n) return kInvalidData;
        dataOffset = off;
    }
    const bool rle = compression == 1 || compression == 2;
    // Rows are padded to 4 bytes: 3 texels at 24 bits are 72 bits, which round up to 12 bytes.
    const uint64_t stride = (((uint64_t)w * bpp + 31) / 32) * 4;
    // Dividing the remaining bytes avoids overflow in stride * height. Run-length data has no size
    // known in advance, so DecodeRle checks its own bounds.
    if (dataOffset > n || (!rle && (n - dataOffset) / stride < hgt)) return kInvalidData;

    Mask mr, mg, mb, ma;
    if (!MakeMask(rm, mr) || !MakeMask(gm, mg) || !MakeMask(bm, mb) || !MakeMask(am, ma))
        return kInvalidData;

    out.info.width = w;
    out.info.height = hgt;
    out.info.fileFormat = file ? kBMP : kDIB;
    out.info.format = paletted ? fmt::P8 : bpp == 24 ? fmt::R8G8B8 : FormatFromMasks(bpp, rm, gm, bm, am);
    // An info-only call can succeed on an image whose full decode fails, since palette indices and
    // run-length data are examined only below.
    if (infoOnly) return kOk;

    Level& lv = out.single(fmt::A8R8G8B8);
    AllocLevel(lv, fmt::A8R8G8B8, w, hgt);

    if (rle) return DecodeRle(d + dataOffset, n - dataOffset, bpp, pal, palCount, palEntry, lv);

    for (uint32_t y = 0; y < hgt; ++y) {
        const uint8_t* src = d + dataOffset + stride * (topDown ? y : hgt - 1 - y);
        uint8_t* o = lv.bytes.get() + (size_t)y * lv.pitch;
        for (uint32_t x = 0; x < w; ++x, o += 4) {
            if (paletted) {
                uint32_t bit = x * bpp;
                // Texels are packed from the high bits down. At 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0; at 1 bit, x = 0 shifts by 7.
                uint32_t idx = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (idx >= palCount) return kInvalidData;
                const uint8_t* e = pal + (size_t)idx * palEntry;
                o[0] = e[0];
                o[1] = e[1];
                o[2] = e[2];
                o[3] = 0xFF;
            } else if (bpp == 24) {
                const uint8_t* p = src + (size_t)x * 3;
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
                o[3] = 0xFF;
            } else {
                uint32_t v = bpp == 16 ? Read16(src + (size_t)x * 2) : Read32(src + (size_t)x * 4);
                o[0] = ScaleTo8(v, mb);
                o[1] = ScaleTo8(v, mg);
                o[2] = ScaleTo8(v, mr);
                // Without an alpha mask ScaleTo8 would return 0, so opaque is set explicitly.
                o[3] = ma.bits ? ScaleTo8(v, ma) : 0xFF;
            }
        }
    }
    return kOk;
}

// Alpha is dropped. The 54 bytes before the pixels are the 14-byte file header and the 40-byte
// info header.
std::vector<uint8_t> EncodeBmp(const Image& img) {
    const uint32_t w = img.width, h = img.height;
    const uint32_t stride = ((w * 3 + 3) / 4) * 4;
    const uint32_t dataSize = stride * h;
    // Zero-filled, so row padding and the header fields not set below, such as compression, need
    // no writes.
    std::vector<uint8_t> f(54 + (size_t)dataSize, 0);
    auto put16 = [&](size_t at, uint32_t v) { f[at] = (uint8_t)v; f[at + 1] = (uint8_t)(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);
    // Clamps, then rounds to nearest: 0.5 becomes 128.
    auto q = [](float v) { return (uint8_t)(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (uint32_t y = 0; y < h; ++y) {
        // The positive height in the header means bottom-up, so the image's top row goes last.
        uint8_t* row = f.data() + 54 + (size_t)stride * (h - 1 - y);
        for (uint32_t x = 0; x < w; ++x) {
            const float* p = img.at(x, y);
            // Image texels are in red, green, blue order, while the file stores blue first.
            row[x * 3 + 0] = q(p[2]);
            row[x * 3 + 1] = q(p[1]);
            row[x * 3 + 2] = q(p[0]);
        }
    }
    return f;
}

}  // namespace qz::d3dx
