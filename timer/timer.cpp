// System and game clocks, game speed, pause and speed animation.
#include <cstdio>
#include <cstdlib>

#include "qz/zarConsole.h"
#include "timer/internal.h"

#include "console/internal.h"

namespace {

// Marks that no update has set the system tick yet, so the first zarTimer_Update measures 0 ms
// instead of the whole uptime.
constexpr ULONG kNoTick = 0xFFFFFFFF;
// An omitted duration, which differs from 0: an absent phase is skipped, while a phase of 0 ms is
// entered and ends at its first step.
constexpr ULONG kAbsent = 0xFFFFFFFF;

// Ticks are milliseconds and times are seconds. The accumulated time is the master value: each
// update derives the ticks from it.
struct TimerChannel {
    ULONG ticks;
    ULONG deltaTicks;
    float time;
    float deltaTime;
    float speed;
};

struct SpeedAnimation {
    int running;
    int paused;
    int phase;  // 1 ramp to target, 2 hold, 3 ramp back
    ULONG phaseElapsed;
    float startSpeed;
    float targetSpeed;
    ULONG rampDuration, holdDuration, returnDuration;
    int hasHold;
    int hasReturn;
};

// The fallback of 1000 fits GetTickCount, which zarTimer_GetSystemMicroSeconds reads when the
// performance counter fails: count divided by frequency is seconds either way.
double ReadCounterFrequency() {
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) return (double)frequency.QuadPart;
    return 1000.0;
}

struct TimerState {
    double counterFrequency = ReadCounterFrequency();  // once, when the library is loaded
    ULONG frame = 0;
    ULONG systemTick = kNoTick;
    ULONG systemDeltaTicks = 0;
    float systemDeltaTime = 0;
    float speed = 1.0f;
    int affectSounds = 1;
    TimerChannel channels[2] = {{0, 0, 0, 0, 1.0f}, {0, 0, 0, 0, 1.0f}};
    int paused = 0;
    // Meaningful only while paused is set; Pause fills it and Resume reads it.
    float speedBeforePause = 1.0f;
    // Stops only the console's Pause and Resume commands; zarTimer_Pause and zarTimer_Resume don't
    // look at it.
    int pauseLocked = 0;
    int updateInProgress = 0;
    SpeedAnimation animation = {};
};
TimerState g;

// Only channels 0 and 1 exist. For other numbers the null result makes the getters return 0 and
// the setters do nothing.
TimerChannel* Channel(int channel) { return (channel == 0 || channel == 1) ? &g.channels[channel] : nullptr; }

// Every change of the global speed made by the Timer goes through here, so that the host's
// sound system can follow it.
void ChangeSpeed(float speed) {
    g.speed = speed;
    if (g.affectSounds) {
        char line[64];
        // The stored speed times 100 as a real number, truncated (0.29f gives 28, not a rounded 29).
        std::snprintf(line, sizeof(line), "sound:FrequencyFactor %d", (int)((double)speed * 100.0));
        zarConsole_ExecuteString(line);
    }
}

// Takes real milliseconds, not scaled by the speed, so an animation down to speed 0 can still ramp
// back. A ramp interpolates linearly: from 1.0 to 0.5 over 1000 ms, 250 ms in, p is 0.25 and the
// speed is 0.75 * 1.0 + 0.25 * 0.5 = 0.875.
void StepAnimation(ULONG dt) {
    SpeedAnimation& a = g.animation;
    a.phaseElapsed += dt;
    ULONG duration = a.phase == 1 ? a.rampDuration : a.phase == 2 ? a.holdDuration : a.returnDuration;
    // A phase of length 0 is complete as soon as it is entered.
    double p = duration ? (double)a.phaseElapsed / (double)duration : 2.0;
    // At exactly 1.0 the phase still counts as running; it ends at the first step beyond its
    // length. During a hold nothing is changed here.
    if (p <= 1.0) {
        float fp = (float)p;
        if (a.phase == 1) ChangeSpeed((1.0f - fp) * a.startSpeed + fp * a.targetSpeed);
        else if (a.phase == 3) ChangeSpeed((1.0f - fp) * a.targetSpeed + fp * a.startSpeed);
        return;
    }
    // The overshoot is dropped, not carried over: a 100 ms ramp stepped by 130 ms starts the next
    // phase at 0, not at 30.
    a.phaseElapsed = 0;
    switch (a.phase) {
        case 1:
            // Set exactly, since the last interpolated step usually stops short of the target.
            ChangeSpeed(a.targetSpeed);
            if (a.hasHold) a.phase = 2;
            else if (a.hasReturn) a.phase = 3;
            else a.running = 0;
            break;
        case 2: a.phase = 3; break;
        default:
            ChangeSpeed(a.startSpeed);
            a.running = 0;
            break;
    }
}

void PrintSpeed(float speed) {
    zarConsole_Print("\tSpeed = %.2f%%", speed * 100.0);
}

ULONG ParseUnsigned(const char* text) { return (ULONG)std::strtoul(text, nullptr, 10); }

// Speeds are typed and printed as percentages but stored as factors, so "SetSpeed 50" stores 0.5.
// argv[0] is the first argument, not the command's name.
LONG TimerCommand(ULONG id, int argc, char** argv) {
    switch (id) {
        case 5000: PrintSpeed(g.speed); break;
        case 5001: zarTimer_SetSpeed((float)(std::atof(argv[0]) * 0.01)); break;
        case 5004: PrintSpeed(zarTimer_GetSpeed2(std::atoi(argv[0]))); break;
        case 5005: zarTimer_SetSpeed2(std::atoi(argv[0]), (float)(std::atof(argv[1]) * 0.01)); break;
        case 5002:
            if (!g.pauseLocked) zarTimer_Pause();
            break;
        case 5003:
            if (!g.pauseLocked) zarTimer_Resume();
            break;
        case 6002:
            // The arguments are target, ramp, return, hold: the hold comes last although it runs
            // before the return, so it can be given only along with a return.
            zarTimer_AnimateSpeed((float)(std::atof(argv[0]) * 0.01), ParseUnsigned(argv[1]),
                                  argc > 2 ? ParseUnsigned(argv[2]) : kAbsent,
                                  argc > 3 ? ParseUnsigned(argv[3]) : kAbsent);
            break;
        case 6003: zarTimer_AbortAnimation(); break;
        case 7009: g.affectSounds = std::atoi(argv[0]); break;
        default: break;
    }
    return 0;
}

}  // namespace

namespace qz::timer {

// The last number of each entry is the id that TimerCommand switches on, so the two must change
// together.
void RegisterCommands() {
    static constexpr qz::console::CommandEntry kCommands[] = {
        {"GetSpeed", 0, 0, 5000},     {"SetSpeed", 1, 0, 5001},   {"GetSpeed2", 1, 0, 5004},
        {"SetSpeed2", 2, 0, 5005},    {"Pause", 0, 0, 5002},      {"Resume", 0, 0, 5003},
        {"AnimateSpeed", 4, 2, 6002}, {"AbortAnimation", 0, 0, 6003}, {"AffectSounds", 1, 0, 7009},
    };
    qz::console::RegisterCommandTable("Timer", TimerCommand, kCommands);
}

}  // namespace qz::timer

// Resets the two channels, including their own speeds; the global speed, pause, animation and
// system tick keep their values.
QZ_API void zarTimer_Initialize() {
    for (TimerChannel& c : g.channels) c = {0, 0, 0, 0, 1.0f};
}

QZ_API double zarTimer_GetSystemMicroSeconds() {
    LARGE_INTEGER counter;
    double count = QueryPerformanceCounter(&counter) ? (double)counter.QuadPart : (double)GetTickCount();
    return count / g.counterFrequency * 1000000.0;
}

QZ_API ULONG zarTimer_GetSystemMilliSeconds() {
    // Truncate toward zero, then wrap modulo 2^32 like the system's millisecond counter.
    return (ULONG)(unsigned long long)(zarTimer_GetSystemMicroSeconds() * 0.001);
}

QZ_API float zarTimer_GetSystemTime() { return (float)(zarTimer_GetSystemMilliSeconds() * 0.001); }

QZ_API LONG zarTimer_Update() {
    // A nested call, for instance from a timed event, returns at once, so the clocks advance only
    // once per update.
    if (g.updateInProgress) return 0;
    g.updateInProgress = 1;
    ++g.frame;
    ULONG now = zarTimer_GetSystemMilliSeconds();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFFB to 5
    // gives 10.
    ULONG dt = g.systemTick == kNoTick ? 0 : now - g.systemTick;
    g.systemTick = now;
    g.systemDeltaTicks = dt;
    g.systemDeltaTime = (float)(dt * 0.001);
    for (TimerChannel& c : g.channels) {
        // Both speeds multiply: 16 real ms at channel speed 0.5 and global speed 0.5 make 4 game
        // ms.
        long double x = (long double)dt * c.speed * g.speed;  // game milliseconds
        long double deltaTime = x * 0.001L;
        // A negative speed product stops the channel's time instead of running it backwards.
        c.deltaTime = deltaTime < 0 ? 0.0f : (float)deltaTime;
        // The fraction is cut off, so 7.5 ms reports 7; adding up these deltas can therefore fall
        // behind the ticks.
        c.deltaTicks = (ULONG)(long long)x;
        c.time += c.deltaTime;
        // Ticks follow the accumulated seconds so that rounding does not drift.
        c.ticks = (ULONG)(long long)((double)c.time * 1000.0);
    }
    // Runs after the channels have advanced, so a speed changed here first counts in the next
    // update.
    if (g.animation.running && !g.animation.paused) StepAnimation(dt);
    qz::timer::ProcessEvents();
    g.updateInProgress = 0;
    return 0;
}

QZ_API ULONG zarTimer_GetFrame() { return g.frame; }
QZ_API ULONG zarTimer_GetSystemTick() { return g.systemTick; }
QZ_API ULONG zarTimer_GetSystemDeltaTicks() { return g.systemDeltaTicks; }
QZ_API float zarTimer_GetSystemDeltaTime() { return g.systemDeltaTime; }
// The next update measures its delta from this value; 0xFFFFFFFF makes that delta 0.
QZ_API void zarTimer_SetSystemTick(ULONG tick) { g.systemTick = tick; }
QZ_API void zarTimer_SetSystemDeltaTicks(ULONG ticks) { g.systemDeltaTicks = ticks; }
QZ_API void zarTimer_SetSystemDeltaTime(float seconds) { g.systemDeltaTime = seconds; }

QZ_API ULONG zarTimer_GetTicks(int channel) {
    TimerChannel* c = Channel(channel);
    return c ? c->ticks : 0;
}
QZ_API ULONG zarTimer_GetDeltaTicks(int channel) {
    TimerChannel* c = Channel(channel);
    return c ? c->deltaTicks : 0;
}
QZ_API float zarTimer_GetTime(int channel) {
    TimerChannel* c = Channel(channel);
    return c ? c->time : 0.0f;
}
QZ_API float zarTimer_GetDeltaTime(int channel) {
    TimerChannel* c = Channel(channel);
    return c ? c->deltaTime : 0.0f;
}
// Lasts until the next update, which recomputes the ticks from the channel's time;
// zarTimer_SetTime moves the clock for good.
QZ_API void zarTimer_SetTicks(ULONG ticks, int channel) {
    if (TimerChannel* c = Channel(channel)) c->ticks = ticks;
}
QZ_API void zarTimer_SetTime(float seconds, int channel) {
    if (TimerChannel* c = Channel(channel)) c->time = seconds;
}
QZ_API void zarTimer_SetDeltaTicks(ULONG ticks, int channel) {
    // A large delta is discarded, not limited: 500 is kept, 501 becomes 0.
    if (TimerChannel* c = Channel(channel)) c->deltaTicks = ticks > 500 ? 0 : ticks;
}
QZ_API void zarTimer_SetDeltaTime(float seconds, int channel) {
    if (TimerChannel* c = Channel(channel)) c->deltaTime = seconds < 0 ? 0.0f : seconds;
}

QZ_API void zarTimer_SetSpeed(float speed) { ChangeSpeed(speed); }
QZ_API float zarTimer_GetSpeed() { return g.speed; }
QZ_API void zarTimer_SetSpeed2(int channel, float speed) {
    if (TimerChannel* c = Channel(channel)) c->speed = speed;
}
QZ_API float zarTimer_GetSpeed2(int channel) {
    TimerChannel* c = Channel(channel);
    return c ? c->speed : 0.0f;
}

// Looks at the speed, not at the pause flag, so a speed set to 0 by zarTimer_SetSpeed also counts
// as paused, though zarTimer_Resume then does nothing.
QZ_API int zarTimer_IsPaused() { return g.speed == 0.0f ? 1 : 0; }

QZ_API void zarTimer_Pause() {
    // A second pause would save the speed 0 and Resume could no longer restore the real one.
    if (g.paused) return;
    g.speedBeforePause = g.speed;
    g.paused = 1;
    ChangeSpeed(0.0f);
}

QZ_API void zarTimer_Resume() {
    if (!g.paused) return;
    g.paused = 0;
    // Replaces whatever speed was set during the pause.
    ChangeSpeed(g.speedBeforePause);
}

QZ_API void zarTimer_LockPause(int lock) { g.pauseLocked = lock; }

QZ_API void zarTimer_AnimateSpeed(float target, ULONG ramp, ULONG back, ULONG hold) {
    // Aborting first restores the old start speed, which is then captured below. A new animation
    // begun while a ramp from 1.0 stands at 0.7 thus starts from 1.0.
    if (g.animation.running) zarTimer_AbortAnimation();
    SpeedAnimation& a = g.animation;
    a.hasReturn = back != kAbsent;
    // A hold counts only with a return after it; without one the speed stays at the target anyway.
    a.hasHold = back != kAbsent && hold != kAbsent;
    a.holdDuration = a.hasHold ? hold : kAbsent;
    a.startSpeed = g.speed;
    a.targetSpeed = target;
    a.rampDuration = ramp;
    a.returnDuration = back;
    a.phaseElapsed = 0;
    a.phase = 1;
    a.paused = 0;
    a.running = 1;
}

QZ_API void zarTimer_AbortAnimation() {
    // Without a running animation there is no start speed to go back to.
    if (!g.animation.running) return;
    g.animation.running = 0;
    g.animation.paused = 0;
    ChangeSpeed(g.animation.startSpeed);
}

QZ_API int zarTimer_GetAnimation() { return g.animation.running ? 1 : 0; }

QZ_API void zarTimer_PauseAnimation(int pause) {
    if (!g.animation.running) return;
    if (pause) {
        // The phase and its elapsed time are kept, so a ramp continues from the point it had
        // reached once the pause is lifted.
        g.animation.paused = 1;
        ChangeSpeed(g.animation.startSpeed);
    } else {
        g.animation.paused = 0;
    }
}

// Measures the distance in speed, not in time: from 1.0 to 0.5, a speed of 0.75 gives 0.5. It
// falls again during the return ramp. Equal speeds give 0, which avoids dividing by zero.
QZ_API float zarTimer_GetAnimProgress() {
    const SpeedAnimation& a = g.animation;
    if (!a.running || a.targetSpeed == a.startSpeed) return 0.0f;
    return (g.speed - a.startSpeed) / (a.targetSpeed - a.startSpeed);
}
