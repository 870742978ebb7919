// Feeds arbitrary bytes to one image decoder: the header-only pass and the full decode must
// agree, never crash, and every level a decode returns must be readable to its last texel.
// Decoding into a caller's rows of the header's size (as a texture load does) must stay
// inside them and give the texels of the ordinary decode.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3dx/internal.h"

using namespace qz::d3dx;

namespace {

// The decoder under test, chosen by the build: decode_bmp, decode_tga, ...
[[maybe_unused]] Result decode_bmp(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeBmp(d, n, info, f); }
[[maybe_unused]] Result decode_tga(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeTga(d, n, info, f); }
[[maybe_unused]] Result decode_dds(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeDds(d, n, info, f); }
[[maybe_unused]] Result decode_png(const uint8_t* d, size_t n, bool info, FileImage& f, const PixelView* into = nullptr) {
    return DecodePng(d, n, info, f, into);
}
[[maybe_unused]] Result decode_jpeg(const uint8_t* d, size_t n, bool info, FileImage& f, const PixelView* into = nullptr) {
    return DecodeJpeg(d, n, info, f, into);
}

#if defined(QZ_FUZZ_INTO)
// Decodes into rows of the header's size, a few bytes apart so that a row overrun shows
// as a changed gap; small pictures only, to keep the fuzzer fast.
void checkInto(const uint8_t* data, size_t size, const FileImage& header, Result full,
                                FileImage& fullImage) {
    const uint32_t w = header.info.width, h = header.info.height;
    if ((uint64_t)w * h > 65536) return;
    const int64_t pitch = (int64_t)w * 4 + 8;
    std::vector<uint8_t> rows((size_t)pitch * h, 0xEE);
    const PixelView into{fmt::A8R8G8B8, w, h, pitch, rows.data()};
    if (!DecodesInto(header.info, into)) return;
    FileImage direct;
    const Result r = QZ_FUZZ_DECODER(data, size, false, direct, &into);
    for (uint32_t y = 0; y < h; ++y)
        for (int k = 0; k < 8; ++k)
            if (rows[(size_t)y * pitch + (size_t)w * 4 + k] != 0xEE) std::abort();
    if (r != full) std::abort();
    if (r != kOk) return;
    if (direct.level(0, 0).data() != rows.data()) std::abort();
    Level& L = fullImage.level(0, 0);
    for (uint32_t y = 0; y < h; ++y)
        if (std::memcmp(rows.data() + (size_t)y * pitch, L.data() + (size_t)y * L.pitch, (size_t)w * 4) != 0)
            std::abort();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileImage header, full;
    const Result hi = QZ_FUZZ_DECODER(data, size, true, header);
    const Result hf = QZ_FUZZ_DECODER(data, size, false, full);
    if (hf == kOk && hi != kOk) std::abort();  // a file that decodes has a readable header
#if defined(QZ_FUZZ_INTO)
    if (hi == kOk) checkInto(data, size, header, hf, full);
#endif
    if (hf != kOk) return 0;
    if (full.levels.size() != (size_t)full.faces * full.levelCount || full.levels.empty()) std::abort();
    if (full.info.width != header.info.width || full.info.height != header.info.height) std::abort();
    // Touch every byte of small results through the format reader (large ones: a corner).
    for (Level& L : full.levels) {
        Image img;
        const uint32_t w = L.width < 64 ? L.width : 64, h = L.height < 64 ? L.height : 64;
        if (ReadPixels(L.view(full.format), L.width - w, L.height - h, w, h, img) != kOk) std::abort();
    }
    return 0;
}
