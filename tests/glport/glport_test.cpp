// GLPort's vertex assembly: formats and their layouts, the render states a format sets, the
// bytes each vertex becomes, the own primitive types and the flushes of a full block.
#include <cmath>
#include <cstring>
#include <vector>

#include "../render/fixture.h"
#include "glport/internal.h"
#include "qz/GLPort.h"

namespace {

using qz::glport::Buffer;

// Brings GLPort up on the render fixture's device and takes it down before that device goes. Call
// counts are reset after initialisation, so Draws() starts from 0 in each test.
class GLPortTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_EQ(GLPort_Initialize(), 0);
        qzD3D_ResetCallCounts();
    }
    void TearDown() override {
        // The writer choice outlives a test, so it is put back here even when an assertion ended
        // the test early.
        qz::glport::UseGeneralWriter(false);
        GLPort_Finalize();
        RenderFixture::TearDown();
    }

    // (type, start vertex, primitive count) of the device's last DrawPrimitive.
    static std::vector<ULONG_PTR> LastDraw() {
        // A call with fewer than three arguments gives a shorter vector, which then fails the
        // comparison instead of matching on zeros.
        ULONG_PTR args[8] = {};
        UINT n = qzD3D_LastCall("DrawPrimitive", args);
        return std::vector<ULONG_PTR>(args, args + (n < 3 ? n : 3));
    }
    // Counts since the last qzD3D_ResetCallCounts, failed draws included.
    static DWORD Draws() { return qzD3D_CallCount("DrawPrimitive"); }

    // x of vertex i in the block (every test format starts with x).
    static float XAt(ULONG i) {
        // The offset uses the current vertex size, so the format must still be the one the
        // vertices were written with. The block keeps its bytes after GLPort_EndPrimitive until
        // new vertices overwrite them, which lets tests look at it afterwards.
        float x;
        std::memcpy(&x, Buffer() + i * GLPort_GetVertexSize(), sizeof x);
        return x;
    }
    // A vertex whose x is its number, so the block shows which vertices went where.
    static void Numbered(ULONG i) { GLPort_Vertex((float)i, 0.0f, 0.0f, 1.0f); }
};

TEST_F(GLPortTest, FormatSizesAndVertexMaxima) {
    EXPECT_EQ(GLPort_InitializedOK(), 1);
    EXPECT_EQ(GLPort_GetVertexFormat(), 0x112u);
    EXPECT_EQ(GLPort_GetVertexSize(), 32u);
    EXPECT_EQ(GLPort_GetMaxNumVertices(), 9600u);
    // Each maximum is 307200 bytes divided by the vertex size and rounded down: 307200 / 28 gives
    // 10971, and 307200 / 76 gives 4042. The last row packs its texture set sizes two bits each
    // from bit 16: 1 means three floats, 3 one float and 2 four floats, so 12 + 12 + 4 + 16 = 44
    // bytes.
    struct Case {
        ULONG format, size, max;
    } cases[] = {
        {0x112, 32, 9600},   {0x144, 28, 10971},  {0x44, 20, 15360},        {0x142, 24, 12800},
        {0x1C2, 28, 10971},  {0x1C4, 32, 9600},   {0x0E, 32, 9600},         {0x40, 4, 76800},
        {0x802, 12 + 64, 4042},  // eight sets of two floats
        {0x302 | (1u << 16) | (3u << 18) | (2u << 20), 12 + 12 + 4 + 16, 6981},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(GLPort_SetVertexFormat(c.format), 0);
        EXPECT_EQ(GLPort_GetVertexFormat(), c.format);
        EXPECT_EQ(GLPort_GetVertexSize(), c.size);
        EXPECT_EQ(GLPort_GetVertexSize(), zar3DAPI_VertexSize(c.format));
        EXPECT_EQ(GLPort_GetMaxNumVertices(), c.max);
    }
    ASSERT_EQ(GLPort_SetVertexFormat(0x80000144), 0);  // bit 31 is dropped
    EXPECT_EQ(GLPort_GetVertexFormat(), 0x144u);
}

TEST_F(GLPortTest, RefusedFormatsLeaveThePreviousOneInForce) {
    // A valid format other than the default 0x112, so a refusal that fell back to the default
    // would be noticed.
    ASSERT_EQ(GLPort_SetVertexFormat(0x144), 0);
    for (ULONG format : {0x14u,    // normal with a transformed position
                         0x0u,     // an empty vertex
                         0x22u,    // point size: GLPort has no such attribute
                         0x902u,   // nine texture sets
                         0xF02u}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(GLPort_SetVertexFormat(format), (LONG)E_FAIL);
        EXPECT_EQ(GLPort_GetVertexFormat(), 0x144u);
        EXPECT_EQ(GLPort_GetVertexSize(), 28u);
    }
    ASSERT_EQ(GLPort_BeginPrimitive(D3DPT_TRIANGLELIST), 0);
    // Vertices already in the block are laid out in the open primitive's format, and a change of
    // size would break their spacing.
    EXPECT_EQ(GLPort_SetVertexFormat(0x112), (LONG)E_FAIL);  // not while a primitive is open
    EXPECT_EQ(GLPort_GetVertexFormat(), 0x144u);
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
}

TEST_F(GLPortTest, FormatSetsTheRenderStatesThatGoWithIt) {
    void* texture = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "a8r8g8b8", 1, &texture, 0, nullptr, nullptr, 0), 0);
    // Every stage is bound and stage 0 gets unusual coordinate settings, so that what the format
    // resets can be told from what was never set.
    for (ULONG stage = 0; stage < 8; ++stage) zar3DAPI_SetTexture(stage, texture);
    zar3DAPI_SetTexTransform(0, 3, D3DTTFF_COUNT2);

    // Position and one texture set: stage 0 keeps its texture, and stages 1 to 7, which have no
    // coordinates, are unbound.
    ASSERT_EQ(GLPort_SetVertexFormat(0x102), 0);
    void* bound = nullptr;
    zar3DAPI_GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    for (ULONG stage = 1; stage < 8; ++stage) {
        zar3DAPI_GetTexture(stage, &bound);
        EXPECT_EQ(bound, nullptr) << stage;
    }
    ULONG value = 0;
    zar3DAPI_GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, 0u);
    zar3DAPI_GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, (ULONG)D3DCULL_CCW);
    zar3DAPI_GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 0u);
    zar3DAPI_GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &value);
    EXPECT_EQ(value, 0u);

    // Differs from 0x102 by the normal alone, and that switches lighting on.
    ASSERT_EQ(GLPort_SetVertexFormat(0x112), 0);
    zar3DAPI_GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, 1u);
    // A transformed position switches culling off.
    ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    zar3DAPI_GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, (ULONG)D3DCULL_NONE);
    zar3DAPI_GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);  // no texture set: stage 0 is unbound too
    zar3DAPI_DestroyTexture(&texture);
}

TEST_F(GLPortTest, VertexBytesFollowTheFormatAndTheCurrentAttributes) {
    // Attributes are current state: set once here, they go into every vertex below, and each
    // format picks the ones it holds.
    GLPort_Normal(0.5f, 0.25f, -1.0f);
    GLPort_DiffuseSpecular(0x11223344, 0x55667788);
    for (int i = 0; i < 5; ++i) GLPort_BlendValue1(10.0f + i, i);
    GLPort_BlendValue1(99.0f, 5);  // ignored
    GLPort_BlendValue1(99.0f, -1);
    GLPort_TexCoords1(1, 2, 3, 4);
    GLPort_TexCoords2(5, 6, 7, 8);
    GLPort_TexCoords3(9, 10, 11, 12);

    struct Case {
        ULONG format;
        std::vector<float> floats;  // the vertex, colours as their bits
    };
    // Carries a colour's bits in a float, so that one row of floats can describe a whole vertex.
    // The comparison is by memcmp, so the bits matter and not the value.
    auto bits = [](DWORD d) {
        float f;
        std::memcpy(&f, &d, 4);
        return f;
    };
    const float dif = bits(0x11223344), spe = bits(0x55667788);
    // The order in a vertex is position, then w or blend weights, normal, diffuse, specular and
    // texture sets. 0x0E takes all five weights, 10 to 14, while 0x08 takes the first two. The w
    // of 0.75 appears in the transformed formats and nowhere else.
    const Case cases[] = {
        {0x112, {7, 8, 9, 0.5f, 0.25f, -1, 1, 2}},
        {0x044, {7, 8, 9, 0.75f, dif}},
        {0x144, {7, 8, 9, 0.75f, dif, 1, 2}},
        {0x1C2, {7, 8, 9, dif, spe, 1, 2}},
        {0x1C4, {7, 8, 9, 0.75f, dif, spe, 1, 2}},
        {0x0E, {7, 8, 9, 10, 11, 12, 13, 14}},
        {0x08 | 0x10, {7, 8, 9, 10, 11, 0.5f, 0.25f, -1}},
        // set 1 with three floats, set 2 with one, set 3 with four
        {0x302 | (1u << 16) | (3u << 18) | (2u << 20), {7, 8, 9, 1, 2, 3, 5, 9, 10, 11, 12}},
    };
    // The direct and the general writer must give the same bytes for every format here.
    for (bool general : {false, true}) {
        qz::glport::UseGeneralWriter(general);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.format << (general ? " general" : " direct"));
            ASSERT_EQ(GLPort_SetVertexFormat(c.format), 0);
            ASSERT_EQ(GLPort_BeginPrimitive(D3DPT_POINTLIST), 0);
            GLPort_Vertex(7, 8, 9, 0.75f);
            ASSERT_EQ(qz::glport::VertexCount(), 1u);
            std::vector<float> written(c.floats.size());
            std::memcpy(written.data(), Buffer(), 4 * written.size());
            EXPECT_EQ(std::memcmp(written.data(), c.floats.data(), 4 * written.size()), 0);
            EXPECT_EQ(GLPort_EndPrimitive(), 0);
        }
    }
}

TEST_F(GLPortTest, MakeRGBATruncatesAndClampsEveryChannel) {
    // Channels are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 7F, 0.999 gives
    // 254.7 and so FE. The result is packed alpha, red, green, blue, and NaN counts as 0.
    struct Case {
        float r, g, b, a;
        ULONG expected;
    } cases[] = {
        {1, 0.5f, 0, 1, 0xFFFF7F00},
        {2, 7, 1.01f, 300, 0xFFFFFFFF},
        {-1, -0.5f, -100, -0.001f, 0x00000000},
        {0.999f, 0.003f, 0.5f, 0.25f, 0x3FFE007F},
        {std::nanf(""), 1, 1, 1, 0xFF00FFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(GLPort_MakeRGBA(c.r, c.g, c.b, c.a), c.expected) << std::hex << c.expected;
    GLPort_Diffuse(1.0f, 0.5f, 0.0f, 1.0f);
    GLPort_Specular(0.0f, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(GLPort_SetVertexFormat(0x1C4), 0);
    ASSERT_EQ(GLPort_BeginPrimitive(D3DPT_POINTLIST), 0);
    GLPort_Vertex(0, 0, 0, 1);
    DWORD colours[2];
    // In 0x1C4 the two colours follow x, y, z and w, which take 16 bytes.
    std::memcpy(colours, Buffer() + 16, sizeof colours);
    EXPECT_EQ(colours[0], 0xFFFF7F00u);
    EXPECT_EQ(colours[1], 0x000000FFu);
    GLPort_EndPrimitive();
}

TEST_F(GLPortTest, BeginAndEndRefuseWhatIsOutOfOrder) {
    EXPECT_EQ(GLPort_EndPrimitive(), (LONG)E_FAIL);
    EXPECT_EQ(GLPort_BeginPrimitive(0), (LONG)E_FAIL);
    // With the default 32-byte format this covers the first two vertices, enough to show a stray
    // write.
    std::vector<BYTE> before(Buffer(), Buffer() + 64);
    GLPort_Vertex(1, 2, 3, 1);  // no primitive: ignored
    EXPECT_EQ(std::memcmp(before.data(), Buffer(), before.size()), 0);
    ASSERT_EQ(GLPort_BeginPrimitive(D3DPT_TRIANGLELIST), 0);
    Numbered(0);
    // Refused while a primitive is open, without dropping vertex 0: the triangle below still gets
    // its three vertices.
    EXPECT_EQ(GLPort_BeginPrimitive(D3DPT_LINELIST), (LONG)E_FAIL);
    Numbered(1);
    Numbered(2);
    EXPECT_EQ(qz::glport::VertexCount(), 3u);  // the open primitive went on as it was
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(LastDraw(), (std::vector<ULONG_PTR>{D3DPT_TRIANGLELIST, 0, 1}));
    EXPECT_EQ(GLPort_EndPrimitive(), (LONG)E_FAIL);

    ASSERT_EQ(GLPort_Finalize(), 0);
    EXPECT_EQ(GLPort_InitializedOK(), 0);
    EXPECT_EQ(GLPort_BeginPrimitive(D3DPT_TRIANGLELIST), (LONG)E_FAIL);
    // Finalizing twice is allowed. TearDown relies on it after a test that ends finalized.
    EXPECT_EQ(GLPort_Finalize(), 0);
    ASSERT_EQ(GLPort_Initialize(), 0);
    EXPECT_EQ(GLPort_Initialize(), 0);  // a second call does nothing
    EXPECT_EQ(GLPort_GetVertexFormat(), 0x112u);
}

TEST_F(GLPortTest, DrawFailuresAreReturnedAndTheBlockIsReused) {
    ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    // Only the first draw fails; the second triangle goes through.
    qzD3D_InjectFault("DrawPrimitive", 1, D3DERR_INVALIDCALL);
    ASSERT_EQ(GLPort_BeginPrimitive(D3DPT_TRIANGLELIST), 0);
    for (ULONG i = 0; i < 3; ++i) Numbered(i);
    EXPECT_EQ(GLPort_EndPrimitive(), (LONG)D3DERR_INVALIDCALL);
    ASSERT_EQ(GLPort_BeginPrimitive(D3DPT_TRIANGLELIST), 0);
    for (ULONG i = 0; i < 3; ++i) Numbered(10 + i);
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
    // The second triangle was written from the start of the block, so the failed one left nothing
    // behind.
    EXPECT_EQ(XAt(0), 10.0f);
    EXPECT_EQ(Draws(), 2u);
    qzD3D_ClearFaults();
}

TEST_F(GLPortTest, InitialisationWithoutADeviceFailsAndKeepsNoBlock) {
    ASSERT_EQ(GLPort_Finalize(), 0);
    // Taken while GLPort is down, as the level that both the failed start and the last finalize
    // must come back to.
    const UINT blocks = qzPlatform_LiveGlobalBlocks();
    qz::render::DetachDevice();  // the primitive cannot be created
    IDirect3DDevice8* kept = device;
    EXPECT_EQ(GLPort_Initialize(), (LONG)E_FAIL);
    EXPECT_EQ(GLPort_InitializedOK(), 0);
    EXPECT_EQ(qzPlatform_LiveGlobalBlocks(), blocks);
    // The device has to be attached again before the successful start, and for the fixture's own
    // teardown.
    qz::render::AttachDevice(kept);
    ASSERT_EQ(GLPort_Initialize(), 0);
    EXPECT_GT(qzPlatform_LiveGlobalBlocks(), blocks);
    ASSERT_EQ(GLPort_Finalize(), 0);
    EXPECT_EQ(qzPlatform_LiveGlobalBlocks(), blocks);
}

TEST_F(GLPortTest, LineLoopIsClosedBackToItsFirstVertex) {
    ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_LINELOOP), 0);
    for (ULONG i = 0; i < 3; ++i) Numbered(i + 1);
    // The loop is held back until its end, since the closing vertex is not known to be due before
    // then.
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(LastDraw(), (std::vector<ULONG_PTR>{D3DPT_LINESTRIP, 0, 3}));  // a strip of 4
    EXPECT_EQ(XAt(3), 1.0f);
    // The whole 20-byte vertex is copied, w and colour included, not just its position.
    EXPECT_EQ(std::memcmp(Buffer(), Buffer() + 3 * 20, 20), 0);

    // An empty loop draws nothing and copies nothing.
    qzD3D_ResetCallCounts();
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_LINELOOP), 0);
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(qz::glport::VertexCount(), 0u);
}

TEST_F(GLPortTest, QuadsAreOneStripEachWithTheLastTwoCornersSwapped) {
    ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_QUADS), 0);
    for (ULONG i = 0; i < 4; ++i) Numbered(i + 1);
    // The fourth vertex draws the quad at once, without waiting for GLPort_EndPrimitive.
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(LastDraw(), (std::vector<ULONG_PTR>{D3DPT_TRIANGLESTRIP, 0, 2}));
    EXPECT_EQ(XAt(0), 1.0f);
    EXPECT_EQ(XAt(1), 2.0f);
    // Corners come in order around the quad, but a strip needs them zigzag: 1, 2, 4, 3 covers it
    // with two triangles, where 1, 2, 3, 4 would cross over.
    EXPECT_EQ(XAt(2), 4.0f);
    EXPECT_EQ(XAt(3), 3.0f);
    for (ULONG i = 4; i < 8; ++i) Numbered(i + 1);
    EXPECT_EQ(Draws(), 2u);
    // The second quad reuses the block from its start as 5, 6, 8, 7.
    EXPECT_EQ(XAt(2), 8.0f);
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(Draws(), 2u);  // nothing left over

    // Six vertices: one strip, then a strip of 2 that holds no triangle.
    qzD3D_ResetCallCounts();
    FrameStats() = {};
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_QUADS), 0);
    for (ULONG i = 0; i < 6; ++i) Numbered(i);
    EXPECT_EQ(qz::glport::VertexCount(), 2u);
    EXPECT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(Draws(), 1u);
    // The strip of 4 counts 2 triangles and the strip of 2 counts none, and that empty one never
    // reaches the device.
    EXPECT_EQ(FrameStats().primitives, 2u);
}

TEST_F(GLPortTest, LoopAfterQuadsAndQuadsAfterLoopKeepToTheirOwnRules) {
    ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_QUADS), 0);
    for (ULONG i = 0; i < 4; ++i) Numbered(i);
    ASSERT_EQ(GLPort_EndPrimitive(), 0);
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_LINELOOP), 0);
    for (ULONG i = 0; i < 4; ++i) Numbered(10 + i);
    EXPECT_EQ(qz::glport::VertexCount(), 4u);  // a loop does not flush every fourth vertex
    ASSERT_EQ(GLPort_EndPrimitive(), 0);
    // Four vertices plus the closing one make 4 segments, with the copy of vertex 10 in fifth
    // place.
    EXPECT_EQ(LastDraw(), (std::vector<ULONG_PTR>{D3DPT_LINESTRIP, 0, 4}));
    EXPECT_EQ(XAt(4), 10.0f);

    qzD3D_ResetCallCounts();
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_QUADS), 0);
    for (ULONG i = 0; i < 3; ++i) Numbered(20 + i);
    ASSERT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(LastDraw(), (std::vector<ULONG_PTR>{D3DPT_TRIANGLESTRIP, 0, 1}));  // 3 vertices, no closing one
    // The swap waits for a fourth corner, so with three the last one stays where it was put.
    EXPECT_EQ(XAt(2), 22.0f);
}

// A full block is flushed at a whole number of primitives, and strips, fans and loops go on
// from where the last piece ended.
TEST_F(GLPortTest, FullBlockFlushesKeepEveryPrimitiveWhole) {
    // The automatic flush comes at the largest count that fits and ends on a whole primitive. For
    // 0x142 the block takes 12800 vertices, so a triangle list is drawn at 4266 x 3 = 12798; for
    // 0x144 it takes 10971, so a line list is drawn at 10970.
    struct Case {
        ULONG format, type, given;
        ULONG firstDrawVertices;  // vertices of the automatic flush
        // A triangle strip carries its last two vertices, a fan its centre and last vertex, a line
        // strip its last one. The triangle strip stops at the even 10970, not at 10971, because
        // winding alternates along a strip and the next piece has to begin on the same side.
        std::vector<float> carriedX;  // block after the flush
        ULONG totalPrimitives;
    } cases[] = {
        {0x142, D3DPT_TRIANGLELIST, 12801, 12798, {}, 4267},
        {0x144, D3DPT_TRIANGLELIST, 10974, 10971, {}, 3658},
        {0x144, D3DPT_LINELIST, 10972, 10970, {}, 5486},
        {0x44, D3DPT_POINTLIST, 15361, 15360, {}, 15361},
        {0x144, D3DPT_TRIANGLESTRIP, 10975, 10970, {10968, 10969}, 10973},
        {0x144, D3DPT_TRIANGLEFAN, 10975, 10971, {0, 10970}, 10973},
        {0x144, D3DPT_LINESTRIP, 10975, 10971, {10970}, 10974},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " type " << c.type);
        ASSERT_EQ(GLPort_SetVertexFormat(c.format), 0);
        qzD3D_ResetCallCounts();
        FrameStats() = {};
        ASSERT_EQ(GLPort_BeginPrimitive(c.type), 0);
        ULONG i = 0;
        for (; i < c.firstDrawVertices; ++i) Numbered(i);
        // The flush happens as soon as the last fitting vertex is stored, not when the next one
        // arrives.
        ASSERT_EQ(Draws(), 1u);
        EXPECT_EQ(FrameStats().vertices, c.firstDrawVertices);
        ASSERT_EQ(qz::glport::VertexCount(), c.carriedX.size());
        for (size_t k = 0; k < c.carriedX.size(); ++k) EXPECT_EQ(XAt((ULONG)k), c.carriedX[k]);
        for (; i < c.given; ++i) Numbered(i);
        ASSERT_EQ(GLPort_EndPrimitive(), 0);
        EXPECT_EQ(Draws(), 2u);
        // Carried vertices make up for the cut. The triangle strip draws 10968 triangles, then 2
        // carried and 5 new vertices give 5 more, 10973 in all, the same as one strip of 10975.
        EXPECT_EQ(FrameStats().primitives, c.totalPrimitives);
        // The second piece starts where the first left off.
        if (c.type == D3DPT_TRIANGLELIST || c.type == D3DPT_LINELIST || c.type == D3DPT_POINTLIST) {
            EXPECT_EQ(XAt(0), (float)c.firstDrawVertices);
        }
    }
}

TEST_F(GLPortTest, LoopLongerThanTheBlockIsStillClosed) {
    ASSERT_EQ(GLPort_SetVertexFormat(0x144), 0);  // 10971 vertices
    FrameStats() = {};
    ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_LINELOOP), 0);
    // The flush after 10971 vertices draws 10970 segments and overwrites the first vertex in the
    // block, so the loop has to remember that vertex elsewhere to close itself.
    for (ULONG i = 0; i < 10980; ++i) Numbered(i + 1);
    ASSERT_EQ(GLPort_EndPrimitive(), 0);
    EXPECT_EQ(Draws(), 2u);
    // 10980 vertices and the closing one: 10980 segments, none lost at the seam.
    EXPECT_EQ(FrameStats().primitives, 10980u);
    // The second piece holds the carried vertex 10971 in place 0, nine new ones, and the closing
    // copy of vertex 1 in place 10. That is 10 segments, and 10970 + 10 = 10980.
    EXPECT_EQ(XAt(0), 10971.0f);
    EXPECT_EQ(XAt(10), 1.0f);
}

}  // namespace
