// Image files from memory: which decoder reads them, and the shared size limits.
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {

// Matches the leading bytes of a buffer against known signatures and passes the whole buffer to
// one decoder, resetting out beforehand and again after a failure. The decoders share the size
// check and level allocation. Sides are tested before the product, so w * h cannot wrap: 16384 x
// 1024 is exactly 2^24 texels and passes, 16384 x 1025 does not.
bool SizeOk(uint64_t w, uint64_t h) {
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxTexels;
}

// The block starts zeroed. A failed allocation shows only as null lv.bytes.
void AllocLevel(Level& lv, uint32_t format, uint32_t w, uint32_t h) {
    lv.width = w;
    lv.height = h;
    lv.pitch = RowBytes(format, w);
    lv.bytes = AllocBytes((size_t)lv.pitch * RowCount(format, h));
}

bool DecodesInto(const ImageInfo& info, const PixelView& into) {
    // The comparison is signed, so a negative (bottom-up) pitch is refused too.
    if (into.width != info.width || into.height != info.height || !into.bits || into.pitch < (int64_t)into.width * 4)
        return false;
    if (info.fileFormat != kPNG && info.fileFormat != kJPG) return false;
    if (into.format == fmt::A8R8G8B8) return true;
    const FormatInfo* f = FindFormat(info.format);
    return into.format == fmt::X8R8G8B8 && f && !f->alpha;
}

Result DecodeImageFile(const void* data, size_t size, bool infoOnly, FileImage& out, const PixelView* into) {
    out = FileImage{};
    if (!data || size == 0) return kInvalidData;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    Result r = kInvalidData;
    if (size >= 2 && d[0] == 'B' && d[1] == 'M') {
        r = DecodeBmp(d, size, infoOnly, out);
    } else if (size >= 4 && std::memcmp(d, "DDS ", 4) == 0) {
        r = DecodeDds(d, size, infoOnly, out);
    } else if (size >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        r = DecodePng(d, size, infoOnly, out, into);
    } else if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        r = DecodeJpeg(d, size, infoOnly, out, into);
    } else if (size >= 4 && (Read32(d) == 40 || Read32(d) == 52 || Read32(d) == 56 || Read32(d) == 108 ||
                             Read32(d) == 124)) {
        // A DIB: a bitmap without its file header. TGA has no signature and comes last.
        r = DecodeBmp(d, size, infoOnly, out);
        // Four bytes that merely equal a header size are weak evidence, so TGA still gets its
        // turn.
        if (r != kOk) r = DecodeTga(d, size, infoOnly, out);
    } else {
        r = DecodeTga(d, size, infoOnly, out);
    }
    if (r != kOk) out = FileImage{};
    return r;
}

}  // namespace qz::d3dx
