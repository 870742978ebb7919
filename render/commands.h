#pragma once
// The "3DAPI" console module and the frame's switches it changes, for the render API's own
// files.
#include "qz/platform/win32.h"

namespace qz::render {

// The statistics overlay switch ("ShowStatistics").
void SetShowStatistics(int show);
int ShowStatistics();

}  // namespace qz::render
