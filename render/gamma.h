#pragma once
// The gamma-ramp adjustments, for the render API's own files (initialisation and the
// "3DAPI" commands). Each adjustment takes red, green and blue, rebuilds the combined ramp
// and sends it to the device, returning zar3DAPI_SetGammaRamp's result.
#include "qz/zar3DAPI.h"

namespace qz::render {

void SetGammaBrightness(float r, float g, float b);  // each clamped to -1..+1
void SetGammaContrast(float r, float g, float b);    // each clamped to -1..+1
void SetGammaExponent(float r, float g, float b);    // each clamped to -1..+1
void SetGammaReverse(float r, float g, float b);
void SetGammaMagnify(float r, float g, float b);

// Neutral tables and factors (3DAPI initialisation).
void ResetGamma();
// "gamma_brightness", "gamma_contrast", "gamma_gamma" with their change checks.
void CreateGammaVariables();
// The handler of "SetBrightness", "SetContrast", "SetGamma", "ReverseChannels" and
// "MagnifyChannels" (ids 6041 to 6045).
LONG GammaCommand(ULONG id, int argc, char** argv);
// The ramp the adjustments last built.
const ZAR3DAPI_GAMMARAMP& CombinedGammaRamp();

}  // namespace qz::render
