// Time. Every clock derives from one microsecond time base so that tick count, performance
// counter and Sleep agree; the manual clock replaces the base while enabled and hands back
// to the real one without going backwards.
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/win/local.h"
#include "qz/platform/qzplatform.h"

namespace {

// The performance counter runs at 10 MHz, a common rate on Windows.
constexpr LONGLONG kCounterFrequency = 10000000;

// Read several times a frame, changed rarely (tests and tools switching the manual clock):
// readers take no lock but retry while a change is under way (the sequence is odd during a
// change); changes take the lock among themselves.
struct Clock {
    std::mutex lock;
    std::atomic<uint32_t> sequence{0};
    std::atomic<bool> manual{false};
    std::atomic<double> manualNow{0.0};  // microseconds, while manual
    std::atomic<double> offset{0.0};     // added to the real clock so that leaving manual mode is seamless
};
Clock& TheClock() {
    static Clock* clock = new Clock;
    return *clock;
}

double RealMicroseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Brackets a change of the clock; the caller holds the lock.
struct Change {
    explicit Change(Clock& c) : clock(c) {
        clock.sequence.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    ~Change() { clock.sequence.fetch_add(1, std::memory_order_release); }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    Clock& clock;
};

}  // namespace

namespace qz::win {

double NowMicroseconds() {
    Clock& c = TheClock();
    for (;;) {
        const uint32_t before = c.sequence.load(std::memory_order_acquire);
        // The real clock is read inside the checked span too: a reading taken after a switch
        // to the manual clock, with the offset from before it, could run ahead of the manual
        // time and the next reading would go backwards.
        const double now = c.manual.load(std::memory_order_relaxed)
                               ? c.manualNow.load(std::memory_order_relaxed)
                               : RealMicroseconds() + c.offset.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && c.sequence.load(std::memory_order_relaxed) == before) return now;
    }
}

}  // namespace qz::win

void qzPlatform_SetManualClock(BOOL enable) {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> guard(c.lock);
    if (bool(enable) == c.manual.load(std::memory_order_relaxed)) return;
    Change change(c);
    if (enable) {
        c.manualNow.store(RealMicroseconds() + c.offset.load(std::memory_order_relaxed), std::memory_order_relaxed);
    } else {
        c.offset.store(c.manualNow.load(std::memory_order_relaxed) - RealMicroseconds(), std::memory_order_relaxed);
    }
    c.manual.store(enable != 0, std::memory_order_relaxed);
}

void qzPlatform_AdvanceClock(double microseconds) {
    if (!(microseconds > 0.0)) return;  // time never runs backwards (NaN refused too)
    Clock& c = TheClock();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.manual.load(std::memory_order_relaxed)) return;
    Change change(c);
    c.manualNow.store(c.manualNow.load(std::memory_order_relaxed) + microseconds, std::memory_order_relaxed);
}

void Sleep(DWORD milliseconds) {
    {
        Clock& c = TheClock();
        std::lock_guard<std::mutex> guard(c.lock);
        if (c.manual.load(std::memory_order_relaxed)) {
            Change change(c);
            c.manualNow.store(c.manualNow.load(std::memory_order_relaxed) + double(milliseconds) * 1000.0,
                              std::memory_order_relaxed);
            return;
        }
    }
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    // Wraps every 49.7 days, as the original does.
    return static_cast<DWORD>(static_cast<uint64_t>(qz::win::NowMicroseconds() / 1000.0));
}

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) return FALSE;
    counter->QuadPart =
        static_cast<LONGLONG>(std::floor(qz::win::NowMicroseconds() * (kCounterFrequency / 1e6)));
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* out) {
    if (!out) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    out->wYear = WORD(t.tm_year + 1900);
    out->wMonth = WORD(t.tm_mon + 1);
    out->wDayOfWeek = WORD(t.tm_wday);
    out->wDay = WORD(t.tm_mday);
    out->wHour = WORD(t.tm_hour);
    out->wMinute = WORD(t.tm_min);
    out->wSecond = WORD(t.tm_sec);
    out->wMilliseconds = WORD(ts.tv_nsec / 1000000);
}
