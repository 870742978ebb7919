// The kernel's random numbers: the linear congruential generator of the C runtime the engine
// was first built with, kept bit for bit so that seeded sequences match across platforms.
#include <cstdint>

#include "qz/zarRandom.h"

namespace {

thread_local uint32_t t_state = 1;

}  // namespace

QZ_API void zarRandom_SRand(ULONG seed) { t_state = seed; }

QZ_API ULONG zarRandom_Rand() {
    t_state = t_state * 214013u + 2531011u;
    return (t_state >> 16) & 0x7FFFu;
}
