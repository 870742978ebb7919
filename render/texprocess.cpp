// Texture processing: pixels changed on the CPU in locked levels. Every step that works on
// colours converts the texture to A8R8G8B8, works through 256-entry tables and converts back,
// so that one code path serves every source format. The texture manager records colour
// adjustment and mip fading in the container and repeats them at every rebuild.
#include "render/texprocess.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qz/platform/d3dx8.h"

using namespace qz::render;

namespace {

// Float to integer without undefined behaviour: NaN and values below lo give lo, values at
// or above hi give hi, the rest are truncated toward zero.
int TruncClamp(double v, int lo, int hi) {
    // Written as a negated test because a comparison with NaN is false, which sends NaN to lo as
    // well.
    if (!(v > lo)) return lo;
    // The range is settled before the cast, since converting a double that does not fit an int is
    // undefined.
    if (v >= hi) return hi;
    return (int)v;
}

// Takes 64 bits so that the comparison happens on the full value before it is narrowed. lo must
// not be above hi.
int Clamp(int64_t v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : (int)v); }

// ---------------------------------------------------------------------------------------
// Codecs of the 32-bit texel formats

class ArgbCodec : public PixelCodec {
public:
    using PixelCodec::PixelCodec;
    // memcpy reads the texel without asking for alignment or breaking the aliasing rules; the
    // value has the machine's byte order.
    DWORD ReadRaw(UINT x, UINT y) const override {
        DWORD v;
        std::memcpy(&v, Texel(x, y), 4);
        return v;
    }
    void WriteRaw(UINT x, UINT y, DWORD value) override { std::memcpy(Texel(x, y), &value, 4); }
    void ReadColor(UINT x, UINT y, float rgba[4]) const override {
        const BYTE* t = Texel(x, y);
        // The bytes lie in memory as blue, green, red, alpha, so red comes from byte 2. X8R8G8B8
        // shares this codec, and its fourth byte is then whatever the texel holds.
        rgba[0] = t[2] / 255.0f;
        rgba[1] = t[1] / 255.0f;
        rgba[2] = t[0] / 255.0f;
        rgba[3] = t[3] / 255.0f;
    }
    void WriteColor(UINT x, UINT y, const float rgba[4]) override {
        BYTE* t = Texel(x, y);
        // The fraction is cut off, not rounded: 0.5 becomes 127.5 and is stored as 127. Values
        // outside 0 to 1 end at 0 or 255.
        t[2] = (BYTE)TruncClamp(rgba[0] * 255.0, 0, 255);
        t[1] = (BYTE)TruncClamp(rgba[1] * 255.0, 0, 255);
        t[0] = (BYTE)TruncClamp(rgba[2] * 255.0, 0, 255);
        t[3] = (BYTE)TruncClamp(rgba[3] * 255.0, 0, 255);
    }
    float ReadHeight(UINT x, UINT y) const override {
        const BYTE* t = Texel(x, y);
        // The weights add up to 1, so heights run from 0 for black to about 1 for white. Alpha
        // plays no part.
        return 0.3f * (t[2] / 255.0f) + 0.59f * (t[1] / 255.0f) + 0.11f * (t[0] / 255.0f);
    }
    void ReadNormal(UINT x, UINT y, float xyz[3]) const override {
        const BYTE* t = Texel(x, y);
        // Maps the bytes 0 to 255 onto -1 to 1. No byte stands for exactly 0: 127 gives about
        // -0.004 and 128 about 0.004.
        xyz[0] = t[2] * (1 / 127.5f) - 1;
        xyz[1] = t[1] * (1 / 127.5f) - 1;
        xyz[2] = t[0] * (1 / 127.5f) - 1;
    }
    void WriteNormal(UINT x, UINT y, const float xyz[3]) override {
        BYTE* t = Texel(x, y);
        // The reverse of ReadNormal with the fraction cut off: -1 is stored as 0, 0 as 127 and 1
        // as 255. Alpha is set to full.
        t[2] = (BYTE)TruncClamp((xyz[0] + 1.0) * 127.5, 0, 255);
        t[1] = (BYTE)TruncClamp((xyz[1] + 1.0) * 127.5, 0, 255);
        t[0] = (BYTE)TruncClamp((xyz[2] + 1.0) * 127.5, 0, 255);
        t[3] = 0xFF;
    }
};

// Holds signed vectors instead of colours and inherits the raw access. The colour calls do
// nothing, so ReadColor leaves the caller's array as it was, and a height reads as 0; the format
// can serve as the target of a bump map but not as its source.
class Q8W8V8U8Codec : public ArgbCodec {
public:
    using ArgbCodec::ArgbCodec;
    void ReadColor(UINT, UINT, float[4]) const override {}
    void WriteColor(UINT, UINT, const float[4]) override {}
    float ReadHeight(UINT, UINT) const override { return 0; }
    void ReadNormal(UINT x, UINT y, float xyz[3]) const override {
        const BYTE* t = Texel(x, y);
        // Here x is in byte 0, the opposite order to ArgbCodec. The byte must be read as signed,
        // and -128 gives slightly less than -1.
        xyz[0] = (signed char)t[0] * (1 / 127.5f);
        xyz[1] = (signed char)t[1] * (1 / 127.5f);
        xyz[2] = (signed char)t[2] * (1 / 127.5f);
    }
    void WriteNormal(UINT x, UINT y, const float xyz[3]) override {
        BYTE* t = Texel(x, y);
        // Both ends are held inside a signed byte: 1 gives 127.5 and is stored as 127, -1 is
        // stored as -127.
        t[0] = (BYTE)(signed char)TruncClamp(xyz[0] * 127.5, -128, 127);
        t[1] = (BYTE)(signed char)TruncClamp(xyz[1] * 127.5, -128, 127);
        t[2] = (BYTE)(signed char)TruncClamp(xyz[2] * 127.5, -128, 127);
        t[3] = 0;
    }
};

// Signed 16:16: x in the high half, y in the low half; z is implied.
class NvhsCodec : public Q8W8V8U8Codec {
public:
    using Q8W8V8U8Codec::Q8W8V8U8Codec;
    void ReadNormal(UINT x, UINT y, float xyz[3]) const override {
        DWORD raw = ReadRaw(x, y);
        xyz[0] = (int16_t)(raw >> 16) / 32767.0f;
        xyz[1] = (int16_t)(raw & 0xFFFF) / 32767.0f;
        // A fixed small value, not worked out from x and y, so the vector read back does not in
        // general have length 1.
        xyz[2] = 3.0518e-5f;
    }
    void WriteNormal(UINT x, UINT y, const float xyz[3]) override {
        // Going through an unsigned 16-bit type stops the sign of the low half from spreading into
        // the high half. For x = 1 and y = -1 the halves are 0x7FFF and 0x8001, and the texel is
        // 0x7FFF8001.
        auto hi = (uint16_t)(int16_t)TruncClamp(xyz[0] * 32767.0, -32768, 32767);
        auto lo = (uint16_t)(int16_t)TruncClamp(xyz[1] * 32767.0, -32768, 32767);
        WriteRaw(x, y, ((DWORD)hi << 16) | lo);
    }
};

// ---------------------------------------------------------------------------------------
// Locked levels of one texture, unlocked and released however the work ends.

constexpr UINT kMaxLockedLevels = 12;

// One codec serves all levels of the texture. Lock aims it at a level and returns the same object
// each time, so locking a second level redirects the pointer got for the first; two textures
// worked on together need two LevelLock objects.
class LevelLock {
public:
    LevelLock(IDirect3DTexture8* texture, D3DFORMAT format)
        : texture_(texture), codec_(NewPixelCodec(format, nullptr, 0)) {
        // Holds its own reference, so the texture outlives the lock even if the caller lets go of
        // it first.
        texture_->AddRef();
    }
    ~LevelLock() {
        // Levels still locked are unlocked before the reference is given up, because the release
        // may destroy the texture.
        for (UINT level = 0; level < kMaxLockedLevels; ++level)
            if (locked_[level]) texture_->UnlockRect(level);
        delete codec_;
        texture_->Release();
    }
    LevelLock(const LevelLock&) = delete;
    LevelLock& operator=(const LevelLock&) = delete;

    bool HasCodec() const { return codec_ != nullptr; }

    // The codec pointed at the locked level; null when the level cannot be locked.
    PixelCodec* Lock(UINT level) {
        if (!codec_ || level >= kMaxLockedLevels) return nullptr;
        // A level that is already locked is not locked again; the rectangle saved from the first
        // time is used.
        if (!locked_[level]) {
            if (texture_->LockRect(level, &rect_[level], nullptr, 0) < 0) return nullptr;
            locked_[level] = true;
        }
        codec_->Retarget(static_cast<BYTE*>(rect_[level].pBits), rect_[level].Pitch);
        return codec_;
    }
    void Unlock(UINT level) {
        if (level < kMaxLockedLevels && locked_[level]) {
            // The codec goes on pointing at these pixels, so Lock must be called again before it
            // is next used.
            texture_->UnlockRect(level);
            locked_[level] = false;
        }
    }

private:
    IDirect3DTexture8* texture_;
    // Owned, and null when NewPixelCodec knows no codec for the format. HasCodec tells the caller
    // before any level is tried.
    PixelCodec* codec_;
    bool locked_[kMaxLockedLevels] = {};
    D3DLOCKED_RECT rect_[kMaxLockedLevels] = {};
};

// A surface reference released at the end of its scope.
struct SurfaceRef {
    // Filled by calls that hand over a reference of their own. The struct must not be copied, or
    // both copies would release the same reference.
    IDirect3DSurface8* p = nullptr;
    ~SurfaceRef() {
        if (p) p->Release();
    }
};

// A texture reference released at the end of its scope unless handed on.
struct TextureRef {
    IDirect3DTexture8* p = nullptr;
    ~TextureRef() {
        if (p) p->Release();
    }
    // Gives the reference to the caller and empties the holder, so that the destructor leaves the
    // texture alone.
    IDirect3DTexture8* Take() {
        IDirect3DTexture8* t = p;
        p = nullptr;
        return t;
    }
};

bool IsCompressed(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// These formats start each texel with blue, green and red, so MapLevel can serve them with nothing
// but a different step: 3 bytes for R8G8B8, 4 for the others.
bool IsEightBitColour(D3DFORMAT f) { return f == D3DFMT_R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }

// Where the replaced texture was bound, the replacement is bound instead, so that no stage
// and no cache entry goes on naming a texture that is about to be released.
void Rebind(IDirect3DBaseTexture8* old, IDirect3DBaseTexture8* fresh) {
    IDirect3DDevice8* device = Device();
    // Without a device no stage is looked at, but the old texture is still forgotten below.
    for (DWORD stage = 0; device && stage < (DWORD)kCachedStages; ++stage) {
        IDirect3DBaseTexture8* bound = nullptr;
        // The cached state and the device are both asked, and a match in either is enough, since
        // they may differ at this moment.
        bool there = LiveStateSnapshot().stageTextures[stage] == old;
        if (device->GetTexture(stage, &bound) >= 0 && bound) {
            there = there || bound == old;
            // GetTexture adds a reference to what it returns; without this release the bound
            // texture would never be freed.
            bound->Release();
        }
        if (there) zar3DAPI_SetTextureIndirect(stage, fresh);
    }
    ForgetStageTexture(old);
}

// Converts the container's texture to A8R8G8B8 and answers the bytes per texel of its
// level 0, or 0 with *result set when the texture cannot be worked on.
int PrepareEightBitLevels(TextureContainer* c, HRESULT* result) {
    *result = ConvertTextureFormat(&c->texture, D3DFMT_A8R8G8B8, false);
    if (*result < 0) return 0;
    D3DSURFACE_DESC desc = {};
    // Read again from the container, because the conversion has released the texture that was
    // there before.
    auto* texture = static_cast<IDirect3DTexture8*>(c->texture);
    // The conversion was not asked to be exact, so the device may have put another format in
    // place. Only formats the byte tables can work on go further.
    if (texture->GetLevelDesc(0, &desc) < 0 || !IsEightBitColour(desc.Format)) {
        *result = E_FAIL;
        return 0;
    }
    return zar3DAPI_GetColorDepth(desc.Format) / 8;
}

// Applies three tables (blue, green, red = bytes 0, 1, 2) to every texel of one level, after
// an optional grey shift. The level is unlocked and its surface released on every path.
HRESULT MapLevel(IDirect3DTexture8* texture, UINT level, int bytesPerTexel, const BYTE* red, const BYTE* green,
                 const BYTE* blue, int64_t greyShift) {
    SurfaceRef surface;
    HRESULT hr = texture->GetSurfaceLevel(level, &surface.p);
    if (hr < 0) return hr;
    D3DSURFACE_DESC desc = {};
    hr = surface.p->GetDesc(&desc);
    if (hr < 0) return hr;
    D3DLOCKED_RECT rect;
    hr = surface.p->LockRect(&rect, nullptr, 0);
    if (hr < 0) return hr;
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are found through the pitch, which may be larger than the width times the texel
        // size.
        BYTE* t = static_cast<BYTE*>(rect.pBits) + (size_t)y * (size_t)rect.Pitch;
        for (UINT x = 0; x < desc.Width; ++x, t += bytesPerTexel) {
            if (greyShift) {
                // The shift moves the texel before the lookup and is held inside the table: with a
                // shift of -30 the byte 100 reads entry 70, and 20 reads entry 0. A fourth byte,
                // if there is one, is not touched.
                t[0] = blue[Clamp(t[0] + greyShift, 0, 255)];
                t[1] = green[Clamp(t[1] + greyShift, 0, 255)];
                t[2] = red[Clamp(t[2] + greyShift, 0, 255)];
            } else {
                t[0] = blue[t[0]];
                t[1] = green[t[1]];
                t[2] = red[t[2]];
            }
        }
    }
    return surface.p->UnlockRect();
}

// One channel's fade table: i blended toward the target, the identity at t = 0 and the
// constant target at t = 1. A channel whose average is 0 uses the limit of the blend,
// i * (1 - t), instead of dividing by it.
void FadeTable(int64_t average, double t, BYTE table[256]) {
    // With an average of 100 and t = 0.5 the target is 50. Entry 200 becomes 200 * 50 / 100 + 50 =
    // 150, entry 100 stays 100 and entry 0 becomes 50: values close in on the average.
    const int64_t target = TruncClamp((double)average * t, 0, 255);
    for (int64_t i = 0; i < 256; ++i) {
        int64_t v = average != 0 ? i * (average - target) / average + target : TruncClamp((double)i * (1.0 - t), 0, 255);
        table[i] = (BYTE)Clamp(v, 0, 255);
    }
}

// An average colour channel: sum * mult / texels truncated; kept far inside the integer
// range whatever mult is.
int64_t TargetChannel(uint64_t sum, double mult, double texels) {
    // The bound also matters to FadeTable, which multiplies the result by up to 255 in 64 bits. A
    // NaN multiplier gives the lower bound.
    return TruncClamp((double)sum * mult / texels, -(1 << 24), 1 << 24);
}

HRESULT FadeHook(TextureContainer* c, float mult, float pow, int bias) {
    return FadeContainerMipMaps(c, mult, pow, nullptr, nullptr, nullptr, bias);
}

HRESULT BumpHook(IDirect3DTexture8* heightMap, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** bump) {
    *bump = BuildBumpMap(Device(), heightMap, format, pool);
    return *bump ? 0 : E_FAIL;
}

}  // namespace

namespace qz::render {

// Returns a new codec that the caller must delete, or null for a format without one. The bits may
// be null as long as Retarget is called before a texel is touched, which is how LevelLock uses it.
PixelCodec* NewPixelCodec(D3DFORMAT format, BYTE* bits, LONG pitch) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return new ArgbCodec(bits, pitch);
        case D3DFMT_Q8W8V8U8: return new Q8W8V8U8Codec(bits, pitch);
        default: return format == kFormatNVHS ? new NvhsCodec(bits, pitch) : nullptr;
    }
}

// Hands the texture manager its entry points into this code. The two hooks only adapt signatures:
// FadeHook drops the colour outputs, and BumpHook turns a null texture into an error code.
void InstallTextureProcessing() {
    TextureProcessing processing = {};
    processing.fadeMipMaps = FadeHook;
    processing.adjustColors = AdjustContainerColors;
    processing.fillNormalizationCube = GenerateNormalizationCube;
    processing.buildBumpMap = BumpHook;
    SetTextureProcessing(processing);
}

// Builds a second texture in the wanted format, copies the levels and puts it in the place of the
// first. On failure *texture is still the old, usable one. On success the old one has been
// released, so pointers to it taken earlier must be fetched again.
HRESULT ConvertTextureFormat(IDirect3DBaseTexture8** texture, D3DFORMAT format, bool exact) {
    IDirect3DDevice8* device = Device();
    if (!device || !texture || !*texture || (*texture)->GetType() != D3DRTYPE_TEXTURE) return E_FAIL;
    auto* old = static_cast<IDirect3DTexture8*>(*texture);
    const UINT levels = old->GetLevelCount();
    D3DSURFACE_DESC desc = {};
    HRESULT hr = old->GetLevelDesc(0, &desc);
    if (hr < 0) return hr;
    TextureContainer* container = nullptr;
    DWORD size = sizeof(container);
    // The texture carries a pointer to its container as private data. A texture without it is
    // refused, because the replacement could not be tied to its container.
    if (old->GetPrivateData(kTextureContainerGuid, &container, &size) < 0 || !container) return E_FAIL;

    UINT width = desc.Width, height = desc.Height, levelCount = levels;
    // Goes in as the wanted format and may come back as another one that the device supports.
    D3DFORMAT granted = format;
    hr = D3DXCheckTextureRequirements(device, &width, &height, &levelCount, 0, &granted, D3DPOOL_MANAGED);
    if (hr < 0) return hr;
    // An exact conversion accepts no change of size, level count or format, and gives up before
    // anything is created.
    if (exact && (width != desc.Width || height != desc.Height || levelCount != levels || granted != format))
        return E_FAIL;
    TextureRef fresh;
    hr = D3DXCreateTexture(device, width, height, levelCount, 0, granted, D3DPOOL_MANAGED, &fresh.p);
    if (hr < 0) return hr;

    // The device may grant fewer levels than asked for: copy only what both have.
    const UINT copied = levels < fresh.p->GetLevelCount() ? levels : fresh.p->GetLevelCount();
    for (UINT level = 0; level < copied; ++level) {
        SurfaceRef from, to;
        hr = old->GetSurfaceLevel(level, &from.p);
        if (hr >= 0) hr = fresh.p->GetSurfaceLevel(level, &to.p);
        if (hr >= 0) hr = D3DXLoadSurfaceFromSurface(to.p, nullptr, nullptr, from.p, nullptr, nullptr, D3DX_DEFAULT, 0);
        if (hr < 0) return hr;
    }

    // Past this point there is no early return. The container mark moves to the new texture and
    // the stages are bound to it before the old one is released, so nothing is left pointing at a
    // dead texture.
    old->FreePrivateData(kTextureContainerGuid);
    fresh.p->SetPrivateData(kTextureContainerGuid, &container, sizeof(container), 0);
    Rebind(old, fresh.p);
    old->Release();
    *texture = fresh.Take();
    return 0;
}

void BuildColorAdjustTable(float brightness, float contrast, float gamma, BYTE table[256]) {
    // Contrast: the slope of the line through 128. 0 is exactly flat (no rounding of tan).
    double slope = 0;
    // Contrast -1 gives a slope of -1, which turns every entry into 128; 0.5 gives about 1.41.
    // Near 1 the tangent runs off to infinity, so a huge but finite slope is used: entries below
    // 128 go to 0, those above go to 255, and 128 stays put because 0 times a finite slope is 0,
    // not NaN.
    if (contrast != 0) slope = contrast < 0.99999f ? std::tan((contrast + 1.0) * (M_PI / 4)) - 1.0 : 1e38 - 1;
    // Gamma: a curve bowed up (gamma > 0) or down (gamma < 0) that keeps 0 and 1.
    double exponent = 1;
    // A gamma of 0.5 gives the exponent 0.5 and -0.5 gives 2. The ends are split off because the
    // exponent would reach 0 at 1, and the division would be by 0 at -1.
    if (gamma > 0 && gamma < 0.99999f) exponent = 1.0 - gamma;
    else if (gamma >= 0.99999f) exponent = 0.00001;
    else if (gamma > -0.99999f && gamma <= 0) exponent = 1.0 / (1.0 + gamma);
    else if (gamma <= -0.99999f) exponent = 1e38;
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        const double g = gamma != 0 ? (std::pow(x, exponent) - x) * 255.0 : 0.0;
        // The three effects are added to i and clamped once at the end. Brightness 0.5 alone turns
        // 100 into 227.5, stored as 227; gamma 0.5 alone lifts 64 by about 63.7, stored as 127.
        table[i] = (BYTE)TruncClamp(g + (i - 128) * slope + i + brightness * 255.0, 0, 255);
    }
}

HRESULT AdjustContainerColors(TextureContainer* c, float brightness, float contrast, float gamma) {
    if (!c) return E_FAIL;
    // Other texture types count as success and stay unchanged.
    if (c->type != TEXTYPE_2D) return 0;
    if (c->adjusted) {
        // Asking again for the values already recorded does nothing; otherwise the same table
        // would be applied to the pixels a second time.
        if (c->brightness == brightness && c->contrast == contrast && c->gamma == gamma) return 0;
        c->adjust = 0;  // a new adjustment stacks on the pixels as they are
    }
    c->adjusted = 1;
    if (!c->texture) return E_FAIL;
    HRESULT hr;
    const int bytesPerTexel = PrepareEightBitLevels(c, &hr);
    if (!bytesPerTexel) return hr;
    BYTE table[256];
    BuildColorAdjustTable(brightness, contrast, gamma, table);
    // Taken after the preparation, which replaces c->texture. The level count is read from the new
    // texture too, as the device may have granted a different one.
    auto* texture = static_cast<IDirect3DTexture8*>(c->texture);
    const UINT levels = texture->GetLevelCount();
    for (UINT level = 0; level < levels; ++level) {
        hr = MapLevel(texture, level, bytesPerTexel, table, table, table, 0);
        if (hr < 0) return hr;
    }
    // Puts the texture back into its own format and replaces c->texture once more, so the local
    // pointer must not be used from here on.
    hr = ConvertTextureFormat(&c->texture, c->realFormat, c->exact != 0);
    if (hr < 0) return hr;
    // Recorded last, so the container names an adjustment only when the pixels and the format are
    // both finished.
    c->adjust = 1;
    c->brightness = brightness;
    c->contrast = contrast;
    c->gamma = gamma;
    return 0;
}

// Blends each level toward one target colour, more strongly the smaller the level. The target is
// the average of level 0 times mult, or a plain grey when bias is above 0. The work runs on an
// eight-bit copy that is converted back at the end.
HRESULT FadeContainerMipMaps(TextureContainer* c, float mult, float pow, BYTE* red, BYTE* green, BYTE* blue,
                             int bias) {
    if (!c || !c->texture || c->type == TEXTYPE_CUBE || c->type == TEXTYPE_NORMALCUBE) return E_FAIL;
    if (c->texture->GetLevelCount() <= 1) {
        c->hasMipmaps = 1;  // the next rebuild makes a chain to fade
        return E_FAIL;
    }
    HRESULT hr;
    const int bytesPerTexel = PrepareEightBitLevels(c, &hr);
    if (!bytesPerTexel) return hr;
    auto* texture = static_cast<IDirect3DTexture8*>(c->texture);

    // The average colour of level 0; sums are 64-bit so that no size overflows them.
    uint64_t sum[3] = {};
    D3DSURFACE_DESC desc = {};
    {
        // The inner scope releases the surface before the loop below locks the same level for
        // writing.
        SurfaceRef surface;
        hr = texture->GetSurfaceLevel(0, &surface.p);
        if (hr >= 0) hr = surface.p->GetDesc(&desc);
        D3DLOCKED_RECT rect;
        if (hr >= 0) hr = surface.p->LockRect(&rect, nullptr, D3DLOCK_READONLY);
        if (hr < 0) return hr;
        for (UINT y = 0; y < desc.Height; ++y) {
            const BYTE* t = static_cast<const BYTE*>(rect.pBits) + (size_t)y * (size_t)rect.Pitch;
            for (UINT x = 0; x < desc.Width; ++x, t += bytesPerTexel) {
                // The sums are kept as red, green, blue, while the bytes lie the other way round.
                sum[0] += t[2];
                sum[1] += t[1];
                sum[2] += t[0];
            }
        }
        surface.p->UnlockRect();
    }
    const double texels = (double)desc.Width * (double)desc.Height;
    if (texels <= 0) return E_FAIL;
    int64_t target[3];
    // An average of 100 with a multiplier of 1.32 gives a target of 132.
    for (int i = 0; i < 3; ++i) target[i] = TargetChannel(sum[i], mult, texels);
    int64_t greyShift = 0;
    if (bias > 0) {
        // Must be worked out before the targets are overwritten. For targets 100, 120 and 140 and
        // a bias of 128 the mean is 120, so texels are shifted by 8 and all three targets become
        // 128.
        greyShift = bias - (target[0] + target[1] + target[2]) / 3;
        target[0] = target[1] = target[2] = bias;
    }
    // Each output may be null. They are written before any level is changed, so they are set even
    // when a later step fails.
    if (red) *red = (BYTE)(target[0] & 0xFF);
    if (green) *green = (BYTE)(target[1] & 0xFF);
    if (blue) *blue = (BYTE)(target[2] & 0xFF);

    const UINT levels = texture->GetLevelCount();
    // A negative bias leaves level 0 untouched. Otherwise level 0 is mapped too, and for a
    // positive power its t is 0, so only the grey shift alters it.
    for (UINT level = bias < 0 ? 1 : 0; level < levels; ++level) {
        // With five levels, level 2 gives 0.5 for a power of 1 and 0.25 for a power of 2. A higher
        // power keeps the larger levels closer to their own colours.
        double t = std::pow((double)level / (double)(levels - 1), (double)pow);
        if (!(t > 0)) t = 0;  // NaN too
        if (t > 1) t = 1;
        BYTE tables[3][256];
        for (int i = 0; i < 3; ++i) FadeTable(target[i], t, tables[i]);
        hr = MapLevel(texture, level, bytesPerTexel, tables[0], tables[1], tables[2], greyShift);
        if (hr < 0) return hr;
    }
    hr = ConvertTextureFormat(&c->texture, c->realFormat, c->exact != 0);
    if (hr < 0) return hr;
    // Stored after everything has succeeded, with the parameters as given and not the targets
    // worked out from them.
    c->fade = 1;
    c->fadeMult = mult;
    c->fadePow = pow;
    c->fadeBias = bias;
    return 0;
}

// Fills each texel with the unit vector that points from the cube's centre toward it, packed as a
// colour. A lookup by any direction then returns that direction with length 1.
HRESULT GenerateNormalizationCube(IDirect3DCubeTexture8* cube) {
    if (!cube) return E_FAIL;
    const UINT levels = cube->GetLevelCount();
    for (UINT level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc = {};
        HRESULT hr = cube->GetLevelDesc(level, &desc);
        if (hr < 0) return hr;
        // Texels are written as 4-byte values below, so formats of another size are refused.
        if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) return E_FAIL;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT rect;
            hr = cube->LockRect((D3DCUBEMAP_FACES)face, level, &rect, nullptr, 0);
            if (hr < 0) return hr;
            for (UINT y = 0; y < desc.Height; ++y) {
                auto* row = reinterpret_cast<BYTE*>(rect.pBits) + (size_t)y * (size_t)rect.Pitch;
                // A one-texel-wide level has no spread: its texel is the face's own axis.
                const float v = desc.Height > 1 ? 2.0f * (float)y / (float)(desc.Height - 1) - 1.0f : 0.0f;
                for (UINT x = 0; x < desc.Width; ++x) {
                    // The first and last texels lie exactly on the edges: a width of 4 gives -1,
                    // -1/3, 1/3 and 1.
                    const float u = desc.Width > 1 ? 2.0f * (float)x / (float)(desc.Width - 1) - 1.0f : 0.0f;
                    D3DXVECTOR3 d;
                    // Faces follow the Direct3D order +X, -X, +Y, -Y, +Z, -Z. One component is
                    // fixed at 1 or -1, so the vector is never zero and can be normalised.
                    switch (face) {
                        case 0: d = {1, -v, -u}; break;
                        case 1: d = {-1, -v, u}; break;
                        case 2: d = {u, 1, v}; break;
                        case 3: d = {u, -1, -v}; break;
                        case 4: d = {u, -v, 1}; break;
                        default: d = {-u, -v, -1}; break;
                    }
                    D3DXVec3Normalize(&d, &d);
                    // Scales by 127 and cuts off the fraction: -1 is stored as 0, 0 as 127 and 1
                    // as 254. x goes to red, y to green, z to blue, and the top byte stays 0.
                    const DWORD texel = (DWORD)TruncClamp((d.x + 1.0) * 127, 0, 255) << 16 |
                                        (DWORD)TruncClamp((d.y + 1.0) * 127, 0, 255) << 8 |
                                        (DWORD)TruncClamp((d.z + 1.0) * 127, 0, 255);
                    std::memcpy(row + (size_t)x * 4, &texel, 4);
                }
            }
            cube->UnlockRect((D3DCUBEMAP_FACES)face, level);
        }
    }
    return 0;
}

// Turns the slopes of a height map into normals, level by level, in a new texture that the caller
// must release. The height map itself is only read. Null is returned on any failure, and the
// holders then release what was made so far.
IDirect3DTexture8* BuildBumpMap(IDirect3DDevice8* device, IDirect3DTexture8* heightMap, D3DFORMAT format,
                                D3DPOOL pool) {
    if (!device || !heightMap) return nullptr;
    D3DSURFACE_DESC top = {};
    if (heightMap->GetLevelDesc(0, &top) < 0) return nullptr;
    const UINT levels = heightMap->GetLevelCount();

    // A compressed height map is read through an uncompressed copy.
    TextureRef source;
    source.p = heightMap;
    // The extra reference lets the holder release its texture the same way whether it is the
    // caller's or the copy made below.
    heightMap->AddRef();
    D3DFORMAT sourceFormat = top.Format;
    if (IsCompressed(top.Format)) {
        TextureRef copy;
        if (device->CreateTexture(top.Width, top.Height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy.p) < 0)
            return nullptr;
        for (UINT level = 0; level < levels; ++level) {
            SurfaceRef from, to;
            HRESULT hr = heightMap->GetSurfaceLevel(level, &from.p);
            if (hr >= 0) hr = copy.p->GetSurfaceLevel(level, &to.p);
            if (hr >= 0) hr = D3DXLoadSurfaceFromSurface(to.p, nullptr, nullptr, from.p, nullptr, nullptr, D3DX_DEFAULT, 0);
            if (hr < 0) return nullptr;
        }
        // Gives up just the reference added above; the caller's own keeps the height map alive.
        source.p->Release();
        source.p = copy.Take();
        // The reader's codec is chosen from this value, so it must follow the switch to the copy.
        sourceFormat = D3DFMT_A8R8G8B8;
    }

    TextureRef result;
    if (device->CreateTexture(top.Width, top.Height, levels, 0, format, pool, &result.p) < 0) return nullptr;
    // LevelLock has room for 12 levels, a full chain from 2048 down to 1. A full chain from 4096
    // has 13 and is refused.
    if (levels > kMaxLockedLevels) return nullptr;
    LevelLock reader(source.p, sourceFormat), writer(result.p, format);
    if (!reader.HasCodec() || !writer.HasCodec()) return nullptr;

    const UINT resultLevels = result.p->GetLevelCount() < levels ? result.p->GetLevelCount() : levels;
    for (UINT level = 0; level < resultLevels; ++level) {
        D3DSURFACE_DESC in = {}, out = {};
        if (source.p->GetLevelDesc(level, &in) < 0 || result.p->GetLevelDesc(level, &out) < 0) return nullptr;
        // The wrap below divides by these sizes, so zero must not get through.
        if (!in.Width || !in.Height) return nullptr;
        // Reader and writer are separate locks with a codec each, so both can be open on the same
        // level.
        PixelCodec* heights = reader.Lock(level);
        PixelCodec* normals = writer.Lock(level);
        if (!heights || !normals) return nullptr;
        // Neighbours wrap around the edges (taken positive), so tiling stays seamless.
        auto h = [&](int64_t x, int64_t y) {
            const int64_t w = in.Width, hh = in.Height;
            // The remainder of a negative number is negative in C++, hence the second step: for a
            // width of 64, x = -1 gives -1, then 63, and x = 64 gives 0.
            return heights->ReadHeight((UINT)(((x % w) + w) % w), (UINT)(((y % hh) + hh) % hh));
        };
        for (UINT y = 0; y < out.Height; ++y) {
            for (UINT x = 0; x < out.Width; ++x) {
                // The slope is the difference between the two neighbours. Heights of 0.75 on the
                // right and 0.25 on the left give 0.5, the vector (-1, 0, 4) and a normal of about
                // (-0.24, 0, 0.97).
                const float d1 = h((int64_t)x + 1, y) - h((int64_t)x - 1, y);
                const float d2 = h(x, (int64_t)y + 1) - h(x, (int64_t)y - 1);
                // The fixed z of 4 sets how steep the bumps look and keeps the vector from being
                // zero; flat ground gives (0, 0, 1).
                D3DXVECTOR3 n = {-2 * d1, -2 * d2, 4};
                D3DXVec3Normalize(&n, &n);
                const float xyz[3] = {n.x, n.y, n.z};
                normals->WriteNormal(x, y, xyz);
            }
        }
        reader.Unlock(level);
        writer.Unlock(level);
    }
    return result.Take();
}

}  // namespace qz::render

// ---------------------------------------------------------------------------------------
// Exported

QZ_API LONG zar3DAPI_ChangeTextureFormat(void* texture, const char* format) {
    if (!IsInitialized() || !texture || !format || !*format) return E_FAIL;
    ULONG wanted = D3DFMT_UNKNOWN;
    if (zar3DAPI_StringToFormat(format, &wanted) < 0 || wanted == D3DFMT_UNKNOWN) return E_FAIL;
    TextureContainer* c = LiveTexture(texture);
    if (!c || !c->texture || c->type == TEXTYPE_CUBE || c->type == TEXTYPE_NORMALCUBE) return E_FAIL;
    // A manual texture marked exact keeps the format it was made with.
    if (c->source == TEXSRC_MANUAL && c->exact) return E_FAIL;
    // Asks for an exact conversion, so if the device would substitute another format the call
    // fails and the texture stays as it was.
    HRESULT hr = ConvertTextureFormat(&c->texture, (D3DFORMAT)wanted, true);
    if (hr < 0) return hr;
    // Both formats are updated, because colour adjustment and fading convert back to realFormat
    // when they finish.
    c->reqFormat = c->realFormat = (D3DFORMAT)wanted;
    return 0;
}

QZ_API LONG zar3DAPI_AdjustColors(void* texture, float brightness, float contrast, float gamma) {
    if (!IsInitialized() || !LiveTexture(texture)) return E_FAIL;
    HRESULT hr = AdjustContainerColors(LiveTexture(texture), brightness, contrast, gamma);
    // Success codes other than 0 are folded into 0.
    return hr < 0 ? hr : 0;
}

// Works on plain pixel memory, with no texture and no initialised module. stride is the distance
// in bytes from one pixel to the next. The first three bytes go through the same table, so their
// order does not matter, and further bytes are left alone.
QZ_API LONG zar3DAPI_AdjustColors(void* pixels, ULONG stride, ULONG count, float brightness, float contrast,
                                  float gamma) {
    if (!pixels || !count) return 0;
    BYTE table[256];
    BuildColorAdjustTable(brightness, contrast, gamma, table);
    auto* p = static_cast<BYTE*>(pixels);
    for (ULONG i = 0; i < count; ++i, p += stride) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
    return 0;
}

QZ_API LONG zar3DAPI_FadeMipMaps(void* texture, float mult, float pow, unsigned char* red, unsigned char* green,
                                 unsigned char* blue, int bias) {
    if (!IsInitialized() || !LiveTexture(texture)) return E_FAIL;
    // The colour pointers are passed on as they are and may be null.
    HRESULT hr = FadeContainerMipMaps(LiveTexture(texture), mult, pow, red, green, blue, bias);
    return hr < 0 ? hr : 0;
}
