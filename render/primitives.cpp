// The primitive manager: named geometry kept in system memory and packed into shared device
// vertex and index buffers (containers), so that many small meshes live in few buffers, can be
// drawn in runs, and come back after device loss without the host's help.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "qz/zarConsole.h"
#include "render/local.h"
#include "render/name_index.h"
#include "utils/internal.h"

using namespace qz::render;
using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

namespace {

constexpr const char* kSource = "zarKernel\\zar3DAPI";
// The comparison in Fits is strict, so a container holds at most 65534 vertices and its highest
// index is 65533. A single primitive with 65535 vertices is refused even by an empty container.
constexpr ULONG kVertexLimit = 65535;  // a container holds fewer, so every index fits 16 bits
// Raw containers have no vertex limit; their bytes are held to what a device buffer's 32-bit
// length can address with room to spare.
constexpr uint64_t kRawContainerBytes = 64ull << 20;

struct PrimitiveContainer;
struct PendingPrimitive;

// A primitive is in one of three states: member of a container, waiting on the pending list, or
// with neither after it proved too large to pack. The container and pending pointers tell these
// apart, and drawing needs a container. The link, base and data fields rely on NewRecord handing
// the record out zeroed.
struct Primitive {
    virtual ~Primitive();
    char name[256];
    Primitive* next;  // next member of the same container
    // Counts up in creation order; zar3DAPI_LoadBatch can sort by it.
    ULONG serial;
    ULONG type;
    ULONG fvf;
    ULONG flags;
    // Zero for a raw primitive (fvf 0). Its size is then known in bytes alone, and Capacity works
    // out a vertex count from the format named at the call.
    ULONG vertexCount;
    ULONG indexCount;
    int indexed;
    // Set when vertices and indices point at the caller's memory. That memory must stay valid as
    // long as the primitive lives, because each rebuild of the device buffers reads it again, and
    // the destructor does not free it.
    int noCopy;
    ULONG vertexBytes;
    ULONG indexBytes;
    // The system memory from which the device buffers are rebuilt after a loss. Null when the
    // primitive was created without data; BuildBuffers then leaves its range of the buffer
    // unwritten.
    void* vertices;
    // With ZAR3DAPI_PRIM_REBASE, Layout rewrites these in place to count from the container's
    // first vertex, so their values change when the primitive moves. Under noCopy it is the
    // caller's array that gets rewritten.
    unsigned short* indices;
    ULONG primitiveCount;
    ULONG stride;
    PrimitiveContainer* container;
    // How many vertices lie before this primitive in its container, as of the last Layout. When an
    // earlier member leaves, the value stays, matching the buffers that are still in use, until
    // the next layout.
    ULONG baseVertex;
    ULONG baseIndex;
    ULONG vertexOffset;  // bytes into the container's vertex buffer (raw members have no stride)
    // Bookkeeping that keeps every step constant-time: the member list's back link, and the
    // queue entry while the primitive waits for its queue to close.
    Primitive* prevMember;
    PendingPrimitive* pending;
};

// Members of one format share one vertex buffer and at most one index buffer. The totals come from
// the last layout, or are a running sum while there are no buffers. After a departure they go on
// counting the departed member until Layout runs again.
struct PrimitiveContainer {
    virtual ~PrimitiveContainer();
    char name[256];
    PrimitiveContainer* next;
    ULONG fvf;
    // The union of the flags of members that joined while there was no vertex buffer. A member
    // that joins an already built container does not add its own.
    ULONG flags;
    IDirect3DVertexBuffer8* vertexBuffer;
    IDirect3DIndexBuffer8* indexBuffer;
    ULONG stride;
    ULONG totalVertices, totalIndices, vertexBytes, indexBytes, primitiveCount;
    Primitive* members;
    // Bookkeeping: list back link, the chain of containers of the same folded name (in list
    // order), the last member, the bytes of the members now in it (the raw limit), and how far
    // the layout has got: members are laid out as they join, again from the start only after a
    // member has left.
    PrimitiveContainer* prev;
    PrimitiveContainer *sameNameNext, *sameNamePrev;
    Primitive* lastMember;
    uint64_t memberBytes;
    // May point at a freed member once one has left. layoutStale keeps Layout from following it,
    // so whatever unlinks a member has to set that flag.
    Primitive* lastLaidOut;
    ULONG laidVertices, laidIndices, laidVertexBytes, laidIndexBytes, laidCount;
    bool layoutStale;
};

struct PrimitiveQueue {
    virtual ~PrimitiveQueue() = default;
    char name[256];
    PrimitiveQueue* next;
};

// An entry sits in two chains at once, the whole waiting list and the list of its format.
// AppendPending adds to the end of both, so the oldest waiting entry also heads its own format's
// chain, which PackPending counts on.
struct PendingPrimitive {
    virtual ~PendingPrimitive() = default;
    Primitive* primitive;
    PendingPrimitive* next;
    // The back link, and the entries of the same format in creation order: packing walks only
    // the format it fills.
    PendingPrimitive* prev;
    PendingPrimitive *formatNext, *formatPrev;
};

// Head and tail of a chain.
template <class T>
struct Chain {
    T* head = nullptr;
    T* tail = nullptr;
};

// A stretch of the loaded batch that one draw call covers. position and count give its slice of
// g.batch. The ranges are a snapshot of the layout at load time, so the batch has to be loaded
// again after primitives are created or destroyed.
struct BatchRun {
    PrimitiveContainer* container;
    ULONG startIndex, indexCount, startVertex, vertexCount, type, fvf, position, count;
};

// Create puts a primitive straight into a container or, while a queue is open, on the pending
// list; closing the outermost queue packs that list into containers. Draws and updates then work
// on the container's buffers. The name and format indexes below mirror these lists and must be
// changed together with them.
struct PrimitiveManager {
    PrimitiveContainer* containers = nullptr;
    PrimitiveContainer* lastContainer = nullptr;
    int containerCount = 0;
    PrimitiveQueue* queues = nullptr;  // the last one is the innermost open queue
    PendingPrimitive* pending = nullptr;
    PendingPrimitive* lastPending = nullptr;
    ULONG serial = 0;
    int queuesEnabled = 1;
    int sortPackets = 0;
    Primitive** batch = nullptr;
    ULONG batchCapacity = 0, batchCount = 0;
    BatchRun* runs = nullptr;
    ULONG runCapacity = 0, runCount = 0;
};
PrimitiveManager g;

// Every primitive behind a handle given out, so that a handle is checked in constant time:
// a stale copy or a made-up address is refused instead of being followed or freed twice.
std::unordered_set<const void*>& LivePrimitives() {
    // Allocated on first use and not destroyed at exit, so it can still be used while static
    // objects are being torn down.
    static auto* live = new std::unordered_set<const void*>;
    return *live;
}

// Containers by folded name, for the shared flag's lookup: each chain in list order, so that
// its head is what a walk of the list would find first.
FoldedMap<Chain<PrimitiveContainer>>& ContainersByName() {
    static auto* index = new FoldedMap<Chain<PrimitiveContainer>>;
    return *index;
}

// The pending entries of each format, in creation order.
std::unordered_map<ULONG, Chain<PendingPrimitive>>& PendingByFormat() {
    static auto* index = new std::unordered_map<ULONG, Chain<PendingPrimitive>>;
    return *index;
}

// T() zeroes the fields because the record types declare no constructor. Giving one a constructor
// of its own would leave the fields it does not set undefined. Returns null when the allocation
// fails.
template <class T>
T* NewRecord() {
    void* block = TrackedAlloc(sizeof(T), kSource, __LINE__);
    return block ? new (block) T() : nullptr;
}

// Takes the address out of the live set before the memory goes, so that AsPrimitive stops
// accepting it. Containers, queues and pending entries are not in the set, and for them the erase
// does nothing.
template <class T>
void DeleteRecord(T* record) {
    LivePrimitives().erase(record);
    record->~T();
    TrackedFree(record);
}

// Cuts the name to 255 characters plus the terminator and turns a null name into an empty one.
void CopyName(char* out, const char* name) { std::snprintf(out, 256, "%s", name ? name : ""); }

// Unbinds a buffer that is about to go from the device's streams and indices, so that no
// default-pool object stays alive behind the render API's back.
void UnbindBuffers(IDirect3DVertexBuffer8* vb, IDirect3DIndexBuffer8* ib) {
    IDirect3DDevice8* device = Device();
    if (!device) return;
    for (UINT s = 0; vb && s < 8; ++s) {
        IDirect3DVertexBuffer8* bound = nullptr;
        UINT stride = 0;
        // Direct3D adds a reference to the buffer it hands out here, so the buffer is released
        // again whether or not it is the one being unbound.
        if (device->GetStreamSource(s, &bound, &stride) >= 0 && bound) {
            if (bound == vb) device->SetStreamSource(s, nullptr, 0);
            bound->Release();
        }
    }
    IDirect3DIndexBuffer8* boundIndices = nullptr;
    UINT base = 0;
    if (ib && device->GetIndices(&boundIndices, &base) >= 0 && boundIndices) {
        if (boundIndices == ib) device->SetIndices(nullptr, 0);
        boundIndices->Release();
    }
}

// Leaves both pointers null, the state in which BuildBuffers starts afresh and DrawPrimitiveOf
// falls back on system memory. The members and their data are not touched.
void ReleaseBuffers(PrimitiveContainer* c) {
    ForgetStreamBuffer(c->vertexBuffer);
    UnbindBuffers(c->vertexBuffer, c->indexBuffer);
    if (c->vertexBuffer) c->vertexBuffer->Release();
    if (c->indexBuffer) c->indexBuffer->Release();
    c->vertexBuffer = nullptr;
    c->indexBuffer = nullptr;
}

// Places the members one after the other. Members only join at the end, so while none has left
// the earlier ones keep their places and only the newcomers need placing; after a departure
// everything moves up from the start.
void Layout(PrimitiveContainer* c) {
    ULONG vertices = 0, indices = 0, vertexBytes = 0, indexBytes = 0, count = 0;
    Primitive* from = c->members;
    // Members of 4 and 6 vertices lie at 0 and 4, and laidVertices is 10. A newcomer is placed at
    // 10 without a look at the others. If the first member leaves, the stale flag sends the next
    // run back to the start and the second member moves from 4 to 0.
    if (!c->layoutStale && c->lastLaidOut) {
        from = c->lastLaidOut->next;
        vertices = c->laidVertices;
        indices = c->laidIndices;
        vertexBytes = c->laidVertexBytes;
        indexBytes = c->laidIndexBytes;
        count = c->laidCount;
    }
    for (Primitive* p = from; p; p = p->next) {
        // Shifted indices are first taken back to the primitive's own numbering with the old base,
        // then moved to the new one: 104 at base 100 becomes 4, and then 14 at base 10. A
        // newcomer's base is still 0, so the subtraction changes nothing for it.
        bool rebase = (p->flags & ZAR3DAPI_PRIM_REBASE) && p->indices;
        if (rebase)
            for (ULONG i = 0; i < p->indexCount; ++i) p->indices[i] = (unsigned short)(p->indices[i] - p->baseVertex);
        p->baseVertex = vertices;
        p->baseIndex = indices;
        p->vertexOffset = vertexBytes;
        if (rebase)
            for (ULONG i = 0; i < p->indexCount; ++i) p->indices[i] = (unsigned short)(p->indices[i] + p->baseVertex);
        vertices += p->vertexCount;
        indices += p->indexCount;
        vertexBytes += p->vertexBytes;
        indexBytes += p->indexBytes;
        ++count;
    }
    c->lastLaidOut = c->lastMember;
    c->laidVertices = vertices;
    c->laidIndices = indices;
    c->laidVertexBytes = vertexBytes;
    c->laidIndexBytes = indexBytes;
    c->laidCount = count;
    c->layoutStale = false;
    c->totalVertices = vertices;
    c->totalIndices = indices;
    c->vertexBytes = vertexBytes;
    c->indexBytes = indexBytes;
    c->primitiveCount = count;
}

// Returns at once if the vertex buffer exists, so it may be called again after Join has rebuilt or
// an earlier attempt has failed. The layout has to come first, because the buffer sizes and copy
// offsets are taken from it. On failure the container is left without either buffer.
HRESULT BuildBuffers(PrimitiveContainer* c) {
    if (c->vertexBuffer) return 0;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    Layout(c);
    DWORD usage = D3DUSAGE_WRITEONLY;
    if (c->flags & ZAR3DAPI_PRIM_NOCLIP) usage |= D3DUSAGE_DONOTCLIP;
    // Both forms give the sum of the members' bytes; a raw container has no format whose stride
    // could be multiplied.
    UINT length = c->fvf ? c->stride * c->totalVertices : c->vertexBytes;
    HRESULT hr = device->CreateVertexBuffer(length, usage | ((c->flags & ZAR3DAPI_PRIM_DYNAMICVB) ? D3DUSAGE_DYNAMIC : 0),
                                            c->fvf, D3DPOOL_DEFAULT, &c->vertexBuffer);
    if (hr >= 0) {
        ForgetStreamBuffer(c->vertexBuffer);
        BYTE* data = nullptr;
        hr = c->vertexBuffer->Lock(0, c->vertexBytes, &data, 0);
        if (hr >= 0) {
            for (Primitive* p = c->members; p; p = p->next)
                if (p->vertices && p->vertexBytes) std::memcpy(data + p->vertexOffset, p->vertices, p->vertexBytes);
            hr = c->vertexBuffer->Unlock();
        }
    }
    // A container with no indexed members gets no index buffer. Indices are 16 bits wide, so the
    // sizes and offsets here are twice the index counts.
    if (hr >= 0 && c->totalIndices) {
        hr = device->CreateIndexBuffer(2 * c->totalIndices,
                                       usage | ((c->flags & ZAR3DAPI_PRIM_DYNAMICIB) ? D3DUSAGE_DYNAMIC : 0),
                                       D3DFMT_INDEX16, D3DPOOL_DEFAULT, &c->indexBuffer);
        if (hr >= 0) {
            BYTE* data = nullptr;
            hr = c->indexBuffer->Lock(0, 2 * c->totalIndices, &data, 0);
            if (hr >= 0) {
                for (Primitive* p = c->members; p; p = p->next)
                    if (p->indices && p->indexBytes) std::memcpy(data + 2 * p->baseIndex, p->indices, p->indexBytes);
                hr = c->indexBuffer->Unlock();
            }
        }
    }
    // A half-built container would draw from a vertex buffer without its indices.
    if (hr < 0) ReleaseBuffers(c);
    return hr;
}

// The new container is in no list yet, so a caller that gives up can just delete it.
// AppendContainer is what makes it visible to FindContainer and to the device loss functions.
PrimitiveContainer* NewContainer(const char* name, ULONG fvf) {
    auto* c = NewRecord<PrimitiveContainer>();
    if (!c) return nullptr;
    CopyName(c->name, name);
    c->fvf = fvf;
    c->stride = zar3DAPI_VertexSize(fvf);
    return c;
}

// Adds the container to the end of the list and of its name chain in one go. The name is the index
// key and must not change while the container is listed, or UnlinkContainer would look in the
// wrong chain.
void AppendContainer(PrimitiveContainer* c) {
    c->next = nullptr;
    c->prev = g.lastContainer;
    if (g.lastContainer) g.lastContainer->next = c;
    else g.containers = c;
    g.lastContainer = c;
    ++g.containerCount;
    Chain<PrimitiveContainer>& same = ContainersByName()[FoldedName(c->name)];
    c->sameNameNext = nullptr;
    c->sameNamePrev = same.tail;
    if (same.tail) same.tail->sameNameNext = c;
    else same.head = c;
    same.tail = c;
}

// The container itself is not freed; that stays with the caller. A name chain left empty is
// erased, so the index does not keep names that are no longer in use.
void UnlinkContainer(PrimitiveContainer* c) {
    if (c->prev) c->prev->next = c->next;
    else g.containers = c->next;
    if (c->next) c->next->prev = c->prev;
    else g.lastContainer = c->prev;
    c->next = c->prev = nullptr;
    --g.containerCount;
    auto found = ContainersByName().find(FoldedName(c->name));
    if (found == ContainersByName().end()) return;
    Chain<PrimitiveContainer>& same = found->second;
    if (c->sameNamePrev) c->sameNamePrev->sameNameNext = c->sameNameNext;
    else same.head = c->sameNameNext;
    if (c->sameNameNext) c->sameNameNext->sameNamePrev = c->sameNamePrev;
    else same.tail = c->sameNamePrev;
    c->sameNameNext = c->sameNamePrev = nullptr;
    if (!same.head) ContainersByName().erase(found);
}

// With 40000 vertices present, 25534 more make 65534 and fit, while 25535 more make 65535 and do
// not. Raw primitives have a vertex count of 0 and are measured in bytes instead. The total may
// still include a departed member, so a refusal can come sooner than the present members would
// require.
bool Fits(const PrimitiveContainer* c, const Primitive* p) {
    if (c->fvf != p->fvf) return false;
    if (!c->fvf) return c->memberBytes + p->vertexBytes <= kRawContainerBytes;
    return uint64_t(c->totalVertices) + p->vertexCount < kVertexLimit;
}

// The codes the device takes: no reserved bits, at most 8 coordinate sets, a position.
bool DeviceTakesFvf(ULONG fvf) {
    if (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2 | 0xFF000000u)) return false;
    // The field is four bits wide and can name up to 15 coordinate sets, so 9 to 15 have to be
    // refused here.
    if (((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8) return false;
    return (fvf & D3DFVF_POSITION_MASK) != 0;
}

// The one refusal comes before anything is linked, so a refused primitive is unchanged and can be
// tried elsewhere or deleted. If the rebuild further down fails, the primitive is still a member
// and 0 is returned.
HRESULT Join(PrimitiveContainer* c, Primitive* p) {
    if (!Fits(c, p)) return E_FAIL;
    p->container = c;
    p->next = nullptr;
    p->prevMember = c->lastMember;
    if (c->lastMember) c->lastMember->next = p;
    else c->members = p;
    c->lastMember = p;
    c->memberBytes += p->vertexBytes;
    // Without buffers just the sums grow, which lets PackPending gather many members and build
    // once. With buffers in place they are replaced right away, and Layout works out the sums
    // anew.
    if (!c->vertexBuffer) {
        c->flags |= p->flags;
        c->totalVertices += p->vertexCount;
        c->totalIndices += p->indexCount;
    } else {
        ReleaseBuffers(c);
        BuildBuffers(c);
    }
    return 0;
}

// Neither the primitive nor the container is freed, even when this was the last member; the caller
// sees to both.
void RemoveMember(PrimitiveContainer* c, Primitive* p) {
    if (p->prevMember) p->prevMember->next = p->next;
    else c->members = p->next;
    if (p->next) p->next->prevMember = p->prevMember;
    else c->lastMember = p->prevMember;
    p->next = p->prevMember = nullptr;
    c->memberBytes -= p->vertexBytes;
    // The others keep their places in the buffers; the next layout moves them up.
    c->layoutStale = true;
}

// Gives the first listed container of that name whatever its format. Join refuses the primitive
// afterwards if the formats differ.
PrimitiveContainer* FindContainer(const char* name) {
    auto found = ContainersByName().find(FoldedName(name));
    return found == ContainersByName().end() ? nullptr : found->second.head;
}

// entry->primitive must be set beforehand, because its format picks the second chain.
void AppendPending(PendingPrimitive* entry) {
    entry->next = nullptr;
    entry->prev = g.lastPending;
    if (g.lastPending) g.lastPending->next = entry;
    else g.pending = entry;
    g.lastPending = entry;
    Chain<PendingPrimitive>& format = PendingByFormat()[entry->primitive->fvf];
    entry->formatNext = nullptr;
    entry->formatPrev = format.tail;
    if (format.tail) format.tail->formatNext = entry;
    else format.head = entry;
    format.tail = entry;
    entry->primitive->pending = entry;
}

// Unlinks the entry from both chains and frees it; the primitive stays.
void DropPending(PendingPrimitive* entry) {
    if (entry->prev) entry->prev->next = entry->next;
    else g.pending = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    else g.lastPending = entry->prev;
    // The primitive's format leads to the chain, so an entry has to be dropped before its
    // primitive is deleted.
    auto found = PendingByFormat().find(entry->primitive->fvf);
    if (found != PendingByFormat().end()) {
        Chain<PendingPrimitive>& format = found->second;
        if (entry->formatPrev) entry->formatPrev->formatNext = entry->formatNext;
        else format.head = entry->formatNext;
        if (entry->formatNext) entry->formatNext->formatPrev = entry->formatPrev;
        else format.tail = entry->formatPrev;
        if (!format.head) PendingByFormat().erase(found);
    }
    entry->primitive->pending = nullptr;
    DeleteRecord(entry);
}

void RemovePending(Primitive* p) {
    if (p->pending) DropPending(p->pending);
}

// E_FAIL stands for refused arguments or no device. Running out of memory, or not fitting the
// container, returns 0 with *out null, so a caller has to look at the handle as well. The
// primitive enters the live set just before it is handed out.
LONG Create(const char* name, ULONG type, ULONG fvf, void* vertices, ULONG vertexCount, ULONG dataSize,
            unsigned short* indices, ULONG indexCount, ULONG flags, void** out) {
    if (!Device() || !out) return E_FAIL;
    *out = nullptr;
    if (fvf && !DeviceTakesFvf(fvf)) return E_FAIL;
    // Sizes in 64 bits: a count whose byte size passes 32 bits, or a raw primitive larger than
    // any container, is refused before anything is copied.
    const uint64_t vertexBytes = fvf ? uint64_t(zar3DAPI_VertexSize(fvf)) * vertexCount : dataSize;
    if (vertexBytes > (fvf ? uint64_t(0xFFFFFFFF) : kRawContainerBytes) || uint64_t(indexCount) * 2 > 0xFFFFFFFFull)
        return E_FAIL;
    auto* p = NewRecord<Primitive>();
    if (!p) return 0;
    CopyName(p->name, name);
    p->serial = g.serial++;
    p->type = type;
    p->fvf = fvf;
    p->flags = flags;
    p->stride = zar3DAPI_VertexSize(fvf);
    p->vertexCount = fvf ? vertexCount : 0;
    // The product cannot wrap, because its 64-bit form was checked above.
    p->vertexBytes = fvf ? p->stride * vertexCount : dataSize;
    // Without index data the space is still reserved: the host may fill it through a lock.
    p->indexCount = indexCount;
    p->indexed = p->indexCount != 0;
    p->indexBytes = 2 * p->indexCount;
    // Has to be set before the copies are made. If one of them fails, the destructor goes by this
    // flag to free what was allocated, and a pointer not reached yet is still null.
    p->noCopy = (flags & ZAR3DAPI_PRIM_NOCOPY) ? 1 : 0;
    p->primitiveCount = p->indexed ? PrimitiveCountFromIndices(type, p->indexCount)
                                   : PrimitiveCountFromVertices(type, p->vertexCount);
    if (p->noCopy) {
        p->vertices = vertices;
        p->indices = indices;
    } else {
        if (vertices && p->vertexBytes) {
            p->vertices = TrackedAlloc(p->vertexBytes, kSource, __LINE__);
            if (!p->vertices) {
                DeleteRecord(p);
                return 0;
            }
            std::memcpy(p->vertices, vertices, p->vertexBytes);
        }
        if (indices && p->indexed) {
            p->indices = static_cast<unsigned short*>(TrackedAlloc(p->indexBytes, kSource, __LINE__));
            if (!p->indices) {
                DeleteRecord(p);
                return 0;
            }
            std::memcpy(p->indices, indices, p->indexBytes);
        }
    }
    // A shared primitive joins the first container of its name, or starts one if there is none. If
    // that container is full or has another format, creation ends with a null handle and no second
    // container is opened. Without the flag the name is not looked up, and containers of equal
    // name can exist side by side.
    PrimitiveContainer* c = (flags & ZAR3DAPI_PRIM_SHARED) ? FindContainer(p->name) : nullptr;
    // A queued primitive has a handle but no container, so drawing it fails until the outermost
    // queue closes. Shared and raw primitives do not wait: they get their container at once even
    // while a queue is open.
    if (g.queues && fvf && !(flags & ZAR3DAPI_PRIM_SHARED)) {
        auto* entry = NewRecord<PendingPrimitive>();
        if (!entry) {
            DeleteRecord(p);
            return 0;
        }
        entry->primitive = p;
        AppendPending(entry);
        LivePrimitives().insert(p);
        *out = p;
        return 0;
    }
    // A fresh container is listed only after the join has succeeded, so a refused primitive leaves
    // no empty container behind.
    bool fresh = !c;
    if (fresh && !(c = NewContainer(p->name, fvf))) {
        DeleteRecord(p);
        return 0;
    }
    if (Join(c, p) < 0) {
        // The record is freed at once: nobody holds its handle.
        DeleteRecord(p);
        if (fresh) DeleteRecord(c);
        return 0;
    }
    // Does nothing if Join has already rebuilt an existing container. A failure does not withhold
    // the handle: the primitive is drawn from system memory until a later build succeeds.
    BuildBuffers(c);
    if (fresh) AppendContainer(c);
    LivePrimitives().insert(p);
    *out = p;
    return 0;
}

// Packs the pending primitives by format into as few containers as the vertex limit allows.
void PackPending(const char* queueName) {
    // Every pass fills one container, starting from the oldest waiting primitive. Given queue Q
    // and three primitives of one format with 30000 vertices each, the first pass takes two
    // (60000) and stops at the third (90000), which the second pass puts into Q2. Stopping at the
    // first misfit keeps members in creation order, so batches drawn in that order form long runs.
    for (int n = 0; g.pending; ++n) {
        char name[256];
        if (n == 0) std::snprintf(name, sizeof(name), "%s", queueName);
        // "%s%d" with the name cut short enough that the number always survives.
        else std::snprintf(name, sizeof(name), "%.240s%d", queueName, n + 1);
        Primitive* first = g.pending->primitive;
        PrimitiveContainer* c = NewContainer(name, first->fvf);
        if (!c) return;  // out of memory: the rest stay pending
        // The waiting primitives of this format in creation order, up to the first that does
        // not fit.
        auto format = PendingByFormat().find(c->fvf);
        for (PendingPrimitive* entry = format->second.head; entry;) {
            // Read before the entry is dropped, because DropPending frees it.
            PendingPrimitive* next = entry->formatNext;
            if (Join(c, entry->primitive) < 0) break;
            DropPending(entry);  // may erase the format's chain: `format` is not used again
            entry = next;
        }
        // No members means that the oldest primitive itself was refused, since it heads the chain
        // just walked.
        if (!c->members) {
            // Too large for any container: it stays without one instead of blocking the loop.
            RemovePending(first);
            DeleteRecord(c);
            // Takes back the loop's step, so the discarded container does not use up a number: the
            // next one still gets the name this one had.
            --n;
            continue;
        }
        // Listed before it is built, so that a container whose buffers could not be created is
        // found by zar3DAPI_RestorePrimitives and tried again.
        AppendContainer(c);
        BuildBuffers(c);
    }
}

// Null for a null, stale or made-up handle.
Primitive* AsPrimitive(void* handle) {
    return handle && LivePrimitives().count(handle) ? static_cast<Primitive*>(handle) : nullptr;
}

// start + count within capacity, in 64 bits so that neither can wrap the other.
bool InRange(ULONG start, ULONG count, ULONG capacity) { return uint64_t(start) + count <= capacity; }

// How many vertices the primitive can supply. A raw one of 1000 bytes read as 32-byte vertices has
// room for 31; a format of size 0 gives 0 instead of a division by zero.
ULONG Capacity(const Primitive* p, ULONG fvf) {
    if (p->fvf) return p->vertexCount;
    ULONG size = zar3DAPI_VertexSize(fvf);
    return size ? p->vertexBytes / size : 0;
}

// Single draws and batches both end here, with ranges that already count within the container. An
// index count of 0 selects the unindexed draw. A range too short for one primitive is no error:
// nothing is drawn and the result is 0.
HRESULT DrawRange(PrimitiveContainer* c, ULONG type, ULONG firstVertex, ULONG vertexCount, ULONG startIndex,
                  ULONG indexCount, ULONG baseVertexIndex, ULONG fvf) {
    IDirect3DDevice8* device = Device();
    if (!device || !c || !c->vertexBuffer) return E_FAIL;
    ULONG format = fvf ? fvf : c->fvf;
    UINT stride = !fvf || fvf == c->fvf ? c->stride : zar3DAPI_VertexSize(fvf);
    device->SetVertexShader(format);
    SetCachedStreamSource(0, c->vertexBuffer, stride);
    ULONG clipping = 0;
    bool noClip = (c->flags & ZAR3DAPI_PRIM_NOCLIP) != 0;
    // Direct3D wants clipping off when it draws from buffers created with D3DUSAGE_DONOTCLIP. The
    // previous state is put back below on the failure paths too.
    if (noClip) {
        zar3DAPI_GetRenderState(D3DRS_CLIPPING, &clipping);
        zar3DAPI_SetRenderState(D3DRS_CLIPPING, FALSE);
    }
    HRESULT hr = 0;
    if (indexCount) {
        ULONG primitives = PrimitiveCountFromIndices(type, indexCount);
        if (primitives && !c->indexBuffer) {
            hr = E_FAIL;
        } else if (primitives) {
            device->SetIndices(c->indexBuffer, baseVertexIndex);
            hr = device->DrawIndexedPrimitive((D3DPRIMITIVETYPE)type, firstVertex, vertexCount, startIndex, primitives);
            if (hr >= 0) CountBufferDraw(vertexCount, indexCount, primitives);
            // Unbound right away, so that the device does not hold on to a buffer the container
            // may release.
            device->SetIndices(nullptr, 0);
        }
    } else {
        ULONG primitives = PrimitiveCountFromVertices(type, vertexCount);
        if (primitives) {
            // The device adds a base to indices but not to an unindexed range, so it is added by
            // hand here.
            hr = device->DrawPrimitive((D3DPRIMITIVETYPE)type, firstVertex + baseVertexIndex, primitives);
            if (hr >= 0) CountBufferDraw(vertexCount, 0, primitives);
        }
    }
    if (noClip) zar3DAPI_SetRenderState(D3DRS_CLIPPING, clipping);
    return hr;
}

ULONG LockFlags(const PrimitiveContainer* c) { return (c->flags & ZAR3DAPI_PRIM_DYNAMICVB) ? D3DLOCK_DISCARD : 0; }

// Does not take the container out of the list or the name index; the caller has to. The head moves
// on before the delete, because the link lies in the record being freed.
void FreeContainer(PrimitiveContainer* c) {
    while (Primitive* p = c->members) {
        c->members = p->next;
        DeleteRecord(p);
    }
    DeleteRecord(c);
}

// Exactly 1024 is still given in bytes. Above that the value is rounded down, so 2047 shows as 1
// KB.
void Size(ULONG bytes, ULONG* value, const char** unit) {
    if (bytes <= 1024) {
        *value = bytes;
        *unit = "bytes";
    } else {
        *value = bytes / 1024;
        *unit = "KB";
    }
}

}  // namespace

Primitive::~Primitive() {
    if (!noCopy) {
        if (vertices) TrackedFree(vertices);
        if (indices) TrackedFree(indices);
    }
}

// Deleting the record is therefore enough to give up the device buffers as well.
PrimitiveContainer::~PrimitiveContainer() { ReleaseBuffers(this); }

// ---------------------------------------------------------------------------------------
// Internal interface

namespace qz::render {

int PrimitiveContainerCount() { return g.containerCount; }

// Frees the containers with their members, then the primitives still waiting, then the open
// queues. Handles the host still holds are refused from then on, because DeleteRecord takes them
// out of the live set. The two indexes are cleared whole, since these loops do not go through
// UnlinkContainer or DropPending.
void FinalizePrimitiveManager() {
    while (PrimitiveContainer* c = g.containers) {
        g.containers = c->next;
        FreeContainer(c);
    }
    g.lastContainer = nullptr;
    g.containerCount = 0;
    ContainersByName().clear();
    while (PendingPrimitive* entry = g.pending) {
        g.pending = entry->next;
        DeleteRecord(entry->primitive);
        DeleteRecord(entry);
    }
    g.lastPending = nullptr;
    PendingByFormat().clear();
    while (PrimitiveQueue* q = g.queues) {
        g.queues = q->next;
        DeleteRecord(q);
    }

    if (g.batch) TrackedFree(g.batch);
    if (g.runs) TrackedFree(g.runs);
    g.batchCapacity = g.batchCount = g.runCapacity = g.runCount = 0;
}

// While this is 0, opening and closing a queue are refused; a queue that is already open goes on
// collecting.
void SetQueuesEnabled(int enable) { g.queuesEnabled = enable; }
int QueuesEnabled() { return g.queuesEnabled; }
bool PrimitiveQueueOpen() { return g.queues != nullptr; }
void SetPacketSorting(int enable) { g.sortPackets = enable; }

void PrintPrimitives() {
    char line[512];
    zarConsole_Print("\n3DAPI Primitives:");
    int number = 0;
    ULONG totalBytes = 0;
    for (PrimitiveContainer* c = g.containers; c; c = c->next) {
        ++number;
        char marks[6] = ".....";
        if (c->totalIndices) marks[0] = 'I';
        if (c->flags & ZAR3DAPI_PRIM_NOCLIP) marks[1] = 'C';
        if (c->flags & ZAR3DAPI_PRIM_DYNAMICVB) marks[2] = 'D';
        if (c->flags & ZAR3DAPI_PRIM_DYNAMICIB) marks[3] = 'D';
        // These are the sizes of the last layout, so a member destroyed since then is still
        // included.
        ULONG bytes = c->vertexBytes + c->indexBytes;
        totalBytes += bytes;
        ULONG tv, vv, iv;
        const char *tu, *vu, *iu;
        Size(bytes, &tv, &tu);
        Size(c->vertexBytes, &vv, &vu);
        Size(c->indexBytes, &iv, &iu);
        std::snprintf(line, sizeof(line), "\n    %4d %-25s [%4s] (%3d) %4d%-5s(%4d%-5s+%4d%-5s)", number, c->name, marks,
                      (int)c->primitiveCount, (int)tv, tu, (int)vv, vu, (int)iv, iu);
        // Passed as an argument and not as the format, because a container name may contain
        // percent signs.
        zarConsole_Print("%s", line);
    }
    zarConsole_Print("\n-------------------------");
    std::snprintf(line, sizeof(line), "\nTotal:     %4d %4dKB", number, (int)(totalBytes / 1024));
    zarConsole_Print("%s", line);
}

}  // namespace qz::render

// ---------------------------------------------------------------------------------------
// Creation and destruction

QZ_API LONG zar3DAPI_CreatePrimitive(const char* name, ULONG primitiveType, ULONG fvf, void* vertices,
                                     ULONG vertexCount, ULONG dataSize, ULONG flags, void** primitive) {
    return Create(name, primitiveType, fvf, vertices, vertexCount, dataSize, nullptr, 0, flags, primitive);
}

QZ_API LONG zar3DAPI_CreateIndexedPrimitive(const char* name, ULONG primitiveType, ULONG fvf, void* vertices,
                                            ULONG vertexCount, ULONG dataSize, unsigned short* indices,
                                            ULONG indexCount, ULONG, ULONG flags, void** primitive) {
    return Create(name, primitiveType, fvf, vertices, vertexCount, dataSize, indices, indexCount, flags, primitive);
}

// The other members keep their places and the buffers stay as they are, so destroying one
// primitive costs no rebuild; the buffers go with the last member. The unlinking comes before the
// delete because it reads the record. The caller's handle is cleared, and other copies of it are
// refused later by AsPrimitive.
QZ_API LONG zar3DAPI_DestroyPrimitive(void** handle) {
    if (!Device() || !handle || !*handle) return E_FAIL;
    Primitive* p = AsPrimitive(*handle);
    if (!p) return E_FAIL;
    if (PrimitiveContainer* c = p->container) {
        RemoveMember(c, p);
        DeleteRecord(p);
        if (!c->members) {
            UnlinkContainer(c);
            DeleteRecord(c);
        }
    } else {
        RemovePending(p);
        DeleteRecord(p);
    }
    *handle = nullptr;
    return 0;
}

// These are the container's combined flags and may include bits that other members brought along.
// A primitive still waiting in a queue gives 0.
QZ_API ULONG zar3DAPI_GetCreationFlags(void* handle) {
    Primitive* p = AsPrimitive(handle);
    return (p && p->container) ? p->container->flags : 0;
}

// ---------------------------------------------------------------------------------------
// Drawing

namespace {

// A live primitive's draw (the handle looked up once by the caller).
LONG DrawPrimitiveOf(Primitive* p, ULONG startVertex, ULONG vertexCount, ULONG startIndex, ULONG indexCount,
                     ULONG primitiveType, ULONG fvf, ULONG flags) {
    if (!Device()) return E_FAIL;
    PrimitiveContainer* c = p->container;
    if (!c) return E_FAIL;
    // Zero for fvf or primitiveType means the primitive's own.
    ULONG format = fvf ? fvf : p->fvf;
    ULONG type = primitiveType ? primitiveType : p->type;
    ULONG capacity = Capacity(p, format);
    // With bit 0 of flags set, an indexed primitive needs just a valid vertex range, so passing an
    // index count of 0 draws its vertices unindexed.
    if (p->indexed && !(flags & 1)) {
        if (!vertexCount || !indexCount || !InRange(startVertex, vertexCount, capacity) ||
            !InRange(startIndex, indexCount, p->indexCount))
            return E_FAIL;
    } else if (!vertexCount || !InRange(startVertex, vertexCount, capacity)) {
        return E_FAIL;
    }
    if (!zar3DAPI_GetNonBufferedRendering() && c->vertexBuffer) {
        bool rebase = (p->flags & ZAR3DAPI_PRIM_REBASE) != 0;
        // For a primitive at base 100 and startVertex 5, rebased indices already contain the 100,
        // so the range starts at 105 with base 0. Otherwise the range starts at 5 and the device
        // adds 100 to the indices. An unindexed draw starts at vertex 105 either way.
        ULONG baseVertexIndex = rebase ? 0 : p->baseVertex;
        ULONG firstVertex = rebase ? p->baseVertex + startVertex : startVertex;
        return DrawRange(c, type, firstVertex, vertexCount, p->baseIndex + startIndex, indexCount, baseVertexIndex,
                         format);
    }
    // Reached when non-buffered rendering is on or the container has no buffers, as after a device
    // loss. A primitive without system data then draws nothing and reports success.
    if (!p->vertices) return 0;
    ULONG stride = p->fvf ? p->stride : 0;
    void* first = static_cast<BYTE*>(p->vertices) + stride * startVertex;
    if (p->indexed && indexCount) {
        // Rebased indices count from the container's start, so the range does too.
        ULONG base = startVertex + ((p->flags & ZAR3DAPI_PRIM_REBASE) ? p->baseVertex : 0);
        return zar3DAPI_DrawIndexedPrimitive(type, format, first, vertexCount,
                                             p->indices ? p->indices + startIndex : nullptr, indexCount,
                                             (unsigned short)base);
    }
    return zar3DAPI_DrawPrimitive(type, format, first, vertexCount);
}

}  // namespace

// A raw primitive fails here, because its own vertex count is 0; it has to be drawn through
// zar3DAPI_DrawPrimitiveEx with a format and a count.
QZ_API LONG zar3DAPI_DrawPrimitive(void* handle) {
    Primitive* p = AsPrimitive(handle);
    if (!p) return E_FAIL;
    return DrawPrimitiveOf(p, 0, p->vertexCount, 0, p->indexCount, 0, 0, 0);
}

QZ_API LONG zar3DAPI_DrawPrimitiveEx(void* handle, ULONG startVertex, ULONG vertexCount, ULONG startIndex,
                                     ULONG indexCount, ULONG primitiveType, ULONG fvf, ULONG flags) {
    Primitive* p = AsPrimitive(handle);
    if (!p) return E_FAIL;
    return DrawPrimitiveOf(p, startVertex, vertexCount, startIndex, indexCount, primitiveType, fvf, flags);
}

// ---------------------------------------------------------------------------------------
// Direct buffer access

QZ_API LONG zar3DAPI_GetPrimitiveVertexBuffer(void* handle, void** data, ULONG* size, ULONG* stride) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p) return E_FAIL;
    // This overload gives out the system memory, which also exists while the primitive waits in a
    // queue. Changes made there reach the device with zar3DAPI_UpdatePrimitiveVertexBuffer or the
    // next rebuild.
    if (data) *data = p->vertices;
    if (size) *size = p->vertexBytes;
    if (stride) *stride = p->stride;
    return 0;
}

// This overload gives the device buffer shared by the whole container. No reference is added, and
// the pointer goes stale when the container is rebuilt or the device is invalidated; it is null
// while there are no buffers.
QZ_API void* zar3DAPI_GetPrimitiveVertexBuffer(void* handle, ULONG* fvf, ULONG* stride) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container) return nullptr;
    if (fvf) *fvf = p->container->fvf;
    if (stride) *stride = p->container->stride;
    return p->container->vertexBuffer;
}

QZ_API LONG zar3DAPI_GetPrimitiveIndexBuffer(void* handle, void** data, LONG* baseOffset, ULONG* size,
                                             ULONG* indexSize) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->indexed) return E_FAIL;
    if (data) *data = p->indices;
    // Adding this to a stored index gives the primitive's own numbering: with base 100, a stored
    // 107 and an offset of -100 make 7.
    if (baseOffset) *baseOffset = (p->flags & ZAR3DAPI_PRIM_REBASE) ? -(LONG)p->baseVertex : 0;
    if (size) *size = p->indexBytes;
    if (indexSize) *indexSize = 2;
    return 0;
}

QZ_API void* zar3DAPI_GetPrimitiveIndexBuffer(void* handle) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container) return nullptr;
    return p->container->indexBuffer;
}

QZ_API LONG zar3DAPI_UpdatePrimitiveVertexBuffer(void* handle, ULONG startVertex, ULONG vertexCount, ULONG fvf) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container) return E_FAIL;
    // The fvf argument counts only for a raw primitive, which has no format of its own.
    ULONG format = p->fvf ? p->fvf : fvf;
    if (!format) return E_FAIL;
    ULONG capacity = Capacity(p, format);
    // A count of 0 stands for the whole primitive.
    if (!vertexCount) vertexCount = capacity;
    if (!InRange(startVertex, vertexCount, capacity)) return E_FAIL;
    PrimitiveContainer* c = p->container;
    // Without a device buffer there is nothing to refresh yet: the next BuildBuffers copies the
    // system memory as it stands then.
    if (!c->vertexBuffer || !p->vertices) return 0;
    ULONG stride = zar3DAPI_VertexSize(format);
    ForgetStreamBuffer(c->vertexBuffer);
    BYTE* data = nullptr;
    // vertexOffset is in bytes, so the same sum serves raw and formatted members. A member 3200
    // bytes in, updated from vertex 10 at 32 bytes each, starts at 3520.
    ULONG offset = p->vertexOffset + startVertex * stride;
    if (c->vertexBuffer->Lock(offset, vertexCount * stride, &data, LockFlags(c)) >= 0) {
        std::memcpy(data, static_cast<BYTE*>(p->vertices) + startVertex * stride, vertexCount * stride);
        c->vertexBuffer->Unlock();
    }
    return 0;
}

QZ_API LONG zar3DAPI_UpdatePrimitiveIndexBuffer(void* handle, ULONG startIndex, ULONG indexCount) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container || !p->indexed) return E_FAIL;
    if (!InRange(startIndex, indexCount, p->indexCount)) return E_FAIL;
    PrimitiveContainer* c = p->container;
    if (!c->indexBuffer || !p->indices || !indexCount) return 0;
    BYTE* data = nullptr;
    // The primitive's place in the shared buffer is counted in 2-byte indices: baseIndex 300 and
    // startIndex 6 give byte 612. The copied indices need no adjustment, since Layout has already
    // rebased those that want it.
    if (c->indexBuffer->Lock(2 * (p->baseIndex + startIndex), 2 * indexCount, &data, LockFlags(c)) >= 0) {
        std::memcpy(data, p->indices + startIndex, 2 * indexCount);
        c->indexBuffer->Unlock();
    }
    return 0;
}

QZ_API LONG zar3DAPI_LockPrimitiveVertexBuffer(void* handle, ULONG offset, ULONG size, void** data) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container || !p->container->vertexBuffer || !data) return E_FAIL;
    ForgetStreamBuffer(p->container->vertexBuffer);
    BYTE* bits = nullptr;
    HRESULT hr = p->container->vertexBuffer->Lock(offset, size, &bits, LockFlags(p->container));
    if (hr >= 0) *data = bits;
    // Success codes other than 0 are turned into 0, so a caller can compare the result with 0.
    return hr < 0 ? hr : 0;
}

QZ_API LONG zar3DAPI_LockPrimitiveIndexBuffer(void* handle, ULONG offset, ULONG size, void** data) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container || !p->container->indexBuffer || !data) return E_FAIL;
    BYTE* bits = nullptr;
    HRESULT hr = p->container->indexBuffer->Lock(offset, size, &bits, LockFlags(p->container));
    if (hr >= 0) *data = bits;
    return hr < 0 ? hr : 0;
}

QZ_API LONG zar3DAPI_UnlockPrimitiveVertexBuffer(void* handle) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container || !p->container->vertexBuffer) return E_FAIL;
    HRESULT hr = p->container->vertexBuffer->Unlock();
    return hr < 0 ? hr : 0;
}

QZ_API LONG zar3DAPI_UnlockPrimitiveIndexBuffer(void* handle) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container || !p->container->indexBuffer) return E_FAIL;
    HRESULT hr = p->container->indexBuffer->Unlock();
    return hr < 0 ? hr : 0;
}

QZ_API LONG zar3DAPI_PreLoadPrimitive(void* handle) {
    Primitive* p = AsPrimitive(handle);
    if (!Device() || !p || !p->container || !p->container->vertexBuffer) return E_FAIL;
    p->container->vertexBuffer->PreLoad();
    // Optional, because a container of unindexed members has no index buffer.
    if (p->container->indexBuffer) p->container->indexBuffer->PreLoad();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Queues

QZ_API LONG zar3DAPI_OpenPrimitiveQueue(const char* name) {
    // Queues nest. The new one goes to the end of the list, where zar3DAPI_ClosePrimitiveQueue
    // looks for the innermost.
    if (!Device() || !g.queuesEnabled) return E_FAIL;
    auto* q = NewRecord<PrimitiveQueue>();
    if (!q) return E_FAIL;
    CopyName(q->name, name);
    PrimitiveQueue** link = &g.queues;
    while (*link) link = &(*link)->next;
    *link = q;
    return 0;
}

// If A is opened and then B, closing B packs nothing, and closing A packs what was created in both
// under the name A. The queues must be closed in reverse order: a name that does not match the
// innermost queue, ignoring case, gives E_FAIL and leaves it open.
QZ_API LONG zar3DAPI_ClosePrimitiveQueue(const char* name) {
    if (!Device() || !g.queuesEnabled || !g.queues) return E_FAIL;
    PrimitiveQueue** link = &g.queues;
    while ((*link)->next) link = &(*link)->next;
    PrimitiveQueue* innermost = *link;
    if (strncasecmp(innermost->name, name ? name : "", 256) != 0) return E_FAIL;
    *link = nullptr;
    if (!g.queues) PackPending(innermost->name);
    // Deleted after packing, because PackPending reads the name from this record.
    DeleteRecord(innermost);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Batches

QZ_API LONG zar3DAPI_LoadBatch(void** primitives, ULONG count) {
    if (count && !primitives) return E_FAIL;
    // The old contents need not be carried over, since the loop below writes the whole batch anew.
    if (count > g.batchCapacity) {
        auto* grown = static_cast<Primitive**>(TrackedAlloc(count * sizeof(Primitive*), kSource, __LINE__));
        if (!grown) return E_FAIL;
        if (g.batch) TrackedFree(g.batch);
        g.batch = grown;
        g.batchCapacity = count;
    }
    // A null or stale handle is stored as null and gets a run without a container.
    // zar3DAPI_DrawBatch stops there with E_FAIL, after drawing the runs before it.
    for (ULONG i = 0; i < count; ++i) g.batch[i] = AsPrimitive(primitives[i]);
    g.batchCount = count;
    // Creation order tends to match member order, so sorting turns a shuffled batch into fewer and
    // longer runs. Null entries count as serial 0, and the stable sort keeps equal ones in the
    // given order.
    if (g.sortPackets)
        std::stable_sort(g.batch, g.batch + count, [](const Primitive* a, const Primitive* b) {
            return (a ? a->serial : 0) < (b ? b->serial : 0);
        });
    g.runCount = 0;
    for (ULONG i = 0; i < count;) {
        ULONG end = i + 1;
        Primitive* first = g.batch[i];
        // A run goes on while the next entry is the direct successor in the same container's
        // member list. With members A, B, C, the batch B, C makes one run, while A, C or C, B
        // makes two, because their ranges do not join up in order.
        while (end < count && first && g.batch[end] && g.batch[end]->container == first->container &&
               first->container && g.batch[end - 1]->next == g.batch[end])
            ++end;
        // Runs already found are kept, so the array is copied as it grows, ten places at a time.
        if (g.runCount == g.runCapacity) {
            ULONG capacity = g.runCapacity + 10;
            auto* grown = static_cast<BatchRun*>(TrackedAlloc(capacity * sizeof(BatchRun), kSource, __LINE__));
            if (!grown) return E_FAIL;
            if (g.runs) {
                std::memcpy(grown, g.runs, g.runCount * sizeof(BatchRun));
                TrackedFree(g.runs);
            }
            g.runs = grown;
            g.runCapacity = capacity;
        }
        BatchRun& run = g.runs[g.runCount++];
        // Clears what an earlier batch may have left in this slot, so that an entry without a
        // container ends up with a null one.
        run = {};
        run.position = i;
        run.count = end - i;
        if (first && first->container) {
            Primitive* last = g.batch[end - 1];
            run.container = first->container;
            run.startIndex = first->baseIndex;
            // From the first member's start to the last one's end. If B has base index 6 and C has
            // 12, with 6 indices each, the run starts at 6 and spans 12 + 6 - 6 = 12 indices. The
            // vertex range below is worked out the same way.
            run.indexCount = last->baseIndex + last->indexCount - first->baseIndex;
            run.startVertex = first->baseVertex;
            run.vertexCount = last->baseVertex + last->vertexCount - first->baseVertex;
            run.type = first->type;
            run.fvf = first->fvf;
        }
        i = end;
    }
    return 0;
}

QZ_API LONG zar3DAPI_DrawBatch() {
    for (ULONG i = 0; i < g.runCount; ++i) {
        const BatchRun& run = g.runs[i];
        // Base vertex index 0: batched indexed primitives carry container-absolute indices.
        if (DrawRange(run.container, run.type, run.startVertex, run.vertexCount, run.startIndex, run.indexCount, 0,
                      run.fvf) < 0)
            return E_FAIL;
    }
    return 0;
}

// Copies the system vertices of the loaded primitives to the device with one lock per run. It
// stops with E_FAIL at the first run that has no container, no vertex buffer or no vertex format;
// runs before that one are already updated.
QZ_API LONG zar3DAPI_UpdateBatch() {
    for (ULONG i = 0; i < g.runCount; ++i) {
        const BatchRun& run = g.runs[i];
        PrimitiveContainer* c = run.container;
            if (!c || !c->vertexBuffer || !c->fvf) return E_FAIL;
        ForgetStreamBuffer(c->vertexBuffer);
        BYTE* data = nullptr;
        if (c->vertexBuffer->Lock(run.startVertex * c->stride, run.vertexCount * c->stride, &data, LockFlags(c)) < 0)
            return E_FAIL;
        for (ULONG k = 0; k < run.count; ++k) {
            Primitive* p = g.batch[run.position + k];
            // The lock starts at the run's first vertex, so a member's place is its distance from
            // there. A run starting at 4 puts the member with base 8 at 4 strides into the locked
            // range.
            if (p->vertices) std::memcpy(data + (p->baseVertex - run.startVertex) * c->stride, p->vertices, p->vertexBytes);
        }
        c->vertexBuffer->Unlock();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Device loss

QZ_API LONG zar3DAPI_InvalidatePrimitives() {
    if (!Device()) return E_FAIL;
    // The containers, members and system copies stay, so handles remain valid and
    // zar3DAPI_RestorePrimitives can build the buffers again.
    for (PrimitiveContainer* c = g.containers; c; c = c->next) ReleaseBuffers(c);
    return 0;
}

QZ_API LONG zar3DAPI_RestorePrimitives() {
    if (!Device()) return E_FAIL;
    int textures = 0, containers = 0;
    GetRestoringCounts(&textures, &containers);
    // With no counts to go by, the containers alone make up the total, so the progress still runs
    // up to 100.
    if (textures + containers <= 0) containers = PrimitiveContainerCount();
    int i = 0;
    for (PrimitiveContainer* c = g.containers; c; c = c->next, ++i) {
        // Draws a progress frame for the first container and then for every tenth.
        if (i % 10 == 0) RenderProgressFrame();
        int total = textures + containers;
        // With 30 textures and 20 containers, the tenth container gives (30 + 9 + 1) / 50, or 80
        // percent: the textures count as finished.
        zar3DAPI_SetRestoringProgress(total > 0 ? 100.0f * (float)(textures + i + 1) / (float)total : 100.0f);
        // Containers that still have their vertex buffer are passed over, and a failure does not
        // stop the loop.
        BuildBuffers(c);
    }
    return 0;
}
