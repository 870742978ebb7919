// The kernel's bitmap font. The glyph sheet is drawn once with GDI into a DIB, turned into
// a white A4R4G4B4 texture whose alpha is the glyph coverage, and strings are drawn as
// pre-transformed quads in batches of 50 characters.
#include "utils/internal.h"

#include <cstdio>
#include <cstring>

#include "qz/platform/wingdi.h"

namespace qz::utils {
namespace {

// Draws text from a texture of glyphs that is made once per device. BindDevice creates the texture
// and has BuildGlyphs fill it and the u/v table; RestoreObjects makes the vertex buffer, and
// DrawText needs both. The buffer lives in the default pool, so InvalidateObjects has to run
// before a device reset and RestoreObjects after it, while the managed texture stays.
// ReleaseDevice ends the binding. With a FontRenderer table set, states go through it instead of
// straight to the device.
constexpr HRESULT kFail = E_FAIL;
// 8400 / 28 = 300 vertices, six for each character.
constexpr UINT kVerticesPerBuffer = zarTextFont::kBufferBytes / zarTextFont::kVertexSize;

// Direct3D reads the fields by position, so their order must follow kFvf: position with rhw,
// diffuse color, one pair of texture coordinates.
struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
static_assert(sizeof(Vertex) == zarTextFont::kVertexSize);

// The GDI objects of one glyph-sheet build; whatever was made is let go on every path.
struct GdiScratch {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldBitmap = nullptr, oldFont = nullptr;
    ~GdiScratch() {
        // The old objects go back first, because GDI does not delete a bitmap or font properly
        // while it is selected into a DC; the DC itself goes last.
        if (dc && oldBitmap) SelectObject(dc, oldBitmap);
        if (dc && oldFont) SelectObject(dc, oldFont);
        if (bitmap) DeleteObject(bitmap);
        if (font) DeleteObject(font);
        if (dc) DeleteDC(dc);
    }
};

}  // namespace

// Only stores the settings; a null face name becomes empty and a long one is cut to fit. Device
// work starts with BindDevice.
zarTextFont::zarTextFont(const char* faceName, DWORD height, DWORD flags) : height_(height), flags_(flags) {
    std::snprintf(faceName_, sizeof faceName_, "%s", faceName ? faceName : "");
}

// InvalidateObjects still calls into the renderer table, so a table that was set must outlive the
// font.
zarTextFont::~zarTextFont() {
    InvalidateObjects();
    ReleaseDevice();
}

// Keeps the pointer without taking a reference, so the caller must keep the device alive until
// ReleaseDevice. A null device drops the old texture and returns a failure.
HRESULT zarTextFont::BindDevice(IDirect3DDevice8* device) {
    // A second binding must not leak the first texture.
    if (texture_) {
        texture_->Release();
        texture_ = nullptr;
    }
    device_ = device;
    textScale_ = 1.0f;
    if (!device_) return kFail;

    // Heights up to 20 get 256 texels, 21 to 40 get 512, and larger ones 1024.
    DWORD size = height_ > 40 ? 1024 : height_ > 20 ? 512 : 256;
    D3DCAPS8 caps = {};
    device_->GetDeviceCaps(&caps);
    // On a device limited to 512, a font of height 48 wants 1024 and gets a scale of 0.5: the
    // glyphs are rasterised at half size and DrawText divides by the scale to enlarge them again.
    // A limit of 0 counts as none.
    if (caps.MaxTextureWidth && size > caps.MaxTextureWidth) {
        textScale_ = float(caps.MaxTextureWidth) / float(size);
        size = caps.MaxTextureWidth;
    }
    textureWidth_ = textureHeight_ = size;

    HRESULT hr = device_->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture_);
    if (FAILED(hr)) {
        texture_ = nullptr;
        return hr;
    }
    hr = BuildGlyphs();
    if (FAILED(hr)) {
        // A texture without glyphs would draw garbage; the font stays without one.
        texture_->Release();
        texture_ = nullptr;
    }
    return hr;
}

HRESULT zarTextFont::BuildGlyphs() {
    const int width = int(textureWidth_), height = int(textureHeight_);
    GdiScratch gdi;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so its row 0 is the top row, as in the texture.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    DWORD* bits = nullptr;
    gdi.dc = CreateCompatibleDC(nullptr);
    if (!gdi.dc) return kFail;
    gdi.bitmap = CreateDIBSection(gdi.dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    if (!gdi.bitmap || !bits) return kFail;
    SetMapMode(gdi.dc, MM_TEXT);

    // Points to pixels: 12 points at 96 dpi give 12 * 96 / 72 = 16, or 8 at a scale of 0.5. The
    // minus sign asks GDI for the character height rather than the cell height.
    const int pixels = -MulDiv(int(height_), int(float(GetDeviceCaps(gdi.dc, LOGPIXELSY)) * textScale_), 72);
    gdi.font = CreateFont(pixels, 0, 0, 0, (flags_ & kBold) ? FW_BOLD : FW_NORMAL, (flags_ & kItalic) ? TRUE : FALSE,
                          FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                          VARIABLE_PITCH, faceName_);
    if (!gdi.font) return kFail;

    gdi.oldBitmap = SelectObject(gdi.dc, gdi.bitmap);
    gdi.oldFont = SelectObject(gdi.dc, gdi.font);
    // White on black makes each color channel equal to the coverage, so one channel is enough for
    // the alpha below.
    SetTextColor(gdi.dc, RGB(255, 255, 255));
    SetBkColor(gdi.dc, 0x00000000);
    SetTextAlign(gdi.dc, TA_TOP);

    // The loop ends at 126, so the entry for 127 stays zero; DrawText gives that character an
    // empty quad and no advance.
    std::memset(glyphs_, 0, sizeof glyphs_);
    int x = 0, y = 0;
    for (int ch = 32; ch < 127; ++ch) {
        const char text[2] = {char(ch), 0};
        SIZE extent = {};
        if (!GetTextExtentPoint32(gdi.dc, text, 1, &extent)) return kFail;
        // The spare texel keeps linear filtering from picking up the neighbour. In a sheet 256
        // wide, a glyph of 8 at x = 250 would need 259 and moves to the next row.
        if (x + extent.cx + 1 > width) {
            x = 0;
            y += extent.cy + 1;
        }
        ExtTextOut(gdi.dc, x, y, ETO_OPAQUE, nullptr, text, 1, nullptr);
        float* glyph = glyphs_[ch - 32];
        glyph[0] = float(x) / float(width);
        glyph[1] = float(y) / float(height);
        glyph[2] = float(x + extent.cx) / float(width);
        glyph[3] = float(y + extent.cy) / float(height);
        x += extent.cx + 1;
    }

    D3DLOCKED_RECT locked = {};
    HRESULT hr = texture_->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    for (int row = 0; row < height; ++row) {
        // Texture rows are Pitch bytes apart, which may be more than width * 2; the 32-bit DIB has
        // no padding, so its rows are exactly width apart.
        auto* texels = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + ptrdiff_t(row) * locked.Pitch);
        const DWORD* source = bits + ptrdiff_t(row) * width;
        for (int col = 0; col < width; ++col) {
            const WORD alpha = WORD((source[col] & 0xFF) >> 4);  // the blue byte's high four bits
            // A coverage of 0xC8 becomes 0xC and the texel 0xCFFF: white, with the coverage in the
            // top four bits.
            texels[col] = alpha ? WORD((alpha << 12) | 0x0FFF) : 0;
        }
    }
    texture_->UnlockRect(0);
    return S_OK;
}

HRESULT zarTextFont::RestoreObjects() {
    if (!device_) return kFail;
    // A second call keeps the existing buffer, so nothing leaks.
    if (vertexBuffer_) return S_OK;
    HRESULT hr = device_->CreateVertexBuffer(kBufferBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                             &vertexBuffer_);
    if (FAILED(hr)) vertexBuffer_ = nullptr;
    return hr;
}

HRESULT zarTextFont::InvalidateObjects() {
    if (vertexBuffer_) {
        // Has to come before the release: a later buffer could get the same address and pass for
        // the one already bound.
        if (renderer_ && renderer_->forgetStreamBuffer) renderer_->forgetStreamBuffer(vertexBuffer_);
        vertexBuffer_->Release();
        vertexBuffer_ = nullptr;
    }
    return S_OK;
}

// Leaves the vertex buffer alone, so InvalidateObjects comes first, as in the destructor. The
// device is only forgotten, since BindDevice took no reference.
HRESULT zarTextFont::ReleaseDevice() {
    if (texture_) {
        texture_->Release();
        texture_ = nullptr;
    }
    device_ = nullptr;
    return S_OK;
}

void zarTextFont::SetTextStates(DWORD flags) {
    auto rs = [this](D3DRENDERSTATETYPE state, DWORD value) {
        if (renderer_) renderer_->setRenderState(state, value);
        else device_->SetRenderState(state, value);
    };
    auto ts = [this](DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
        if (renderer_) renderer_->setTextureStageState(stage, type, value);
        else device_->SetTextureStageState(stage, type, value);
    };
    if (renderer_) renderer_->setTextureIndirect(0, texture_);
    else device_->SetTexture(0, texture_);
    rs(D3DRS_ALPHABLENDENABLE, TRUE);
    rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    rs(D3DRS_ALPHATESTENABLE, TRUE);
    // Drops texels that add next to nothing. With an opaque color the lowest coverage step, 1 of
    // 15, is 17 of 255 and passes; only empty texels fail.
    rs(D3DRS_ALPHAREF, 8);
    rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    rs(D3DRS_FILLMODE, D3DFILL_SOLID);
    // The quads in DrawText are wound clockwise on screen; another vertex order there would make
    // them vanish.
    rs(D3DRS_CULLMODE, D3DCULL_CCW);
    rs(D3DRS_ZENABLE, FALSE);
    rs(D3DRS_STENCILENABLE, FALSE);
    rs(D3DRS_CLIPPING, TRUE);
    rs(D3DRS_EDGEANTIALIAS, FALSE);
    rs(D3DRS_CLIPPLANEENABLE, 0);
    rs(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    rs(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    rs(D3DRS_FOGENABLE, FALSE);
    // The texture is white, so the color comes from argb alone, while the alpha is coverage times
    // argb's alpha.
    ts(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ts(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    ts(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    const DWORD filter = (flags & kBilinear) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    ts(0, D3DTSS_MINFILTER, filter);
    ts(0, D3DTSS_MAGFILTER, filter);
    ts(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    ts(0, D3DTSS_TEXCOORDINDEX, 0);
    ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    ts(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    ts(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    // In Direct3D 8 an FVF code in place of a shader handle selects the fixed-function pipeline.
    device_->SetVertexShader(kFvf);
    if (renderer_ && renderer_->setStreamSource) renderer_->setStreamSource(0, vertexBuffer_, kVertexSize);
    else device_->SetStreamSource(0, vertexBuffer_, kVertexSize);
}

void zarTextFont::Draw(UINT triangles) {
    // Direct3D does not accept a draw of zero primitives, which comes up for empty text or when
    // the last batch was exactly full.
    if (triangles) device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
}

HRESULT zarTextFont::DrawText(float x, float y, DWORD argb, const char* text, DWORD flags) {
    if (!device_) return kFail;
    if (!text) return S_OK;
    // Without a buffer (a restore that failed) there is nothing to write the quads into.
    if (!vertexBuffer_) return kFail;

    // Every return after this point must pop the states again.
    if (renderer_) renderer_->pushStates();
    SetTextStates(flags);

    Vertex* v = nullptr;
    // Discard hands out fresh memory while the device may still read the last batch, so each batch
    // starts at vertex 0 without waiting.
    HRESULT result = vertexBuffer_->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD);
    if (FAILED(result) || !v) {
        if (renderer_) renderer_->popStates();
        return kFail;
    }
    UINT triangles = 0;
    const float startX = x;
    // The space glyph's height serves for all lines, converted from u/v to texels and then to
    // screen pixels.
    const float lineHeight = (glyphs_[0][3] - glyphs_[0][1]) * float(textureHeight_) / textScale_;
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that bytes from 128 up are skipped by the range test below and do not
        // become negative indexes.
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '\n') {
            x = startX;
            y += lineHeight;
            continue;
        }
        if (ch < 32 || ch >= 128) continue;
        const float* g = glyphs_[ch - 32];
        const float w = (g[2] - g[0]) * float(textureWidth_) / textScale_;
        const float h = (g[3] - g[1]) * float(textureHeight_) / textScale_;
        // Direct3D 8 puts pixel centers at whole coordinates; the half pixel lines texels up with
        // pixels and keeps unscaled text sharp.
        const float left = x - 0.5f, top = y - 0.5f, right = x + w - 0.5f, bottom = y + h - 0.5f;
        *v++ = {left, bottom, 0, 1, argb, g[0], g[3]};
        *v++ = {left, top, 0, 1, argb, g[0], g[1]};
        *v++ = {right, bottom, 0, 1, argb, g[2], g[3]};
        *v++ = {right, top, 0, 1, argb, g[2], g[1]};
        *v++ = {right, bottom, 0, 1, argb, g[2], g[3]};
        *v++ = {left, top, 0, 1, argb, g[0], g[1]};
        triangles += 2;
        x += w;
        // Flushes when another six vertices would not fit: after 49 characters 294 is not above
        // 294, after 50 it is 300 and the batch is drawn.
        if (triangles * 3 > kVerticesPerBuffer - 6) {
            vertexBuffer_->Unlock();
            Draw(triangles);
            triangles = 0;
            v = nullptr;
            if (FAILED(vertexBuffer_->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD)) || !v) {
                if (renderer_) renderer_->popStates();
                // The batches drawn so far stay on screen; only the rest of the text is lost.
                return kFail;
            }
        }
    }
    vertexBuffer_->Unlock();
    Draw(triangles);
    if (renderer_) renderer_->popStates();
    return S_OK;
}

}  // namespace qz::utils
