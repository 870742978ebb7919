// Memory DCs, 32-bit DIB sections and fonts. A font is the face fontconfig matches for the
// name, weight and slant ("Courier New" comes out as a metric-compatible monospace face),
// sized and measured as Windows does: a negative height is the em height in pixels, a
// positive one the cell height (ascent + descent from the face's Windows metrics).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "qz/platform/wingdi.h"

namespace qz::gdi {
namespace {

// Lets Live tell the handle types apart. An HDC, HBITMAP or HFONT is the address of a heap object,
// so nothing in a handle's value says which type it points to.
enum class Kind { Dc, Bitmap, Font };

// Base of whatever a handle points to. The destructor must stay virtual: DeleteObject and State
// delete through Object*, and a Font has a FreeType face to close.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
};

// Rows of 32-bit pixels need no padding, so a row is exactly `width` elements. `bits` must not be
// resized after creation, because CreateDIBSection hands its address to the caller.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0, height = 0;
    bool topDown = true;
    std::vector<uint32_t> bits;  // 0x00RRGGBB, as the section's bytes B, G, R, X
    // y counts from the top of the picture whatever the storage order: in a bottom-up section 480
    // high, Row(0) starts at stored row 479. y is not checked here, so callers clip first.
    uint32_t* Row(int y) { return bits.data() + size_t(topDown ? y : height - 1 - y) * size_t(width); }
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    ~Font() override {
        if (face) FT_Done_Face(face);
    }
    FT_Face face = nullptr;
    // Pixels above and below the baseline. Their sum is the line height that GetTextExtentPoint32
    // reports and ExtTextOut fills behind text.
    int ascent = 0, descent = 0;
    bool antialiased = true;
    std::string file;
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    // Selected objects are borrowed, not owned: DeleteDC leaves them alive, and DeleteObject
    // clears these pointers before it frees one.
    Bitmap* bitmap = nullptr;
    Font* font = nullptr;
    COLORREF text = 0;
    COLORREF background = 0xFFFFFF;
    int backgroundMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
    int mapMode = MM_TEXT;
};

// State shared by all the functions. A handle is valid while its address is in `live`; `faults`
// holds, per function name, how many more calls are to fail.
struct State {
    std::unordered_set<Object*> live;
    std::map<std::string, UINT> faults;
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    // The libraries' process-wide state goes with the process, after the last font.
    ~State() {
        for (Object* o : live) delete o;
        if (library) FT_Done_FreeType(library);
        if (fontconfigReady) FcFini();
    }
} g;

// Uses up one injected failure. After qzGdi_InjectFault("CreateFont", 2) the next two CreateFont
// calls fail and the third runs normally; the spent entry stays in the map at 0.
bool Faulted(const char* function) {
    auto it = g.faults.find(function);
    if (it == g.faults.end() || it->second == 0) return false;
    --it->second;
    return true;
}

// Turns a handle into its object, or null if it is null, deleted or of another kind. The set
// lookup has to come before the read of `kind`, since a stale handle points to freed memory.
template <class T>
T* Live(void* handle, Kind kind) {
    auto* object = static_cast<Object*>(handle);
    if (!handle || !g.live.count(object) || object->kind != kind) return nullptr;
    return static_cast<T*>(object);
}

// Starts the libraries on first use. Each is tracked separately, so if one fails, the next call
// retries that one and leaves the other as it is.
bool EnsureLibraries() {
    if (!g.library && FT_Init_FreeType(&g.library)) g.library = nullptr;
    if (!g.fontconfigReady) g.fontconfigReady = FcInit() == FcTrue;
    return g.library && g.fontconfigReady;
}

// The face file fontconfig prefers for the request.
bool MatchFace(const char* name, int weight, bool italic, std::string* file, int* index) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name && *name ? name : "sans-serif"));
    // There are just two weights: 600 and up asks for bold, so 700 is bold while 400 and 500 are
    // regular.
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The substitutions must run before FcFontMatch, which expects a pattern already completed
    // with the configuration's aliases and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    // `path` belongs to `match`, so it is copied into *file before the pattern is destroyed.
    if (found) {
        *file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    }
    FcPatternDestroy(match);
    return found;
}

// Advance of one character in whole pixels (hinted, as GDI measures).
int Advance(Font* font, unsigned char ch) {
    if (FT_Load_Char(font->face, ch, FT_LOAD_DEFAULT)) return 0;
    // FreeType advances are in 1/64 pixel; adding 32 before the shift rounds to nearest. 480 (7.5
    // pixels) gives 512 >> 6 = 8, and 461 (7.2) gives 7.
    return int((font->face->glyph->advance.x + 32) >> 6);
}

// COLORREF keeps red in the low byte, the bitmap keeps blue there. Swap(0x0000FF), pure red, gives
// 0xFF0000; the top byte is dropped.
COLORREF Swap(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Mixes each channel by coverage 0 to 255, with 127 added to round the division. Coverage 0
// returns `under` and 255 returns `over` exactly; 0xFF under 0x00 at 128 gives (255 * 127 + 127) /
// 255 = 127.
uint32_t Blend(uint32_t under, uint32_t over, unsigned coverage) {
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        unsigned a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        result |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return result;
}

// `pixel` is in bitmap order, so callers pass colours through Swap first. Right and bottom edges
// are exclusive, as is usual for a RECT.
void Fill(Bitmap* bitmap, RECT r, const RECT* clip, uint32_t pixel) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, bitmap->width);
    r.bottom = std::min<LONG>(r.bottom, bitmap->height);
    if (clip) {
        r.left = std::max(r.left, clip->left);
        r.top = std::max(r.top, clip->top);
        r.right = std::min(r.right, clip->right);
        r.bottom = std::min(r.bottom, clip->bottom);
    }
    for (LONG y = r.top; y < r.bottom; ++y) std::fill(bitmap->Row(y) + r.left, bitmap->Row(y) + r.right, pixel);
}

}  // namespace
}  // namespace qz::gdi

using namespace qz::gdi;

HDC CreateCompatibleDC(HDC) {
    if (Faulted("CreateCompatibleDC")) return nullptr;
    auto* dc = new Dc;
    g.live.insert(dc);
    return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC handle) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (!dc) return FALSE;
    g.live.erase(dc);
    delete dc;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared before any check, so the caller finds null here after every failure.
    if (bits) *bits = nullptr;
    if (Faulted("CreateDIBSection") || !info || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    constexpr LONG kLimit = 16384;
    // The size limits come before the arithmetic below: they keep the negation of biHeight in
    // range and cap the pixels at 16384 * 16384 * 4 bytes, 1 GiB.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        usage != DIB_RGB_COLORS || h.biWidth <= 0 || h.biWidth > kLimit || h.biHeight == 0 || h.biHeight > kLimit ||
        h.biHeight < -kLimit)
        return nullptr;
    auto* bitmap = new Bitmap;
    bitmap->width = h.biWidth;
    // The sign of biHeight gives the row order: -480 makes a top-down section 480 rows high, +480
    // a bottom-up one.
    bitmap->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bitmap->topDown = h.biHeight < 0;
    bitmap->bits.assign(size_t(bitmap->width) * size_t(bitmap->height), 0);
    g.live.insert(bitmap);
    // The caller may draw straight into this memory, which stays valid until DeleteObject frees
    // the bitmap.
    if (bits) *bits = bitmap->bits.data();
    return reinterpret_cast<HBITMAP>(bitmap);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outputPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName) {
    if (Faulted("CreateFont") || !EnsureLibraries()) return nullptr;
    std::string file;
    int index = 0;
    if (!MatchFace(faceName, weight, italic != 0, &file, &index)) return nullptr;
    auto* font = new Font;
    // The font is not in `live` yet, so a plain delete is enough on failure; its destructor closes
    // the face if one was opened.
    if (FT_New_Face(g.library, file.c_str(), index, &font->face) || !FT_IS_SCALABLE(font->face)) {
        delete font;
        return nullptr;
    }
    font->file = file;
    font->antialiased = quality != NONANTIALIASED_QUALITY;
    FT_Face face = font->face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Both metrics hang on the same test, so ascent and descent come from one source and are not
    // mixed. FreeType's descender is negative below the baseline, hence the minus sign.
    const double winAscent = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
    const double winDescent = os2 && os2->usWinAscent ? os2->usWinDescent : -face->descender;
    const double unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
    // -16 gives an em of 16. +16 with ascent 1600, descent 400 and 2048 units per em gives 16 *
    // 2048 / 2000 = 16.384. Height 0 falls back to 12.
    double em = height < 0 ? -double(height)
                : height > 0 ? double(height) * unitsPerEm / (winAscent + winDescent)
                             : 12.0;
    em = std::clamp(em, 1.0, 2048.0);
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(em)))) {
        delete font;
        return nullptr;
    }
    // Scaled from the unrounded em, so that a cell height comes out as requested: with em 16.384
    // the ascent is 12.8, rounded to 13, and the descent 3.2, rounded to 3, together 16.
    font->ascent = int(std::lround(winAscent * em / unitsPerEm));
    font->descent = int(std::lround(winDescent * em / unitsPerEm));
    g.live.insert(font);
    return reinterpret_cast<HFONT>(font);
}

// The object's kind decides which slot it replaces. The previous object is returned for the caller
// to restore; it is null on the first selection, since a new DC starts with neither bitmap nor
// font.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (Faulted("SelectObject") || !dc) return nullptr;
    if (Bitmap* bitmap = Live<Bitmap>(object, Kind::Bitmap)) {
        Bitmap* previous = dc->bitmap;
        dc->bitmap = bitmap;
        return previous;
    }
    if (Font* font = Live<Font>(object, Kind::Font)) {
        Font* previous = dc->font;
        dc->font = font;
        return previous;
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ handle) {
    auto* object = static_cast<Object*>(handle);
    if (!handle || !g.live.count(object) || object->kind == Kind::Dc) return FALSE;
    // A DC must not keep drawing into (or measuring with) a deleted object.
    for (Object* o : g.live)
        if (o->kind == Kind::Dc) {
            auto* dc = static_cast<Dc*>(o);
            if (dc->bitmap == object) dc->bitmap = nullptr;
            if (dc->font == object) dc->font = nullptr;
        }
    // Erased only after the loop, which is still iterating over the same set.
    g.live.erase(object);
    delete object;
    return TRUE;
}

// Swapping with the parameter stores the new value and leaves the old one to return; the setters
// below work the same way. The colour stays a COLORREF until ExtTextOut converts it.
COLORREF SetTextColor(HDC handle, COLORREF color) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->text, color);
    return color;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->background, color);
    return color;
}

int SetBkMode(HDC handle, int mode) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    // 0 can stand for failure because both valid modes are nonzero.
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    std::swap(dc->backgroundMode, mode);
    return mode;
}

UINT SetTextAlign(HDC handle, UINT align) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (!dc) return GDI_ERROR;
    std::swap(dc->align, align);
    return align;
}

int SetMapMode(HDC handle, int mode) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    // With MM_TEXT as the one accepted mode, a logical unit is a pixel and the drawing code needs
    // no coordinate conversion.
    if (!dc || mode != MM_TEXT) return 0;
    std::swap(dc->mapMode, mode);
    return mode;
}

int GetDeviceCaps(HDC handle, int index) {
    if (!Live<Dc>(handle, Kind::Dc)) return 0;
    // At 96 dots per inch a 12-point font is MulDiv(12, 96, 72) = 16 pixels high.
    return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0;
}

// Adds up the same advances that ExtTextOut uses when it gets no dx, so measured and drawn widths
// agree. A count of 0 gives width 0 but the full line height.
BOOL GetTextExtentPoint32(HDC handle, LPCSTR text, int count, SIZE* size) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (Faulted("GetTextExtentPoint32") || !dc || !dc->font || !size || count < 0 || (count > 0 && !text))
        return FALSE;
    LONG width = 0;
    for (int i = 0; i < count; ++i) width += Advance(dc->font, static_cast<unsigned char>(text[i]));
    size->cx = width;
    size->cy = dc->font->ascent + dc->font->descent;
    return TRUE;
}

BOOL ExtTextOut(HDC handle, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    Dc* dc = Live<Dc>(handle, Kind::Dc);
    if (Faulted("ExtTextOut") || !dc || (count > 0 && !text)) return FALSE;
    if (!dc->bitmap) return TRUE;  // nothing selected to draw into
    Bitmap* bitmap = dc->bitmap;
    const RECT* clip = (options & ETO_CLIPPED) ? rect : nullptr;
    if ((options & ETO_OPAQUE) && rect) Fill(bitmap, *rect, nullptr, Swap(dc->background));
    // Placed after the rectangle fill and before the font check, so a call without text can paint
    // a rectangle with no font selected.
    if (count == 0) return TRUE;
    Font* font = dc->font;
    if (!font) return FALSE;

    // The whole background is painted before the first glyph, so its width must be known in
    // advance. Filling cell by cell would cut off glyph parts that reach into the next cell.
    std::vector<int> advances(count);
    int total = 0;
    for (UINT i = 0; i < count; ++i) {
        advances[i] = dx ? dx[i] : Advance(font, static_cast<unsigned char>(text[i]));
        total += advances[i];
    }
    if (dc->backgroundMode == OPAQUE)
        Fill(bitmap, RECT{x, y, x + total, y + font->ascent + font->descent}, clip, Swap(dc->background));

    const uint32_t ink = Swap(dc->text);
    const int baseline = y + font->ascent;
    int pen = x;
    const FT_Int32 load = FT_LOAD_RENDER | (font->antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    for (UINT i = 0; i < count; ++i) {
        // A glyph that fails to load draws nothing, but the pen still moves on by its advance.
        if (!FT_Load_Char(font->face, static_cast<unsigned char>(text[i]), load)) {
            const FT_GlyphSlot glyph = font->face->glyph;
            const FT_Bitmap& b = glyph->bitmap;
            for (unsigned row = 0; row < b.rows; ++row) {
                // bitmap_top is the height of the glyph's first row above the baseline: with
                // baseline 20 and bitmap_top 9, row 0 lands on y = 11.
                const int py = baseline - glyph->bitmap_top + int(row);
                if (py < 0 || py >= bitmap->height || (clip && (py < clip->top || py >= clip->bottom))) continue;
                const unsigned char* src = b.buffer + ptrdiff_t(row) * b.pitch;
                for (unsigned col = 0; col < b.width; ++col) {
                    const int px = pen + glyph->bitmap_left + int(col);
                    if (px < 0 || px >= bitmap->width || (clip && (px < clip->left || px >= clip->right))) continue;
                    // Monochrome glyphs pack eight pixels per byte, leftmost in the high bit:
                    // column 10 is bit 5 of src[1]. Multiplying by 255 turns the bit into no or
                    // full coverage.
                    unsigned coverage = b.pixel_mode == FT_PIXEL_MODE_MONO
                                            ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255u
                                            : src[col];
                    if (coverage) bitmap->Row(py)[px] = Blend(bitmap->Row(py)[px], ink, coverage);
                }
            }
        }
        pen += advances[i];
    }
    return TRUE;
}

// Rounds to nearest with halves away from zero, by working on magnitudes and restoring the sign:
// MulDiv(-7, 1, 2) is (7 + 1) / 2 = 4, so -4. The 64-bit product cannot overflow. -1 reports a
// zero denominator or a result outside int, but can also be a true result.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    int64_t product = int64_t(number) * numerator;
    int64_t half = std::abs(int64_t(denominator)) / 2;
    bool negative = (product < 0) != (denominator < 0);
    int64_t magnitude = (std::abs(product) + half) / std::abs(int64_t(denominator));
    int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return int(result);
}

// Counts DCs, bitmaps and fonts together, so a caller can compare the number before and after some
// work to find handles left undeleted.
UINT qzGdi_LiveObjectCount() { return UINT(g.live.size()); }

// Sets the counter that Faulted runs down. A new count replaces the old one instead of adding to
// it, 0 turns the fault off, and a null name clears all of them.
void qzGdi_InjectFault(LPCSTR function, UINT count) {
    if (!function) {
        g.faults.clear();
        return;
    }
    g.faults[function] = count;
}

BOOL qzGdi_GetFontFile(HFONT handle, LPSTR out, UINT size) {
    if (!out || size == 0) return FALSE;
    out[0] = 0;
    Font* font = Live<Font>(handle, Kind::Font);
    // The path is never truncated: one of 10 characters needs a size of at least 11, for the
    // terminator. On failure `out` holds an empty string.
    if (!font || font->file.size() + 1 > size) return FALSE;
    std::memcpy(out, font->file.c_str(), font->file.size() + 1);
    return TRUE;
}
