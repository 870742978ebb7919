// JPEG through libjpeg-turbo, decoded straight to B, G, R, A bytes. Grey, YCbCr and RGB
// files decode directly; CMYK and YCCK (Adobe) files are converted here. A warning about
// truncated or corrupt data fails the decode rather than returning a patched picture; stray
// bytes between markers and an unknown JFIF revision, which many writers leave and which cost
// no image data, do not.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnError(j_common_ptr c) { longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); }
void OnMessage(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code != JWRN_EXTRANEOUS_DATA && c->err->msg_code != JWRN_JFIF_MAJOR)
        longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

}  // namespace

Result DecodeJpeg(const uint8_t* d, size_t n, bool infoOnly, FileImage& out, const PixelView* into) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    uint8_t* volatile pixels = nullptr;  // ours, when not decoding into the caller's rows
    uint8_t* volatile cmykRow = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        delete[] cmykRow;
        return kInvalidData;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(&cinfo, d, (unsigned long)n);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) longjmp(err.jump, 1);
    const uint32_t w = cinfo.image_width, h = cinfo.image_height;
    if (!SizeOk(w, h)) longjmp(err.jump, 1);

    out.info.width = w;
    out.info.height = h;
    out.info.fileFormat = kJPG;
    out.info.format = cinfo.jpeg_color_space == JCS_GRAYSCALE ? fmt::L8 : fmt::X8R8G8B8;
    if (infoOnly) {
        jpeg_destroy_decompress(&cinfo);
        return kOk;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const bool direct = into && DecodesInto(out.info, *into);
    const size_t pitch = direct ? (size_t)into->pitch : (size_t)w * 4;
    if (!direct) {
        pixels = static_cast<uint8_t*>(std::calloc((size_t)w * h * 4, 1));
        if (!pixels) longjmp(err.jump, 1);
    }
    uint8_t* const base = direct ? into->bits : pixels;
    if (cmyk) cmykRow = new uint8_t[(size_t)w * 4];
    // Adobe writes CMYK inverted (0 is full ink).
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < h) {
        uint8_t* row = base + (size_t)cinfo.output_scanline * pitch;
        JSAMPROW target = cmyk ? (JSAMPROW)cmykRow : (JSAMPROW)row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) longjmp(err.jump, 1);
        if (!cmyk) continue;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t c = cmykRow[x * 4], m = cmykRow[x * 4 + 1], y = cmykRow[x * 4 + 2],
                     k = cmykRow[x * 4 + 3];
            if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
            row[x * 4 + 0] = (uint8_t)(y * k / 255);
            row[x * 4 + 1] = (uint8_t)(m * k / 255);
            row[x * 4 + 2] = (uint8_t)(c * k / 255);
            row[x * 4 + 3] = 0xFF;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete[] cmykRow;

    Level& lv = out.single(fmt::A8R8G8B8);
    lv.width = w;
    lv.height = h;
    lv.pitch = (uint32_t)pitch;
    if (direct) lv.into = base;
    else lv.bytes.reset(pixels);
    return kOk;
}

}  // namespace qz::d3dx
