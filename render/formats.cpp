// Vertex sizes, primitive counts, format names and bit counts. Nothing here touches the device.
#include <strings.h>

#include <cstring>

#include "render/local.h"

using namespace qz::render;

namespace {

// Turns format and primitive codes into sizes, counts and names through constant tables and
// switches, keeping no state between calls. zar3DAPI_VertexSize and the two PrimitiveCount
// functions supply the stride and count that the system-memory draws hand to the device. One name
// table serves both directions of the name conversion. The depth functions answer 0 for a format
// they do not list, so 0 means "not covered" and not a size.
struct FormatName {
    const char* name;
    D3DFORMAT format;
};

// Searched in this order; names compare without regard to case.
constexpr FormatName kFormatNames[] = {
    {"r8g8b8", D3DFMT_R8G8B8},     {"a8r8g8b8", D3DFMT_A8R8G8B8},
    {"x8r8g8b8", D3DFMT_X8R8G8B8}, {"r5g6b5", D3DFMT_R5G6B5},
    {"x1r5g5b5", D3DFMT_X1R5G5B5}, {"a1r5g5b5", D3DFMT_A1R5G5B5},
    {"a4r4g4b4", D3DFMT_A4R4G4B4}, {"r3g3b2", D3DFMT_R3G3B2},
    {"a8", D3DFMT_A8},             {"a8r3g3b2", D3DFMT_A8R3G3B2},
    {"x4r4g4b4", D3DFMT_X4R4G4B4}, {"a8p8", D3DFMT_A8P8},
    {"p8", D3DFMT_P8},             {"l8", D3DFMT_L8},
    {"a8l8", D3DFMT_A8L8},         {"a4l4", D3DFMT_A4L4},
    {"v8u8", D3DFMT_V8U8},         {"l6v5u5", D3DFMT_L6V5U5},
    {"x8l8v8u8", D3DFMT_X8L8V8U8}, {"q8w8v8u8", D3DFMT_Q8W8V8U8},
    {"v16u16", D3DFMT_V16U16},     {"w11v11u10", D3DFMT_W11V11U10},
    {"uyvy", D3DFMT_UYVY},         {"yuy2", D3DFMT_YUY2},
    {"DXT1", D3DFMT_DXT1},         {"DXT2", D3DFMT_DXT2},
    {"DXT3", D3DFMT_DXT3},         {"DXT4", D3DFMT_DXT4},
    {"DXT5", D3DFMT_DXT5},         {"d16_lock", D3DFMT_D16_LOCKABLE},
    {"d32", D3DFMT_D32},           {"d15s1", D3DFMT_D15S1},
    {"d24s8", D3DFMT_D24S8},       {"d16", D3DFMT_D16},
    {"d24x8", D3DFMT_D24X8},       {"d24x4s4", D3DFMT_D24X4S4},
};
static_assert(sizeof(kFormatNames) / sizeof(kFormatNames[0]) == 36);

}  // namespace

// Adds up the parts that the format's bits select. For 0x144 the position index is 2, giving 16
// bytes, diffuse adds 4 and one texture set with code 0 adds 8: 28 in all.
QZ_API ULONG zar3DAPI_VertexSize(ULONG fvf) {
    // Indexed by bits 1 to 3. From index 3 on, each entry is a 12-byte position plus 4 bytes for
    // each blend value.
    static constexpr ULONG kPositionBytes[8] = {0, 12, 16, 16, 20, 24, 28, 32};
    ULONG size = kPositionBytes[(fvf >> 1) & 7];
    if (fvf & 0x010) size += 12;  // normal
    if (fvf & 0x020) size += 4;   // point size
    if (fvf & 0x040) size += 4;   // diffuse
    if (fvf & 0x080) size += 4;   // specular
    ULONG sets = (fvf >> 8) & 0xF;
    // The field can hold up to 15, but the size codes fill bits 16 to 31, enough for 8 sets; a
    // ninth would need a shift by 32.
    if (sets > 8) sets = 8;
    // The codes are not in order of size: 0 is two floats, 1 three, 2 four and 3 a single one.
    static constexpr ULONG kCoordBytes[4] = {8, 12, 16, 4};
    for (ULONG i = 0; i < sets; ++i) size += kCoordBytes[(fvf >> (16 + 2 * i)) & 3];
    return size;
}

// The buffer needs at least 10 bytes, for "w11v11u10" and its terminator. An unlisted format still
// succeeds with "unknown", a name that zar3DAPI_StringToFormat does not accept back.
QZ_API LONG zar3DAPI_FormatToString(ULONG format, char* text) {
    if (!text) return E_FAIL;
    for (const FormatName& entry : kFormatNames) {
        if ((ULONG)entry.format == format) {
            std::strcpy(text, entry.name);
            return 0;
        }
    }
    std::strcpy(text, "unknown");
    return 0;
}

// Null or empty text succeeds as D3DFMT_UNKNOWN, while an unmatched name fails and leaves the
// output untouched. The output may be null when only the name is to be tested.
QZ_API LONG zar3DAPI_StringToFormat(const char* text, ULONG* format) {
    if (!text || !*text) {
        if (format) *format = D3DFMT_UNKNOWN;
        return 0;
    }
    for (const FormatName& entry : kFormatNames) {
        if (strcasecmp(entry.name, text) == 0) {
            if (format) *format = entry.format;
            return 0;
        }
    }
    return E_FAIL;
}

// Padding and alpha bits count too, so X8R8G8B8 gives 32. Compressed and luminance formats are
// among those that give 0.
QZ_API int zar3DAPI_GetColorDepth(ULONG format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4: return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8: return 8;
        default: return 0;
    }
}

// Gives the bits of the whole pixel, stencil and padding included: D24S8 answers 32 here and 8
// from zar3DAPI_GetStencilDepth.
QZ_API int zar3DAPI_GetZDepth(ULONG format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
        case D3DFMT_D16: return 16;
        case D3DFMT_D32:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4: return 32;
        default: return 0;
    }
}

QZ_API int zar3DAPI_GetStencilDepth(ULONG format) {
    switch (format) {
        case D3DFMT_D15S1: return 1;
        case D3DFMT_D24S8: return 8;
        case D3DFMT_D24X4S4: return 4;
        default: return 0;
    }
}

namespace qz::render {

// The tests before the subtractions keep the unsigned count from wrapping: a strip of 5 vertices
// gives 3 triangles, one of 1 vertex gives 0 and not a huge number.
ULONG PrimitiveCountFromVertices(ULONG primitiveType, ULONG n) {
    switch (primitiveType) {
        case D3DPT_POINTLIST: return n;
        case D3DPT_LINELIST: return n / 2;
        case D3DPT_LINESTRIP: return n >= 1 ? n - 1 : 0;
        case D3DPT_TRIANGLELIST: return n / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return n >= 2 ? n - 2 : 0;
        default: return 0;
    }
}

// Strips and fans give 0 here, so zar3DAPI_DrawIndexedPrimitive refuses them with E_FAIL.
ULONG PrimitiveCountFromIndices(ULONG primitiveType, ULONG n) {
    switch (primitiveType) {
        case D3DPT_POINTLIST: return n;
        case D3DPT_LINELIST: return n / 2;
        case D3DPT_TRIANGLELIST: return n / 3;
        default: return 0;
    }
}

}  // namespace qz::render
