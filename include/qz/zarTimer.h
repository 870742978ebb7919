#pragma once
// Exported zarTimer functions: the high-resolution system clock, the per-frame system step,
// two scaled game clocks (channels 0 and 1), game speed, pause and speed animation.
//
// Ticks are whole milliseconds (32-bit, wrapping); times are seconds; speeds are factors
// (1.0 = real time, 0 = stopped). Channel indices other than 0 and 1 read as 0 and are
// ignored by the setters.
#include "qz/platform/win32.h"

// Resets both channels (everything 0, channel speeds 1.0); speed, pause, frame count and
// the system tick survive.
QZ_API void zarTimer_Initialize();
// Advances every clock by one frame and runs due events. Always 0.
QZ_API LONG zarTimer_Update();

// High-resolution clock, read on demand.
QZ_API double zarTimer_GetSystemMicroSeconds();
QZ_API ULONG zarTimer_GetSystemMilliSeconds();
QZ_API float zarTimer_GetSystemTime();

// Frame clock: values of the last update.
QZ_API ULONG zarTimer_GetFrame();
QZ_API ULONG zarTimer_GetSystemTick();
QZ_API ULONG zarTimer_GetSystemDeltaTicks();
QZ_API float zarTimer_GetSystemDeltaTime();
QZ_API void zarTimer_SetSystemTick(ULONG tick);
QZ_API void zarTimer_SetSystemDeltaTicks(ULONG ticks);
QZ_API void zarTimer_SetSystemDeltaTime(float seconds);

// Game clocks.
QZ_API ULONG zarTimer_GetTicks(int channel);
QZ_API ULONG zarTimer_GetDeltaTicks(int channel);
QZ_API float zarTimer_GetTime(int channel);
QZ_API float zarTimer_GetDeltaTime(int channel);
QZ_API void zarTimer_SetTicks(ULONG ticks, int channel);
QZ_API void zarTimer_SetTime(float seconds, int channel);
// A step above 500 ms is stored as 0.
QZ_API void zarTimer_SetDeltaTicks(ULONG ticks, int channel);
// A negative step is stored as 0.
QZ_API void zarTimer_SetDeltaTime(float seconds, int channel);

// Speed and pause. A change of the global speed is passed on to the host's sound system as
// the console line "sound:FrequencyFactor <percent>" while affect sounds is on.
QZ_API void zarTimer_SetSpeed(float speed);
QZ_API float zarTimer_GetSpeed();
QZ_API void zarTimer_SetSpeed2(int channel, float speed);
QZ_API float zarTimer_GetSpeed2(int channel);
// 1 exactly when the global speed is 0.
QZ_API int zarTimer_IsPaused();
QZ_API void zarTimer_Pause();
QZ_API void zarTimer_Resume();
// A locked pause cannot be changed from the console.
QZ_API void zarTimer_LockPause(int lock);

// Speed animation: ramp to target in `ramp` ms, hold `hold` ms, ramp back in `back` ms.
// back 0xFFFFFFFF: stay at the target; hold 0xFFFFFFFF: no hold.
QZ_API void zarTimer_AnimateSpeed(float target, ULONG ramp, ULONG back, ULONG hold);
QZ_API void zarTimer_AbortAnimation();
QZ_API int zarTimer_GetAnimation();
QZ_API void zarTimer_PauseAnimation(int pause);
QZ_API float zarTimer_GetAnimProgress();

// ---------------------------------------------------------------------------------------
// Timed and deferred events. Both advance with channel 0's step, so they slow down, speed
// up and stop with the game speed; a negative step counts as 0. They are processed at the
// end of every zarTimer_Update, timed events first.

// A timed event's callback gets the event's name and the context given at creation.
typedef void (*ZARTIMER_EVENT_CALLBACK)(char* name, void* context);
// A deferred event's callback gets its context.
typedef void (*ZARTIMER_DEFERRED_CALLBACK)(void* context);

// A named event that fires every `period` ms of game time, calling `callback` (may be null)
// and then running `command` as a console line (null or "" for none). `spread` (clamped to
// 0..100) draws each interval at random between period -/+ spread percent from the
// zarRandom sequence; a drawn interval of 0 is taken as 1 ms. A period of 0 never fires by
// itself (only zarTimer_ForceEvent fires it). Names are unique, compared without regard to
// case. 0 on success; E_FAIL when an event of that name exists; E_OUTOFMEMORY when the
// record cannot be allocated.
QZ_API LONG zarTimer_CreateEvent(const char* name, ULONG period, int spread, const char* command,
                                 ZARTIMER_EVENT_CALLBACK callback, void* context);
// E_FAIL when there is no such event. Safe from inside any event's callback, the event's
// own included.
QZ_API LONG zarTimer_DeleteEvent(const char* name);
QZ_API int zarTimer_FindEvent(const char* name);
// Sets the period and spread again and restarts the interval.
QZ_API void zarTimer_SetupEvent(const char* name, ULONG period, int spread);
// Moves the event to `percent` (clamped to 0..100) of its current interval.
QZ_API void zarTimer_SetEventPhase(const char* name, int percent);
// Percent of the current interval that has passed; 0 for an unknown event or an interval of 0.
QZ_API int zarTimer_GetEventPhase(const char* name);
// A disabled event keeps its elapsed time.
QZ_API void zarTimer_EnableEvent(const char* name, int enable);
QZ_API int zarTimer_IsEventEnabled(const char* name);
// Fires the event now and restarts its interval. Ignored for an event that is firing at
// the time (its own callback or command asking again).
QZ_API void zarTimer_ForceEvent(const char* name);
// Restarts the interval without firing.
QZ_API void zarTimer_ResetEvent(const char* name);

// Calls `callback` once, at the first update at which `delay` ms of game time have run out
// (delay 0: the first update in which game time advances); a negative delay calls it at
// every update until cancelled. Returns the event's identifier (1, 2, ...), or E_OUTOFMEMORY
// when the record cannot be allocated. Deferred events due in the same update fire newest
// first.
QZ_API LONG zarTimer_CreateDeferredEvent(LONG delay, ZARTIMER_DEFERRED_CALLBACK callback, void* context);
// 0 when the event was pending and is now removed; E_FAIL when there is none (also for an
// event that has already fired). Safe from inside any deferred callback.
QZ_API LONG zarTimer_CancelDeferredEvent(LONG id);

// 1 in the frame in which channel's ticks cross a multiple of `period` (every caller in that
// frame gets 1), else 0. The first call for a period only starts watching it and answers 0.
// Periods are watched independently of the channel. A period of 0 answers 0.
QZ_API int zarTimer_IsTimePassed(ULONG period, int channel);
