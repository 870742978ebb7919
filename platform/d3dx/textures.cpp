// The D3DX entry points that meet the device: fitting requests to what it supports, creating
// textures and cube textures, filling them from image files, loading and filtering surfaces,
// and saving a surface as a bitmap.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#include "platform/d3d/internal.h"
#include "platform/d3dx/internal.h"
#include "qz/platform/d3dx8.h"

namespace qz::d3dx {
namespace {

// The image code has its own constants for formats, results and filter flags, and the functions
// below cast or pass them straight to Direct3D. That works only while both sets have equal values,
// so representative members are compared at compile time.
static_assert(fmt::A8R8G8B8 == D3DFMT_A8R8G8B8 && fmt::DXT5 == D3DFMT_DXT5 && fmt::W11V11U10 == D3DFMT_W11V11U10);
// A Result is returned as an HRESULT without translation in many places below, so the error codes
// must match number for number.
static_assert(kInvalidData == D3DXERR_INVALIDDATA && kInvalidCall == D3DERR_INVALIDCALL &&
              kNotAvailable == D3DERR_NOTAVAILABLE);
// The caller's filter DWORD goes unchanged to ValidFilter, Resample and FillLevels, which makes
// the flag bits part of the same agreement.
static_assert(kFilterDither == D3DX_FILTER_DITHER && kFilterBox == D3DX_FILTER_BOX);

// Holds one COM reference for a scope.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // A copy would release the same reference twice, so ownership can only leave through
    // release().
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    // For creation calls that store a new reference through a pointer. Nothing already held is
    // released here, so use it only on an empty Ref.
    T** out() { return &p; }
    T* operator->() const { return p; }
    // Gives the reference to the caller without calling Release, and the destructor then finds
    // null. The creation functions use it as their last step, so every earlier return still frees
    // the object.
    T* release() {
        T* r = p;
        p = nullptr;
        return r;
    }
};

// ---------------------------------------------------------------------------------------
// What the device supports

struct DeviceInfo {
    D3DCAPS8 caps{};
    Ref<IDirect3D8> d3d;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    D3DDISPLAYMODE mode{};
};

// Stops at the first call that fails, so info is complete only when this succeeds. The IDirect3D8
// reference it obtains is dropped when the DeviceInfo goes out of scope.
HRESULT QueryDevice(IDirect3DDevice8* device, DeviceInfo& info) {
    if (!device) return D3DERR_INVALIDCALL;
    HRESULT hr = device->GetDeviceCaps(&info.caps);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = device->GetDirect3D(info.d3d.out()))) return hr;
    if (FAILED(hr = device->GetCreationParameters(&info.creation))) return hr;
    return device->GetDisplayMode(&info.mode);
}

// Support is asked for against the current display mode's format, on the adapter and device type
// the device was created with. A failure of any kind counts as "no".
bool DeviceAccepts(DeviceInfo& info, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    return SUCCEEDED(info.d3d->CheckDeviceFormat(info.creation.AdapterOrdinal, info.creation.DeviceType,
                                                 info.mode.Format, usage, type, format));
}

// Channel widths (red, green, blue, alpha) used to find the nearest supported format.
// Luminance formats hold one grey channel, counted in all three colour slots.
struct Bits {
    int r, g, b, a;
    // Marks the signed bump-map layouts, which Distance keeps apart from colour even where the
    // widths are equal: V16U16 and G16R16 are both 16, 16, 0, 0.
    bool bump;
    bool grey = false;
};

// Paletted formats count as 8-bit colour with alpha because that is what they are turned into. For
// bump formats the colour slots hold U, V and then the third channel, so L6V5U5 gives 5, 5, 6.
// Compressed formats count the 5:6:5 of their block end colours. A format without a case of its
// own gets the default widths.
Bits BitsOf(uint32_t f) {
    switch (f) {
    case fmt::R8G8B8: case fmt::X8R8G8B8: return {8, 8, 8, 0, false};
    case fmt::A8R8G8B8: case fmt::P8: case fmt::A8P8: return {8, 8, 8, 8, false};
    case fmt::R5G6B5: return {5, 6, 5, 0, false};
    case fmt::X1R5G5B5: return {5, 5, 5, 0, false};
    case fmt::A1R5G5B5: return {5, 5, 5, 1, false};
    case fmt::A4R4G4B4: return {4, 4, 4, 4, false};
    case fmt::X4R4G4B4: return {4, 4, 4, 0, false};
    case fmt::R3G3B2: return {3, 3, 2, 0, false};
    case fmt::A8R3G3B2: return {3, 3, 2, 8, false};
    case fmt::A8: return {0, 0, 0, 8, false};
    case fmt::A2B10G10R10: return {10, 10, 10, 2, false};
    case fmt::G16R16: return {16, 16, 0, 0, false};
    case fmt::L8: return {8, 8, 8, 0, false, true};
    case fmt::A8L8: return {8, 8, 8, 8, false, true};
    case fmt::A4L4: return {4, 4, 4, 4, false, true};
    case fmt::V8U8: return {8, 8, 0, 0, true};
    case fmt::L6V5U5: return {5, 5, 6, 0, true};
    case fmt::X8L8V8U8: return {8, 8, 8, 0, true};
    case fmt::Q8W8V8U8: return {8, 8, 8, 8, true};
    case fmt::V16U16: return {16, 16, 0, 0, true};
    case fmt::W11V11U10: return {10, 11, 11, 0, true};
    case fmt::DXT1: return {5, 6, 5, 1, false};
    default: return {5, 6, 5, 8, false};  // DXT2-5
    }
}

// Formats we can fill, in the order ties are broken.
const uint32_t kCandidates[] = {
    fmt::A8R8G8B8, fmt::X8R8G8B8, fmt::R8G8B8, fmt::R5G6B5, fmt::X1R5G5B5, fmt::A1R5G5B5, fmt::A4R4G4B4,
    fmt::X4R4G4B4, fmt::A8R3G3B2, fmt::R3G3B2, fmt::A2B10G10R10, fmt::G16R16, fmt::A8L8, fmt::L8,
    fmt::A4L4, fmt::A8, fmt::Q8W8V8U8, fmt::X8L8V8U8, fmt::V8U8, fmt::L6V5U5, fmt::V16U16, fmt::W11V11U10,
    fmt::DXT1, fmt::DXT3, fmt::DXT5, fmt::DXT2, fmt::DXT4,
};

// Lower is nearer: losing channels or bits costs much more than spending bits.
int Distance(uint32_t want, uint32_t cand) {
    // Zero means the same channels at the same widths. The result has no unit and serves only to
    // rank candidates against each other.
    const Bits w = BitsOf(want), c = BitsOf(cand);
    // Signed offsets read as colour, or colour read as offsets, would be meaningless, so this cost
    // outweighs any sum of the channel penalties below.
    if (w.bump != c.bump) return 1 << 20;
    // A compressed request prefers the other compressed formats; an uncompressed one never
    // turns into a compressed one.
    if (IsDxt(cand) && !IsDxt(want)) return 1 << 20;
    // The 200 keeps a compressed request within the compressed family. DXT1 to DXT3 costs 7, for
    // alpha going from 1 bit to 8, while DXT1 to A1R5G5B5 costs 200 plus 10 for the lost green
    // bit.
    int d = IsDxt(want) && !IsDxt(cand) ? 200 : 0;
    // A request without colour channels, such as A8, loses nothing in a grey format and is spared
    // this penalty.
    if (c.grey && !w.grey && (w.r || w.g || w.b)) d += 1000;  // colour would turn grey
    // Grey survives in a colour format with three equal channels, so the charge is small. If L8 is
    // refused, X8R8G8B8 costs 5 and A8L8 costs 16 for its unwanted alpha, so X8R8G8B8 is nearer.
    if (w.grey && !c.grey) d += 5;
    // 24-bit and the wide 10/16-bit layouts only when asked for.
    if ((cand == fmt::R8G8B8 || cand == fmt::A2B10G10R10 || cand == fmt::G16R16) && want != cand) d += 20;
    // Alpha has to stay at index 3, because the loop charges more for losing it than for losing a
    // colour.
    const int wb[4] = {w.r, w.g, w.b, w.a}, cb[4] = {c.r, c.g, c.b, c.a};
    for (int k = 0; k < 4; ++k) {
        // Per channel: losing it costs 500, or 1000 for alpha; each missing bit costs 10; each bit
        // of a channel nobody asked for costs 2; each spare bit costs 1. For R5G6B5, X8R8G8B8
        // costs 3+2+3 = 8, X1R5G5B5 costs 10 for one green bit, and A8R8G8B8 costs 8+16 = 24, so
        // X8R8G8B8 wins.
        if (wb[k] && !cb[k]) d += k == 3 ? 1000 : 500;
        else if (cb[k] < wb[k]) d += 10 * (wb[k] - cb[k]);
        else if (!wb[k] && cb[k]) d += 2 * cb[k];
        else d += cb[k] - wb[k];
    }
    return d;
}

HRESULT FitFormat(DeviceInfo& info, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT& format) {
    // Palettes are not produced: paletted requests become true colour.
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_P8 || format == D3DFMT_A8P8) format = D3DFMT_A8R8G8B8;
    // An accepted format is kept as it is, even one that kCandidates does not list, so the
    // distances matter only after a refusal.
    if (DeviceAccepts(info, usage, type, format)) return D3D_OK;
    int best = 1 << 30;
    uint32_t bestFormat = 0;
    for (uint32_t cand : kCandidates) {
        int d = Distance(format, cand);
        // The strict comparison lets the earlier candidate win a tie: when DXT2 is refused, DXT3
        // and DXT5 both cost 0 and DXT3 is taken. Comparing first also avoids asking the device
        // about formats that could not win.
        if (d < best && DeviceAccepts(info, usage, type, (D3DFORMAT)cand)) {
            best = d;
            bestFormat = cand;
        }
    }
    // Still 0 when the device accepted none of the candidates. The caller's format may by now be
    // A8R8G8B8 instead of a paletted or unknown one, which is why FitTexture passes a local copy.
    if (!bestFormat) return D3DERR_NOTAVAILABLE;
    format = (D3DFORMAT)bestFormat;
    return D3D_OK;
}

// Rounds up and leaves powers of two alone: 0 and 1 give 1, 5 gives 8, 256 gives 256.
UINT NextPow2(UINT v) { return v <= 1 ? 1 : (UINT)std::bit_ceil(v); }

// The bit width of the longer side is the number of levels down to 1x1: 256x64 gives 9, and 5x3
// gives 3 (sides 5, 2, 1).
UINT chainLength(UINT w, UINT h) { return (UINT)std::bit_width(std::max(w, h)); }

HRESULT FitTexture(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* levels, DWORD usage,
                   D3DFORMAT* format, D3DPOOL pool, D3DRESOURCETYPE type) {
    // The pointers carry requests in and fitted values out, and any of them may be null. All work
    // is done on locals and stored at the end, so a failed call leaves the caller's values alone.
    DeviceInfo info;
    HRESULT hr = QueryDevice(device, info);
    if (FAILED(hr)) return hr;
    const DWORD tc = info.caps.TextureCaps;
    const bool cube = type == D3DRTYPE_CUBETEXTURE;
    if (cube && !(tc & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_NOTAVAILABLE;

    // The format is settled before the size because only the final format tells whether the sides
    // must be whole blocks. A request for DXT1 may have become an uncompressed format by then.
    D3DFORMAT f = format ? *format : D3DFMT_UNKNOWN;
    if (FAILED(hr = FitFormat(info, usage, type, f))) return hr;

    // D3DX_DEFAULT (or no pointer) for both sides is 256; for one side, the other's value.
    // A side of 0 is 1.
    UINT w = width ? *width : D3DX_DEFAULT, h = height ? *height : D3DX_DEFAULT;
    // A cube has one size, passed as the width. The height is overwritten before the defaults are
    // worked out, so a cube of default size becomes 256.
    if (cube) h = w;
    // D3DX_DEFAULT is the largest unsigned value and passes through this unchanged, so the tests
    // for it still work.
    w = std::max(w, 1u);
    h = std::max(h, 1u);
    const bool wDefault = w == D3DX_DEFAULT, hDefault = h == D3DX_DEFAULT;
    // The defaults must be replaced before any rounding, because D3DX_DEFAULT would otherwise be
    // treated as a huge size. With width 64 and a default height, the result is 64x64.
    if (wDefault && hDefault) w = h = 256;
    else if (wDefault) w = h;
    else if (hDefault) h = w;
    // Cube maps have a capability bit of their own for this, separate from the one for 2D
    // textures.
    const bool pow2 = cube ? (tc & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0 : (tc & D3DPTEXTURECAPS_POW2) != 0;
    if (pow2) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    // Squaring takes the longer side, so the request grows and does not shrink: 256x64 becomes
    // 256x256. Since it follows the rounding, both sides are still powers of two where that is
    // required.
    if (!cube && (tc & D3DPTEXTURECAPS_SQUAREONLY)) w = h = std::max(w, h);
    // A device that reports no limit, as 0, is given 4096; without this the clamp below would cut
    // the side to 0.
    const UINT maxW = info.caps.MaxTextureWidth ? info.caps.MaxTextureWidth : 4096;
    const UINT maxH = info.caps.MaxTextureHeight ? info.caps.MaxTextureHeight : 4096;
    w = std::min(w, maxW);
    h = std::min(h, maxH);
    if (cube) w = h = std::min(w, h);
    // Compressed data is stored in 4x4 blocks: a side of 6 becomes 8, and sides of 1 or 2 become
    // 4. This precedes the level count so that the count belongs to the final size.
    if (IsDxt(f)) {  // whole blocks at the top level
        w = (w + 3) & ~3u;
        h = (h + 3) & ~3u;
    }

    UINT lv = levels ? *levels : D3DX_DEFAULT;
    const UINT full = chainLength(w, h);
    // Asking for 0 levels or the default means the full chain, and larger requests are cut to it:
    // 20 levels for a 256x256 texture become 9.
    lv = (lv == 0 || lv == D3DX_DEFAULT) ? full : std::min(lv, full);
    // Without mipmap support for this kind of texture only the top level remains, whatever was
    // asked for.
    const bool mips = cube ? (tc & D3DPTEXTURECAPS_MIPCUBEMAP) != 0 : (tc & D3DPTEXTURECAPS_MIPMAP) != 0;
    if (!mips) lv = 1;

    if (width) *width = w;
    if (height) *height = h;
    if (levels) *levels = lv;
    if (format) *format = f;
    (void)pool;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Locked levels as pixel views

// One level of one face of a texture (or a lone surface), locked for the scope.
class LevelLock {
public:
    // A constructor cannot return an error, so the outcome is kept in hr_. Check result() before
    // using view(), which stays default-made when describing or locking the level fails. The
    // resource pointer is held without AddRef, so the texture must outlive the lock.
    LevelLock(IDirect3DTexture8* t, UINT level, DWORD flags) : tex_(t), level_(level) {
        D3DSURFACE_DESC d;
        if (FAILED(hr_ = t->GetLevelDesc(level, &d))) return;
        if (SUCCEEDED(hr_ = t->LockRect(level, &lr_, nullptr, flags))) set(d);
    }
    LevelLock(IDirect3DCubeTexture8* c, D3DCUBEMAP_FACES face, UINT level, DWORD flags)
        : cube_(c), face_(face), level_(level) {
        D3DSURFACE_DESC d;
        if (FAILED(hr_ = c->GetLevelDesc(level, &d))) return;
        if (SUCCEEDED(hr_ = c->LockRect(face, level, &lr_, nullptr, flags))) set(d);
    }
    // For a lone surface, with the same contract as the texture versions; face_ and level_ keep
    // their defaults and are not used.
    LevelLock(IDirect3DSurface8* s, DWORD flags) : surf_(s) {
        D3DSURFACE_DESC d;
        if (FAILED(hr_ = s->GetDesc(&d))) return;
        if (SUCCEEDED(hr_ = s->LockRect(&lr_, nullptr, flags))) set(d);
    }
    LevelLock(const LevelLock&) = delete;
    LevelLock& operator=(const LevelLock&) = delete;
    ~LevelLock() { unlock(); }
    // Safe to repeat, because the flag is cleared at the first call; the destructor relies on
    // this. After a failed lock the flag was never set, so no unmatched UnlockRect is made. The
    // pointer that is not null tells which constructor ran.
    void unlock() {
        if (!locked_) return;
        locked_ = false;
        if (tex_) tex_->UnlockRect(level_);
        else if (cube_) cube_->UnlockRect(face_, level_);
        else surf_->UnlockRect();
    }
    HRESULT result() const { return hr_; }
    const PixelView& view() const { return view_; }

private:
    void set(const D3DSURFACE_DESC& d) {
        locked_ = true;
        // The view points straight into the locked memory and is valid only until unlock(). Rows
        // must be stepped by the device's pitch, which may be larger than the width in bytes.
        view_ = PixelView{(uint32_t)d.Format, d.Width, d.Height, lr_.Pitch, static_cast<uint8_t*>(lr_.pBits)};
    }
    IDirect3DTexture8* tex_ = nullptr;
    IDirect3DCubeTexture8* cube_ = nullptr;
    IDirect3DSurface8* surf_ = nullptr;
    D3DCUBEMAP_FACES face_ = D3DCUBEMAP_FACE_POSITIVE_X;
    UINT level_ = 0;
    D3DLOCKED_RECT lr_{};
    PixelView view_;
    bool locked_ = false;
    HRESULT hr_ = D3D_OK;
};

DWORD ResolveFilter(DWORD filter, DWORD fallback) { return filter == D3DX_DEFAULT ? fallback : filter; }

HRESULT CheckFilters(DWORD& filter, DWORD& mipFilter) {
    // Both arguments are references, so the defaults are written back and later code sees real
    // flags. They are resolved before the check, so ValidFilter is not handed D3DX_DEFAULT itself.
    filter = ResolveFilter(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    mipFilter = ResolveFilter(mipFilter, D3DX_FILTER_BOX);
    return ValidFilter(filter) && ValidFilter(mipFilter) ? D3D_OK : D3DERR_INVALIDCALL;
}

void ToInfo(const ImageInfo& in, D3DXIMAGE_INFO* out) {
    // Image information is optional for most callers, and null means it is not wanted.
    if (!out) return;
    out->Width = in.width;
    out->Height = in.height;
    out->Depth = in.depth;
    out->MipLevels = in.mipLevels;
    out->Format = (D3DFORMAT)in.format;
    out->ResourceType = (D3DRESOURCETYPE)in.resourceType;
    out->ImageFileFormat = (D3DXIMAGE_FILEFORMAT)in.fileFormat;
}

// Converts a rectangle of a working image into a rectangle of a surface.
HRESULT LoadIntoSurface(Image& src, IDirect3DSurface8* dest, const RECT* destRect, DWORD filter, D3DCOLOR key) {
    if (!dest) return D3DERR_INVALIDCALL;
    filter = ResolveFilter(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    if (!ValidFilter(filter)) return D3DERR_INVALIDCALL;
    // The whole surface is locked, not just the rectangle. The rectangle is applied through the
    // offsets given to WritePixels, so its coordinates remain relative to the surface.
    LevelLock lock(dest, 0);
    if (FAILED(lock.result())) return lock.result();
    const PixelView& dst = lock.view();
    RECT r = destRect ? *destRect : RECT{0, 0, (LONG)dst.width, (LONG)dst.height};
    // The sign tests come before the casts: left and top are not negative and right and bottom
    // exceed them, so the conversions to unsigned keep their values. An empty rectangle is
    // refused.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || (UINT)r.right > dst.width ||
        (UINT)r.bottom > dst.height)
        return D3DERR_INVALIDCALL;
    // The key must be applied before resampling, since filtering blends neighbouring texels and
    // the exact key colour would no longer be found. This changes the caller's working image.
    ApplyColorKey(src, key);
    const uint32_t w = (uint32_t)(r.right - r.left), h = (uint32_t)(r.bottom - r.top);
    // At equal size the resampling is skipped, and of the filter flags only dithering still has an
    // effect.
    if (src.width != w || src.height != h) src = Resample(src, w, h, filter);
    return WritePixels(src, dst, (uint32_t)r.left, (uint32_t)r.top, (filter & D3DX_FILTER_DITHER) != 0);
}

bool ValidRect(const RECT& r, UINT w, UINT h) {
    // Right and bottom are exclusive: on a 64x64 surface {0, 0, 64, 64} is accepted, while {0, 0,
    // 65, 64} and the empty {8, 8, 8, 8} are not.
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && (UINT)r.right <= w &&
           (UINT)r.bottom <= h;
}

// Reads a rectangle of a surface (all of it when rect is null) into a working image, and
// tells the surface's format.
HRESULT ReadSurface(LPDIRECT3DSURFACE8 surface, const RECT* rect, Image& img, uint32_t* format) {
    // The lock ends when this function returns, while the callers go on using img. They also check
    // the surface for null before coming here.
    LevelLock lock(surface, D3DLOCK_READONLY);
    if (FAILED(lock.result())) return lock.result();
    const PixelView& v = lock.view();
    RECT s = rect ? *rect : RECT{0, 0, (LONG)v.width, (LONG)v.height};
    if (!ValidRect(s, v.width, v.height)) return D3DERR_INVALIDCALL;
    Result r = ReadPixels(v, (uint32_t)s.left, (uint32_t)s.top, (uint32_t)(s.right - s.left),
                          (uint32_t)(s.bottom - s.top), img);
    if (r != kOk) return r;
    // Stored only after the pixels were read, so on failure the caller's variable keeps its old
    // value.
    if (format) *format = v.format;
    return S_OK;
}

bool IsPngOrJpeg(const void* data, size_t size) {
    const uint8_t* d = static_cast<const uint8_t*>(data);
    // The length is tested before the bytes, so short data is simply not recognised and nothing
    // past its end is read. This looks at signatures only; a damaged file still passes and fails
    // later in the decoder.
    return (size >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) ||
           (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF);
}

// FillLevels writes every texel of every level unless the mip filter is NONE, which leaves
// the levels the file does not have as the device made them.
bool WritesEveryLevel(DWORD mipFilter) { return (mipFilter & 0xFFFF) != D3DX_FILTER_NONE; }

// A texture that FillLevels is about to fill: its storage need not be cleared first when
// every level will be written.
HRESULT CreateFilledTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool, DWORD mipFilter, IDirect3DTexture8** out) {
    // The object has to be alive during CreateTexture and is gone when this returns, so it covers
    // this one creation. The optional allows it to be made conditionally and still last until the
    // end of the function.
    std::optional<qz::d3d::UnclearedLevels> uncleared;
    if (WritesEveryLevel(mipFilter)) uncleared.emplace();
    return device->CreateTexture(width, height, levels, usage, format, pool, out);
}

// Entry points keep C++ exceptions inside: running out of memory is a result, not a crash.
template <class F>
HRESULT Guarded(F&& body) {
    // Locks and references held by the body are released as the exception unwinds. Only
    // std::bad_alloc is turned into a result; another exception type would pass through.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace
}  // namespace qz::d3dx

using namespace qz::d3dx;

// ---------------------------------------------------------------------------------------

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID srcData, UINT srcDataSize, D3DXIMAGE_INFO* srcInfo) {
    if (!srcData || srcDataSize == 0 || !srcInfo) return D3DERR_INVALIDCALL;
    FileImage file;
    // The true asks for the header alone, so the size and format are reported without decoding the
    // picture.
    Result r = DecodeImageFile(srcData, srcDataSize, true, file);
    if (r != kOk) return r;
    ToInfo(file.info, srcInfo);
    return D3D_OK;
}

HRESULT D3DXCheckTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* width, UINT* height, UINT* numMipLevels,
                                     DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
    return FitTexture(device, width, height, numMipLevels, usage, format, pool, D3DRTYPE_TEXTURE);
}

HRESULT D3DXCheckCubeTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* size, UINT* numMipLevels, DWORD usage,
                                         D3DFORMAT* format, D3DPOOL pool) {
    // The null height is how a cube's single size is passed; FitTexture copies the width over it.
    return FitTexture(device, size, nullptr, numMipLevels, usage, format, pool, D3DRTYPE_CUBETEXTURE);
}

HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE8 device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE8* texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    // Adjusts the local copies of the parameters, so the texture may differ from the request in
    // size, level count or format. The caller has to ask the texture for its real description.
    HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
    if (FAILED(hr)) return hr;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture);
}

HRESULT D3DXCreateCubeTexture(LPDIRECT3DDEVICE8 device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, LPDIRECT3DCUBETEXTURE8* cubeTexture) {
    if (!device || !cubeTexture) return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCheckCubeTextureRequirements(device, &size, &mipLevels, usage, &format, pool);
    if (FAILED(hr)) return hr;
    return device->CreateCubeTexture(size, mipLevels, usage, format, pool, cubeTexture);
}

static HRESULT D3DXCreateTextureFromFileInMemoryExImpl(LPDIRECT3DDEVICE8 device, LPCVOID srcData,
                                                       UINT srcDataSize, UINT width, UINT height, UINT mipLevels,
                                                       DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                       DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                                       PALETTEENTRY* palette, LPDIRECT3DTEXTURE8* texture) {
    (void)palette;
    if (!device || !srcData || srcDataSize == 0 || !texture) return D3DERR_INVALIDCALL;
    // Invalid filter flags are refused before the cost of decoding the file.
    HRESULT hr = CheckFilters(filter, mipFilter);
    if (FAILED(hr)) return hr;
    // PNG and JPEG files are read in two passes: the header, which sizes the texture, then the
    // picture, straight into level 0 when it fits there unchanged.
    const bool headerFirst = colorKey == 0 && IsPngOrJpeg(srcData, srcDataSize);
    FileImage file;
    // When headerFirst is set, this fills file.info and leaves the pixels for the second call
    // below. Otherwise the file is fully decoded here, and no second pass is made.
    Result r = DecodeImageFile(srcData, srcDataSize, headerFirst, file);
    if (r != kOk) return r;
    // After a header pass this test is postponed; the same check follows the full decode.
    if (!headerFirst && file.faces != 1) return D3DXERR_INVALIDDATA;  // a cube map is not a 2D texture
    // Sizes taken from the file are rounded up to powers of two, whatever the device allows.
    if (width == 0 || width == D3DX_DEFAULT) width = NextPow2(file.info.width);
    // A 300x200 file becomes a 512x256 texture and the picture is filtered to that size. A size
    // given by the caller skips this rounding and is subject only to the device's limits.
    if (height == 0 || height == D3DX_DEFAULT) height = NextPow2(file.info.height);
    // Filled in before the device check, because an unknown format would become A8R8G8B8 there and
    // the file's own format would be lost.
    if (format == D3DFMT_UNKNOWN) format = (D3DFORMAT)file.info.format;
    if (FAILED(hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool)))
        return hr;
    // Declared outside the block with the locks, so on an early return the levels are unlocked
    // first and the texture is released after them.
    Ref<IDirect3DTexture8> tex;
    if (FAILED(hr = CreateFilledTexture(device, width, height, mipLevels, usage, format, pool, mipFilter, tex.out())))
        return hr;
    {
        // LevelLock can be neither copied nor moved, so the vector holds pointers to it. The locks
        // must last as long as the views are used, and the closing brace unlocks every level
        // before the texture is handed out.
        std::vector<std::unique_ptr<LevelLock>> locks;
        std::vector<PixelView> views;
        for (UINT lv = 0; lv < tex->GetLevelCount(); ++lv) {
            locks.push_back(std::make_unique<LevelLock>(tex.p, lv, 0));
            if (FAILED(hr = locks.back()->result())) return hr;
            views.push_back(locks.back()->view());
        }
        if (headerFirst) {
            // Passing null makes the decoder use its own buffer, from which FillLevels then fills
            // level 0. With a view, the decoder can write its rows directly into the locked
            // texture memory and save a copy.
            const PixelView* into = DecodesInto(file.info, views[0]) ? &views[0] : nullptr;
            // Decodes the same bytes again, now with the picture. The texture was sized from the
            // first pass, so the source data must not change between the two.
            if ((r = DecodeImageFile(srcData, srcDataSize, false, file, into)) != kOk) return r;
            if (file.faces != 1) return D3DXERR_INVALIDDATA;
        }
        // Level 0 and the smaller ones are filled together, so all of them have to be locked at
        // this point.
        if ((r = FillLevels(file, 0, views, filter, mipFilter, colorKey)) != kOk) return r;
    }
    // The outputs are set only once everything has succeeded; on any failure srcInfo and the
    // texture pointer are left alone.
    ToInfo(file.info, srcInfo);
    *texture = tex.release();
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            LPDIRECT3DTEXTURE8* texture) {
    // The lambda runs before this function returns, so capturing the parameters by reference is
    // sound. The other wrappers below work the same way.
    return Guarded([&] {
        return D3DXCreateTextureFromFileInMemoryExImpl(device, srcData, srcDataSize, width, height,
                                                       mipLevels, usage, format, pool, filter,
                                                       mipFilter, colorKey, srcInfo, palette,
                                                       texture);
    });
}

HRESULT D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize,
                                          LPDIRECT3DTEXTURE8* texture) {
    // The defaults give a size rounded up from the file, a full chain of levels, the file's format
    // where the device takes it, the managed pool and the standard filters. The colour key of 0
    // also permits the two-pass route for PNG and JPEG.
    return D3DXCreateTextureFromFileInMemoryEx(device, srcData, srcDataSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

static HRESULT D3DXCreateCubeTextureFromFileInMemoryExImpl(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize,
                                                           UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                           D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                           D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                                           LPDIRECT3DCUBETEXTURE8* cubeTexture) {
    (void)palette;
    if (!device || !srcData || srcDataSize == 0 || !cubeTexture) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckFilters(filter, mipFilter);
    if (FAILED(hr)) return hr;
    FileImage file;
    // Here the file is always decoded in one pass into its own memory, and FillLevels copies from
    // there to each face.
    Result r = DecodeImageFile(srcData, srcDataSize, false, file);
    if (r != kOk) return r;
    // Only the width sets the size of the cube; the picture's height is not consulted.
    if (size == 0 || size == D3DX_DEFAULT) size = NextPow2(file.info.width);
    if (format == D3DFMT_UNKNOWN) format = (D3DFORMAT)file.info.format;
    if (FAILED(hr = D3DXCheckCubeTextureRequirements(device, &size, &mipLevels, usage, &format, pool))) return hr;
    Ref<IDirect3DCubeTexture8> cube;
    {
        // The extra block ends this object's life right after the creation call, before any face
        // is locked or filled.
        std::optional<qz::d3d::UnclearedLevels> uncleared;
        if (WritesEveryLevel(mipFilter)) uncleared.emplace();
        if (FAILED(hr = device->CreateCubeTexture(size, mipLevels, usage, format, pool, cube.out()))) return hr;
    }
    // The loop index serves as the D3DCUBEMAP_FACES value, which runs from 0 for positive X to 5
    // for negative Z. The locks are local to the loop body, so one face is unlocked before the
    // next is locked.
    for (uint32_t face = 0; face < 6; ++face) {
        std::vector<std::unique_ptr<LevelLock>> locks;
        std::vector<PixelView> views;
        for (UINT lv = 0; lv < cube->GetLevelCount(); ++lv) {
            locks.push_back(std::make_unique<LevelLock>(cube.p, (D3DCUBEMAP_FACES)face, lv, 0));
            if (FAILED(hr = locks.back()->result())) return hr;
            views.push_back(locks.back()->view());
        }
        // A file with six faces supplies each side in turn; an ordinary picture has only face 0,
        // which is repeated on all six sides.
        if ((r = FillLevels(file, file.faces == 6 ? face : 0, views, filter, mipFilter, colorKey)) != kOk) return r;
    }
    ToInfo(file.info, srcInfo);
    *cubeTexture = cube.release();
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(LPDIRECT3DDEVICE8 device, LPCVOID srcData, UINT srcDataSize,
                                                UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                                LPDIRECT3DCUBETEXTURE8* cubeTexture) {
    return Guarded([&] {
        return D3DXCreateCubeTextureFromFileInMemoryExImpl(device, srcData, srcDataSize, size,
                                                           mipLevels, usage, format, pool, filter,
                                                           mipFilter, colorKey, srcInfo, palette,
                                                           cubeTexture);
    });
}

static HRESULT D3DXLoadSurfaceFromMemoryImpl(LPDIRECT3DSURFACE8 destSurface, const PALETTEENTRY* destPalette,
                                             const RECT* destRect, LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                             const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter,
                                             D3DCOLOR colorKey) {
    (void)destPalette;
    (void)srcPalette;
    // Raw memory carries no size of its own, so the source rectangle is required here, unlike in
    // the surface and file versions.
    if (!destSurface || !srcMemory || !srcRect || srcPitch == 0) return D3DERR_INVALIDCALL;
    const RECT& s = *srcRect;
    if (s.left < 0 || s.top < 0 || s.right <= s.left || s.bottom <= s.top) return D3DERR_INVALIDCALL;
    // The rectangle's right and bottom stand in for the unknown width and height. For {16, 8, 48,
    // 40} the view is 48x40 and a 32x32 area is read from (16, 8). The memory must therefore reach
    // to the bottom row of the rectangle. The const is cast away only because PixelView has a
    // writable pointer; the view is used for reading.
    PixelView src{(uint32_t)srcFormat, (uint32_t)s.right, (uint32_t)s.bottom, (int64_t)srcPitch,
                  static_cast<uint8_t*>(const_cast<void*>(srcMemory))};
    Image img;
    Result r = ReadPixels(src, (uint32_t)s.left, (uint32_t)s.top, (uint32_t)(s.right - s.left),
                          (uint32_t)(s.bottom - s.top), img);
    if (r != kOk) return r;
    return LoadIntoSurface(img, destSurface, destRect, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE8 destSurface, const PALETTEENTRY* destPalette,
                                  const RECT* destRect, LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                  const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter,
                                  D3DCOLOR colorKey) {
    return Guarded([&] {
        return D3DXLoadSurfaceFromMemoryImpl(destSurface, destPalette, destRect, srcMemory,
                                             srcFormat, srcPitch, srcPalette, srcRect, filter,
                                             colorKey);
    });
}

static HRESULT D3DXLoadSurfaceFromSurfaceImpl(LPDIRECT3DSURFACE8 destSurface, const PALETTEENTRY* destPalette,
                                              const RECT* destRect, LPDIRECT3DSURFACE8 srcSurface,
                                              const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter,
                                              D3DCOLOR colorKey) {
    (void)destPalette;
    (void)srcPalette;
    if (!destSurface || !srcSurface) return D3DERR_INVALIDCALL;
    Image img;
    // The source is unlocked again before LoadIntoSurface locks the destination, so the two locks
    // do not overlap even if both are the same surface.
    const HRESULT hr = ReadSurface(srcSurface, srcRect, img, nullptr);
    if (FAILED(hr)) return hr;
    return LoadIntoSurface(img, destSurface, destRect, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE8 destSurface, const PALETTEENTRY* destPalette,
                                   const RECT* destRect, LPDIRECT3DSURFACE8 srcSurface,
                                   const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter,
                                   D3DCOLOR colorKey) {
    return Guarded([&] {
        return D3DXLoadSurfaceFromSurfaceImpl(destSurface, destPalette, destRect, srcSurface,
                                              srcPalette, srcRect, filter, colorKey);
    });
}

static HRESULT D3DXLoadSurfaceFromFileInMemoryImpl(LPDIRECT3DSURFACE8 destSurface, const PALETTEENTRY* destPalette,
                                                   const RECT* destRect, LPCVOID srcData, UINT srcDataSize, const RECT* srcRect,
                                                   DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
    (void)destPalette;
    if (!destSurface || !srcData || srcDataSize == 0) return D3DERR_INVALIDCALL;
    FileImage file;
    Result r = DecodeImageFile(srcData, srcDataSize, false, file);
    if (r != kOk) return r;
    // Only the top level of the first face is used, whatever else the file contains.
    Level& L = file.level(0, 0);
    RECT s = srcRect ? *srcRect : RECT{0, 0, (LONG)L.width, (LONG)L.height};
    if (!ValidRect(s, L.width, L.height)) return D3DERR_INVALIDCALL;
    Image img;
    // The view needs the layout of the decoded pixels, which can differ from the format reported
    // in file.info: a grey PNG is reported as L8 but decoded to A8R8G8B8.
    if ((r = ReadPixels(L.view(file.format), (uint32_t)s.left, (uint32_t)s.top, (uint32_t)(s.right - s.left),
                        (uint32_t)(s.bottom - s.top), img)) != kOk)
        return r;
    HRESULT hr = LoadIntoSurface(img, destSurface, destRect, filter, colorKey);
    // As with the textures, the caller receives the image information only after the pixels have
    // reached the surface.
    if (SUCCEEDED(hr)) ToInfo(file.info, srcInfo);
    return hr;
}

HRESULT D3DXLoadSurfaceFromFileInMemory(LPDIRECT3DSURFACE8 destSurface, const PALETTEENTRY* destPalette,
                                        const RECT* destRect, LPCVOID srcData, UINT srcDataSize, const RECT* srcRect,
                                        DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
    return Guarded([&] {
        return D3DXLoadSurfaceFromFileInMemoryImpl(destSurface, destPalette, destRect, srcData,
                                                   srcDataSize, srcRect, filter, colorKey, srcInfo);
    });
}

static HRESULT D3DXFilterTextureImpl(LPDIRECT3DBASETEXTURE8 baseTexture, const PALETTEENTRY* palette, UINT srcLevel,
                                     DWORD filter) {
    (void)palette;
    if (!baseTexture) return D3DERR_INVALIDCALL;
    if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
    const D3DRESOURCETYPE type = baseTexture->GetType();
    // The static_casts below depend on this check, because a volume texture has neither of the two
    // interfaces they assume.
    if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE) return D3DERR_INVALIDCALL;
    const UINT levels = baseTexture->GetLevelCount();
    // The last level is a valid source: it is read, the loop over smaller levels does not run, and
    // the call succeeds.
    if (srcLevel >= levels) return D3DERR_INVALIDCALL;
    const UINT faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    if (filter == D3DX_DEFAULT) {
        // A box; dithered where the halving is uneven (sides that are not powers of two).
        D3DSURFACE_DESC d;
        HRESULT hr = faces == 6 ? static_cast<IDirect3DCubeTexture8*>(baseTexture)->GetLevelDesc(0, &d)
                                : static_cast<IDirect3DTexture8*>(baseTexture)->GetLevelDesc(0, &d);
        if (FAILED(hr)) return hr;
        // Powers of two halve evenly until they reach 1, whereas a side of 100 goes 50, 25, 12,
        // and the step from 25 is uneven. One such side is enough to add dithering.
        const bool pow2 = std::has_single_bit(d.Width) && std::has_single_bit(d.Height);
        filter = pow2 ? D3DX_FILTER_BOX : D3DX_FILTER_BOX | D3DX_FILTER_DITHER;
    }
    if (!ValidFilter(filter)) return D3DERR_INVALIDCALL;
    // Hides the difference between the two texture kinds from the loop below. For a plain texture
    // the face is ignored, since faces is 1.
    auto lockLevel = [&](UINT face, UINT lv, DWORD flags) {
        if (faces == 6)
            return std::make_unique<LevelLock>(static_cast<IDirect3DCubeTexture8*>(baseTexture),
                                               (D3DCUBEMAP_FACES)face, lv, flags);
        return std::make_unique<LevelLock>(static_cast<IDirect3DTexture8*>(baseTexture), lv, flags);
    };
    for (UINT face = 0; face < faces; ++face) {
        Image cur;
        {
            // The inner block unlocks the source level before any smaller one is locked. From
            // there on the work is done on cur.
            auto top = lockLevel(face, srcLevel, D3DLOCK_READONLY);
            if (FAILED(top->result())) return top->result();
            const PixelView& v = top->view();
            Result r = ReadPixels(v, 0, 0, v.width, v.height, cur);
            if (r != kOk) return r;
        }
        // Each level is made from the one before it, kept in cur, and not from the source level:
        // 256 gives 128, which gives 64. The order of the loop therefore matters. An error partway
        // leaves the levels already written as they are.
        for (UINT lv = srcLevel + 1; lv < levels; ++lv) {
            auto lock = lockLevel(face, lv, 0);
            if (FAILED(lock->result())) return lock->result();
            // The target size comes from the level itself, so the result matches the device's own
            // rounding of odd sides.
            cur = Resample(cur, lock->view().width, lock->view().height, filter);
            Result r = WritePixels(cur, lock->view(), 0, 0, (filter & D3DX_FILTER_DITHER) != 0);
            if (r != kOk) return r;
        }
    }
    return D3D_OK;
}

HRESULT D3DXFilterTexture(LPDIRECT3DBASETEXTURE8 baseTexture, const PALETTEENTRY* palette, UINT srcLevel,
                          DWORD filter) {
    return Guarded([&] {
        return D3DXFilterTextureImpl(baseTexture, palette, srcLevel, filter);
    });
}

static HRESULT D3DXSaveSurfaceToFileImpl(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat,
                                         LPDIRECT3DSURFACE8 srcSurface, const PALETTEENTRY* srcPalette,
                                         const RECT* srcRect) {
    (void)srcPalette;
    if (!destFile || !srcSurface) return D3DERR_INVALIDCALL;
    // Other D3DX file formats are refused before the surface is touched.
    if (destFormat != D3DXIFF_BMP && destFormat != D3DXIFF_PNG && destFormat != D3DXIFF_JPG)
        return D3DERR_INVALIDCALL;
    Image img;
    uint32_t format = 0;
    const HRESULT hr = ReadSurface(srcSurface, srcRect, img, &format);
    if (FAILED(hr)) return hr;
    // Must come before encoding, since the three file formats store unsigned channels while a
    // bump-map surface holds signed ones.
    ToUnsigned(img);
    // The surface's format, not the pixel values, decides whether a PNG gets an alpha channel. The
    // other two encoders are not told about it.
    const bool alpha = FindFormat(format)->alpha;
    const std::vector<uint8_t> bytes = destFormat == D3DXIFF_BMP   ? EncodeBmp(img)
                                       : destFormat == D3DXIFF_PNG ? EncodePng(img, alpha)
                                                                   : EncodeJpeg(img, 90);
    // An empty result is how an encoder reports failure. Testing it before CreateFile matters,
    // because CREATE_ALWAYS would already have emptied an existing file of that name.
    if (bytes.empty()) return E_FAIL;
    HANDLE f = CreateFile(destFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return E_FAIL;
    DWORD written = 0;
    BOOL ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    // Closed before the outcome is examined, so the handle is freed whether or not the write
    // worked.
    CloseHandle(f);
    // WriteFile can succeed with fewer bytes than requested, so the count has to match as well.
    return ok && written == bytes.size() ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveSurfaceToFile(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat, LPDIRECT3DSURFACE8 srcSurface,
                              const PALETTEENTRY* srcPalette, const RECT* srcRect) {
    return Guarded([&] {
        return D3DXSaveSurfaceToFileImpl(destFile, destFormat, srcSurface, srcPalette, srcRect);
    });
}
