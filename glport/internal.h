#pragma once
// What other kernel modules (and the tests) may see of GLPort beyond its exported functions;
// a host may not.
#include "qz/GLPort.h"

namespace qz::glport {

// The size of the one vertex block every primitive is assembled in.
constexpr ULONG kBufferBytes = 307200;

// The block itself (null before initialisation) and the vertices written into it since the
// primitive, or its last piece, began.
const BYTE* Buffer();
ULONG VertexCount();
bool PrimitiveOpen();
// The render API's "GLPort" primitive whose vertex data is the block.
void* PortPrimitive();
// Makes every format use the general vertex writer instead of its direct one (for the
// check that both write the same bytes).
void UseGeneralWriter(bool general);

}  // namespace qz::glport
