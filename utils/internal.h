#pragma once
// What other subsystems may use of the support utilities: the kernel's tracked heap, typed
// values as text, small text and number helpers, and the kernel's bitmap font. A host may
// not.
#include <cstddef>

#include "qz/platform/d3d8.h"
#include "qz/zarConsole.h"

// Binds a name and a type to storage owned by somebody else, and converts between the
// storage and its text form. Destroying it leaves the storage alone. Named in the console's
// public variable record, hence outside the utilities' namespace.
class zarParam {
public:
    zarParam(const char* name, PARAM_TYPE type, void* storage);
    virtual ~zarParam() = default;

    // Parses text into the storage; returns 1.
    int Set(const char* text);
    // Prints the storage into buffer (at least 256 characters).
    void Print(char* buffer) const;

    const char* Name() const { return name_; }
    PARAM_TYPE Type() const { return type_; }
    void* Storage() const { return storage_; }

private:
    char name_[64];
    PARAM_TYPE type_;
    void* storage_;
};

namespace qz::utils {

// ---------------------------------------------------------------------------------------
// The kernel's heap: every block is registered with the memory tracker together with the
// source module that asked for it ("zarKernel\\zar3DAPI", ...). Blocks are zero-filled.

void* TrackedAllocBlock(size_t size, const char* file, int line);
void TrackedFreeBlock(void* block);

// Returns null for size 0 or when the system refuses (the failure is reported to the tracker).
inline void* TrackedAlloc(size_t size, const char* file, int line) { return TrackedAllocBlock(size, file, line); }
// Unregisters and releases the block, and clears the caller's pointer. Null is ignored.
template <class T>
inline void TrackedFree(T*& block) {
    TrackedFreeBlock(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}

// ---------------------------------------------------------------------------------------
// Typed values and small helpers

// The type's storage size in bytes; 0 for a value outside 1-12.
int ParamTypeSize(int type);
// "STRING", "INT", ...; null for a value outside 1-12.
const char* ParamTypeName(int type);

// Reentrant tokeniser: text non-null starts a scan, null continues from *cursor. Copies the
// next run of non-separator characters into token (256 characters) and returns it; null at
// the end. Runs of separators are skipped; tokens are never empty.
char* NextToken(const char* text, const char* separators, const char** cursor, char* token);
// Decimal text with "," between groups of three digits; returns out.
char* FormatThousands(char* out, LONG value);
// Table-driven square root with about ten significant bits.
float FastSqrt(float x);
float VectorLength(const float* v);

// ---------------------------------------------------------------------------------------
// The kernel's bitmap font: printable ASCII of a system font rendered once into a texture,
// strings drawn as screen-space quads through one dynamic vertex buffer.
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
