#pragma once
// The console side of the texture manager: the two reports and the texture commands of the
// "3DAPI" module, addressed by texture index (1 = the oldest container).
#include "render/local.h"

namespace qz::render {

// The texture commands' shared handler (ids 6010-6033); always 0 to the console.
LONG TextureCommand(ULONG id, int argc, char** argv);

// One line per container; recentOnly keeps those bound during the last 1000 ms.
void PrintTextureList(bool recentOnly);
// Every field of one container and of its device texture's level 0.
void PrintTextureDetails(int index);

// The index "ShowNextTexture" and "ShowPrevTexture" start from (-1: none shown yet).
int ShownTextureIndex();
void ResetShownTextureIndex();

}  // namespace qz::render
