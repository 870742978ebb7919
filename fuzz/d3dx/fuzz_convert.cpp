// Arbitrary texels of any format, resampled with any filter to any small size and written in
// any format: the path D3DXLoadSurfaceFromMemory takes. Nothing may crash, and what is read
// back must be finite and in range.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/d3dx/internal.h"

using namespace qz::d3dx;

namespace {

// The first two input bytes index this table modulo its length, so adding, removing or reordering
// entries changes which formats an existing corpus input exercises.
const uint32_t kFormats[] = {fmt::A8R8G8B8, fmt::X8R8G8B8, fmt::R8G8B8, fmt::R5G6B5, fmt::X1R5G5B5,
                             fmt::A1R5G5B5, fmt::A4R4G4B4, fmt::R3G3B2, fmt::A8, fmt::A8R3G3B2,
                             fmt::X4R4G4B4, fmt::A2B10G10R10, fmt::G16R16, fmt::L8, fmt::A8L8, fmt::A4L4,
                             fmt::V8U8, fmt::L6V5U5, fmt::X8L8V8U8, fmt::Q8W8V8U8, fmt::V16U16,
                             fmt::W11V11U10, fmt::DXT1, fmt::DXT2, fmt::DXT3, fmt::DXT4, fmt::DXT5};
constexpr size_t kCount = sizeof kFormats / sizeof kFormats[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint32_t src = kFormats[data[0] % kCount], dst = kFormats[data[1] % kCount];
    // Each side lands in 1 to 33 and is never zero: a byte of 40 gives 40 % 33 + 1 = 8. Sides that
    // are not multiples of 4 leave the DXT formats with partial blocks.
    const uint32_t sw = data[2] % 33 + 1, sh = data[3] % 33 + 1, dw = data[4] % 33 + 1, dh = data[5] % 33 + 1;
    // The filter number, 1 to 5, sits in the low bits and four flag bits start at bit 16: bytes 7
    // and 0x12 give 0x20003.
    const uint32_t filter = (uint32_t)(data[6] % 5 + 1) | ((uint32_t)(data[7] & 0xF) << 16);
    data += 8;
    size -= 8;

    const uint32_t pitch = RowBytes(src, sw);
    std::vector<uint8_t> in((size_t)pitch * RowCount(src, sh));
    // Short input repeats to fill the buffer; with nothing after the header the texels are all
    // zero.
    for (size_t i = 0; i < in.size(); ++i) in[i] = size ? data[i % size] : 0;
    Image img;
    if (ReadPixels(PixelView{src, sw, sh, pitch, in.data()}, 0, 0, sw, sh, img) != kOk) std::abort();
    // The key takes its low byte from the first texel byte, so it has a chance of matching.
    ApplyColorKey(img, 0xFF000000u | (size ? data[0] : 0));
    Image sized = Resample(img, dw, dh, filter);
    if (sized.width != dw || sized.height != dh) std::abort();

    const uint32_t outPitch = RowBytes(dst, dw);
    std::vector<uint8_t> out((size_t)outPitch * RowCount(dst, dh));
    const PixelView view{dst, dw, dh, outPitch, out.data()};
    if (WritePixels(sized, view, 0, 0, (filter & kFilterDither) != 0) != kOk) std::abort();
    Image back;
    if (ReadPixels(view, 0, 0, dw, dh, back) != kOk) std::abort();
    // NaN fails both range comparisons, so only the isfinite test catches it.
    for (float v : back.px)
        if (!std::isfinite(v) || v < -1.0f || v > 1.0f) std::abort();
    return 0;
}
