#include "utils/internal.h"

#include "qz/platform/win32.h"
#include "qz/qzMemLeak.h"

namespace qz::utils {
namespace {

size_t BlockSize(void* block) {
    HGLOBAL handle = GlobalHandle(block);
    return handle ? GlobalSize(handle) : 0;
}

}  // namespace

void* TrackedAllocBlock(size_t size, const char* file, int line) {
    if (size == 0) return nullptr;
    static const bool sizeQueryInstalled = (zarMemLeak_SetSizeQuery(BlockSize), true);
    (void)sizeQueryInstalled;
    HGLOBAL handle = GlobalAlloc(GHND, size);
    void* block = handle ? GlobalLock(handle) : nullptr;
    if (!block) {
        if (handle) GlobalFree(handle);
        zarMemLeak_AllocFailed(static_cast<ULONG>(size), file, line);
        return nullptr;
    }
    zarMemLeak_Alloc(block, file, line);
    return block;
}

void TrackedFreeBlock(void* block) {
    if (!block) return;
    zarMemLeak_Free(block);
    HGLOBAL handle = GlobalHandle(block);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

}  // namespace qz::utils
