#pragma once
// The little GDI the kernel font needs: a memory device context, a 32-bit DIB section, a
// font by face, height, weight and italic, text extents and opaque text output. Glyphs are
// rendered by FreeType from the face fontconfig finds for the requested name.
#include "qz/platform/win32.h"

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

#define BI_RGB 0
#define DIB_RGB_COLORS 0

#define MM_TEXT 1

#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

#define TA_LEFT 0
#define TA_TOP 0
#define TA_NOUPDATECP 0

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define TRANSPARENT 1
#define OPAQUE 2

#define GDI_ERROR 0xFFFFFFFFu
#define CLR_INVALID 0xFFFFFFFFu

QZ_API HDC CreateCompatibleDC(HDC dc);
QZ_API BOOL DeleteDC(HDC dc);
// Only 32-bit uncompressed sections; the bits stay valid until the bitmap is deleted.
QZ_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);
// height < 0: character (em) height in pixels; > 0: cell height; 0: a default of 12 pixels.
QZ_API HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outputPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
// Bitmaps and fonts into a memory DC; returns the previously selected object of that kind.
QZ_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
QZ_API BOOL DeleteObject(HGDIOBJ object);
QZ_API COLORREF SetTextColor(HDC dc, COLORREF color);
QZ_API COLORREF SetBkColor(HDC dc, COLORREF color);
QZ_API int SetBkMode(HDC dc, int mode);
QZ_API UINT SetTextAlign(HDC dc, UINT align);
QZ_API int SetMapMode(HDC dc, int mode);
// LOGPIXELSX / LOGPIXELSY answer 96.
QZ_API int GetDeviceCaps(HDC dc, int index);
QZ_API BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size);
// Top-left aligned text; with ETO_OPAQUE (or the opaque background mode) the text's cell is
// filled with the background colour first. A rectangle, if given, clips with ETO_CLIPPED.
QZ_API BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                       const INT* dx);
// number * numerator / denominator, rounded half away from zero; -1 for a zero denominator.
QZ_API int MulDiv(int number, int numerator, int denominator);

// ---- calls of our own, for tests

// Live DCs, bitmaps and fonts.
QZ_API UINT qzGdi_LiveObjectCount();
// The next `count` calls of the named function ("CreateCompatibleDC", "CreateDIBSection",
// "CreateFont", "SelectObject", "GetTextExtentPoint32", "ExtTextOut") fail; 0 clears.
QZ_API void qzGdi_InjectFault(LPCSTR function, UINT count);
// The font file fontconfig chose for a font (empty for an invalid handle); out holds size bytes.
QZ_API BOOL qzGdi_GetFontFile(HFONT font, LPSTR out, UINT size);
