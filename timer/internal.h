#pragma once
// What other subsystems may call in the Timer; a host may not.
#include "qz/zarTimer.h"

namespace qz::timer {

// Registers the clock and speed commands of module "Timer" (the kernel calls it at start-up,
// after the console's registry exists).
void RegisterCommands();

// Registers the timed-event commands of module "Timer" (the kernel calls it at start-up,
// after the clock commands).
void RegisterEventCommands();
// The last step of zarTimer_Update: the timed events, then the deferred events.
void ProcessEvents();

}  // namespace qz::timer
