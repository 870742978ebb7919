#pragma once
// What the debug shapes hand to GLPort, for the folder's tests: every primitive a shape
// draws, with its GLPort type and its vertices as given.
#include "qz/GLPort.h"

namespace qz::glport {

struct ShapeVertexRecord {
    float x, y, z;
    ULONG colour;
};
// Called at the end of each primitive a shape draws; null stops the calls.
typedef void (*ShapePrimitiveTap)(ULONG type, const ShapeVertexRecord* vertices, ULONG count);
void SetShapePrimitiveTap(ShapePrimitiveTap tap);

}  // namespace qz::glport
