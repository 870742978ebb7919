// PNG through libpng: every colour type and bit depth, expanded to B, G, R, A bytes.
// libpng reports errors by longjmp, so nothing with a destructor lives in the frame that
// calls setjmp; buffers are plain pointers released on both paths.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

struct Source {
    const uint8_t* data;
    size_t size, pos;
};

void ReadData(png_structp png, png_bytep out, size_t len) {
    Source* s = static_cast<Source*>(png_get_io_ptr(png));
    if (len > s->size - s->pos) png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, len);
    s->pos += len;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Deflate cannot expand data more than about 1032:1; claimed sizes beyond that are lies.
constexpr uint64_t kMaxInflate = 1100;

}  // namespace

Result DecodePng(const uint8_t* d, size_t n, bool infoOnly, FileImage& out, const PixelView* into) {
    if (n < 8 || png_sig_cmp(d, 0, 8) != 0) return kInvalidData;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return kOutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kOutOfMemory;
    }
    Source src{d, n, 0};
    uint8_t* volatile pixels = nullptr;  // ours, when not decoding into the caller's rows
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
        delete[] rows;
        return kInvalidData;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_read_fn(png, &src, ReadData);
#ifdef QZ_D3DX_FUZZING
    // Mutated files almost never keep their checksums; checking them would stop the fuzzer
    // at the first chunk.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_read_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const int channels = png_get_channels(png, info);
    const uint64_t rawBytes = ((uint64_t)w * channels * depth + 7) / 8 * h + h;
    if (!SizeOk(w, h) || rawBytes > (uint64_t)n * kMaxInflate) png_longjmp(png, 1);

    out.info.width = w;
    out.info.height = h;
    out.info.fileFormat = kPNG;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: out.info.format = trns ? fmt::A8L8 : fmt::L8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: out.info.format = fmt::A8L8; break;
    case PNG_COLOR_TYPE_PALETTE: out.info.format = fmt::P8; break;
    case PNG_COLOR_TYPE_RGB: out.info.format = trns ? fmt::A8R8G8B8 : fmt::X8R8G8B8; break;
    default: out.info.format = fmt::A8R8G8B8; break;
    }
    if (infoOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kOk;
    }

    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)w * 4) png_longjmp(png, 1);

    const bool direct = into && DecodesInto(out.info, *into);
    uint8_t* const target = direct ? into->bits : nullptr;
    const size_t pitch = direct ? (size_t)into->pitch : (size_t)w * 4;
    if (!direct) {
        pixels = static_cast<uint8_t*>(std::calloc((size_t)w * h * 4, 1));
        if (!pixels) png_longjmp(png, 1);
    }
    uint8_t* const base = direct ? target : pixels;
    rows = new png_bytep[h];
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = base + y * pitch;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;

    Level& lv = out.single(fmt::A8R8G8B8);
    lv.width = w;
    lv.height = h;
    lv.pitch = (uint32_t)pitch;
    if (direct) lv.into = target;
    else lv.bytes.reset(pixels);
    return kOk;
}

}  // namespace qz::d3dx
