// Global memory. A block is one malloc'd area: a header, then the caller's bytes. A fixed
// block's handle is its data pointer; a movable block's handle is the header's address, so
// handle and pointer differ as they do on Windows and GlobalHandle can map one to the other.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/win/internal.h"
#include "platform/win/local.h"

namespace {

struct alignas(16) Block {
    size_t size;
    UINT flags;
    UINT locks;
};
static_assert(sizeof(Block) % 16 == 0, "data must stay 16-byte aligned");

struct GlobalHeap {
    std::mutex lock;
    qz::win::PointerSet live;  // every block not yet freed, to refuse stale handles
};
GlobalHeap& Heap() {
    static GlobalHeap* heap = new GlobalHeap;  // outlives every static destructor
    return *heap;
}

void* DataOf(Block* b) { return reinterpret_cast<char*>(b) + sizeof(Block); }

Block* HeaderOfData(const void* p) {
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) - sizeof(Block));
}

// The block a handle names, or null. Caller holds the lock.
Block* FromHandle(GlobalHeap& heap, HGLOBAL handle) {
    if (!handle) return nullptr;
    Block* asHeader = static_cast<Block*>(handle);
    if (heap.live.Contains(asHeader) && (asHeader->flags & GMEM_MOVEABLE)) return asHeader;
    Block* asData = HeaderOfData(handle);
    if (heap.live.Contains(asData) && !(asData->flags & GMEM_MOVEABLE)) return asData;
    return nullptr;
}

HGLOBAL HandleOf(Block* b) { return (b->flags & GMEM_MOVEABLE) ? static_cast<HGLOBAL>(b) : DataOf(b); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(Block)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block* b = static_cast<Block*>(std::aligned_alloc(16, (sizeof(Block) + bytes + 15) & ~size_t(15)));
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->size = bytes;
    b->flags = flags & (GMEM_MOVEABLE | GMEM_ZEROINIT);
    b->locks = 0;
    if (flags & GMEM_ZEROINIT) std::memset(DataOf(b), 0, bytes);
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.live.Insert(b);
    return HandleOf(b);
}

LPVOID GlobalLock(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    Block* b = FromHandle(heap, memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (b->flags & GMEM_MOVEABLE) ++b->locks;
    return DataOf(b);
}

BOOL GlobalUnlock(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    Block* b = FromHandle(heap, memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks > 0) --b->locks;
    // TRUE while the block stays locked; FALSE with NO_ERROR once it is unlocked.
    SetLastError(NO_ERROR);
    return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    Block* b = FromHandle(heap, memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;  // failure answers the handle
    }
    heap.live.Erase(b);
    std::free(b);
    return nullptr;
}

size_t GlobalSize(HGLOBAL memory) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    Block* b = FromHandle(heap, memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    if (!pointer) return nullptr;
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    Block* b = HeaderOfData(pointer);
    if (!heap.live.Contains(b)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return HandleOf(b);
}

QZ_API UINT qzPlatform_LiveGlobalBlocks() {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return (UINT)heap.live.Size();
}
