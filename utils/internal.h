#pragma once
// What other subsystems may use of the support utilities: the kernel's tracked heap, typed
// values as text, and small text and number helpers. A host may not.
#include <cstddef>

#include "qz/zarConsole.h"

// Binds a name and a type to storage owned by somebody else, and converts between the
// storage and its text form. Destroying it leaves the storage alone. Named in the console's
// public variable record, hence outside the utilities' namespace.
class zarParam {
public:
    zarParam(const char* name, PARAM_TYPE type, void* storage);
    virtual ~zarParam() = default;

    // Parses text into the storage; returns 1.
    int Set(const char* text);
    // Prints the storage into buffer (at least 256 characters).
    void Print(char* buffer) const;

    const char* Name() const { return name_; }
    PARAM_TYPE Type() const { return type_; }
    void* Storage() const { return storage_; }

private:
    char name_[64];
    PARAM_TYPE type_;
    void* storage_;
};

namespace qz::utils {

// ---------------------------------------------------------------------------------------
// The kernel's heap: every block is registered with the memory tracker together with the
// source module that asked for it ("zarKernel\\zar3DAPI", ...). Blocks are zero-filled.

void* TrackedAllocBlock(size_t size, const char* file, int line);
void TrackedFreeBlock(void* block);

// Returns null for size 0 or when the system refuses (the failure is reported to the tracker).
inline void* TrackedAlloc(size_t size, const char* file, int line) { return TrackedAllocBlock(size, file, line); }
// Unregisters and releases the block, and clears the caller's pointer. Null is ignored.
template <class T>
inline void TrackedFree(T*& block) {
    TrackedFreeBlock(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}

// ---------------------------------------------------------------------------------------
// Typed values and small helpers

// The type's storage size in bytes; 0 for a value outside 1-12.
int ParamTypeSize(int type);
// "STRING", "INT", ...; null for a value outside 1-12.
const char* ParamTypeName(int type);

// Reentrant tokeniser: text non-null starts a scan, null continues from *cursor. Copies the
// next run of non-separator characters into token (256 characters) and returns it; null at
// the end. Runs of separators are skipped; tokens are never empty.
char* NextToken(const char* text, const char* separators, const char** cursor, char* token);
// Decimal text with "," between groups of three digits; returns out.
char* FormatThousands(char* out, LONG value);
// Table-driven square root with about ten significant bits.
float FastSqrt(float x);
float VectorLength(const float* v);

}  // namespace qz::utils
