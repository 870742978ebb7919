// Timed events (named, periodic, optionally with a random spread), deferred events (once
// after a delay, or every update) and the period-crossing query, all on channel 0's game
// time.
//
// Callbacks and command lines run while the lists are being walked and may delete, cancel,
// create or fire any event, their own included. Records removed during a walk are only
// marked and are freed when the outermost walk ends, so no walk ever follows a freed record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "qz/zarConsole.h"
#include "qz/zarRandom.h"
#include "console/internal.h"
#include "timer/internal.h"
#include "utils/internal.h"

namespace qz::timer {
namespace {

using utils::TrackedAlloc;
using utils::TrackedFree;

constexpr const char* kSource = "zarKernel\\zarTimer";
constexpr size_t kNameSize = 256;

struct TimedEvent {
    ~TimedEvent() { TrackedFree(command); }

    char name[kNameSize];
    TimedEvent* next;
    ULONG period;
    int random;
    // 64 bits: period + spread can pass 32 bits, and a long frame must not wrap the sum.
    uint64_t minimum, maximum;
    char* command;
    ZARTIMER_EVENT_CALLBACK callback;
    void* context;
    int enabled;
    uint64_t elapsed;
    uint64_t interval;
    bool deleted;  // removed during a walk, freed after it
    bool firing;   // its callback or command is running
};

struct DeferredEvent {
    LONG id;
    LONG delay;
    ZARTIMER_DEFERRED_CALLBACK callback;
    void* context;
    DeferredEvent* next;
    bool removed;  // fired or cancelled during a walk, freed after it
};

struct PeriodCheck {
    ULONG period;
    ULONG lastQuotient;
    ULONG frame;
};

struct Events {
    TimedEvent* timed = nullptr;        // creation order
    DeferredEvent* deferred = nullptr;  // newest first
    LONG lastDeferredId = 0;
    PeriodCheck* checks = nullptr;
    ULONG checkCount = 0;
    ULONG checkCapacity = 0;
    int walkDepth = 0;
};
Events g;

void DestroyTimed(TimedEvent* e) {
    e->~TimedEvent();
    TrackedFree(e);
}

// Frees what was removed while callbacks could run.
void Sweep() {
    for (TimedEvent** link = &g.timed; *link;) {
        TimedEvent* e = *link;
        if (!e->deleted) {
            link = &e->next;
            continue;
        }
        *link = e->next;
        DestroyTimed(e);
    }
    for (DeferredEvent** link = &g.deferred; *link;) {
        DeferredEvent* d = *link;
        if (!d->removed) {
            link = &d->next;
            continue;
        }
        *link = d->next;
        TrackedFree(d);
    }
}

// Held while callbacks may run; the outermost one frees the removed records.
struct Walk {
    Walk() { ++g.walkDepth; }
    ~Walk() {
        if (--g.walkDepth == 0) Sweep();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
};

// Over the characters a record keeps, so that a longer name finds the record it made.
TimedEvent* Find(const char* name) {
    if (!name) return nullptr;
    for (TimedEvent* e = g.timed; e; e = e->next)
        if (!e->deleted && strncasecmp(e->name, name, kNameSize - 1) == 0) return e;
    return nullptr;
}

// Channel 0's step; a negative game speed gives a negative step, which counts as none.
uint64_t GameStep() {
    const LONG step = (LONG)zarTimer_GetDeltaTicks(0);
    return step < 0 ? 0 : (uint64_t)step;
}

uint64_t NextInterval(const TimedEvent* e) {
    if (!e->random || e->period == 0) return e->period;
    const uint64_t drawn = e->minimum + (uint64_t)zarRandom_Rand() * (e->maximum - e->minimum) / 32767u;
    // A drawn 0 would stop the event for good.
    return drawn ? drawn : 1;
}

void Setup(TimedEvent* e, ULONG period, int spread) {
    if (spread < 0) spread = 0;
    if (spread > 100) spread = 100;
    e->period = period;
    e->elapsed = 0;
    e->random = spread > 0;
    const uint64_t d = (uint64_t)period * (uint64_t)spread / 100u;
    e->minimum = period - d;
    e->maximum = period + d;
    e->interval = NextInterval(e);
}

void Restart(TimedEvent* e) {
    e->elapsed = 0;
    e->interval = NextInterval(e);
}

void Fire(TimedEvent* e) {
    e->firing = true;
    if (e->callback) e->callback(e->name, e->context);
    // An event its callback deleted is gone: its command does not run any more.
    if (!e->deleted && e->command) zarConsole_ExecuteString(e->command);
    e->firing = false;
}

void ProcessTimed(uint64_t step) {
    if (!g.timed) return;
    Walk walk;
    // Events created by callbacks start with the next update.
    TimedEvent* last = g.timed;
    while (last->next) last = last->next;
    for (TimedEvent* e = g.timed; e;) {
        TimedEvent* next = e == last ? nullptr : e->next;
        if (!e->deleted && e->interval != 0 && e->enabled) {
            e->elapsed += step;
            if (e->elapsed > e->interval) {
                const uint64_t interval = e->interval;
                bool interrupted = false;
                do {
                    const uint64_t before = e->elapsed;
                    Fire(e);
                    // Deleted, or restarted / set up / moved by its own callback: what the
                    // callback left stands.
                    if (e->deleted || e->elapsed != before || e->interval != interval) {
                        interrupted = true;
                        break;
                    }
                    e->elapsed -= interval;
                } while (e->elapsed > interval);
                if (!interrupted) e->interval = NextInterval(e);
            }
        }
        e = next;
    }
}

void ProcessDeferred(uint64_t step) {
    if (!g.deferred) return;
    Walk walk;
    for (DeferredEvent* d = g.deferred; d;) {
        DeferredEvent* next = d->next;
        if (!d->removed) {
            if (d->delay < 0) {
                if (d->callback) d->callback(d->context);
            } else {
                const int64_t left = (int64_t)d->delay - (int64_t)step;
                if (left >= 0) {
                    d->delay = (LONG)left;
                } else {
                    // Gone before its callback runs: cancelling it from there finds nothing.
                    d->removed = true;
                    if (d->callback) d->callback(d->context);
                }
            }
        }
        d = next;
    }
}

// A decimal number; a non-number gives 0.
ULONG ParseNumber(const char* text) { return (ULONG)std::strtoul(text, nullptr, 10); }

LONG EventCommand(ULONG id, int argc, char** argv) {
    if (id == 7001) {
        const char* command = argc > 3 ? argv[3] : nullptr;
        if (zarTimer_CreateEvent(argv[0], ParseNumber(argv[1]), std::atoi(argv[2]), command, nullptr, nullptr) < 0)
            zarConsole_Print("Event creation failed");
        return 0;
    }
    if (!Find(argv[0])) {
        zarConsole_Print("\tERROR: Event '%s' not found", argv[0]);
        return -100;
    }
    switch (id) {
        case 7002:
            if (zarTimer_DeleteEvent(argv[0]) < 0) zarConsole_Print("Event deletion failed");
            break;
        case 7003: zarTimer_SetupEvent(argv[0], ParseNumber(argv[1]), std::atoi(argv[2])); break;
        case 7004: zarTimer_SetEventPhase(argv[0], std::atoi(argv[1])); break;
        case 7005: zarConsole_Print("\tPhase = %d%%", zarTimer_GetEventPhase(argv[0])); break;
        case 7006: zarTimer_EnableEvent(argv[0], std::atoi(argv[1])); break;
        case 7007: zarTimer_ForceEvent(argv[0]); break;
        case 7008: zarTimer_ResetEvent(argv[0]); break;
        default: break;
    }
    return 0;
}

}  // namespace

void RegisterEventCommands() {
    static constexpr qz::console::CommandEntry kCommands[] = {
        {"CreateEvent", 4, 0, 7001},   {"DeleteEvent", 1, 0, 7002},   {"SetupEvent", 3, 0, 7003},
        {"SetEventPhase", 2, 0, 7004}, {"GetEventPhase", 1, 0, 7005}, {"EnableEvent", 2, 0, 7006},
        {"ForceEvent", 1, 0, 7007},    {"ResetEvent", 1, 0, 7008},
    };
    qz::console::RegisterCommandTable("Timer", EventCommand, kCommands);
}

void ProcessEvents() {
    const uint64_t step = GameStep();
    ProcessTimed(step);
    ProcessDeferred(step);
}

}  // namespace qz::timer

using namespace qz::timer;

QZ_API LONG zarTimer_CreateEvent(const char* name, ULONG period, int spread, const char* command,
                                 ZARTIMER_EVENT_CALLBACK callback, void* context) {
    if (!name || Find(name)) return E_FAIL;
    void* block = TrackedAlloc(sizeof(TimedEvent), kSource, __LINE__);
    if (!block) return E_OUTOFMEMORY;
    TimedEvent* e = new (block) TimedEvent{};
    std::strncpy(e->name, name, kNameSize - 1);
    if (command && *command) {
        const size_t size = std::strlen(command) + 1;
        e->command = static_cast<char*>(TrackedAlloc(size, kSource, __LINE__));
        if (!e->command) {
            DestroyTimed(e);
            return E_OUTOFMEMORY;
        }
        std::memcpy(e->command, command, size);
    }
    e->callback = callback;
    e->context = context;
    e->enabled = 1;
    Setup(e, period, spread);
    TimedEvent** link = &g.timed;
    while (*link) link = &(*link)->next;
    *link = e;
    return S_OK;
}

QZ_API LONG zarTimer_DeleteEvent(const char* name) {
    TimedEvent* e = Find(name);
    if (!e) return E_FAIL;
    if (g.walkDepth > 0) {
        e->deleted = true;
        return S_OK;
    }
    for (TimedEvent** link = &g.timed; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            break;
        }
    }
    DestroyTimed(e);
    return S_OK;
}

QZ_API int zarTimer_FindEvent(const char* name) { return Find(name) ? 1 : 0; }

QZ_API void zarTimer_SetupEvent(const char* name, ULONG period, int spread) {
    if (TimedEvent* e = Find(name)) Setup(e, period, spread);
}

QZ_API void zarTimer_SetEventPhase(const char* name, int percent) {
    TimedEvent* e = Find(name);
    if (!e) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    e->elapsed = e->interval * (uint64_t)percent / 100u;
}

QZ_API int zarTimer_GetEventPhase(const char* name) {
    const TimedEvent* e = Find(name);
    if (!e || e->interval == 0) return 0;
    return (int)(e->elapsed * 100u / e->interval);
}

QZ_API void zarTimer_EnableEvent(const char* name, int enable) {
    if (TimedEvent* e = Find(name)) e->enabled = enable;
}

QZ_API int zarTimer_IsEventEnabled(const char* name) {
    const TimedEvent* e = Find(name);
    return e ? e->enabled : 0;
}

QZ_API void zarTimer_ForceEvent(const char* name) {
    TimedEvent* e = Find(name);
    if (!e || e->firing) return;
    Walk walk;
    Fire(e);
    if (!e->deleted) Restart(e);
}

QZ_API void zarTimer_ResetEvent(const char* name) {
    if (TimedEvent* e = Find(name)) Restart(e);
}

QZ_API LONG zarTimer_CreateDeferredEvent(LONG delay, ZARTIMER_DEFERRED_CALLBACK callback, void* context) {
    auto* d = static_cast<DeferredEvent*>(TrackedAlloc(sizeof(DeferredEvent), kSource, __LINE__));
    if (!d) return E_OUTOFMEMORY;
    d->id = ++g.lastDeferredId;
    d->delay = delay;
    d->callback = callback;
    d->context = context;
    d->next = g.deferred;
    g.deferred = d;
    return d->id;
}

QZ_API LONG zarTimer_CancelDeferredEvent(LONG id) {
    for (DeferredEvent** link = &g.deferred; *link; link = &(*link)->next) {
        DeferredEvent* d = *link;
        if (d->id != id || d->removed) continue;
        if (g.walkDepth > 0) {
            d->removed = true;
        } else {
            *link = d->next;
            TrackedFree(d);
        }
        return S_OK;
    }
    return E_FAIL;
}

QZ_API int zarTimer_IsTimePassed(ULONG period, int channel) {
    if (period == 0) return 0;
    const ULONG q = zarTimer_GetTicks(channel) / period;
    const ULONG f = zarTimer_GetFrame();
    for (ULONG i = 0; i < g.checkCount; ++i) {
        PeriodCheck& c = g.checks[i];
        if (c.period != period) continue;
        if (q > c.lastQuotient) {
            c.lastQuotient = q;
            c.frame = f;
            return 1;
        }
        return c.frame == f ? 1 : 0;
    }
    if (g.checkCount == g.checkCapacity) {
        const ULONG capacity = g.checkCapacity + 4;
        auto* grown = static_cast<PeriodCheck*>(TrackedAlloc(capacity * sizeof(PeriodCheck), kSource, __LINE__));
        if (!grown) return 0;
        if (g.checks) std::memcpy(grown, g.checks, g.checkCount * sizeof(PeriodCheck));
        TrackedFree(g.checks);
        g.checks = grown;
        g.checkCapacity = capacity;
    }
    // A frame other than this one: a second caller in this frame must not read a crossing.
    g.checks[g.checkCount++] = {period, q, f - 1};
    return 0;
}
