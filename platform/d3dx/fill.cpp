// Filling the levels of a texture face from a decoded file.
#include <cstdlib>
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

// Copies texel rows unchanged: same format, same size. A file decoded straight into the
// level is already there.
void CopyRows(const PixelView& src, const PixelView& dst) {
    if (src.bits == dst.bits && src.pitch == dst.pitch) return;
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

// A texel as one word; the level's bytes are read and written through it.
typedef uint32_t __attribute__((may_alias, aligned(1))) Word;

// The rounded mean of four texels, channel by channel: the even and the odd bytes are summed
// in 16-bit lanes of a word, where four 8-bit values cannot overflow.
inline uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    constexpr uint32_t kEven = 0x00FF00FFu, kHalf = 0x00020002u;
    const uint32_t even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + kHalf;
    const uint32_t odd = ((a >> 8) & kEven) + ((b >> 8) & kEven) + ((c >> 8) & kEven) + ((d >> 8) & kEven) + kHalf;
    return ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8);
}

// One row of a halved level from two rows of the level above. The inner loop's fixed count
// is what lets the compiler vectorise it at -O2 (its cheap cost model wants no remainder);
// size_t indices, which cannot wrap, let it load texels 2i and 2i+1 as whole vectors.
void HalveRow(const Word* __restrict r0, const Word* __restrict r1, Word* __restrict o, size_t w,
              uint32_t alpha) {
    constexpr size_t kBlock = 8;
    size_t x = 0;
    for (; x + kBlock <= w; x += kBlock)
        for (size_t i = x; i < x + kBlock; ++i) o[i] = Mean4(r0[2 * i], r0[2 * i + 1], r1[2 * i], r1[2 * i + 1]) | alpha;
    for (; x < w; ++x) o[x] = Mean4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]) | alpha;
}

// The common mip step, 8-bit channels halved with a 2x2 box on whole texels: the float path
// gives the same texels (to rounding) at many times the cost.
bool HalveBytes(const PixelView& src, const PixelView& dst, uint32_t filter) {
    if ((filter & 0xFFFF) != kFilterBox || !Is8888(src.format) || !Is8888(dst.format)) return false;
    const bool halfW = dst.width * 2 == src.width || (src.width == 1 && dst.width == 1);
    const bool halfH = dst.height * 2 == src.height || (src.height == 1 && dst.height == 1);
    if (!halfW || !halfH) return false;
    // Without alpha on both sides the result's alpha byte is all ones.
    const uint32_t alpha = src.format == fmt::A8R8G8B8 && dst.format == fmt::A8R8G8B8 ? 0 : 0xFF000000u;
    for (uint32_t y = 0; y < dst.height; ++y) {
        const uint8_t* a = src.bits + (int64_t)(src.height > 1 ? 2 * y : y) * src.pitch;
        const Word* r0 = reinterpret_cast<const Word*>(a);
        const Word* r1 = reinterpret_cast<const Word*>(src.height > 1 ? a + src.pitch : a);
        Word* o = reinterpret_cast<Word*>(dst.bits + (int64_t)y * dst.pitch);
        if (src.width > 1) HalveRow(r0, r1, o, dst.width, alpha);
        else o[0] = Mean4(r0[0], r0[0], r1[0], r1[0]) | alpha;  // a column: rows only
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
