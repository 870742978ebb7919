#pragma once
// libqzMemLeak.so: the table of live heap blocks the kernel registers, with the source file
// and line that asked for each, and the listings the diagnostics print.
#include "qz/platform/win32.h"

enum LEAK_SORT {
    LEAK_SORT_NONE = 0,  // in registration order
    LEAK_SORT_SIZE = 1,  // largest first
};

typedef void (*ZARMEMLEAK_FILE_CALLBACK)(char* file, ULONG blocks, ULONG bytes, void* context);
typedef void (*ZARMEMLEAK_BLOCK_CALLBACK)(void* block, char* file, int line, char* comment,
                                          ULONG bytes, int count, void* context);
// How the library learns a block's size: the allocator that owns the blocks answers it.
typedef size_t (*ZARMEMLEAK_SIZE_QUERY)(void* block);

QZ_API LONG zarMemLeak_Alloc(void* block, const char* file, int line);
QZ_API LONG zarMemLeak_Free(void* block);
QZ_API LONG zarMemLeak_AllocFailed(ULONG size, const char* file, int line);
QZ_API LONG zarMemLeak_GetStats(ULONG* blocks, ULONG* bytes);
QZ_API LONG zarMemLeak_EnumFiles(ZARMEMLEAK_FILE_CALLBACK callback, void* context);
// One call per allocation place (file and line); returns the bytes listed.
QZ_API ULONG zarMemLeak_EnumLeaks(int selector, LEAK_SORT sort, ZARMEMLEAK_BLOCK_CALLBACK callback,
                                  void* context);
// One call per live block (count is 1).
QZ_API LONG zarMemLeak_EnumBlocks(ZARMEMLEAK_BLOCK_CALLBACK callback, void* context);
QZ_API LONG zarMemLeak_MakeDump();

// Extensions of ours: the size query, a comment on a live block, and the failed-allocation count.
QZ_API void zarMemLeak_SetSizeQuery(ZARMEMLEAK_SIZE_QUERY query);
QZ_API LONG zarMemLeak_SetComment(void* block, const char* comment);
QZ_API ULONG zarMemLeak_GetFailedCount();
// Writes the dump to a native path; zarMemLeak_MakeDump writes it to
// $QZ_MEMLEAK_DUMP, else to "qzMemLeak.txt" in the current folder.
QZ_API LONG zarMemLeak_MakeDumpTo(const char* path);
