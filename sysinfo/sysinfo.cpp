// The machine's description for the host (logs, crash reports, about screens): read from the
// system-description provider at the first successful call and kept for the process.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qz/platform/dxdiag.h"
#include "qz/zarSysInfo.h"

namespace qz::sysinfo {
namespace {

struct Cache {
    bool valid = false;
    zarSysInfo record = {};
};
Cache g;

// Wide text to UTF-8, cut at a whole character so the field keeps its terminating zero.
void CopyText(const wchar_t* text, char* field, size_t size) {
    size_t n = 0;
    for (; text && *text; ++text) {
        uint32_t c = (uint32_t)*text;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
        const size_t len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        static constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
        char bytes[4];
        for (size_t i = len - 1; i > 0; --i, c >>= 6) bytes[i] = (char)(0x80 | (c & 0x3F));
        bytes[0] = (char)(kLead[len - 1] | c);
        if (n + len > size - 1) break;
        std::memcpy(field + n, bytes, len);
        n += len;
    }
    field[n] = 0;
    field[size - 1] = 0;
}

// A property that cannot be read, or is not text, leaves its field empty.
template <size_t N>
void ReadProperty(IDxDiagContainer* container, const wchar_t* name, char (&field)[N]) {
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(container->GetProp(name, &value)) && value.vt == VT_BSTR) CopyText(value.bstrVal, field, N);
    VariantClear(&value);
}

}  // namespace
}  // namespace qz::sysinfo

using namespace qz::sysinfo;

QZ_API LONG zarSysInfo_GetSysInfo(zarSysInfo* info) {
    if (!info) return E_FAIL;
    if (g.valid) {
        *info = g.record;
        return S_OK;
    }
    std::memset(info, 0, sizeof *info);
    CoInitialize(nullptr);

    IDxDiagProvider* provider = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                (void**)&provider)) ||
        !provider) {
        CoUninitialize();
        return E_FAIL;
    }

    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* child = nullptr;
    IDxDiagContainer* device = nullptr;
    auto fail = [&]() -> LONG {
        for (IDxDiagContainer** c : {&device, &child, &root})
            if (*c) (*c)->Release(), *c = nullptr;
        provider->Release();
        CoUninitialize();
        return E_FAIL;
    };

    DXDIAG_INIT_PARAMS params = {};
    params.dwSize = sizeof params;
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    params.bAllowWHQLChecks = FALSE;
    params.pReserved = nullptr;
    if (FAILED(provider->Initialize(&params))) return fail();
    if (FAILED(provider->GetRootContainer(&root)) || !root) return fail();

    if (FAILED(root->GetChildContainer(L"DxDiag_SystemInfo", &child)) || !child) return fail();
    ReadProperty(child, L"szTimeEnglish", info->time);
    ReadProperty(child, L"szMachineNameEnglish", info->machineName);
    ReadProperty(child, L"szOSExLongEnglish", info->operatingSystem);
    ReadProperty(child, L"szSystemManufacturerEnglish", info->systemManufacturer);
    ReadProperty(child, L"szSystemModelEnglish", info->systemModel);
    ReadProperty(child, L"szBIOSEnglish", info->bios);
    ReadProperty(child, L"szProcessorEnglish", info->processor);
    ReadProperty(child, L"szPhysicalMemoryEnglish", info->physicalMemory);
    ReadProperty(child, L"szPageFileLocalized", info->pageFile);
    ReadProperty(child, L"szDirectXVersionLongEnglish", info->directXVersion);
    child->Release();
    child = nullptr;

    if (FAILED(root->GetChildContainer(L"DxDiag_DisplayDevices", &child)) || !child) return fail();
    DWORD devices = 0;
    if (FAILED(child->GetNumberOfChildContainers(&devices)) || devices == 0) return fail();
    wchar_t name[256] = {};
    if (FAILED(child->EnumChildContainerNames(0, name, 256))) return fail();
    if (FAILED(child->GetChildContainer(name, &device)) || !device) return fail();
    ReadProperty(device, L"szDescription", info->displayDescription);
    ReadProperty(device, L"szManufacturer", info->displayManufacturer);
    ReadProperty(device, L"szChipType", info->displayChipType);
    ReadProperty(device, L"szDisplayMemoryEnglish", info->displayMemory);
    ReadProperty(device, L"szDriverName", info->displayDriverName);
    ReadProperty(device, L"szDriverVersion", info->displayDriverVersion);
    ReadProperty(device, L"szDriverDateEnglish", info->displayDriverDate);
    device->Release();
    child->Release();
    device = child = nullptr;

    std::snprintf(info->buildStamp, sizeof info->buildStamp, "%s %s", __DATE__, __TIME__);
    std::snprintf(info->buildType, sizeof info->buildType, "%s", "RELEASE");

    root->Release();
    provider->Release();
    CoUninitialize();
    g.record = *info;
    g.valid = true;
    return S_OK;
}
