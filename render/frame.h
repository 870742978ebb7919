#pragma once
// The render API's frame and device-loss pieces, for its own files.
#include "render/local.h"

namespace qz::render {

// The texture viewer forgets a destroyed texture (null: any texture).
void ForgetViewedTexture(TextureContainer* container);
TextureContainer* ViewedTexture();
// One of the nine statistics lines as last refreshed ("" before the first refresh).
const char* StatisticsLine(int index);
// Where the overlay's text goes; null sends it to the kernel's debug text.
typedef void (*StatisticsTextHook)(float x, float y, ULONG argb, const char* text);
void SetStatisticsTextHook(StatisticsTextHook hook);

// User resources: every callback with the action, newest first. A callback may destroy
// records (its own included) or create new ones while the walk runs.
void CallUserResources(USERRES_ACTION action);

}  // namespace qz::render
