// The primitive manager: containers, queues and their packing, batches, draws, device loss.
#include <cstring>
#include <vector>

#include "tests/render/fixture.h"

namespace {

using render_test::RenderFixture;

// This is E_FAIL; the cast makes it the negative LONG that the calls return.
constexpr LONG kFail = (LONG)0x80004005;
constexpr ULONG kScreenFvf = 0x044;  // XYZRHW | DIFFUSE
constexpr ULONG kLineFvf = 0x002;    // XYZ

// The fields follow the order and sizes of kScreenFvf: four floats and a colour, 20 bytes without
// padding. The positions are already in screen pixels, so the pixel tests need no transforms.
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD color;
};

// Two triangles as a plain list of six vertices, with the diagonal's two corners repeated, so the
// quad draws without indices.
std::vector<ScreenVertex> Quad(float x, float y, float size, DWORD color) {
    return {{x, y, 0.5f, 1, color},        {x + size, y, 0.5f, 1, color}, {x, y + size, 0.5f, 1, color},
            {x + size, y, 0.5f, 1, color}, {x + size, y + size, 0.5f, 1, color}, {x, y + size, 0.5f, 1, color}};
}

// The tests create primitives through the public calls and judge them by the container count, the
// identity of their vertex buffers, the recorded device calls and, in some tests, the pixels. Two
// primitives share a container exactly when the call returning the vertex buffer gives the same
// pointer for both.
class Primitives : public RenderFixture {
protected:
    // These switches outlast a single test, so they go back to the values the other tests expect
    // before the base fixture shuts down.
    void TearDown() override {
        SetQueuesEnabled(1);
        SetPacketSorting(0);
        zar3DAPI_SetNonBufferedRendering(0);
        RenderFixture::TearDown();
    }
    // A refused primitive still returns result 0 and shows only as a null handle, so callers must
    // check the pointer. An error result fails the test here.
    void* Make(const char* name, ULONG fvf, ULONG vertices, ULONG flags = 0) {
        std::vector<float> data(vertices * zar3DAPI_VertexSize(fvf) / 4 + 1, 0.0f);
        void* p = nullptr;
        EXPECT_EQ(zar3DAPI_CreatePrimitive(name, D3DPT_TRIANGLELIST, fvf, data.data(), vertices, 0, flags, &p), 0);
        return p;
    }
    static ULONG VertexBytes(void* p) {
        ULONG size = 0;
        zar3DAPI_GetPrimitiveVertexBuffer(p, nullptr, &size, nullptr);
        return size;
    }
};

TEST_F(Primitives, SharedPrimitivesJoinOneContainerAndRebuildIt) {
    void* a = Make("rocks", kLineFvf, 3, ZAR3DAPI_PRIM_SHARED);
    // The name differs only in case, so both primitives must land in one container.
    void* b = Make("ROCKS", kLineFvf, 6, ZAR3DAPI_PRIM_SHARED);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrimitiveContainerCount(), 1);
    EXPECT_EQ(Calls("CreateVertexBuffer"), 2u);  // the second member re-creates the buffers
    // Without a stride argument the call returns the device's vertex buffer; the form with four
    // arguments returns a result code and hands out the system memory copy.
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(a, nullptr, nullptr), zar3DAPI_GetPrimitiveVertexBuffer(b, nullptr, nullptr));
    // A shared container of another format refuses the newcomer: null handle, result 0.
    EXPECT_EQ(Make("rocks", kScreenFvf, 3, ZAR3DAPI_PRIM_SHARED), nullptr);
    // The container lives as long as it has a member: it survives the loss of its first one and
    // goes with its last.
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&a), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(PrimitiveContainerCount(), 1);
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&b), 0);
    EXPECT_EQ(PrimitiveContainerCount(), 0);
    // The successful destroy set b to null, so a second call has nothing to destroy and reports
    // failure.
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&b), kFail);
}

// Several containers can carry one name (each unshared primitive has its own): a shared
// primitive joins the earliest of them, in any letter case, and the next one once that is gone.
TEST_F(Primitives, SharedPrimitivesJoinTheEarliestContainerOfTheirName) {
    void* first = Make("rock", kLineFvf, 3);
    // An unshared primitive never looks for an existing container, so a matching name still gives
    // a second one.
    void* second = Make("ROCK", kLineFvf, 3);
    ASSERT_EQ(PrimitiveContainerCount(), 2);
    void* joined = Make("Rock", kLineFvf, 3, ZAR3DAPI_PRIM_SHARED);
    EXPECT_EQ(PrimitiveContainerCount(), 2);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(joined, nullptr, nullptr),
              zar3DAPI_GetPrimitiveVertexBuffer(first, nullptr, nullptr));
    // Both members of the earliest container have to go before it leaves the list; only then can
    // the next join reach the container of second.
    zar3DAPI_DestroyPrimitive(&first);
    zar3DAPI_DestroyPrimitive(&joined);
    EXPECT_EQ(PrimitiveContainerCount(), 1);
    joined = Make("rock", kLineFvf, 3, ZAR3DAPI_PRIM_SHARED);
    EXPECT_EQ(PrimitiveContainerCount(), 1);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(joined, nullptr, nullptr),
              zar3DAPI_GetPrimitiveVertexBuffer(second, nullptr, nullptr));
}

// Members keep their places while others leave; the next join lays the container out again
// from the start, and every rebased member's indices follow its new base exactly once.
TEST_F(Primitives, LeavingMembersAreClosedUpAtTheNextJoin) {
    const unsigned short relative[3] = {0, 1, 2};
    // Each call passes a fresh copy of the indices, so every member starts from the same relative
    // values 0, 1 and 2.
    auto make = [&](ULONG vertices) {
        std::vector<float> data(vertices * 3, 0.0f);
        unsigned short indices[3] = {relative[0], relative[1], relative[2]};
        void* p = nullptr;
        EXPECT_EQ(zar3DAPI_CreateIndexedPrimitive("pile", D3DPT_TRIANGLELIST, kLineFvf, data.data(), vertices, 0,
                                                  indices, 3, 0, ZAR3DAPI_PRIM_SHARED | ZAR3DAPI_PRIM_REBASE, &p),
                  0);
        return p;
    };
    // The base each member has, with its indices checked against their relative values.
    auto base = [&](void* p) {
        void* data = nullptr;
        LONG offset = 1;
        EXPECT_EQ(zar3DAPI_GetPrimitiveIndexBuffer(p, &data, &offset, nullptr, nullptr), 0);
        auto* stored = static_cast<unsigned short*>(data);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i] + offset, relative[i]);
        return -offset;
    };
    void* a = make(3);
    void* b = make(4);
    void* c = make(5);
    EXPECT_EQ(base(a), 0);
    EXPECT_EQ(base(b), 3);
    // The bases are running sums of the vertex counts: 0, then 3, then 3 + 4 = 7.
    EXPECT_EQ(base(c), 7);
    zar3DAPI_DestroyPrimitive(&b);
    EXPECT_EQ(base(c), 7);  // the freed range stays until the next layout
    // This join triggers the new layout. With b gone, c moves from 7 to 3 and d follows at 3 + 5 =
    // 8, so the index 1 of c changes from 8 to 4 in storage.
    void* d = make(2);
    EXPECT_EQ(base(a), 0);
    EXPECT_EQ(base(c), 3);
    EXPECT_EQ(base(d), 8);
    void* e = make(6);
    EXPECT_EQ(base(c), 3);
    // After a, c and d come 3 + 5 + 2 = 10 vertices.
    EXPECT_EQ(base(e), 10);
    ULONG fvf = 0;
    EXPECT_NE(zar3DAPI_GetPrimitiveVertexBuffer(e, &fvf, nullptr), nullptr);
}

TEST_F(Primitives, QueuePacksByFormatIntoNamedContainers) {
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("trees"), 0);
    void* p[5];
    // The formats alternate, so packing has to gather members that are not neighbours in the
    // queue: 0, 2 and 4 in one container, 1 and 3 in the other.
    p[0] = Make("t0", kLineFvf, 3);
    p[1] = Make("t1", kScreenFvf, 3);
    p[2] = Make("t2", kLineFvf, 3);
    p[3] = Make("t3", kScreenFvf, 3);
    p[4] = Make("t4", kLineFvf, 3);
    EXPECT_EQ(PrimitiveContainerCount(), 0);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p[0]), kFail);  // pending: not drawable yet
    // The closing name is matched without regard to case.
    EXPECT_EQ(zar3DAPI_ClosePrimitiveQueue("TREES"), 0);
    EXPECT_EQ(PrimitiveContainerCount(), 2);
    ULONG fvf = 0;
    void* vb0 = zar3DAPI_GetPrimitiveVertexBuffer(p[0], &fvf, nullptr);
    EXPECT_EQ(fvf, kLineFvf);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p[2], nullptr, nullptr), vb0);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p[4], nullptr, nullptr), vb0);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p[1], &fvf, nullptr),
              zar3DAPI_GetPrimitiveVertexBuffer(p[3], nullptr, nullptr));
    EXPECT_EQ(fvf, kScreenFvf);
    // One vertex buffer per container, not one per primitive: nothing was built while the queue
    // was open.
    EXPECT_EQ(Calls("CreateVertexBuffer"), 2u);
}

TEST_F(Primitives, PackingUsesTheFewestContainersTheIndexLimitAllows) {
    // Five members of 20000 vertices: three fit under the 65535 limit, so two containers.
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("terrain"), 0);
    void* p[5];
    // Three members make 60000 vertices and a fourth would make 80000, so the split falls between
    // p[2] and p[3].
    for (void*& h : p) h = Make("patch", kLineFvf, 20000);
    // A member that can fit no container is dropped instead of looping.
    void* huge = Make("huge", kLineFvf, 70000);
    ASSERT_EQ(zar3DAPI_ClosePrimitiveQueue("terrain"), 0);
    EXPECT_EQ(PrimitiveContainerCount(), 2);
    void* first = zar3DAPI_GetPrimitiveVertexBuffer(p[0], nullptr, nullptr);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p[2], nullptr, nullptr), first);
    void* second = zar3DAPI_GetPrimitiveVertexBuffer(p[3], nullptr, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p[4], nullptr, nullptr), second);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(huge, nullptr, nullptr), nullptr);
    // The handle stays valid although no container took the primitive, and the caller still has to
    // destroy it.
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&huge), 0);
    // Outside a queue a primitive of 65535 vertices is refused outright.
    EXPECT_EQ(Make("alone", kLineFvf, 65535), nullptr);
    // 65534 is the largest count that fits, since a container's total must stay below 65535.
    EXPECT_NE(Make("alone", kLineFvf, 65534), nullptr);
}

TEST_F(Primitives, NestedQueuesPackAtTheOutermostClose) {
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("outer"), 0);
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("inner"), 0);
    void* p = Make("x", kLineFvf, 3);
    // Queues close in the reverse of their opening order. The refused call changes nothing, so the
    // proper closes below still succeed.
    EXPECT_EQ(zar3DAPI_ClosePrimitiveQueue("outer"), kFail);  // not the innermost
    EXPECT_EQ(zar3DAPI_ClosePrimitiveQueue("inner"), 0);
    // The inner close packs nothing, and its primitive waits for the outer queue.
    EXPECT_EQ(PrimitiveContainerCount(), 0);
    EXPECT_EQ(zar3DAPI_ClosePrimitiveQueue("outer"), 0);
    EXPECT_EQ(PrimitiveContainerCount(), 1);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p), 0);
    EXPECT_EQ(zar3DAPI_ClosePrimitiveQueue("outer"), kFail);  // none open
    // With queues switched off, opening one fails instead of doing nothing quietly. TearDown
    // switches them on again.
    SetQueuesEnabled(0);
    EXPECT_EQ(zar3DAPI_OpenPrimitiveQueue("off"), kFail);
}

// Pending primitives destroyed before the close, at either end of the queue, leave the rest
// to be packed by format as if they had never been made.
TEST_F(Primitives, DestroyedPendingPrimitivesLeaveTheQueue) {
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("bushes"), 0);
    void* p[4];
    p[0] = Make("b0", kLineFvf, 3);
    p[1] = Make("b1", kScreenFvf, 3);
    p[2] = Make("b2", kLineFvf, 3);
    p[3] = Make("b3", kScreenFvf, 3);
    // Removes the first and the last entry, leaving one primitive of each format, which is why two
    // containers are still expected.
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&p[0]), 0);
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&p[3]), 0);
    EXPECT_EQ(zar3DAPI_ClosePrimitiveQueue("bushes"), 0);
    EXPECT_EQ(PrimitiveContainerCount(), 2);
    ULONG fvf = 0;
    EXPECT_NE(zar3DAPI_GetPrimitiveVertexBuffer(p[1], &fvf, nullptr), nullptr);
    EXPECT_EQ(fvf, kScreenFvf);
    EXPECT_NE(zar3DAPI_GetPrimitiveVertexBuffer(p[2], &fvf, nullptr), nullptr);
    EXPECT_EQ(fvf, kLineFvf);
    // Different formats cannot share a vertex buffer, so the two survivors must be apart.
    EXPECT_NE(zar3DAPI_GetPrimitiveVertexBuffer(p[1], nullptr, nullptr),
              zar3DAPI_GetPrimitiveVertexBuffer(p[2], nullptr, nullptr));
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p[2]), 0);
}

TEST_F(Primitives, DrawValidatesRangesAndCounts) {
    void* p = Make("tri", kLineFvf, 6);
    qzD3D_ResetCallCounts();
    // The arguments after the handle are the first vertex and the vertex count: 1 + 6 = 7 runs
    // past the 6 vertices. The call is refused before it reaches the device.
    EXPECT_EQ(zar3DAPI_DrawPrimitiveEx(p, 1, 6, 0, 0, 0, 0, 0), kFail);  // one past the end
    EXPECT_EQ(Calls("DrawPrimitive"), 0u);
    // 3 + 3 = 6 ends exactly at the last vertex and is allowed.
    EXPECT_EQ(zar3DAPI_DrawPrimitiveEx(p, 3, 3, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Calls("DrawPrimitive"), 1u);
    ULONG_PTR args[8] = {};
    qzD3D_LastCall("DrawPrimitive", args);
    EXPECT_EQ(args[1], 3u);  // start vertex inside the container
    EXPECT_EQ(args[2], 1u);  // one triangle
    // The refused draw is not counted, so the frame shows one call and one triangle.
    EXPECT_EQ(FrameStats().drawCalls, 1u);
    EXPECT_EQ(FrameStats().primitives, 1u);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(nullptr), kFail);

    // With buffers bypassed the vertices come from system memory through the UP call, which the
    // frame statistics count separately as obsolete.
    zar3DAPI_SetNonBufferedRendering(1);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p), 0);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(FrameStats().obsoleteDrawCalls, 1u);
}

TEST_F(Primitives, NoClipDrawPutsClippingBack) {
    std::vector<float> v(3 * 3, 0.0f);
    void* p = nullptr;
    // A strip of n vertices makes n - 2 triangles, so these three vertices make one.
    ASSERT_EQ(zar3DAPI_CreatePrimitive("strip", D3DPT_TRIANGLESTRIP, kLineFvf, v.data(), 3, 0,
                                       ZAR3DAPI_PRIM_NOCLIP, &p), 0);
    EXPECT_EQ(zar3DAPI_GetCreationFlags(p), (ULONG)ZAR3DAPI_PRIM_NOCLIP);
    // Clipping starts enabled, so the test can see whether the draw turns it back on after
    // switching it off for this primitive.
    zar3DAPI_SetClippingEnabled(1);
    // Two vertices of a strip make no triangle: nothing drawn, clipping as before.
    EXPECT_EQ(zar3DAPI_DrawPrimitiveEx(p, 0, 2, 0, 0, 0, 0, 0), 0);
    DWORD clipping = 0;
    device->GetRenderState(D3DRS_CLIPPING, &clipping);
    EXPECT_EQ(clipping, 1u);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p), 0);
    ULONG_PTR args[8] = {};
    ASSERT_GE(qzD3D_LastCall("SetRenderState", args), 2u);
    // Checking the last write matters: if the draw ended with clipping off, whatever is drawn next
    // would be left unclipped.
    EXPECT_EQ(args[0], (ULONG)D3DRS_CLIPPING);
    EXPECT_EQ(args[1], 1u);  // the last write puts it back on
}

TEST_F(Primitives, BatchOfAdjacentPrimitivesIsOneDrawCall) {
    // Without the queue each unshared primitive would have its own container and buffer, and the
    // batch could not become one draw.
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("batch"), 0);
    std::vector<void*> handles;
    for (int i = 0; i < 10; ++i) {
        std::vector<ScreenVertex> q = Quad(10.0f * i, 0, 8, 0xFFFFFFFF);
        void* p = nullptr;
        ASSERT_EQ(zar3DAPI_CreatePrimitive("q", D3DPT_TRIANGLELIST, kScreenFvf, q.data(), 6, 0, 0, &p), 0);
        handles.push_back(p);
    }
    ASSERT_EQ(zar3DAPI_ClosePrimitiveQueue("batch"), 0);
    ASSERT_EQ(zar3DAPI_LoadBatch(handles.data(), (ULONG)handles.size()), 0);
    qzD3D_ResetCallCounts();
    ASSERT_EQ(zar3DAPI_DrawBatch(), 0);
    EXPECT_EQ(Calls("DrawPrimitive"), 1u);
    ULONG_PTR args[8] = {};
    qzD3D_LastCall("DrawPrimitive", args);
    // Ten quads of two triangles each.
    EXPECT_EQ(args[2], 20u);  // all twenty triangles

    // Out of order they break into runs; sorting by creation joins them again.
    std::swap(handles[3], handles[7]);
    zar3DAPI_LoadBatch(handles.data(), (ULONG)handles.size());
    qzD3D_ResetCallCounts();
    zar3DAPI_DrawBatch();
    EXPECT_EQ(Calls("DrawPrimitive"), 5u);
    SetPacketSorting(1);
    // The batch is loaded again after sorting is switched on, so the handles, still passed in
    // swapped order, come out as one run.
    zar3DAPI_LoadBatch(handles.data(), (ULONG)handles.size());
    qzD3D_ResetCallCounts();
    zar3DAPI_DrawBatch();
    EXPECT_EQ(Calls("DrawPrimitive"), 1u);
    EXPECT_EQ(zar3DAPI_UpdateBatch(), 0);
    // The counts were last reset before the draw, so this also shows that drawing locks nothing.
    EXPECT_EQ(Calls("Lock"), 1u);  // one lock per run
}

TEST_F(Primitives, IndexedRebasedPrimitivesDrawFromTheContainer) {
    std::vector<float> v(4 * 3, 0.0f);
    unsigned short idx[6] = {0, 1, 2, 2, 1, 3};
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("ib"), 0);
    // The last two numbers before the flags are six indices and their 12 bytes. Both primitives
    // use the same relative indices 0 to 3, so only rebasing makes b point at its own vertices.
    zar3DAPI_CreateIndexedPrimitive("a", D3DPT_TRIANGLELIST, kLineFvf, v.data(), 4, 0, idx, 6, 12,
                                    ZAR3DAPI_PRIM_REBASE, &a);
    zar3DAPI_CreateIndexedPrimitive("b", D3DPT_TRIANGLELIST, kLineFvf, v.data(), 4, 0, idx, 6, 12,
                                    ZAR3DAPI_PRIM_REBASE, &b);
    ASSERT_EQ(zar3DAPI_ClosePrimitiveQueue("ib"), 0);
    void* data = nullptr;
    LONG base = 0;
    ASSERT_EQ(zar3DAPI_GetPrimitiveIndexBuffer(b, &data, &base, nullptr, nullptr), 0);
    // The four vertices of a come first, so b has base 4 and the offset is its negative.
    EXPECT_EQ(base, -4);
    // The relative index 2 is stored as 6, and 6 - 4 gives 2 again.
    EXPECT_EQ(static_cast<unsigned short*>(data)[3] + base, 2);  // stored container-absolute
    void* both[] = {a, b};
    zar3DAPI_LoadBatch(both, 2);
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zar3DAPI_DrawBatch(), 0);
    // The absolute indices let one call cover both primitives, as neither needs a base of its own
    // at draw time.
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 1u);
    // Without buffers a rebased primitive still draws, from system memory.
    zar3DAPI_SetNonBufferedRendering(1);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(b), 0);
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP"), 1u);
    // Still 2 + 4. A system memory draw has to address b's own vertices from zero, so if the
    // stored indices came back shifted, every later draw would go wrong.
    EXPECT_EQ(static_cast<unsigned short*>(data)[3], 6);  // the copy comes back unchanged
}

TEST_F(Primitives, SystemMemoryDrawsValidateAndLeaveIndicesUnchanged) {
    std::vector<ScreenVertex> q = Quad(0, 0, 4, 0xFFFFFFFF);
    // Two vertices cannot make a triangle of a list, which is an error here.
    EXPECT_EQ(zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, q.data(), 2), kFail);
    unsigned short idx[3] = {5, 6, 8};
    qzD3D_ResetCallCounts();
    // The indices count from base 5 and there are three vertices, so only 5, 6 and 7 are valid; 8
    // - 5 = 3 is one too many.
    EXPECT_EQ(zar3DAPI_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, q.data(), 3, idx, 3, 5), kFail);
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP"), 0u);
    // The refused draw must leave the caller's array as it was, with no index already shifted.
    EXPECT_EQ(idx[0], 5);
    EXPECT_EQ(idx[2], 8);
    idx[2] = 7;
    // With 7 - 5 = 2, the last index now names the last vertex.
    EXPECT_EQ(zar3DAPI_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, q.data(), 3, idx, 3, 5), 0);
    EXPECT_EQ(idx[2], 7);
    // Neither refused draw above counts towards the statistics.
    EXPECT_EQ(FrameStats().obsoleteDrawCalls, 1u);
    zar3DAPI_Render();  // the frame's counters start again
    EXPECT_EQ(FrameStats().drawCalls, 0u);
}

TEST_F(Primitives, UpdateRefillsOnlyThatPrimitivesRange) {
    // The quads cover x 10 to 30 and x 60 to 80, so the two sampled pixels each fall in just one
    // of them.
    std::vector<ScreenVertex> left = Quad(10, 10, 20, 0xFFFF0000);
    std::vector<ScreenVertex> right = Quad(60, 10, 20, 0xFF00FF00);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("pair"), 0);
    zar3DAPI_CreatePrimitive("l", D3DPT_TRIANGLELIST, kScreenFvf, left.data(), 6, 0, 0, &a);
    zar3DAPI_CreatePrimitive("r", D3DPT_TRIANGLELIST, kScreenFvf, right.data(), 6, 0, 0, &b);
    ASSERT_EQ(zar3DAPI_ClosePrimitiveQueue("pair"), 0);
    void* data = nullptr;
    ULONG size = 0, stride = 0;
    // The size covers this primitive's six vertices alone, not the whole container.
    ASSERT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(b, &data, &size, &stride), 0);
    EXPECT_EQ(size, 6u * 20u);
    EXPECT_EQ(stride, 20u);
    // This edits the system memory copy only. The device buffer keeps the green vertices until the
    // update below copies them over.
    for (int i = 0; i < 6; ++i) static_cast<ScreenVertex*>(data)[i].color = 0xFF0000FF;
    // 4 + 3 = 7 exceeds the six vertices.
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveVertexBuffer(b, 4, 3, 0), (LONG)0x80004005);  // past its end
    // A count of 0 stands for the whole primitive: its pixel must be blue below, while the
    // neighbour in the same buffer stays red.
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveVertexBuffer(b, 0, 0, 0), 0);
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveIndexBuffer(b, 0, 1), (LONG)0x80004005);  // not indexed
    EXPECT_EQ(zar3DAPI_PreLoadPrimitive(b), 0);
    Frame([&] {
        zar3DAPI_SetTexture(0, nullptr);
        zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                              D3DTOP_SELECTARG1);
        zar3DAPI_SetCullMode(D3DCULL_NONE);
        void* both[] = {a, b};
        zar3DAPI_LoadBatch(both, 2);
        zar3DAPI_DrawBatch();
    });
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(70, 20), 0x0000FFu);
    // Direct locks address the whole container buffer.
    void* bits = nullptr;
    // The six vertices of a take 6 * 20 = 120 bytes, so b's first vertex is at byte 120.
    ASSERT_EQ(zar3DAPI_LockPrimitiveVertexBuffer(b, 120, 120, &bits), 0);
    EXPECT_EQ(static_cast<ScreenVertex*>(bits)[0].color, 0xFF0000FFu);
    EXPECT_EQ(zar3DAPI_UnlockPrimitiveVertexBuffer(b), 0);
    EXPECT_EQ(zar3DAPI_LockPrimitiveIndexBuffer(b, 0, 2, &bits), (LONG)0x80004005);  // no index buffer
}

TEST_F(Primitives, CreationFlagsChooseBufferUsagesAndLockFlags) {
    // The no-clip flag reaches both buffers, while each dynamic flag changes only its own. Only a
    // dynamic vertex buffer makes the host's locks discard the old contents.
    const struct {
        ULONG flags;
        DWORD vertexUsage, indexUsage, lockFlags;
    } cases[] = {
        {0, D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY, 0},
        {ZAR3DAPI_PRIM_NOCLIP, D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP, D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP, 0},
        {ZAR3DAPI_PRIM_DYNAMICVB, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DUSAGE_WRITEONLY, D3DLOCK_DISCARD},
        {ZAR3DAPI_PRIM_DYNAMICIB, D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0},
    };
    std::vector<float> v(3 * 3, 0.0f);
    unsigned short idx[3] = {0, 1, 2};
    for (const auto& c : cases) {
        void* p = nullptr;
        // Every case destroys its primitive at the end, so after this reset exactly one buffer of
        // each kind is created per case.
        qzD3D_ResetCallCounts();
        ASSERT_EQ(zar3DAPI_CreateIndexedPrimitive("f", D3DPT_TRIANGLELIST, kLineFvf, v.data(), 3, 0, idx, 3, 6,
                                                  c.flags, &p), 0);
        ASSERT_NE(p, nullptr);
        ULONG_PTR args[8] = {};
        ASSERT_EQ(Calls("CreateVertexBuffer"), 1u);
        qzD3D_LastCall("CreateVertexBuffer", args);
        EXPECT_EQ(args[0], 36u) << c.flags;  // 3 vertices of 12 bytes
        EXPECT_EQ(args[1], c.vertexUsage) << c.flags;
        EXPECT_EQ(args[2], kLineFvf);
        EXPECT_EQ(args[3], (ULONG_PTR)D3DPOOL_DEFAULT);
        ASSERT_EQ(Calls("CreateIndexBuffer"), 1u);
        qzD3D_LastCall("CreateIndexBuffer", args);
        // Three indices of two bytes each.
        EXPECT_EQ(args[0], 6u);
        EXPECT_EQ(args[1], c.indexUsage) << c.flags;
        EXPECT_EQ(args[2], (ULONG_PTR)D3DFMT_INDEX16);
        // The build's own locks take flags 0; the host's locks follow the dynamic vertex flag,
        // for the index buffer too.
        void* bits = nullptr;
        ASSERT_EQ(zar3DAPI_LockPrimitiveIndexBuffer(p, 0, 6, &bits), 0);
        qzD3D_LastCall("Lock", args);
        EXPECT_EQ(args[3], c.lockFlags) << c.flags;
        zar3DAPI_UnlockPrimitiveIndexBuffer(p);
        EXPECT_EQ(zar3DAPI_DestroyPrimitive(&p), 0);
    }
}

TEST_F(Primitives, FailedBuildLeavesNoBuffersAndDrawsFromSystemMemory) {
    std::vector<float> v(3 * 3, 0.0f);
    unsigned short idx[3] = {0, 1, 2};
    // The baseline is taken before the creation, so any object the failed build leaves alive shows
    // up in the comparison.
    UINT live = qzD3D_LiveObjectCount();
    // The index buffer fails after the vertex buffer may already have been created, so the build
    // has to give that one back.
    qzD3D_InjectFault("CreateIndexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
    void* p = nullptr;
    // Running out of video memory does not fail the creation: the caller gets result 0 and a
    // usable handle.
    ASSERT_EQ(zar3DAPI_CreateIndexedPrimitive("half", D3DPT_TRIANGLELIST, kLineFvf, v.data(), 3, 0, idx, 3, 6, 0,
                                              &p), 0);
    ASSERT_NE(p, nullptr);
    // No vertex buffer is left behind without its indices.
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p, nullptr, nullptr), nullptr);
    EXPECT_EQ(qzD3D_LiveObjectCount(), live);
    qzD3D_ResetCallCounts();
    // With no buffers to use, the draw falls back to the system memory copy without being asked
    // to.
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p), 0);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP"), 1u);
    // The next restore builds what the failed build could not.
    zar3DAPI_RestorePrimitives();
    // Restoring rebuilds the container from what the primitive keeps, without the host passing its
    // data again.
    EXPECT_NE(zar3DAPI_GetPrimitiveIndexBuffer(p), nullptr);
}

TEST_F(Primitives, ReleasedBuffersAreNoLongerBoundToTheDevice) {
    std::vector<ScreenVertex> q = Quad(0, 0, 8, 0xFFFFFFFF);
    void* p = nullptr;
    ASSERT_EQ(zar3DAPI_CreatePrimitive("bound", D3DPT_TRIANGLELIST, kScreenFvf, q.data(), 6, 0, 0, &p), 0);
    // Taken while the container's buffer is alive, so the count must fall once the container is
    // gone.
    UINT live = qzD3D_LiveObjectCount();
    // The draw binds the buffer to stream 0, which makes the device hold a reference to it.
    ASSERT_EQ(zar3DAPI_DrawPrimitive(p), 0);
    IDirect3DVertexBuffer8* bound = nullptr;
    UINT stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &bound, &stride), 0);
    ASSERT_NE(bound, nullptr);
    // GetStreamSource adds a reference for its caller. Without this release the test itself would
    // keep the buffer alive and spoil the count at the end.
    bound->Release();
    ASSERT_EQ(zar3DAPI_DestroyPrimitive(&p), 0);
    bound = nullptr;
    device->GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(bound, nullptr);
    if (bound) bound->Release();
    // The device holds nothing that outlives the container.
    EXPECT_LT(qzD3D_LiveObjectCount(), live);
}

TEST_F(Primitives, StreamCacheFollowsContainerSwitches) {
    void* a = Make("a", kLineFvf, 3);
    void* b = Make("b", kLineFvf, 3);  // a container of its own
    qzD3D_ResetCallCounts();
    zar3DAPI_DrawPrimitive(a);
    zar3DAPI_DrawPrimitive(a);
    // The second draw finds the same buffer already set and skips the device call.
    EXPECT_EQ(Calls("SetStreamSource"), 1u);
    zar3DAPI_DrawPrimitive(b);
    zar3DAPI_DrawPrimitive(a);
    // Drawing b switches the stream and going back to a switches it again: 1 + 2 = 3. The cache
    // remembers only the current buffer, not earlier ones.
    EXPECT_EQ(Calls("SetStreamSource"), 3u);
    EXPECT_EQ(FrameStats().streamChanges, 3u);
    // Valid streams are 0 to 7. The refusal comes before the device call, so the count stays at 3.
    EXPECT_EQ(SetCachedStreamSource(8, nullptr, 0), kFail);  // the device has 8 streams
    EXPECT_EQ(Calls("SetStreamSource"), 3u);
}

TEST_F(Primitives, WithoutADeviceEverySinglePrimitiveOperationFails) {
    void* p = Make("p", kLineFvf, 3);
    // The primitive is created first, so the failures below come from the missing device and not
    // from a bad handle.
    DetachDevice();
    // The kernel's framework has no device in this test either.
    ASSERT_EQ(zar3DAPI_GetDevice(), nullptr);
    void* data = nullptr;
    void* out = nullptr;
    std::vector<float> v(9, 0.0f);
    EXPECT_EQ(zar3DAPI_CreatePrimitive("q", D3DPT_TRIANGLELIST, kLineFvf, v.data(), 3, 0, 0, &out), kFail);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p), kFail);
    EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(p, &data, nullptr, nullptr), kFail);
    EXPECT_EQ(zar3DAPI_LockPrimitiveVertexBuffer(p, 0, 12, &data), kFail);
    EXPECT_EQ(zar3DAPI_PreLoadPrimitive(p), kFail);
    EXPECT_EQ(zar3DAPI_OpenPrimitiveQueue("q"), kFail);
    EXPECT_EQ(zar3DAPI_InvalidatePrimitives(), kFail);
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&p), kFail);
    // The failed destroy must leave the handle in place; had it been cleared, the primitive could
    // not be destroyed after the device returns.
    EXPECT_NE(p, nullptr);
    AttachDevice(device);
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&p), 0);
}

// Index space reserved without index data, filled by the host through a lock.
TEST_F(Primitives, IndicesWithoutDataAreFilledThroughALock) {
    const ScreenVertex corners[4] = {{10, 10, 0.5f, 1, 0xFF00FF00}, {40, 10, 0.5f, 1, 0xFF00FF00},
                                     {10, 40, 0.5f, 1, 0xFF00FF00}, {40, 40, 0.5f, 1, 0xFF00FF00}};
    void* p = nullptr;
    // Six indices in 12 bytes are reserved while the data pointer is null, so the buffer exists
    // but its contents are up to the host.
    ASSERT_EQ(zar3DAPI_CreateIndexedPrimitive("later", D3DPT_TRIANGLELIST, kScreenFvf, (void*)corners, 4, 0, nullptr,
                                              6, 12, ZAR3DAPI_PRIM_DYNAMICIB, &p), 0);
    ASSERT_NE(zar3DAPI_GetPrimitiveIndexBuffer(p), nullptr);
    void* bits = nullptr;
    ASSERT_EQ(zar3DAPI_LockPrimitiveIndexBuffer(p, 0, 12, &bits), 0);
    // This is the container's only member, with its vertices at 0, so relative and absolute
    // indices are the same here. The two triangles share the edge from corner 1 to corner 2.
    const unsigned short quad[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(bits, quad, sizeof(quad));
    ASSERT_EQ(zar3DAPI_UnlockPrimitiveIndexBuffer(p), 0);
    qzD3D_ResetCallCounts();
    Frame([&] {
        zar3DAPI_SetTexture(0, nullptr);
        zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                              D3DTOP_SELECTARG1);
        zar3DAPI_SetCullMode(D3DCULL_NONE);
        EXPECT_EQ(zar3DAPI_DrawPrimitive(p), 0);
    });
    // The buffered path is used even though the primitive has no system copy of its indices.
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(Pixel(25, 25), 0x00FF00u);
    // From system memory there are no indices to draw with.
    zar3DAPI_SetNonBufferedRendering(1);
    EXPECT_EQ(zar3DAPI_DrawPrimitive(p), kFail);
}

TEST_F(Primitives, RestoredAfterDeviceLossTheyDrawTheSamePixels) {
    std::vector<ScreenVertex> red = Quad(20, 20, 30, 0xFFFF0000);
    std::vector<ScreenVertex> blue = Quad(100, 60, 40, 0xFF0000FF);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue("scene"), 0);
    zar3DAPI_CreatePrimitive("red", D3DPT_TRIANGLELIST, kScreenFvf, red.data(), 6, 0, 0, &a);
    zar3DAPI_CreatePrimitive("blue", D3DPT_TRIANGLELIST, kScreenFvf, blue.data(), 6, 0, 0, &b);
    ASSERT_EQ(zar3DAPI_ClosePrimitiveQueue("scene"), 0);
    // One lambda draws both frames, so a difference in pixels can only come from the buffers or
    // device state, not from the calls made.
    auto draw = [&] {
        zar3DAPI_SetTexture(0, nullptr);
        zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                              D3DTOP_SELECTARG1);
        zar3DAPI_SetCullMode(D3DCULL_NONE);
        zar3DAPI_DrawPrimitive(a);
        zar3DAPI_DrawPrimitive(b);
    };
    Frame(draw);
    // The first point lies in the red quad, the second in the blue one and the last two outside
    // both, so stray geometry would show as well as missing geometry.
    const UINT points[][2] = {{35, 35}, {120, 80}, {5, 5}, {90, 40}};
    D3DCOLOR before[4];
    for (int i = 0; i < 4; ++i) before[i] = Pixel(points[i][0], points[i][1]);
    // These two checks stop the test from passing by comparing two blank frames.
    ASSERT_EQ(before[0], 0xFF0000u);
    ASSERT_EQ(before[1], 0x0000FFu);

    LoseAndRestore();
    // The test passes no vertex data again after the loss, so the buffer must have been rebuilt
    // from what the manager kept.
    EXPECT_NE(zar3DAPI_GetPrimitiveVertexBuffer(a, nullptr, nullptr), nullptr);
    Frame(draw);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pixel(points[i][0], points[i][1]), before[i]) << i;
}

}  // namespace
