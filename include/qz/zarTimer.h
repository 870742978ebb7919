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
