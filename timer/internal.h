#pragma once
// What other subsystems may call in the Timer; a host may not.
#include "qz/zarTimer.h"

namespace qz::timer {

// Registers the clock and speed commands of module "Timer" (the kernel calls it at start-up,
// after the console's registry exists).
void RegisterCommands();

// Step of zarTimer_Update that runs the timed events, then the deferred events, after the
// clocks have advanced. The event module supplies it; until then the step does nothing.
typedef void (*EventProcessor)();
void SetEventProcessor(EventProcessor processor);

}  // namespace qz::timer
