// Level storage: small blocks from the heap, large ones mapped and recycled through a cache
// bounded in blocks and bytes.
#include "platform/d3d/pixel_store.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_PIXEL_STORE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_PIXEL_STORE_ASAN 1
#endif
#endif
#ifdef QZ_PIXEL_STORE_ASAN
#include <sanitizer/asan_interface.h>
// Mapped blocks are outside the sanitizer's heap: poisoning what is not handed out keeps
// overruns past a level and use of a cached block caught.
#define QZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QZ_POISON(p, n) ((void)(p), (void)(n))
#define QZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qz::d3d {
namespace {

constexpr size_t kMapMin = 64 << 10;  // below this the heap does as well
constexpr size_t kPage = 4096;
constexpr size_t kHuge = 2u << 20;
constexpr size_t kCacheBlocks = 16;
constexpr size_t kCacheBytes = 64u << 20;

size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// Blocks of 2 MB and more start on a 2 MB boundary and ask for transparent huge pages: a
// first load then takes one fault per 2 MB instead of one per page. Only whole 2 MB spans
// inside the block can become huge pages, so the rounding adds no memory.
uint8_t* Map(size_t capacity) {
    const size_t slack = capacity >= kHuge ? kHuge : 0;
    void* p = mmap(nullptr, capacity + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!slack) return static_cast<uint8_t*>(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), start = (at + kHuge - 1) & ~(uintptr_t)(kHuge - 1);
    if (start > at) munmap(p, start - at);
    if (const size_t tail = at + slack - start) munmap(reinterpret_cast<void*>(start + capacity), tail);
    madvise(reinterpret_cast<void*>(start), capacity, MADV_HUGEPAGE);  // a hint: refused is fine
    return reinterpret_cast<uint8_t*>(start);
}

void Unmap(uint8_t* p, size_t capacity) {
    QZ_UNPOISON(p, capacity);
    munmap(p, capacity);
}

struct Block {
    uint8_t* p;
    size_t capacity;
};

// Oldest first, so that eviction gives back what has waited longest.
struct Cache {
    std::mutex lock;
    Block blocks[kCacheBlocks];
    size_t count = 0, bytes = 0;
    size_t cleared = 0;  // bytes of reused blocks cleared for their new owner, ever

    void removeAt(size_t i) {
        bytes -= blocks[i].capacity;
        for (size_t k = i + 1; k < count; ++k) blocks[k - 1] = blocks[k];
        --count;
    }
    // The smallest cached block that holds n bytes and wastes at most a quarter of n.
    bool take(size_t n, Block& out) {
        std::lock_guard<std::mutex> hold(lock);
        size_t best = count;
        for (size_t i = 0; i < count; ++i)
            if (blocks[i].capacity >= n && blocks[i].capacity - n <= n / 4 &&
                (best == count || blocks[i].capacity < blocks[best].capacity))
                best = i;
        if (best == count) return false;
        out = blocks[best];
        removeAt(best);
        return true;
    }
    void give(Block b) {
        if (b.capacity > kCacheBytes) return Unmap(b.p, b.capacity);
        // The system may take the pages back under memory pressure (they then read as zeros);
        // until it does, reuse costs no fault.
        madvise(b.p, b.capacity, MADV_FREE);
        QZ_POISON(b.p, b.capacity);
        std::lock_guard<std::mutex> hold(lock);
        while (count == kCacheBlocks || bytes + b.capacity > kCacheBytes) {
            Unmap(blocks[0].p, blocks[0].capacity);
            removeAt(0);
        }
        blocks[count++] = b;
        bytes += b.capacity;
    }
    void trim() {
        std::lock_guard<std::mutex> hold(lock);
        while (count) {
            Unmap(blocks[0].p, blocks[0].capacity);
            removeAt(0);
        }
    }
};

Cache& TheCache() {
    static Cache* cache = new Cache;  // outlives static destructors that free textures
    return *cache;
}

}  // namespace

PixelStore::PixelStore(const PixelStore& other) {
    if (other.size_) {
        allocate(other.size_, false);
        std::memcpy(data_, other.data_, size_);
    }
}

PixelStore& PixelStore::operator=(const PixelStore& other) {
    if (this == &other) return *this;
    if (!other.size_) {
        release();
        return *this;
    }
    allocate(other.size_, false);
    std::memcpy(data_, other.data_, size_);
    return *this;
}

PixelStore& PixelStore::operator=(PixelStore&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    return *this;
}

void PixelStore::allocate(size_t n, bool zero) {
    release();
    if (n == 0) return;
    if (n < kMapMin) {
        data_ = static_cast<uint8_t*>(zero ? std::calloc(n, 1) : std::malloc(n));
        if (!data_) throw std::bad_alloc();
        size_ = n;
        return;
    }
    Block b{};
    bool fresh = false;
    if (!TheCache().take(n, b)) {
        b.capacity = RoundUp(n, kPage);
        if (!(b.p = Map(b.capacity))) throw std::bad_alloc();
        fresh = true;  // mapped pages read as zeros
    }
    QZ_POISON(b.p, b.capacity);
    QZ_UNPOISON(b.p, n);
    if (zero && !fresh) {
        std::memset(b.p, 0, n);
        std::lock_guard<std::mutex> hold(TheCache().lock);
        TheCache().cleared += n;
    }
    data_ = b.p;
    size_ = n;
    capacity_ = b.capacity;
}

void PixelStore::release() {
    if (!data_) return;
    if (capacity_) TheCache().give(Block{data_, capacity_});
    else std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void TrimPixelCache() { TheCache().trim(); }

PixelCacheStats PixelCacheContents() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    return PixelCacheStats{c.count, c.bytes, c.cleared};
}

}  // namespace qz::d3d
