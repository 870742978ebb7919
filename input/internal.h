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
// Every key's KeyState answer (256 bytes) when they are all known without asking the
// asynchronous state (no key event since the last poll that asked every key); null when
// they must be asked one by one. Whatever may cause a key event (a bind running) makes it
// worth asking again.
const BYTE* KnownKeyStates();

}  // namespace qz::input
