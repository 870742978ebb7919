#pragma once
// The device-independent core of the D3DX layer: image-file decoders, pixel formats, the
// float working image, resampling filters and the BMP writer. The D3DX entry points
// (textures.cpp) put the device on top of this; tests and fuzzers use it directly.
//
// Format codes are Direct3D 8's D3DFORMAT values, held as plain 32-bit words so this
// layer needs no device header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qz::d3dx {

typedef int32_t Result;  // an HRESULT

constexpr Result kOk = 0;
constexpr Result kInvalidData = (Result)0x88760B59;  // D3DXERR_INVALIDDATA
constexpr Result kInvalidCall = (Result)0x8876086C;  // D3DERR_INVALIDCALL
constexpr Result kNotAvailable = (Result)0x8876086A; // D3DERR_NOTAVAILABLE
constexpr Result kOutOfMemory = (Result)0x8007000E;  // E_OUTOFMEMORY
constexpr Result kFail = (Result)0x80004005;         // E_FAIL

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a | ((uint32_t)(uint8_t)b << 8) | ((uint32_t)(uint8_t)c << 16) |
           ((uint32_t)(uint8_t)d << 24);
}

namespace fmt {
constexpr uint32_t UNKNOWN = 0, R8G8B8 = 20, A8R8G8B8 = 21, X8R8G8B8 = 22, R5G6B5 = 23,
                   X1R5G5B5 = 24, A1R5G5B5 = 25, A4R4G4B4 = 26, R3G3B2 = 27, A8 = 28,
                   A8R3G3B2 = 29, X4R4G4B4 = 30, A2B10G10R10 = 31, G16R16 = 34, A8P8 = 40,
                   P8 = 41, L8 = 50, A8L8 = 51, A4L4 = 52, V8U8 = 60, L6V5U5 = 61,
                   X8L8V8U8 = 62, Q8W8V8U8 = 63, V16U16 = 64, W11V11U10 = 65;
constexpr uint32_t DXT1 = FourCC('D', 'X', 'T', '1'), DXT2 = FourCC('D', 'X', 'T', '2'),
                   DXT3 = FourCC('D', 'X', 'T', '3'), DXT4 = FourCC('D', 'X', 'T', '4'),
                   DXT5 = FourCC('D', 'X', 'T', '5');
}  // namespace fmt

// D3DXIMAGE_FILEFORMAT values.
enum FileFormat : uint32_t { kBMP = 0, kJPG = 1, kTGA = 2, kPNG = 3, kDDS = 4, kPPM = 5, kDIB = 6 };
// D3DRESOURCETYPE values used in image info.
constexpr uint32_t kRTypeTexture = 3, kRTypeVolumeTexture = 4, kRTypeCubeTexture = 5;

// Decoder limits: no side above kMaxSide, no face above kMaxTexels. Every decoder checks
// these, and that the file can hold the data it claims, before it allocates.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxTexels = 1ull << 24;

// ---------------------------------------------------------------------------------------
// Formats

struct FormatInfo {
    uint32_t format;
    uint32_t bits;      // bits per texel; for block formats, bits per texel of a 4x4 block
    bool block;         // DXT: 4x4 blocks
    bool alpha;         // carries alpha
    bool isSigned;      // bump formats: channels are signed
};
// Null for a format this layer cannot read or write.
const FormatInfo* FindFormat(uint32_t format);
// Bytes of one row of `width` texels (a row of blocks for DXT); 0 for unknown formats.
uint32_t RowBytes(uint32_t format, uint32_t width);
// Number of rows of storage for `height` texel rows (height / 4 rounded up for DXT).
uint32_t RowCount(uint32_t format, uint32_t height);
bool IsDxt(uint32_t format);

// A view on pixels held by someone else, in a format, rows `pitch` bytes apart.
struct PixelView {
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    int64_t pitch = 0;
    uint8_t* bits = nullptr;
};

// The working image: straight (not premultiplied) RGBA floats, rows top-down. Unsigned
// channels lie in 0..1; the signed channels of bump formats in -1..1 (U in red, V in green,
// W in blue, Q in alpha; a bump format's luminance is unsigned). Writing a signed channel
// into an unsigned one maps -1..1 onto 0..1 and back, so that a normal map keeps its
// directions through A8R8G8B8 and an A8R8G8B8 normal map becomes a usable bump map.
struct Image {
    uint32_t width = 0, height = 0;
    uint8_t signedMask = 0;  // bit k: slot k holds signed values
    std::vector<float> px;  // 4 per texel
    Image() = default;
    Image(uint32_t w, uint32_t h) : width(w), height(h), px((size_t)w * h * 4, 0.0f) {}
    float* at(uint32_t x, uint32_t y) { return &px[((size_t)y * width + x) * 4]; }
    const float* at(uint32_t x, uint32_t y) const { return &px[((size_t)y * width + x) * 4]; }
};

// Reads the rectangle (x0, y0, w, h) of a view into a working image. DXT views are read
// whole-block; the rectangle may start anywhere.
Result ReadPixels(const PixelView& src, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                  Image& out);
// Writes a working image into the rectangle at (x0, y0) of a view, quantising to its
// format, with ordered dithering of channels narrower than 8 bits when `dither` is set.
// DXT destinations need a rectangle on block boundaries (or reaching the view's edge).
Result WritePixels(const Image& img, const PixelView& dst, uint32_t x0, uint32_t y0, bool dither);
// Maps signed slots onto 0..1 in place (for writers that only know unsigned channels).
void ToUnsigned(Image& img);

// DXT blocks (8 bytes for DXT1, 16 for DXT2-5) to and from 16 texels of B, G, R, A bytes.
void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint8_t bgra[64]);
// Encodes w x h texels (h at most 4, R, G, B, A bytes) as one row of blocks; `fast` trades
// colour quality for speed (libsquish's range fit instead of its cluster fit).
void EncodeDxt(uint32_t format, const uint8_t* rgba, uint32_t w, uint32_t h, uint8_t* blocks, bool fast);

// ---------------------------------------------------------------------------------------
// Filters (D3DX_FILTER_* values)
constexpr uint32_t kFilterNone = 1, kFilterPoint = 2, kFilterLinear = 3, kFilterTriangle = 4,
                   kFilterBox = 5, kFilterMirrorU = 0x10000, kFilterMirrorV = 0x20000,
                   kFilterMirrorW = 0x40000, kFilterDither = 0x80000;
constexpr uint32_t kDefault = 0xFFFFFFFFu;  // D3DX_DEFAULT

// Checks a filter word: one type in the low bits, known flags above. kDefault is not
// valid here; callers substitute their own default first.
bool ValidFilter(uint32_t filter);
// Resamples `src` to w x h with the filter type and mirror flags of `filter`. The NONE
// type copies without scaling and leaves texels outside the source transparent black.
Image Resample(const Image& src, uint32_t w, uint32_t h, uint32_t filter);
// Replaces every texel whose A8R8G8B8 quantisation equals `key` by transparent black.
void ApplyColorKey(Image& img, uint32_t key);

// ---------------------------------------------------------------------------------------
// Image files

struct ImageInfo {
    uint32_t width = 0, height = 0, depth = 1, mipLevels = 1;
    uint32_t format = 0;        // the file's own format
    uint32_t resourceType = kRTypeTexture;
    uint32_t fileFormat = 0;
};

// Decoded pixels live in calloc'd blocks: large ones come as untouched zero pages, so an
// image that fails part-way (or a sparse RLE bitmap) costs only what was written.
struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};
using PixelBytes = std::unique_ptr<uint8_t[], FreeBytes>;
inline PixelBytes AllocBytes(size_t n) { return PixelBytes(static_cast<uint8_t*>(std::calloc(n ? n : 1, 1))); }

// Pixels of one level of one face, in `FileImage::format`.
struct Level {
    uint32_t width = 0, height = 0;
    uint32_t pitch = 0;
    PixelBytes bytes;  // RowCount(format, height) * pitch
    uint8_t* into = nullptr;  // instead of `bytes`: decoded into the caller's storage
    uint8_t* data() { return bytes ? bytes.get() : into; }
    PixelView view(uint32_t format) {
        return PixelView{format, width, height, pitch, data()};
    }
};

struct FileImage {
    ImageInfo info;
    uint32_t format = 0;  // storage format of `levels` (A8R8G8B8 for all but DDS)
    uint32_t faces = 0, levelCount = 0;
    std::vector<Level> levels;  // face-major: levels[face * levelCount + level]
    Level& level(uint32_t face, uint32_t lv) { return levels[face * levelCount + lv]; }
    // Makes this a single 2D level of the given format and returns it to be filled.
    Level& single(uint32_t storageFormat) {
        format = storageFormat;
        faces = levelCount = 1;
        levels.resize(1);
        return levels[0];
    }
};

// Identifies and decodes an image file held in memory. With infoOnly, only the header is
// read (as far as the format allows) and `levels` stays empty. Malformed, truncated or
// oversized input gives kInvalidData.
//
// With `into`, a PNG or JPEG file that DecodesInto() it is decoded straight into its rows
// (level 0 then points at them, owning nothing), which saves a whole-picture buffer and
// its copy. On failure `into` may hold part of the picture.
Result DecodeImageFile(const void* data, size_t size, bool infoOnly, FileImage& out,
                       const PixelView* into = nullptr);
// Whether a file of this description decodes straight into `into`: the same size, and
// A8R8G8B8 texels (X8R8G8B8 for a file without alpha, whose decoders give 0xFF there).
bool DecodesInto(const ImageInfo& info, const PixelView& into);

Result DecodeBmp(const uint8_t* d, size_t n, bool infoOnly, FileImage& out);
Result DecodeTga(const uint8_t* d, size_t n, bool infoOnly, FileImage& out);
Result DecodeDds(const uint8_t* d, size_t n, bool infoOnly, FileImage& out);
Result DecodePng(const uint8_t* d, size_t n, bool infoOnly, FileImage& out, const PixelView* into = nullptr);
Result DecodeJpeg(const uint8_t* d, size_t n, bool infoOnly, FileImage& out, const PixelView* into = nullptr);

// Fills the given levels (largest first) of one texture face from face `face` of a decoded
// file: level 0 resized with `filter`; lower levels from the file where it has them at the
// right size, else made with `mipFilter` from the level above (mip filter NONE leaves them).
// Colour key 0 is none. Filters are already resolved from D3DX_DEFAULT.
Result FillLevels(FileImage& file, uint32_t face, const std::vector<PixelView>& levels, uint32_t filter,
                  uint32_t mipFilter, uint32_t key);

// A single-face, single-level A8R8G8B8 image of w x h: the common result of decoders.
// Returns false when the size is over the limits (the caller reports kInvalidData).
bool SizeOk(uint64_t w, uint64_t h);
void AllocLevel(Level& lv, uint32_t format, uint32_t w, uint32_t h);

// File writers for saved surfaces. BMP: uncompressed 24-bit bottom-up. PNG: 8-bit RGB or
// RGBA, optionally Adam7-interlaced. JPEG: baseline YCbCr at a quality of 1-100. Empty on
// failure.
std::vector<uint8_t> EncodeBmp(const Image& img);
std::vector<uint8_t> EncodePng(const Image& img, bool alpha, bool interlace = false);
std::vector<uint8_t> EncodeJpeg(const Image& img, int quality);

// Little-endian readers for headers.
inline uint16_t Read16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t Read32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace qz::d3dx
