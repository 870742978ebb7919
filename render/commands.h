#pragma once
// The "3DAPI" console module and the frame's switches it changes, for the render API's own
// files.
#include "qz/platform/win32.h"

namespace qz::render {

// The texture commands' handler, installed by the module that implements them; until then
// each of those commands prints that it is not built yet.
typedef LONG (*TextureCommandHandler)(ULONG id, int argc, char** argv);
void SetTextureCommandHandler(TextureCommandHandler handler);

// The statistics overlay switch ("ShowStatistics").
void SetShowStatistics(int show);
int ShowStatistics();

}  // namespace qz::render
