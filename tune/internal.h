#pragma once
// What other kernel modules may call in the performance monitor; a host may not.
#include "qz/zarTune.h"

namespace qz::tune {

// What the monitor's display needs from the kernel above it: the kernel's debug text (x, y
// as fractions of the window) and the window's size. The kernel installs it before
// zarTune_Initialize; without it the display draws no text and takes a 1024 x 768 window.
struct DisplayHost {
    LONG (*drawText)(float x, float y, ULONG argb, const char* text);
    LONG (*windowSize)(ULONG* width, ULONG* height);
};
void SetDisplayHost(const DisplayHost* host);

}  // namespace qz::tune
