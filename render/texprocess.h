#pragma once
// Texture processing inside the render API: format conversion, colour adjustment, mip fading
// and the two generators (normalization cube, bump map). The texture manager reaches it only
// through its processing table, which InstallTextureProcessing fills.
#include "render/local.h"

namespace qz::render {

void InstallTextureProcessing();

// Replaces *texture (a 2D texture carrying its container as private data) by a copy in
// `format`. With `exact`, a device that would change the size, the level count or the format
// refuses. Copies as many levels as both textures have; on failure *texture is untouched and
// nothing is leaked.
HRESULT ConvertTextureFormat(IDirect3DBaseTexture8** texture, D3DFORMAT format, bool exact);

// One output byte per input channel value. Brightness, contrast and gamma all 0 give the
// identity.
void BuildColorAdjustTable(float brightness, float contrast, float gamma, BYTE table[256]);

HRESULT AdjustContainerColors(TextureContainer* container, float brightness, float contrast, float gamma);
// red, green, blue may be null; they receive the low 8 bits of the target colour.
HRESULT FadeContainerMipMaps(TextureContainer* container, float mult, float pow, BYTE* red, BYTE* green,
                             BYTE* blue, int bias);

// Fills every level of every face of an X8R8G8B8 (or A8R8G8B8) cube with unit directions.
HRESULT GenerateNormalizationCube(IDirect3DCubeTexture8* cube);
// A normal map of the height map's size and levels; null when it cannot be made.
IDirect3DTexture8* BuildBumpMap(IDirect3DDevice8* device, IDirect3DTexture8* heightMap, D3DFORMAT format,
                                D3DPOOL pool);

// Signed 16:16 normal-map format some drivers offer.
constexpr D3DFORMAT kFormatNVHS = (D3DFORMAT)MAKEFOURCC('N', 'V', 'H', 'S');

// Reads and writes texels of one locked level. Operations a format has no meaning for leave
// their outputs (or the texel) alone.
class PixelCodec {
public:
    PixelCodec(BYTE* bits, LONG pitch) : bits_(bits), pitch_(pitch) {}
    virtual ~PixelCodec() = default;
    virtual DWORD ReadRaw(UINT x, UINT y) const = 0;
    virtual void WriteRaw(UINT x, UINT y, DWORD value) = 0;
    virtual void ReadColor(UINT x, UINT y, float rgba[4]) const {}
    virtual void WriteColor(UINT x, UINT y, const float rgba[4]) {}
    virtual float ReadHeight(UINT x, UINT y) const { return 0; }
    virtual void WriteHeight(UINT x, UINT y, float height) {}
    virtual void ReadNormal(UINT x, UINT y, float xyz[3]) const {}
    virtual void WriteNormal(UINT x, UINT y, const float xyz[3]) {}

    // Points the codec at another locked level.
    void Retarget(BYTE* bits, LONG pitch) {
        bits_ = bits;
        pitch_ = pitch;
    }

protected:
    BYTE* Texel(UINT x, UINT y) const { return bits_ + (size_t)y * (size_t)pitch_ + (size_t)x * 4; }

private:
    BYTE* bits_;
    LONG pitch_;
};

// The codec of a 32-bit texel format (A8R8G8B8, X8R8G8B8, Q8W8V8U8, 'NVHS'); null for any other.
// The caller owns the codec.
PixelCodec* NewPixelCodec(D3DFORMAT format, BYTE* bits, LONG pitch);

}  // namespace qz::render
