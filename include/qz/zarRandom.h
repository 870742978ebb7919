#pragma once
// Exported zarRandom functions: the one pseudo-random sequence shared by the host and the
// engine (the Timer's random event intervals draw from it), so that a host that seeds it
// gets reproducible event timing.
#include "qz/platform/win32.h"

// Starts the sequence again from `seed`. Before the first call the state is 1.
QZ_API void zarRandom_SRand(ULONG seed);
// The next value of the sequence, 0 to 32767. The state belongs to the calling thread.
QZ_API ULONG zarRandom_Rand();
