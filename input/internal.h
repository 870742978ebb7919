#pragma once
// What other subsystems may call of the keyboard device the console reads once per poll.
#include "qz/platform/win32.h"

namespace qz::input {

// 1 when the device was created, configured and acquired; 0 leaves every key to the
// asynchronous key state. window: the kernel's window, for the cooperative level.
int InitKeyboard(HWND window);
void ReleaseKeyboard();
// Takes one snapshot of all keys.
void ReadKeyboard();
// 0x80 when the virtual key is down (0x10 for a Pause pressed and released since the last
// question); F12 is never reported.
BYTE KeyState(int virtualKey);

}  // namespace qz::input
