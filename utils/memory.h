#pragma once
// The kernel's heap: every block is registered with the memory tracker together with the
// source module that asked for it ("zarKernel\\zar3DAPI", ...). Blocks are zero-filled.
#include <cstddef>

namespace qz {

void* TrackedAllocBlock(size_t size, const char* file, int line);
void TrackedFreeBlock(void* block);

}  // namespace qz

// Returns null for size 0 or when the system refuses (the failure is reported to the tracker).
inline void* TrackedAlloc(size_t size, const char* file, int line) {
    return qz::TrackedAllocBlock(size, file, line);
}
// Unregisters and releases the block, and clears the caller's pointer. Null is ignored.
template <class T>
inline void TrackedFree(T*& block) {
    qz::TrackedFreeBlock(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}
