#pragma once
// A count of the changes to the asynchronous key state, for the kernel's own keyboard poll.
// While it stands still, GetAsyncKeyState can give no key a new answer except that a press
// already taken is not reported again, so the poll can keep the answers it last read. Hidden
// inside the kernel library, so the header is not installed.
#include <cstdint>

namespace qz::win {

// Moves with every key event (down state or press written), never with a read. Read it
// before asking the keys: a change while they are asked then shows at the next look.
std::uint64_t KeyEventCount();

}  // namespace qz::win
