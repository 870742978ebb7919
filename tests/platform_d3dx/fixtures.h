#pragma once
// Small image files built byte by byte, so each test shows exactly what the file holds.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/internal.h"

namespace fx {

using Bytes = std::vector<uint8_t>;

struct Writer {
    Bytes b;
    Writer& u8(uint32_t v) { b.push_back((uint8_t)v); return *this; }
    Writer& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer& bytes(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    Writer& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// BMP with a 40-byte info header. `rows` are the rows as stored (bottom-up unless the
// height is negative), already padded; `palette` B, G, R, 0 quads.
Bytes bmp(int32_t width, int32_t height, uint16_t bpp, const Bytes& rows, const Bytes& palette = {},
          uint32_t compression = 0, const Bytes& masks = {}, uint32_t colorsUsed = 0);

// TGA with an 18-byte header; `desc` carries the alpha bits and the origin bits.
Bytes tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t desc, const Bytes& data,
          const Bytes& colorMap = {}, uint16_t cmFirst = 0, uint8_t cmBits = 0);

// DDS: 128-byte header then `data`. `fourCC` nonzero selects a compressed (or numbered) format,
// else `bits` and the masks describe it with pixel-format flags `pfFlags`.
Bytes dds(uint32_t w, uint32_t h, uint32_t mips, uint32_t fourCC, uint32_t pfFlags, uint32_t bits,
          uint32_t rm, uint32_t gm, uint32_t bm, uint32_t am, uint32_t caps2, const Bytes& data);

// PNG with stored (uncompressed) deflate blocks; `raw` are the scanlines without filter bytes.
Bytes png(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth, const Bytes& raw,
          const Bytes& plte = {}, const Bytes& trns = {});

// The same PNG with other dimensions in its header (and a correct header checksum).
Bytes pngResize(Bytes file, uint32_t w, uint32_t h);

// B, G, R, A of texel (x, y) of face 0, level 0 of a decoded file.
uint32_t texel(qz::d3dx::FileImage& f, uint32_t x, uint32_t y, uint32_t face = 0, uint32_t level = 0);

qz::d3dx::FileImage decode(const Bytes& file);

}  // namespace fx
