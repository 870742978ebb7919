// Module handles and the embedded resources. A module handle is the address at which the
// module's image is mapped (what dladdr calls the base), so the kernel library's handle is
// the same whether it is asked for by name or found from inside the library.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/win/internal.h"
#include "platform/win/local.h"
#include "qz/platform/pathmap.h"
#include "platform/win/resources.h"
#include "qz/platform/qzplatform.h"

namespace {

int FirstObjectBase(dl_phdr_info* info, size_t, void* out) {
    // The first object listed is the executable; its base is its lowest loaded address.
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    *static_cast<uintptr_t*>(out) = lowest == UINTPTR_MAX ? 0 : info->dlpi_addr + (lowest & ~uintptr_t(0xFFF));
    return 1;
}

HMODULE ExecutableModule() {
    static HMODULE module = [] {
        uintptr_t base = 0;
        dl_iterate_phdr(FirstObjectBase, &base);
        return reinterpret_cast<HMODULE>(base);
    }();
    return module;
}

const char* KernelFileName() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&qz::win::KernelModule), &info)) return nullptr;
    return info.dli_fname;
}

bool IsKernelName(const char* name) {
    // Base name without folder, "lib" prefix and extension.
    const char* slash = std::strrchr(name, '/');
    const char* back = std::strrchr(name, '\\');
    const char* s = slash > back ? slash + 1 : back ? back + 1 : name;
    if (strncasecmp(s, "lib", 3) == 0) s += 3;
    size_t n = std::strcspn(s, ".");
    return n == 8 && strncasecmp(s, "qzKernel", 8) == 0;
}

bool TypeMatches(const qz::win::EmbeddedResource& r, LPCSTR type) {
    if (IS_INTRESOURCE(type)) return !r.typeName && r.typeId == (ULONG_PTR)type;
    if (type[0] == '#') return !r.typeName && r.typeId == std::strtoul(type + 1, nullptr, 10);
    return r.typeName && strcasecmp(r.typeName, type) == 0;
}

bool NameMatches(const qz::win::EmbeddedResource& r, LPCSTR name) {
    if (IS_INTRESOURCE(name)) return r.id == (ULONG_PTR)name;
    if (name[0] == '#') return r.id == std::strtoul(name + 1, nullptr, 10);
    return false;  // the table holds numbered resources only
}

const qz::win::EmbeddedResource* FromHandle(HRSRC resource) {
    auto* r = reinterpret_cast<const qz::win::EmbeddedResource*>(resource);
    const auto* first = qz::win::kEmbeddedResources;
    if (r < first || r >= first + qz::win::kEmbeddedResourceCount || !r->data) return nullptr;
    return r;
}

}  // namespace

HMODULE qz::win::KernelModule() {
    static HMODULE module = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&qz::win::KernelModule), &info)) return HMODULE(nullptr);
        return static_cast<HMODULE>(info.dli_fbase);
    }();
    return module;
}

QZ_API HMODULE qzPlatform_KernelModule() { return qz::win::KernelModule(); }

HMODULE GetModuleHandle(LPCSTR name) {
    if (!name) return ExecutableModule();
    if (IsKernelName(name)) return qz::win::KernelModule();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    std::string native;
    if (!module || module == ExecutableModule()) {
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) native.assign(exe, size_t(n));
    } else if (module == qz::win::KernelModule()) {
        if (const char* f = KernelFileName()) native = qz::path::Absolute(f);
    }
    if (native.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string drive = qz::path::ToDrive(native.c_str());
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // As on Windows: a truncated, terminated copy and the buffer size when it does not fit.
    if (drive.size() + 1 > size) {
        std::memcpy(buffer, drive.data(), size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, drive.c_str(), drive.size() + 1);
    return DWORD(drive.size());
}

// The embedded table belongs to the kernel library. A null module names the executable,
// which holds the table only when the kernel is linked into it.
HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!module) module = ExecutableModule();
    if (module != qz::win::KernelModule() || !name || !type) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    bool typeSeen = false;
    for (size_t i = 0; i < qz::win::kEmbeddedResourceCount; ++i) {
        const qz::win::EmbeddedResource& r = qz::win::kEmbeddedResources[i];
        if (!r.data || !TypeMatches(r, type)) continue;
        typeSeen = true;
        if (NameMatches(r, name)) return reinterpret_cast<HRSRC>(const_cast<qz::win::EmbeddedResource*>(&r));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    const qz::win::EmbeddedResource* r = FromHandle(resource);
    if (!r) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // Resource data is read-only and lives as long as the library: the "global" handle is
    // the data itself, and freeing it does nothing.
    return const_cast<unsigned char*>(r->data);
}

LPVOID LockResource(HGLOBAL resource) { return resource; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
    const qz::win::EmbeddedResource* r = FromHandle(resource);
    return r ? DWORD(r->size) : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }
