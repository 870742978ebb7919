#pragma once
// What other parts of the platform layer (the Direct3D device above all) may ask of the
// window layer, beyond the public win32.h / qzplatform.h. Not part of the host's interface.
// No SDL types here: a window's SDL_Window* travels as void*.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qz/platform/win32.h"

namespace qz::win {

// The kernel library's own module handle (resources, the window class, GetModuleFileName).
HMODULE KernelModule();

// True when the resolved backend is the headless one (resolves the default on first call).
bool IsHeadless();

// Brings the window system and its GL library up when the window backend is in use. A GL
// context made before that would be current when SDL loads GL, which some X servers refuse.
void PrepareWindowSystem();

// The SDL_Window* behind a window of the window backend; null in headless or for a handle
// that is not a live window.
void* SDLWindow(HWND window);

// The client area's size in pixels (0 x 0 while minimised, as GetClientRect answers);
// false for a handle that is not a live window.
bool GetClientSize(HWND window, int* width, int* height);

// Full-screen state of a window. Setting it resizes the window to width x height on the
// display (window backend: SDL's exclusive full screen; headless: the flag and the size)
// or back to its windowed placement; the window gets WM_SIZE as for any other resize.
bool IsFullScreen(HWND window);
bool SetFullScreen(HWND window, bool fullScreen, int width, int height);

// Window events the device layer reacts to (loss on deactivation/minimise of a full-screen
// window, back-buffer size on resize). Listeners are called after the window's state has
// changed and before the matching message is dispatched, in registration order.
enum WindowEvent {
    kWindowActivate = 1,    // the window became the active one
    kWindowDeactivate = 2,  // it lost activation
    kWindowMinimize = 3,
    kWindowRestore = 4,     // from minimised back to its size
    kWindowResize = 5,      // new client size in width, height
    kWindowDestroy = 6,     // about to be destroyed; the handle is still valid
};
typedef void (*WindowListener)(HWND window, int event, int width, int height, void* context);
// Returns an id for removal (> 0).
int AddWindowListener(WindowListener listener, void* context);
void RemoveWindowListener(int id);

// A set of non-null pointers in one flat array, for the live-object tables that validate
// handles (global blocks, textures and buffers). Open addressing with linear probing over a
// power-of-two capacity and backward-shift deletion, so a lookup reads one or two cache lines
// where a node-based set chases a pointer to a node per lookup. Not thread-safe: owners lock.
class PointerSet {
public:
    // False when p is null or already present.
    bool Insert(const void* p) {
        if (!p) return false;
        if ((count_ + 1) * 8 > slots_.size() * 5) Grow();  // keep load under 5/8
        size_t i = Home(p);
        for (; slots_[i]; i = (i + 1) & mask_)
            if (slots_[i] == p) return false;
        slots_[i] = p;
        ++count_;
        return true;
    }
    bool Contains(const void* p) const {
        if (!p || slots_.empty()) return false;
        for (size_t i = Home(p); slots_[i]; i = (i + 1) & mask_)
            if (slots_[i] == p) return true;
        return false;
    }
    // False when p was not present.
    bool Erase(const void* p) {
        if (!p || slots_.empty()) return false;
        size_t i = Home(p);
        for (; slots_[i] != p; i = (i + 1) & mask_)
            if (!slots_[i]) return false;
        // Pull later members of the run back over the hole so no probe stops short of them.
        for (size_t j = (i + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
            size_t home = Home(slots_[j]);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = nullptr;
        --count_;
        return true;
    }
    size_t Size() const { return count_; }

private:
    // Address bits above the 16-byte alignment, with the bits above the table's width folded
    // in. Blocks made one after another land in neighbouring slots, so walking them in
    // order stays in cache (a multiplicative mix makes every probe a miss), while blocks
    // far apart (big mapped allocations) still spread over the table.
    size_t Home(const void* p) const {
        const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(p)) >> 4;
        return size_t(x ^ (x >> bits_) ^ (x >> (2 * bits_))) & mask_;
    }
    void Grow() {
        std::vector<const void*> old;
        old.swap(slots_);
        size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, nullptr);
        mask_ = capacity - 1;
        bits_ = 0;
        while ((size_t(1) << bits_) < capacity) ++bits_;
        count_ = 0;
        for (const void* p : old)
            if (p) Insert(p);
    }

    std::vector<const void*> slots_;  // null marks an empty slot
    size_t count_ = 0;
    size_t mask_ = 0;
    unsigned bits_ = 0;
};

}  // namespace qz::win
