// Vertex sizes, primitive counts, format names and bit counts.
#include <gtest/gtest.h>

#include <cstring>

#include "qz/platform/d3d8.h"
#include "qz/zar3DAPI.h"
#include "render/local.h"

using namespace qz::render;

namespace {

// The expected sizes follow from the FVF bits: position bytes, then 4 for each of point size,
// diffuse and specular, 12 for a normal, plus the texture sets. Bits 8 to 11 hold the number of
// sets, and each set has two bits from bit 16 up giving its width.
TEST(VertexSize, FvfLayouts) {
    struct Case {
        ULONG fvf;
        ULONG size;
    };
    // Width codes are 0 for two floats, 1 for three, 2 for four and 3 for one. So 0x142 is 12 + 4
    // + 8 = 24, while 0x10142 sets code 1 for set 0 and gives 12 + 4 + 12 = 28. XYZB5 adds five
    // floats to the position: 12 + 20 = 32.
    const Case cases[] = {
        {0, 0},
        {0x002, 12},       // XYZ
        {0x004, 16},       // XYZRHW
        {0x006, 16},       // XYZB1
        {0x00E, 32},       // XYZB5
        {0x142, 24},       // XYZ | DIFFUSE | TEX1
        {0x144, 28},       // XYZRHW | DIFFUSE | TEX1
        {0x112, 32},       // XYZ | NORMAL | TEX1
        {0x10142, 28},     // one three-float set
        {0x0C0 | 0x002, 20},  // diffuse and specular
        {0x022, 16},       // point size
        // two sets: set 0 one float (3), set 1 four floats (2)
        {0x202 | (3u << 16) | (2u << 18), 12 + 4 + 16},
        {0x802, 12 + 8 * 8},  // eight 2D sets
    };
    for (const Case& c : cases) EXPECT_EQ(zar3DAPI_VertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(PrimitiveCounts, FromVerticesAndIndices) {
    struct Case {
        // The same n is read as a vertex count by one function and as an index count by the other.
        ULONG type, n, fromVertices, fromIndices;
    };
    // Leftover vertices are dropped: 8 in a triangle list make 2 triangles. Strips and fans with
    // too few vertices must give 0, since n - 1 or n - 2 would wrap round in an unsigned count.
    // From indices, strips and fans expect 0 whatever n is, as do types 0 and 7, which lie outside
    // the D3DPT range.
    const Case cases[] = {
        {D3DPT_POINTLIST, 5, 5, 5},     {D3DPT_LINELIST, 5, 2, 2},     {D3DPT_LINESTRIP, 5, 4, 0},
        {D3DPT_LINESTRIP, 0, 0, 0},     {D3DPT_TRIANGLELIST, 8, 2, 2}, {D3DPT_TRIANGLESTRIP, 1, 0, 0},
        {D3DPT_TRIANGLEFAN, 1, 0, 0},   {D3DPT_TRIANGLEFAN, 6, 4, 0},  {D3DPT_TRIANGLESTRIP, 0, 0, 0},
        {0, 9, 0, 0},                   {7, 9, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrimitiveCountFromVertices(c.type, c.n), c.fromVertices) << c.type << "/" << c.n;
        EXPECT_EQ(PrimitiveCountFromIndices(c.type, c.n), c.fromIndices) << c.type << "/" << c.n;
    }
}

// The 36 names with the format numbers they stand for, in table order.
TEST(FormatNames, EveryNameAndItsNumber) {
    const struct {
        const char* name;
        ULONG value;
    } table[] = {
        {"r8g8b8", 20},      {"a8r8g8b8", 21},   {"x8r8g8b8", 22},   {"r5g6b5", 23},     {"x1r5g5b5", 24},
        {"a1r5g5b5", 25},    {"a4r4g4b4", 26},   {"r3g3b2", 27},     {"a8", 28},         {"a8r3g3b2", 29},
        {"x4r4g4b4", 30},    {"a8p8", 40},       {"p8", 41},         {"l8", 50},         {"a8l8", 51},
        {"a4l4", 52},        {"v8u8", 60},       {"l6v5u5", 61},     {"x8l8v8u8", 62},   {"q8w8v8u8", 63},
        {"v16u16", 64},      {"w11v11u10", 65},  {"uyvy", 0x59565955}, {"yuy2", 0x32595559},
        {"DXT1", 0x31545844}, {"DXT2", 0x32545844}, {"DXT3", 0x33545844}, {"DXT4", 0x34545844},
        {"DXT5", 0x35545844}, {"d16_lock", 70},  {"d32", 71},        {"d15s1", 73},      {"d24s8", 75},
        {"d16", 80},         {"d24x8", 77},      {"d24x4s4", 79},
    };
    // Adding or dropping a row stops the build until this count is changed too.
    static_assert(sizeof(table) / sizeof(table[0]) == 36);
    for (const auto& e : table) {
        // No row has this value, so a lookup that reports success without writing is caught.
        ULONG format = 0xDEAD;
        ASSERT_EQ(zar3DAPI_StringToFormat(e.name, &format), 0) << e.name;
        EXPECT_EQ(format, e.value) << e.name;
        char back[16] = {};
        ASSERT_EQ(zar3DAPI_FormatToString(e.value, back), 0);
        // The name must come back in the table's exact spelling, with DXT in capitals and the rest
        // in lower case.
        EXPECT_STREQ(back, e.name);
    }
}

TEST(FormatNames, CaseEmptyAndUnknown) {
    ULONG format = 1234;
    EXPECT_EQ(zar3DAPI_StringToFormat("D24S8", &format), 0);
    EXPECT_EQ(format, 75u);
    EXPECT_EQ(zar3DAPI_StringToFormat("dxt5", &format), 0);
    EXPECT_EQ(format, (ULONG)D3DFMT_DXT5);
    EXPECT_EQ(zar3DAPI_StringToFormat("", &format), 0);
    EXPECT_EQ(format, 0u);
    // The previous call left 0 here, so without a fresh value the next check would pass even if
    // nothing were written.
    format = 1234;
    EXPECT_EQ(zar3DAPI_StringToFormat(nullptr, &format), 0);
    EXPECT_EQ(format, 0u);
    format = 1234;
    // This is E_FAIL.
    EXPECT_EQ(zar3DAPI_StringToFormat("r8g8b8a8", &format), (LONG)0x80004005);
    EXPECT_EQ(format, 1234u);  // untouched on failure
    char text[16];
    EXPECT_EQ(zar3DAPI_FormatToString(D3DFMT_UNKNOWN, text), 0);
    EXPECT_STREQ(text, "unknown");
}

TEST(FormatDepths, ColorZAndStencilBits) {
    struct Case {
        D3DFORMAT format;
        int color, z, stencil;
    };
    // Depth counts the whole pixel, not just the Z bits: D24S8 expects 32 with 8 stencil bits, and
    // D15S1 expects 16 with 1. Colour likewise includes unused bits, so X8R8G8B8 is 32, but P8, L8
    // and DXT1 expect 0.
    const Case cases[] = {
        {D3DFMT_R8G8B8, 24, 0, 0},   {D3DFMT_A8R8G8B8, 32, 0, 0},   {D3DFMT_X8R8G8B8, 32, 0, 0},
        {D3DFMT_R5G6B5, 16, 0, 0},   {D3DFMT_X1R5G5B5, 16, 0, 0},   {D3DFMT_A1R5G5B5, 16, 0, 0},
        {D3DFMT_A4R4G4B4, 16, 0, 0}, {D3DFMT_X4R4G4B4, 16, 0, 0},   {D3DFMT_A8R3G3B2, 16, 0, 0},
        {D3DFMT_R3G3B2, 8, 0, 0},    {D3DFMT_P8, 0, 0, 0},
        {D3DFMT_A8, 8, 0, 0},        {D3DFMT_L8, 0, 0, 0},          {D3DFMT_DXT1, 0, 0, 0},
        {D3DFMT_D16_LOCKABLE, 0, 16, 0}, {D3DFMT_D15S1, 0, 16, 1},  {D3DFMT_D16, 0, 16, 0},
        {D3DFMT_D32, 0, 32, 0},      {D3DFMT_D24S8, 0, 32, 8},      {D3DFMT_D24X8, 0, 32, 0},
        {D3DFMT_D24X4S4, 0, 32, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zar3DAPI_GetColorDepth(c.format), c.color) << c.format;
        EXPECT_EQ(zar3DAPI_GetZDepth(c.format), c.z) << c.format;
        EXPECT_EQ(zar3DAPI_GetStencilDepth(c.format), c.stencil) << c.format;
    }
}

}  // namespace
