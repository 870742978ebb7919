#pragma once
// The kernel's bitmap font: printable ASCII of a system font rendered once into a texture,
// strings drawn as screen-space quads through one dynamic vertex buffer.
#include "qz/platform/d3d8.h"

namespace qz::utils {

// What the font needs of the render API. The font sits below it, so whoever owns the font
// hands the table in; states set through it keep the render API's cache right.
struct FontRenderer {
    LONG (*pushStates)();
    LONG (*popStates)();
    LONG (*setRenderState)(ULONG state, ULONG value);
    LONG (*setTextureStageState)(ULONG stage, ULONG type, ULONG value);
    LONG (*setTextureIndirect)(ULONG stage, void* deviceTexture);
    // The render API remembers what each stream holds; binding around it would leave that
    // memory naming the previous buffer.
    HRESULT (*setStreamSource)(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
    void (*forgetStreamBuffer)(IDirect3DVertexBuffer8* buffer);
};

class zarTextFont {
public:
    static constexpr DWORD kBold = 1;
    static constexpr DWORD kItalic = 2;
    static constexpr DWORD kBilinear = 4;  // DrawText flag
    static constexpr DWORD kFvf = 0x144;   // XYZRHW | DIFFUSE | TEX1
    static constexpr UINT kVertexSize = 28;
    static constexpr UINT kBufferBytes = 8400;  // 300 vertices, 50 characters

    zarTextFont(const char* faceName, DWORD height, DWORD flags);
    virtual ~zarTextFont();
    zarTextFont(const zarTextFont&) = delete;
    zarTextFont& operator=(const zarTextFont&) = delete;

    void SetRenderer(const FontRenderer* renderer) { renderer_ = renderer; }

    HRESULT BindDevice(IDirect3DDevice8* device);
    HRESULT RestoreObjects();
    HRESULT InvalidateObjects();
    HRESULT ReleaseDevice();
    HRESULT DrawText(float x, float y, DWORD argb, const char* text, DWORD flags);

    // For reports and tests.
    const char* FaceName() const { return faceName_; }
    IDirect3DTexture8* Texture() const { return texture_; }
    IDirect3DVertexBuffer8* VertexBuffer() const { return vertexBuffer_; }
    DWORD TextureSize() const { return textureWidth_; }
    float TextScale() const { return textScale_; }
    // u/v of the glyph of character 32..127: left, top, right, bottom.
    const float* Glyph(int ch) const { return ch >= 32 && ch < 128 ? glyphs_[ch - 32] : nullptr; }

private:
    HRESULT BuildGlyphs();
    void SetTextStates(DWORD flags);
    void Draw(UINT triangles);

    char faceName_[80] = "";
    DWORD height_ = 0;
    DWORD flags_ = 0;
    IDirect3DDevice8* device_ = nullptr;
    IDirect3DTexture8* texture_ = nullptr;
    IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
    DWORD textureWidth_ = 0, textureHeight_ = 0;
    float textScale_ = 1.0f;
    float glyphs_[96][4] = {};
    const FontRenderer* renderer_ = nullptr;
};

}  // namespace qz::utils
