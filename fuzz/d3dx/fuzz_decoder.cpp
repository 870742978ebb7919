// Feeds arbitrary bytes to one image decoder: the header-only pass and the full decode must
// agree, never crash, and every level a decode returns must be readable to its last texel.
#include <cstdlib>

#include "platform/d3dx/internal.h"

using namespace qz::d3dx;

namespace {

// The decoder under test, chosen by the build: decode_bmp, decode_tga, ...
[[maybe_unused]] Result decode_bmp(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeBmp(d, n, info, f); }
[[maybe_unused]] Result decode_tga(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeTga(d, n, info, f); }
[[maybe_unused]] Result decode_dds(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeDds(d, n, info, f); }
[[maybe_unused]] Result decode_png(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodePng(d, n, info, f); }
[[maybe_unused]] Result decode_jpeg(const uint8_t* d, size_t n, bool info, FileImage& f) { return DecodeJpeg(d, n, info, f); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileImage header, full;
    const Result hi = QZ_FUZZ_DECODER(data, size, true, header);
    const Result hf = QZ_FUZZ_DECODER(data, size, false, full);
    if (hf == kOk && hi != kOk) std::abort();  // a file that decodes has a readable header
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
