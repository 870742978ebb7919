#pragma once
// Exported GLPort functions: immediate-mode drawing in the begin / attribute / vertex / end
// style. Vertices are written into one 307200-byte block laid out as the chosen flexible
// vertex format and drawn through the render API when a primitive ends, when the block is
// full and after each quad.
//
// Results are 0 on success and 0x80004005 on failure; draw failures of the render API are
// passed through by GLPort_EndPrimitive.
#include "qz/platform/win32.h"

// Primitive types of GLPort's own, beside Direct3D's D3DPRIMITIVETYPE values 1 to 6.
#define GLPORT_LINELOOP 0x10000  // a line strip closed back to its first vertex
#define GLPORT_QUADS 0x20000     // every 4 vertices, given around the edge, make one quad

QZ_API LONG GLPort_Initialize();
QZ_API LONG GLPort_Finalize();
QZ_API int GLPort_InitializedOK();

// Refused: a normal with D3DFVF_XYZRHW, an empty vertex, the point-size field, more than 8
// texture sets, and any call while a primitive is open. Bit 31 is ignored.
QZ_API LONG GLPort_SetVertexFormat(ULONG format);
QZ_API ULONG GLPort_GetVertexFormat();
QZ_API ULONG GLPort_GetVertexSize();
QZ_API ULONG GLPort_GetMaxNumVertices();

QZ_API LONG GLPort_BeginPrimitive(ULONG type);
QZ_API LONG GLPort_EndPrimitive();
// w is the rhw of D3DFVF_XYZRHW positions and is unused otherwise.
QZ_API void GLPort_Vertex(float x, float y, float z, float w);

// Current attributes: each vertex takes the values in force when it is given.
QZ_API void GLPort_Normal(float x, float y, float z);
QZ_API void GLPort_Diffuse(ULONG color);  // 0xAARRGGBB
QZ_API void GLPort_Specular(ULONG color);
QZ_API void GLPort_DiffuseSpecular(ULONG diffuse, ULONG specular);
QZ_API void GLPort_Diffuse(float r, float g, float b, float a);
QZ_API void GLPort_Specular(float r, float g, float b, float a);
// Each channel x 255, truncated and clamped to 0..255: A << 24 | R << 16 | G << 8 | B.
QZ_API ULONG GLPort_MakeRGBA(float r, float g, float b, float a);
// Coordinates of texture sets 1 to 8; a vertex takes as many as its format gives the set.
QZ_API void GLPort_TexCoords1(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords2(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords3(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords4(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords5(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords6(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords7(float u, float v, float w, float q);
QZ_API void GLPort_TexCoords8(float u, float v, float w, float q);
// Blend weight index 0 to 4; other indices are ignored.
QZ_API void GLPort_BlendValue1(float value, int index);

// Render-state shortcuts: source and destination blend, stage 0's U and V addressing.
QZ_API LONG GLPort_SetBlendFunctions(ULONG source, ULONG destination);
QZ_API LONG GLPort_SetTextureAddress(ULONG u, ULONG v);

// ---------------------------------------------------------------------------------------
// Debug shapes, drawn in format 0x142 (position, diffuse, one texture set). Vectors are
// D3DXVECTOR3, matrices D3DMATRIX; colours 0xAARRGGBB.
//
// Between two corners, in world space: the cage and the diamond touch neither textures nor
// transforms. The solid shapes draw untextured without writing depth, outlined in their
// colour made opaque; afterwards stages 0 and 1 have their textures back and depth writing
// is on, whatever it was before.
QZ_API void GLPort_RenderCage(void* min, void* max, ULONG colour);
QZ_API void GLPort_RenderSolidBox(void* min, void* max, ULONG colour);
// segments: 3 to 31 around (fewer draw 3, so that the caps have a band to stand on; more
// draw 31).
QZ_API void GLPort_RenderSolidEllipsoid(void* min, void* max, int segments, ULONG colour);
// An upright cylinder; segments 2 to 31 (fewer draw 2, a flat rectangle through the axis;
// more draw 31).
QZ_API void GLPort_RenderSolidCylinder(void* min, void* max, int segments, ULONG colour);
// Triangles and edges index `vertices`; only whole triangles and edges are taken from the
// counts, and the first index outside the vertices ends the drawing. normals (one per
// triangle, may be null) are drawn from each triangle's centroid, white to blue.
QZ_API void GLPort_RenderSolidHull(void* vertices, ULONG vertexCount, unsigned short* triangles,
                                   ULONG triangleIndexCount, unsigned short* edges, ULONG edgeIndexCount,
                                   ULONG colour, void* normals);
// A wire octahedron standing on `centre`, turned by `angle` radians about y.
QZ_API void GLPort_RenderDiamond(void* centre, float size, float angle, ULONG colour);

// Markers around the local origin, drawn in `world` when it is not null (the current world
// transform is put back afterwards). Stage 0's texture stays in effect.
QZ_API void GLPort_RenderCoordsAxises(void* lengths, ULONG colourX, ULONG colourY, ULONG colourZ, void* world);
QZ_API void GLPort_RenderCrossHair(void* size, ULONG colour, void* world);
QZ_API void GLPort_RenderBox(void* size, ULONG colour, void* world);
QZ_API void GLPort_RenderDiamond(void* size, ULONG colour, void* world);
QZ_API void GLPort_RenderPyramid(void* size, ULONG colour, void* world);
// Two crossed quads, drawn without culling; culling is counter-clockwise afterwards.
QZ_API void GLPort_RenderSpecial(void* size, ULONG colour, void* world);
// Light markers; angle in degrees; segments 3 to 31 (fewer draw 3, more draw 31).
QZ_API void GLPort_RenderOmni(void* radii, int segments, float angle, ULONG colour, void* world);
QZ_API void GLPort_RenderSpot(void* size, int segments, float angle, ULONG colour, void* world);
