// Draws the kernel library's embedded images and writes them as TGA files:
//   console_font.tga  512 x 64, 32-bit: 32 x 4 cells of 16 x 16, white glyphs whose alpha is
//                     their coverage (the console modulates them by the text colour)
//   restoring.tga     256 x 64, 24-bit: the picture shown while device objects are rebuilt
//   icon.tga          32 x 32, 32-bit: the window icon
// Usage: qz_make_resources <output folder> <monospace font> <sans-serif bold font>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width, height, channels;  // channels: 3 (B, G, R) or 4 (B, G, R, A)
    std::vector<unsigned char> pixels;
    Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * size_t(h) * size_t(c), 0) {}
    unsigned char* At(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)]; }
};

// Uncompressed true-colour TGA, bottom-up rows (the format's default origin).
bool WriteTga(const std::string& path, Image& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    unsigned char header[18] = {};
    header[2] = 2;
    header[12] = (unsigned char)(img.width & 0xFF);
    header[13] = (unsigned char)(img.width >> 8);
    header[14] = (unsigned char)(img.height & 0xFF);
    header[15] = (unsigned char)(img.height >> 8);
    header[16] = (unsigned char)(img.channels * 8);
    header[17] = (unsigned char)(img.channels == 4 ? 8 : 0);  // alpha bits
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    const size_t row = size_t(img.width) * size_t(img.channels);
    for (int y = img.height - 1; y >= 0 && ok; --y) ok = std::fwrite(img.At(0, y), 1, row, f) == row;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

struct Face {
    FT_Face face = nullptr;
    bool Open(FT_Library lib, const char* path, int pixels) {
        if (FT_New_Face(lib, path, 0, &face)) {
            std::fprintf(stderr, "cannot open font %s\n", path);
            return false;
        }
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
        return true;
    }
};

// Renders ch with its pen at (penX, baseline) and calls plot(x, y, coverage 0-255).
template <class Plot>
int DrawChar(FT_Face face, char ch, int penX, int baseline, Plot plot) {
    if (FT_Load_Char(face, FT_ULong((unsigned char)ch), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) return 0;
    FT_GlyphSlot g = face->glyph;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
        for (unsigned c = 0; c < g->bitmap.width; ++c) {
            int v = g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + c];
            if (v) plot(penX + g->bitmap_left + int(c), baseline - g->bitmap_top + int(r), v);
        }
    return int(g->advance.x >> 6);
}

int TextWidth(FT_Face face, const char* text) {
    int w = 0;
    for (const char* p = text; *p; ++p)
        if (!FT_Load_Char(face, FT_ULong((unsigned char)*p), FT_LOAD_DEFAULT)) w += int(face->glyph->advance.x >> 6);
    return w;
}

// The cell of a character on the console sheet, or false when it has no glyph there.
bool CellOf(int ch, int& column, int& row) {
    if (ch >= 33 && ch <= 64) { row = 0; column = ch - 33; return true; }
    if (ch >= 65 && ch <= 95) { row = 1; column = ch - 65; return true; }
    if (ch >= 97 && ch <= 122) { row = 2; column = ch - 97; return true; }
    if (ch == 32) { row = 3; column = 31; return true; }
    return false;
}

bool MakeFont(FT_Library lib, const char* fontPath, const std::string& out) {
    Face mono;
    if (!mono.Open(lib, fontPath, 14)) return false;
    Image img(512, 64, 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x) {
            unsigned char* p = img.At(x, y);
            p[0] = p[1] = p[2] = 255;  // white everywhere, so filtered edges keep the text colour
        }
    for (int ch = 33; ch < 127; ++ch) {
        int column, row;
        if (!CellOf(ch, column, row)) continue;
        const int cellX = column * 16, cellY = row * 16;
        // Glyphs sit in the first 11 pixels of the cell (the console's advance) on a baseline
        // 12 pixels down, leaving room for descenders.
        DrawChar(mono.face, char(ch), cellX + 1, cellY + 12, [&](int x, int y, int v) {
            if (x < cellX || x >= cellX + 16 || y < cellY || y >= cellY + 16) return;
            unsigned char* a = &img.At(x, y)[3];
            *a = (unsigned char)std::max<int>(*a, v);
        });
    }
    FT_Done_Face(mono.face);
    return WriteTga(out + "/console_font.tga", img);
}

bool MakeRestoring(FT_Library lib, const char* fontPath, const std::string& out) {
    Face sans;
    if (!sans.Open(lib, fontPath, 22)) return false;
    Image img(256, 64, 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const float t = float(y) / 63.0f;
            unsigned char* p = img.At(x, y);
            const bool frame = x == 0 || y == 0 || x == 255 || y == 63;
            p[0] = frame ? 200 : (unsigned char)(110 - 60 * t);  // blue
            p[1] = frame ? 150 : (unsigned char)(48 - 24 * t);
            p[2] = frame ? 90 : (unsigned char)(24 - 12 * t);
        }
    const char* text = "Restoring...";
    int pen = (256 - TextWidth(sans.face, text)) / 2;
    for (const char* c = text; *c; ++c)
        pen += DrawChar(sans.face, *c, pen, 40, [&](int x, int y, int v) {
            if (x < 0 || x >= 256 || y < 0 || y >= 64) return;
            unsigned char* p = img.At(x, y);
            for (int i = 0; i < 3; ++i) p[i] = (unsigned char)((p[i] * (255 - v) + 240 * v) / 255);
        });
    FT_Done_Face(sans.face);
    return WriteTga(out + "/restoring.tga", img);
}

bool MakeIcon(FT_Library lib, const char* fontPath, const std::string& out) {
    Face sans;
    if (!sans.Open(lib, fontPath, 20)) return false;
    Image img(32, 32, 4);
    // A rounded square with a diagonal gradient; soft edges through the alpha.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float cx = std::clamp(float(x) + 0.5f, 6.0f, 26.0f), cy = std::clamp(float(y) + 0.5f, 6.0f, 26.0f);
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            const float a = std::clamp(6.5f - d, 0.0f, 1.0f);
            const float t = float(x + y) / 62.0f;
            unsigned char* p = img.At(x, y);
            p[0] = (unsigned char)(40 + 60 * t);
            p[1] = (unsigned char)(120 - 50 * t);
            p[2] = (unsigned char)(230 - 40 * t);
            p[3] = (unsigned char)(a * 255);
        }
    const char* text = "qz";
    int pen = (32 - TextWidth(sans.face, text)) / 2;
    for (const char* c = text; *c; ++c)
        pen += DrawChar(sans.face, *c, pen, 21, [&](int x, int y, int v) {
            if (x < 0 || x >= 32 || y < 0 || y >= 32) return;
            unsigned char* p = img.At(x, y);
            for (int i = 0; i < 3; ++i) p[i] = (unsigned char)((p[i] * (255 - v) + 255 * v) / 255);
        });
    FT_Done_Face(sans.face);
    return WriteTga(out + "/icon.tga", img);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output folder> <monospace font> <bold sans font>\n", argv[0]);
        return 2;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return 1;
    const bool ok = MakeFont(lib, argv[2], argv[1]) && MakeRestoring(lib, argv[3], argv[1]) && MakeIcon(lib, argv[3], argv[1]);
    FT_Done_FreeType(lib);
    return ok ? 0 : 1;
}
