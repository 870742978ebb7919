// The system keyboard as a DirectInput 8 device. The snapshot comes from the window layer's
// scan-code table; a foreground device loses its acquisition when its window is not the
// active one, and reads then fail with DIERR_INPUTLOST until it is acquired again.
#include <atomic>
#include <cstring>

#include "qz/platform/dinput8.h"
#include "qz/platform/qzplatform.h"

namespace {

constexpr DWORD kKeyboardBytes = 256;
std::atomic<bool> gKeyboardAvailable{true};

class Input;

class Keyboard final : public IDirectInputDevice8 {
public:
    explicit Keyboard(Input* owner);
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceState(DWORD size, LPVOID data) override;
    HRESULT Poll() override { return acquired_ ? DI_NOEFFECT_OK : DIERR_NOTACQUIRED; }

private:
    static constexpr HRESULT DI_NOEFFECT_OK = S_FALSE;  // polling a keyboard does nothing
    bool HasFocus() const {
        return !(flags_ & DISCL_FOREGROUND) || (IsWindow(window_) && GetActiveWindow() == window_);
    }
    ~Keyboard();
    ULONG refs_ = 1;
    Input* owner_;
    bool formatSet_ = false;
    bool acquired_ = false;
    HWND window_ = nullptr;
    DWORD flags_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
};

class Input final : public IDirectInput8 {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IDirectInput8A) {
            AddRef();
            *object = static_cast<IDirectInput8*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8** out, IUnknown* outer) override {
        if (!out) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer) return DIERR_NOINTERFACE;  // no aggregation
        if (device != GUID_SysKeyboard || !gKeyboardAvailable) return DIERR_DEVICENOTREG;
        *out = new Keyboard(this);
        return DI_OK;
    }

private:
    ~Input() = default;
    ULONG refs_ = 1;
};

// A device keeps its DirectInput object alive.
Keyboard::Keyboard(Input* owner) : owner_(owner) { owner_->AddRef(); }
Keyboard::~Keyboard() { owner_->Release(); }

HRESULT Keyboard::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IDirectInputDevice8A) {
        AddRef();
        *object = static_cast<IDirectInputDevice8*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Keyboard::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Keyboard::SetDataFormat(LPCDIDATAFORMAT format) {
    if (acquired_) return DIERR_ACQUIRED;
    if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwDataSize != kKeyboardBytes)
        return DIERR_INVALIDPARAM;
    formatSet_ = true;
    return DI_OK;
}

HRESULT Keyboard::SetCooperativeLevel(HWND window, DWORD flags) {
    const DWORD known = DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NOWINKEY;
    const bool oneSharing = ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0);
    const bool oneFocus = ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
    if ((flags & ~known) || !oneSharing || !oneFocus) return DIERR_INVALIDPARAM;
    // The system keyboard cannot be held exclusively in the background.
    if ((flags & DISCL_EXCLUSIVE) && (flags & DISCL_BACKGROUND)) return DIERR_UNSUPPORTED;
    if ((flags & DISCL_FOREGROUND) && !IsWindow(window)) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    window_ = window;
    flags_ = flags;
    return DI_OK;
}

HRESULT Keyboard::Acquire() {
    if (!formatSet_) return DIERR_INVALIDPARAM;
    if (!HasFocus()) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return S_FALSE;
    acquired_ = true;
    return DI_OK;
}

HRESULT Keyboard::Unacquire() {
    if (!acquired_) return DI_NOTATTACHED;
    acquired_ = false;
    return DI_OK;
}

HRESULT Keyboard::GetDeviceState(DWORD size, LPVOID data) {
    if (!data || size != kKeyboardBytes) return DIERR_INVALIDPARAM;
    if (!acquired_) return DIERR_NOTACQUIRED;
    if (!HasFocus()) {
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    qzPlatform_GetScanCodeState(static_cast<BYTE*>(data));
    return DI_OK;
}

}  // namespace

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, kKeyboardBytes, 0, nullptr};

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, void** out, IUnknown* outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (outer) return DIERR_NOINTERFACE;
    if (riid != IID_IDirectInput8A) return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8*>(new Input);
    return DI_OK;
}

void qzPlatform_SetKeyboardAvailable(BOOL available) { gKeyboardAvailable = available != 0; }
