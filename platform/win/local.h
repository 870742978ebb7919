#pragma once
// Private to platform/win: pieces its source files share. Not for other folders.
#include "qz/platform/win32.h"

namespace qz::win {

// Kernel objects behind HANDLEs (files, searches). Every live one is registered so that a
// stale or foreign handle is refused instead of being dereferenced.
struct KernelObject {
    enum Kind { kFile, kFind };
    explicit KernelObject(Kind k) : kind(k) {}
    virtual ~KernelObject() = default;
    Kind kind;
};
HANDLE RegisterObject(KernelObject* object);
// The object behind handle when it is live and of the given kind, else null.
KernelObject* LookupObject(HANDLE handle, KernelObject::Kind kind);
void UnregisterObject(HANDLE handle);

// errno -> the ERROR_* code GetLastError reports.
DWORD ErrorFromErrno(int err);

// Microseconds on the (possibly manual) platform clock.
double NowMicroseconds();

}  // namespace qz::win
