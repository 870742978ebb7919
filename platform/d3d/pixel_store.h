#pragma once
// The bytes of a texture level or surface. Large blocks are mapped pages that go back to a
// small cache when freed (lazily freed: the system may reclaim them under memory pressure),
// so that loading texture after texture of one size reuses pages already faulted in instead
// of faulting and zeroing fresh ones for every load; fresh blocks
// of 2 MB and more ask for huge pages, which makes a first load fault 512 times less often.
// Private to platform/d3d.
#include <cstddef>
#include <cstdint>

namespace qz::d3d {

class PixelStore {
public:
    PixelStore() = default;
    PixelStore(const PixelStore& other);
    PixelStore& operator=(const PixelStore& other);
    PixelStore(PixelStore&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    PixelStore& operator=(PixelStore&& other) noexcept;
    ~PixelStore() { release(); }

    // Replaces the contents with `n` bytes: zeros, or, with `zero` false, whatever the block
    // held (for a caller that writes every byte before anything reads). Throws std::bad_alloc.
    void allocate(size_t n, bool zero);
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

private:
    void release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;  // capacity 0: a heap block
};

// Unmaps every cached block (when the last device goes, or to give memory back).
void TrimPixelCache();
// What the cache holds now, in blocks and bytes, and how many bytes of reused blocks have
// been cleared for a new owner so far.
struct PixelCacheStats {
    size_t blocks = 0, bytes = 0;
    size_t clearedBytes = 0;
};
PixelCacheStats PixelCacheContents();

}  // namespace qz::d3d
