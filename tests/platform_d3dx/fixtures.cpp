/*
 * Builds small BMP, TGA, DDS and PNG files in memory, field by field, so that tests need no files
 * on disk. Each builder appends headers and then the caller's pixel bytes to a Writer and returns
 * its buffer; the pixel data is not checked against the stated size. PNG needs more work, with
 * filter bytes, a zlib wrapper and checksums, which the local helpers supply. The resulting bytes
 * go to decode, whose FileImage can then be read with texel.
 */
#include "tests/platform_d3dx/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fx {

// Rows go in as given, so the caller supplies the row order and the padding to 4 bytes: a 2x1
// 24-bit image needs 6 + 2 bytes.
Bytes bmp(int32_t width, int32_t height, uint16_t bpp, const Bytes& rows, const Bytes& palette,
          uint32_t compression, const Bytes& masks, uint32_t colorsUsed) {
    const uint32_t off = 14 + 40 + (uint32_t)masks.size() + (uint32_t)palette.size();
    Writer w;
    w.u8('B').u8('M').u32(off + (uint32_t)rows.size()).u32(0).u32(off);
    w.u32(40).u32((uint32_t)width).u32((uint32_t)height).u16(1).u16(bpp).u32(compression);
    w.u32((uint32_t)rows.size()).u32(2835).u32(2835).u32(colorsUsed).u32(0);
    w.bytes(masks).bytes(palette).bytes(rows);
    return w.b;
}

Bytes tga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t desc, const Bytes& data,
          const Bytes& colorMap, uint16_t cmFirst, uint8_t cmBits) {
    Writer w;
    // Bytes per colour map entry, rounded up: 15 bits give 2. Zero bits give 0, which the count
    // below tests before dividing.
    const uint32_t entry = (cmBits + 7) / 8;
    w.u8(0).u8(colorMap.empty() ? 0 : 1).u8(type);
    w.u16(cmFirst).u16(entry ? (uint32_t)colorMap.size() / entry : 0).u8(cmBits);
    w.u16(0).u16(0).u16(width).u16(height).u8(depth).u8(desc);
    w.bytes(colorMap).bytes(data);
    return w.b;
}

Bytes dds(uint32_t width, uint32_t height, uint32_t mips, uint32_t fourCC, uint32_t pfFlags, uint32_t bits,
          uint32_t rm, uint32_t gm, uint32_t bm, uint32_t am, uint32_t caps2, const Bytes& data) {
    Writer w;
    w.u8('D').u8('D').u8('S').u8(' ');
    w.u32(124).u32(0x1007 | (mips > 1 ? 0x20000 : 0)).u32(height).u32(width).u32(0).u32(0).u32(mips);
    w.zeros(44);
    // A nonzero fourCC replaces pfFlags with the four-character-code flag.
    w.u32(32).u32(fourCC ? 0x4 : pfFlags).u32(fourCC).u32(bits).u32(rm).u32(gm).u32(bm).u32(am);
    w.u32(0x1000 | (mips > 1 ? 0x400008 : 0)).u32(caps2).u32(0).u32(0).u32(0);
    w.bytes(data);
    return w.b;
}

namespace {

// Inverting on entry and exit lets an earlier result be passed as crc to continue over more bytes.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, but the CRC also covers the four type bytes.
void chunk(Writer& w, const char* type, const Bytes& data) {
    w.u8(data.size() >> 24).u8(data.size() >> 16).u8(data.size() >> 8).u8(data.size());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    w.bytes(body);
    uint32_t c = crc32(body.data(), body.size());
    w.u8(c >> 24).u8(c >> 16).u8(c >> 8).u8(c);
}

Bytes be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }

}  // namespace

Bytes png(uint32_t width, uint32_t height, uint8_t colorType, uint8_t depth, const Bytes& raw, const Bytes& plte,
          const Bytes& trns) {
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t rowBytes = ((size_t)width * kChannels[colorType] * depth + 7) / 8;
    Bytes filtered;
    for (uint32_t y = 0; y < height; ++y) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), raw.begin() + y * rowBytes, raw.begin() + (y + 1) * rowBytes);
    }
    // zlib stream: header, stored blocks, Adler-32.
    Writer z;
    z.u8(0x78).u8(0x01);
    size_t pos = 0;
    // Stored blocks hold at most 65535 bytes, so 70000 become 65535 and a final 4465. Testing at
    // the end writes a final block even for empty input.
    do {
        size_t n = std::min<size_t>(65535, filtered.size() - pos);
        z.u8(pos + n == filtered.size() ? 1 : 0).u16((uint32_t)n).u16((uint32_t)~n & 0xFFFF);
        z.b.insert(z.b.end(), filtered.begin() + pos, filtered.begin() + pos + n);
        pos += n;
    } while (pos < filtered.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : filtered) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    z.bytes(be32((b << 16) | a));

    Writer w;
    w.bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    Bytes ihdr = be32(width);
    Bytes hb = be32(height);
    ihdr.insert(ihdr.end(), hb.begin(), hb.end());
    ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, 0});
    chunk(w, "IHDR", ihdr);
    if (!plte.empty()) chunk(w, "PLTE", plte);
    if (!trns.empty()) chunk(w, "tRNS", trns);
    chunk(w, "IDAT", z.b);
    chunk(w, "IEND", {});
    return w.b;
}

// Changes the size in IHDR but leaves the pixel data alone. The CRC is redone over 17 bytes, the
// type and 13 data bytes, so the header still passes a checksum test.
Bytes pngResize(Bytes file, uint32_t w, uint32_t h) {
    Bytes wb = be32(w), hb = be32(h);
    std::copy(wb.begin(), wb.end(), file.begin() + 16);
    std::copy(hb.begin(), hb.end(), file.begin() + 20);
    uint32_t c = crc32(file.data() + 12, 17);
    Bytes cb = be32(c);
    std::copy(cb.begin(), cb.end(), file.begin() + 29);
    return file;
}

uint32_t texel(qz::d3dx::FileImage& f, uint32_t x, uint32_t y, uint32_t face, uint32_t level) {
    qz::d3dx::Level& L = f.level(face, level);
    const uint8_t* p = L.bytes.get() + (size_t)y * L.pitch + (size_t)x * 4;
    return qz::d3dx::Read32(p);  // as A8R8G8B8: 0xAARRGGBB
}

// EXPECT_EQ records a failure and carries on, so f is returned even when decoding fails.
qz::d3dx::FileImage decode(const Bytes& file) {
    qz::d3dx::FileImage f;
    EXPECT_EQ(qz::d3dx::DecodeImageFile(file.data(), file.size(), false, f), qz::d3dx::kOk);
    return f;
}

}  // namespace fx
