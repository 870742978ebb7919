// The system-description provider: a snapshot of this machine taken when the provider is
// initialised, answered through containers of named text properties. COM's part is the
// little the provider needs: an initialisation count, one registered class, strings and
// property values.
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/internal.h"
#include "qz/platform/dxdiag.h"
#include "qz/platform/qzd3d.h"

namespace qz::dxdiag {
namespace {

struct Node {
    std::vector<std::pair<std::wstring, std::wstring>> props;
    std::vector<std::pair<std::wstring, std::shared_ptr<Node>>> children;

    const std::wstring* Prop(const std::wstring& name) const {
        for (auto& p : props)
            if (p.first == name) return &p.second;
        return nullptr;
    }
    std::shared_ptr<Node> Child(const std::wstring& name) const {
        for (auto& c : children)
            if (c.first == name) return c.second;
        return nullptr;
    }
};

struct Fault {
    UINT count = 0;
    HRESULT result = S_OK;
};

struct State {
    LONG comInit = 0;
    UINT live = 0;
    std::map<std::string, Fault> faults;
    // (container, property) -> value; a missing value removes the property.
    std::vector<std::pair<std::pair<std::string, std::string>, std::pair<bool, std::string>>> overrides;
    bool hideDisplays = false;
    std::string root;  // prefix of every system file read
};
State& S() {
    static State s;
    return s;
}

bool Faulted(const char* method, HRESULT* result) {
    auto it = S().faults.find(method);
    if (it == S().faults.end() || it->second.count == 0) return false;
    --it->second.count;
    *result = it->second.result;
    return true;
}

// UTF-8 to wide; a malformed byte becomes U+FFFD rather than ending the text.
std::wstring Widen(const std::string& s) {
    std::wstring out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = (unsigned char)s[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + (size_t)extra >= s.size() + (extra == 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = (unsigned char)s[i + (size_t)k];
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back((wchar_t)cp);
        i += (size_t)extra + 1;
    }
    return out;
}

std::string Trim(std::string s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool ReadSystemFile(const char* path, std::string* out) {
    std::ifstream f(S().root + path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return true;
}

// "key: value" lines of /proc files.
std::vector<std::pair<std::string, std::string>> KeyValueLines(const std::string& text, char separator) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t p = line.find(separator);
        if (p == std::string::npos) continue;
        lines.emplace_back(Trim(line.substr(0, p)), Trim(line.substr(p + 1)));
    }
    return lines;
}

std::string OsName() {
    std::string text, pretty, name, version;
    if (ReadSystemFile("/etc/os-release", &text) || ReadSystemFile("/usr/lib/os-release", &text)) {
        for (auto& [key, value] : KeyValueLines(text, '=')) {
            std::string v = value;
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            if (key == "PRETTY_NAME") pretty = v;
            if (key == "NAME") name = v;
            if (key == "VERSION") version = v;
        }
    }
    if (pretty.empty()) pretty = Trim(name + " " + version);
    utsname u{};
    std::string kernel;
    if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    if (pretty.empty()) return kernel;
    if (kernel.empty()) return pretty;
    return pretty + " (" + kernel + ")";
}

std::string Processor() {
    std::string text;
    if (!ReadSystemFile("/proc/cpuinfo", &text)) return "";
    std::string model;
    int count = 0;
    for (auto& [key, value] : KeyValueLines(text, ':')) {
        if (key == "processor") ++count;
        // x86 names it "model name"; other architectures "Model", "cpu model" or "Hardware".
        if (model.empty() && (key == "model name" || key == "Model" || key == "cpu model" || key == "Hardware"))
            model = value;
    }
    if (model.empty()) return "";
    if (count <= 0) return model;
    return model + " (" + std::to_string(count) + (count == 1 ? " CPU)" : " CPUs)");
}

// /proc/meminfo values in kB; -1 when absent.
long long MemInfo(const std::string& text, const char* key) {
    for (auto& [k, v] : KeyValueLines(text, ':'))
        if (k == key) return std::atoll(v.c_str());
    return -1;
}

std::string Dmi(const char* name) {
    std::string value;
    if (!ReadSystemFile((std::string("/sys/class/dmi/id/") + name).c_str(), &value)) return "";
    return Trim(value);
}

std::string TimeText() {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char text[96];
    // English whatever the host's locale: the record is for logs and reports.
    std::snprintf(text, sizeof text, "%s, %s %d, %d, %02d:%02d:%02d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

void Put(Node& n, const char* name, const std::string& value) {
    // What this machine cannot answer is left out; readers find the property missing.
    if (!value.empty()) n.props.emplace_back(Widen(name), Widen(value));
}

std::shared_ptr<Node> TakeSnapshot() {
    auto root = std::make_shared<Node>();
    auto system = std::make_shared<Node>();
    auto displays = std::make_shared<Node>();

    // The GL side of the device layer stands in for the display device and its driver.
    std::string gl = qz::d3d::GLRendererString();
    std::string renderer = gl, glVersion;
    if (size_t bar = gl.find(" | "); bar != std::string::npos) {
        renderer = gl.substr(0, bar);
        glVersion = gl.substr(bar + 3);
    }

    Put(*system, "szTimeEnglish", TimeText());
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) Put(*system, "szMachineNameEnglish", host);
    Put(*system, "szOSExLongEnglish", OsName());
    Put(*system, "szSystemManufacturerEnglish", Dmi("sys_vendor"));
    Put(*system, "szSystemModelEnglish", Dmi("product_name"));
    Put(*system, "szBIOSEnglish", Trim(Dmi("bios_vendor") + " " + Dmi("bios_version") + " " + Dmi("bios_date")));
    Put(*system, "szProcessorEnglish", Processor());
    std::string meminfo;
    if (ReadSystemFile("/proc/meminfo", &meminfo)) {
        const long long total = MemInfo(meminfo, "MemTotal");
        if (total >= 0) Put(*system, "szPhysicalMemoryEnglish", std::to_string(total / 1024) + "MB RAM");
        const long long swapTotal = MemInfo(meminfo, "SwapTotal"), swapFree = MemInfo(meminfo, "SwapFree");
        if (swapTotal >= 0 && swapFree >= 0)
            Put(*system, "szPageFileLocalized", std::to_string((swapTotal - swapFree) / 1024) + "MB used, " +
                                                    std::to_string(swapFree / 1024) + "MB available");
    }
    Put(*system, "szDirectXVersionLongEnglish",
        glVersion.empty() ? "Direct3D 8 on OpenGL" : "Direct3D 8 on OpenGL " + glVersion);

    auto device = std::make_shared<Node>();
    Put(*device, "szDescription", renderer);
    Put(*device, "szChipType", renderer);
    Put(*device, "szManufacturer", qz::d3d::GLVendorString());
    Put(*device, "szDriverName", gl.empty() ? "" : "OpenGL");
    Put(*device, "szDriverVersion", glVersion);
    QZD3D_DISPLAY display{};
    qzD3D_GetDisplay(&display);
    if (display.adapterCount > 0 && display.adapters[0].textureMemory)
        Put(*device, "szDisplayMemoryEnglish", std::to_string(display.adapters[0].textureMemory >> 20) + " MB");

    for (auto& [where, value] : S().overrides) {
        Node* n = where.first == "DxDiag_SystemInfo" ? system.get()
                  : where.first == "DxDiag_DisplayDevices" ? device.get()
                                                          : nullptr;
        if (!n) continue;
        const std::wstring name = Widen(where.second);
        for (size_t i = 0; i < n->props.size(); ++i)
            if (n->props[i].first == name) n->props.erase(n->props.begin() + (long)i--);
        if (value.first) n->props.emplace_back(name, Widen(value.second));
    }

    if (!S().hideDisplays) displays->children.emplace_back(L"0", device);
    root->children.emplace_back(L"DxDiag_SystemInfo", system);
    root->children.emplace_back(L"DxDiag_DisplayDevices", displays);
    return root;
}

HRESULT CopyName(const std::wstring& name, LPWSTR out, DWORD size) {
    if (!out || size == 0) return E_INVALIDARG;
    if (name.size() + 1 > size) {
        out[0] = 0;
        return DXDIAG_E_INSUFFICIENT_BUFFER;
    }
    std::wmemcpy(out, name.c_str(), name.size() + 1);
    return S_OK;
}

// What the provider and its containers share: one interface answered, a reference count, and
// a place in the live-object count the tests read.
template <class Interface, const GUID& kInterfaceId>
class Counted : public Interface {
public:
    Counted() { ++S().live; }
    virtual ~Counted() { --S().live; }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == kInterfaceId) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

private:
    ULONG refs_ = 1;
};

class Container final : public Counted<IDxDiagContainer, IID_IDxDiagContainer> {
public:
    explicit Container(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    HRESULT GetNumberOfChildContainers(DWORD* count) override {
        HRESULT hr;
        if (Faulted("GetNumberOfChildContainers", &hr)) return hr;
        if (!count) return E_POINTER;
        *count = (DWORD)node_->children.size();
        return S_OK;
    }
    HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) override {
        HRESULT hr;
        if (Faulted("EnumChildContainerNames", &hr)) return hr;
        if (index >= node_->children.size()) return E_INVALIDARG;
        return CopyName(node_->children[index].first, name, size);
    }
    HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
        HRESULT hr;
        if (Faulted("GetChildContainer", &hr)) return hr;
        if (!child) return E_POINTER;
        *child = nullptr;
        if (!name) return E_INVALIDARG;
        auto n = node_->Child(name);
        if (!n) return E_INVALIDARG;
        *child = new Container(n);
        return S_OK;
    }
    HRESULT GetNumberOfProps(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = (DWORD)node_->props.size();
        return S_OK;
    }
    HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) override {
        if (index >= node_->props.size()) return E_INVALIDARG;
        return CopyName(node_->props[index].first, name, size);
    }
    HRESULT GetProp(LPCWSTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        HRESULT hr;
        if (Faulted("GetProp", &hr)) return hr;
        const std::wstring* v = name ? node_->Prop(name) : nullptr;
        if (!v) return E_INVALIDARG;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(v->c_str());
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<const Node> node_;
};

class Provider final : public Counted<IDxDiagProvider, IID_IDxDiagProvider> {
public:
    HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
        HRESULT hr;
        if (Faulted("Initialize", &hr)) return hr;
        if (!params || params->dwSize != sizeof(DXDIAG_INIT_PARAMS) || params->pReserved) return E_INVALIDARG;
        if (params->dwDxDiagHeaderVersion != DXDIAG_DX9_SDK_VERSION) return E_INVALIDARG;
        if (root_) return E_INVALIDARG;  // once per provider
        root_ = TakeSnapshot();
        return S_OK;
    }
    HRESULT GetRootContainer(IDxDiagContainer** root) override {
        HRESULT hr;
        if (Faulted("GetRootContainer", &hr)) return hr;
        if (!root) return E_POINTER;
        *root = nullptr;
        if (!root_) return CO_E_NOTINITIALIZED;
        *root = new Container(root_);
        return S_OK;
    }

private:
    std::shared_ptr<const Node> root_;
};

}  // namespace
}  // namespace qz::dxdiag

using namespace qz::dxdiag;

QZ_API HRESULT CoInitialize(LPVOID) {
    // S_FALSE, as for a thread already initialised; each call still needs its CoUninitialize.
    return S().comInit++ == 0 ? S_OK : S_FALSE;
}

QZ_API void CoUninitialize() {
    if (S().comInit > 0) --S().comInit;
}

QZ_API HRESULT CoCreateInstance(REFGUID classId, IUnknown* outer, DWORD context, REFIID interfaceId, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr;
    if (Faulted("CoCreateInstance", &hr)) return hr;
    if (S().comInit <= 0) return CO_E_NOTINITIALIZED;
    if (classId != CLSID_DxDiagProvider || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    if (outer) return E_NOINTERFACE;  // CLASS_E_NOAGGREGATION in spirit: no aggregation
    Provider* p = new Provider();
    hr = p->QueryInterface(interfaceId, out);
    p->Release();
    return hr;
}

QZ_API BSTR SysAllocString(LPCWSTR text) {
    if (!text) return nullptr;
    const size_t n = std::wcslen(text);
    BSTR s = new (std::nothrow) OLECHAR[n + 1];
    if (!s) return nullptr;
    std::wmemcpy(s, text, n + 1);
    ++S().live;
    return s;
}

QZ_API void SysFreeString(BSTR text) {
    if (!text) return;
    delete[] text;
    --S().live;
}

QZ_API void VariantInit(VARIANT* value) {
    if (!value) return;
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

QZ_API HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_POINTER;
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}

QZ_API void qzDxDiag_InjectFault(LPCSTR method, UINT count, HRESULT result) {
    if (!method) return;
    if (count == 0) S().faults.erase(method);
    else S().faults[method] = Fault{count, result};
}

QZ_API void qzDxDiag_ClearFaults() { S().faults.clear(); }

QZ_API void qzDxDiag_OverrideProperty(LPCSTR container, LPCSTR property, LPCSTR value) {
    if (!container || !property) return;
    S().overrides.push_back({{container, property}, {value != nullptr, value ? value : ""}});
}

QZ_API void qzDxDiag_ClearOverrides() { S().overrides.clear(); }
QZ_API void qzDxDiag_HideDisplayDevices(BOOL hide) { S().hideDisplays = hide != FALSE; }
QZ_API void qzDxDiag_SetSystemRoot(LPCSTR nativeFolder) { S().root = nativeFolder ? nativeFolder : ""; }
QZ_API UINT qzDxDiag_LiveObjectCount() { return S().live; }
QZ_API LONG qzDxDiag_ComInitCount() { return S().comInit; }
