#pragma once
// What other kernel modules may call in the Timer; a host may not.
#include "qz/zarTimer.h"

// Registers the clock and speed commands of module "Timer" (the kernel calls it at start-up,
// after the console's registry exists).
void RegisterTimerCommands();

// Step of zarTimer_Update that runs the timed events, then the deferred events, after the
// clocks have advanced. The event module supplies it; until then the step does nothing.
typedef void (*TimerEventProcessor)();
void SetTimerEventProcessor(TimerEventProcessor processor);
