// Filling the levels of a texture face from a decoded file.
#include <cstdlib>
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

// Copies texel rows unchanged: same format, same size.
void CopyRows(const PixelView& src, const PixelView& dst) {
    const size_t bytes = RowBytes(src.format, src.width);
    for (uint32_t y = 0; y < RowCount(src.format, src.height); ++y)
        std::memcpy(dst.bits + (int64_t)y * dst.pitch, src.bits + (int64_t)y * src.pitch, bytes);
}

bool CanCopy(uint32_t storage, uint32_t fileFormat, uint32_t dest) {
    if (storage == dest) return true;
    // Decoders give opaque files 0xFF alpha, which is what the X byte holds.
    const FormatInfo* f = FindFormat(fileFormat);
    return storage == fmt::A8R8G8B8 && dest == fmt::X8R8G8B8 && f && !f->alpha;
}

bool Is8888(uint32_t f) { return f == fmt::A8R8G8B8 || f == fmt::X8R8G8B8; }

// The common mip step, 8-bit channels halved with a 2x2 box, done on bytes: the float path
// gives the same texels (to rounding) at several times the cost.
bool HalveBytes(const PixelView& src, const PixelView& dst, uint32_t filter) {
    if ((filter & 0xFFFF) != kFilterBox || !Is8888(src.format) || !Is8888(dst.format)) return false;
    const bool halfW = dst.width * 2 == src.width || (src.width == 1 && dst.width == 1);
    const bool halfH = dst.height * 2 == src.height || (src.height == 1 && dst.height == 1);
    if (!halfW || !halfH) return false;
    const uint32_t dx = src.width > 1 ? 4 : 0;
    const bool keepAlpha = src.format == fmt::A8R8G8B8 && dst.format == fmt::A8R8G8B8;
    for (uint32_t y = 0; y < dst.height; ++y) {
        const uint8_t* r0 = src.bits + (int64_t)(src.height > 1 ? 2 * y : y) * src.pitch;
        const uint8_t* r1 = src.height > 1 ? r0 + src.pitch : r0;
        uint8_t* o = dst.bits + (int64_t)y * dst.pitch;
        for (uint32_t x = 0; x < dst.width; ++x, o += 4) {
            const size_t i = dx ? (size_t)x * 8 : 0;
            const uint8_t *a = r0 + i, *b = r1 + i;
            for (int c = 0; c < 3; ++c) o[c] = (uint8_t)((a[c] + a[c + dx] + b[c] + b[c + dx] + 2) >> 2);
            o[3] = keepAlpha ? (uint8_t)((a[3] + a[3 + dx] + b[3] + b[3 + dx] + 2) >> 2) : 0xFF;
        }
    }
    return true;
}

}  // namespace

Result FillLevels(FileImage& file, uint32_t face, const std::vector<PixelView>& levels, uint32_t filter,
                  uint32_t mipFilter, uint32_t key) {
    Image cur;
    bool haveCur = false;  // `cur` holds the level above, unquantised
    for (size_t lv = 0; lv < levels.size(); ++lv) {
        const PixelView& dst = levels[lv];
        const bool fileLevel = lv < file.levelCount && file.level(face, (uint32_t)lv).width == dst.width &&
                               file.level(face, (uint32_t)lv).height == dst.height;
        if (lv > 0 && !fileLevel && (mipFilter & 0xFFFF) == kFilterNone) break;
        Result r;
        if (fileLevel && key == 0 && CanCopy(file.format, file.info.format, dst.format)) {
            CopyRows(file.level(face, (uint32_t)lv).view(file.format), dst);
            haveCur = false;
            continue;
        }
        if (!fileLevel && lv > 0 && HalveBytes(levels[lv - 1], dst, mipFilter)) {
            haveCur = false;
            continue;
        }
        uint32_t f = mipFilter;
        if (fileLevel || lv == 0) {
            Level& L = file.level(face, fileLevel ? (uint32_t)lv : 0);
            if ((r = ReadPixels(L.view(file.format), 0, 0, L.width, L.height, cur)) != kOk) return r;
            ApplyColorKey(cur, key);
            if (lv == 0) f = filter;
        } else if (!haveCur) {  // the level above was copied: read it back
            const PixelView& above = levels[lv - 1];
            if ((r = ReadPixels(above, 0, 0, above.width, above.height, cur)) != kOk) return r;
        }
        if (cur.width != dst.width || cur.height != dst.height) cur = Resample(cur, dst.width, dst.height, f);
        haveCur = true;
        if ((r = WritePixels(cur, dst, 0, 0, (f & kFilterDither) != 0)) != kOk) return r;
    }
    return kOk;
}

}  // namespace qz::d3dx
