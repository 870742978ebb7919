#pragma once
// The system-description provider: COM's few calls the provider needs, property values, and
// the provider with its tree of containers. Texts are wide (OLECHAR is wchar_t here, 32 bits);
// property names follow the diagnostic tool's ("szMachineNameEnglish", ...).
//
// Calls of our own, for tests, are at the end (qzDxDiag_).
#include <wchar.h>

#include "qz/platform/win32.h"

typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPWSTR;
typedef const OLECHAR* LPCWSTR;

// ---------------------------------------------------------------------------------------
// COM. One apartment per process; CoInitialize / CoUninitialize count.
#define CLSCTX_INPROC_SERVER 0x1
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)

QZ_API HRESULT CoInitialize(LPVOID reserved);
QZ_API void CoUninitialize();
// Only the provider class below is registered.
QZ_API HRESULT CoCreateInstance(REFGUID classId, IUnknown* outer, DWORD context, REFIID interfaceId, LPVOID* out);

// Strings owned by the caller once handed out.
QZ_API BSTR SysAllocString(LPCWSTR text);
QZ_API void SysFreeString(BSTR text);

// ---------------------------------------------------------------------------------------
// Property values
#define VT_EMPTY 0
#define VT_I4 3
#define VT_BSTR 8
#define VT_BOOL 11
#define VT_UI4 19

typedef struct tagVARIANT {
    USHORT vt;
    union {
        LONG lVal;
        ULONG ulVal;
        SHORT boolVal;
        BSTR bstrVal;
    };
} VARIANT;

QZ_API void VariantInit(VARIANT* value);
// Frees a string value; the value becomes VT_EMPTY.
QZ_API HRESULT VariantClear(VARIANT* value);

// ---------------------------------------------------------------------------------------
// The provider

// {A65B8071-3BFE-4213-9A5B-491DA4461CA7}
inline constexpr GUID CLSID_DxDiagProvider = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
// {9C6B4CB0-23F8-49CC-A3ED-45A55000A6D2}
inline constexpr GUID IID_IDxDiagProvider = {0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};
// Ours: the container interface answers QueryInterface with it.
inline constexpr GUID IID_IDxDiagContainer = {0x7D0F462F, 0x4064, 0x4862, {0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F}};

#define DXDIAG_DX9_SDK_VERSION 111
#define DXDIAG_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007A)

typedef struct _DXDIAG_INIT_PARAMS {
    DWORD dwSize;                 // sizeof(DXDIAG_INIT_PARAMS)
    DWORD dwDxDiagHeaderVersion;  // DXDIAG_DX9_SDK_VERSION
    BOOL bAllowWHQLChecks;        // accepted and ignored: there is no certification here
    LPVOID pReserved;             // null
} DXDIAG_INIT_PARAMS;

// A node of the description: named child containers and named properties. The root holds
// "DxDiag_SystemInfo" and "DxDiag_DisplayDevices"; the latter holds one child per display
// device ("0", ...).
struct IDxDiagContainer : public IUnknown {
    virtual HRESULT GetNumberOfChildContainers(DWORD* count) = 0;
    // The name of child `index` into `name` (`size` characters with the terminating zero).
    virtual HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) = 0;
    virtual HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) = 0;
    virtual HRESULT GetNumberOfProps(DWORD* count) = 0;
    virtual HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) = 0;
    // A missing property is E_INVALIDARG; the value is then VT_EMPTY.
    virtual HRESULT GetProp(LPCWSTR name, VARIANT* value) = 0;

protected:
    ~IDxDiagContainer() = default;
};

struct IDxDiagProvider : public IUnknown {
    // Takes the snapshot the containers answer from; once per provider.
    virtual HRESULT Initialize(DXDIAG_INIT_PARAMS* params) = 0;
    virtual HRESULT GetRootContainer(IDxDiagContainer** root) = 0;

protected:
    ~IDxDiagProvider() = default;
};

// ---------------------------------------------------------------------------------------
// Calls of our own

// The next `count` calls of `method` ("CoCreateInstance", "Initialize", "GetRootContainer",
// "GetChildContainer", "GetNumberOfChildContainers", "EnumChildContainerNames", "GetProp")
// fail with `result`. count 0 removes the fault.
QZ_API void qzDxDiag_InjectFault(LPCSTR method, UINT count, HRESULT result);
QZ_API void qzDxDiag_ClearFaults();
// Replaces a property's value in snapshots taken from now on: `container` is
// "DxDiag_SystemInfo" or "DxDiag_DisplayDevices" (its device "0"); `value` is UTF-8, null
// removes the property. qzDxDiag_ClearOverrides drops every replacement.
QZ_API void qzDxDiag_OverrideProperty(LPCSTR container, LPCSTR property, LPCSTR value);
QZ_API void qzDxDiag_ClearOverrides();
// Snapshots taken from now on list no display device (a machine without one).
QZ_API void qzDxDiag_HideDisplayDevices(BOOL hide);
// Reads /proc, /etc/os-release and /sys below this native folder instead of "/" (null: "/").
QZ_API void qzDxDiag_SetSystemRoot(LPCSTR nativeFolder);
// Providers, containers and strings alive, for leak checks of the callers' failure paths.
QZ_API UINT qzDxDiag_LiveObjectCount();
// The COM initialisation count (CoInitialize minus CoUninitialize).
QZ_API LONG qzDxDiag_ComInitCount();
