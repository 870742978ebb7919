#pragma once
// Exported zarShape functions: tessellated spheres and upper hemispheres with levels of
// detail. Every level is a primitive of the render API in the shared container "Shapes".
// The host works on one selected shape at a time: select it (which picks the level from the
// current world and view transforms), optionally recolour it or remap its texture
// coordinates, and render it with whatever states, textures and world transform are current.
//
// Results are 0 on success and 0x80004005 on failure.
#include "qz/platform/win32.h"

// Creation flags; other bits are ignored.
#define ZARSHAPE_SINGLELOD 0x01   // only the finest level; selection never changes the level
#define ZARSHAPE_HEMISPHERE 0x04  // only the upper half (y >= 0), from the top pole to the equator
#define ZARSHAPE_PLANARUV 0x08    // texture coordinates projected from above onto the x-z plane

QZ_API LONG zarShape_Initialize();
// Destroys every shape and clears the selection.
QZ_API LONG zarShape_Finalize();
// A larger bias switches to coarser levels sooner; 0 always gives the finest level.
QZ_API LONG zarShape_SetLODBias(float bias);
// segments: around the finest level, rounded down to a multiple of 4, at least 4; each
// coarser level has 4 fewer. Negative counts, and counts whose finest level would pass
// 65535 vertices, are refused. *shape is left alone on failure.
QZ_API LONG zarShape_CreateSphere(float radius, int segments, ULONG color, ULONG flags, void** shape);
// Fails for a handle that is not a live shape; clears the caller's handle on success.
QZ_API LONG zarShape_DestroyShape(void** shape);
// Null, or a handle that is not a live shape, clears the selection.
QZ_API LONG zarShape_SelectShape(void* shape);
// Recolours the selected shape's current level (the others keep their colour).
QZ_API LONG zarShape_SetColor(ULONG color);
// u = (built u - 0.5) * scaleU + shiftU + 0.5, v likewise, on the current level; always from
// the coordinates as built, so (1, 1, 0, 0) restores them. The fifth argument is unused.
QZ_API LONG zarShape_SetTexCoords(float scaleU, float scaleV, float shiftU, float shiftV, float unused);
// Draws the selected shape's current level, uploading it first when it was changed.
QZ_API LONG zarShape_RenderShape();
