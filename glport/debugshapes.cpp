// Debug shapes for editing views, drawn through GLPort in format 0x142 (position, diffuse,
// one texture set): cages and solid boxes between two corners, solid ellipsoids, cylinders
// and hulls, and marker shapes around the local origin with an optional world matrix.
#include <cmath>
#include <vector>

#include "glport/debugshapes.h"
#include "qz/platform/d3dx8.h"
#include "qz/zar3DAPI.h"

using qz::glport::ShapeVertexRecord;

namespace {

// Draws wireframe and filled helper shapes by turning corners, sizes or index lists into GLPort
// vertices. Each entry point returns at once on a null geometry pointer, sets the shared vertex
// format, picks a colour and then emits vertices between Begin and End. These small wrappers also
// record the vertices when a tap is installed. Round shapes first fill the two ring arrays in the
// shared state, so a ring must be used up before another is filled, and two shapes must not be
// built at the same time. Scope objects change the render state before the first vertex and
// restore it after the last primitive has ended.
constexpr ULONG kShapeFormat = 0x142;
// Capacity of both ring arrays, and so the upper limit on points in a ring. The segment clamps
// below exist to keep indices under it.
constexpr int kRingSize = 32;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// State shared by all shapes. The rings are scratch that each round shape overwrites; colour
// mirrors the diffuse last given to GLPort, so that recorded vertices can carry it.
struct DebugShapes {
    float ringA[kRingSize] = {};  // cosines (or cosines x radius)
    float ringB[kRingSize] = {};  // sines (or sines x radius)
    ULONG colour = 0;
    qz::glport::ShapePrimitiveTap tap = nullptr;
    ULONG tapType = 0;
    std::vector<ShapeVertexRecord> tapped;
};
DebugShapes g;

// ---- GLPort, with the tap beside it

void Begin(ULONG type) {
    GLPort_BeginPrimitive(type);
    if (g.tap) {
        g.tapType = type;
        g.tapped.clear();
    }
}

// May be called between Begin and End: GLPort copies the current diffuse into a vertex when that
// vertex arrives, so a change affects just the vertices that follow. The colour also stays in
// force across primitives until the next call.
void Colour(ULONG colour) {
    g.colour = colour;
    GLPort_Diffuse(colour);
}

// Every vertex gets w = 0.5, which this format does not store.
void Vertex(float x, float y, float z) {
    GLPort_Vertex(x, y, z, 0.5f);
    if (g.tap) g.tapped.push_back({x, y, z, g.colour});
}

void Vertex(const D3DXVECTOR3& v) { Vertex(v.x, v.y, v.z); }

// Draws first, then reports. The tap gets a pointer into the reused vector, so the data must be
// read or copied during the call; the next Begin clears it. An empty primitive is reported too,
// with a count of 0.
void End() {
    GLPort_EndPrimitive();
    if (g.tap) g.tap(g.tapType, g.tapped.data(), (ULONG)g.tapped.size());
}

// Halves red, green and blue in one shift and keeps alpha. The mask drops the bit that each
// channel would push into its lower neighbour: 0xFF804020 shifts to 0x7FC02010, is masked to
// 0x00402010 and ends as 0xFF402010.
ULONG Half(ULONG c) { return (c & 0xFF000000) | ((c >> 1) & 0x007F7F7F); }
// Same method with two bits shifted out, hence the narrower mask: 0xFF804020 becomes 0xFF201008.
ULONG Quarter(ULONG c) { return (c & 0xFF000000) | ((c >> 2) & 0x003F3F3F); }
ULONG Opaque(ULONG c) { return c | 0xFF000000; }

// Reads the caller's memory in place as three consecutive floats. It yields a reference, so the
// null check has to come before the call.
const D3DXVECTOR3& Vec(const void* p) { return *static_cast<const D3DXVECTOR3*>(p); }

// Marker shapes draw in `world` when one is given, and put the current world back after.
class WorldScope {
public:
    explicit WorldScope(const void* world) : active_(world != nullptr) {
        if (!active_) return;
        zar3DAPI_GetTransform(D3DTS_WORLD, &saved_);
        zar3DAPI_SetTransform(D3DTS_WORLD, const_cast<void*>(world));
    }
    ~WorldScope() {
        // saved_ holds a real matrix just when active_ is true; without a given world nothing was
        // read, so nothing is written back.
        if (active_) zar3DAPI_SetTransform(D3DTS_WORLD, &saved_);
    }
    // A copy would put the saved matrix back a second time, possibly after other code had set a
    // new one.
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;

private:
    bool active_;
    D3DMATRIX saved_ = {};
};

// Solid shapes draw untextured without writing depth, then bind the textures of stages 0 and
// 1 again and leave depth writing on.
class SolidScope {
public:
    SolidScope() {
        // Both bindings have to be read before the format is set, because GLPort_SetVertexFormat
        // itself unbinds the stages the format has no texture set for, here stage 1 and up.
        zar3DAPI_GetTexture(0, &stage0_);
        zar3DAPI_GetTexture(1, &stage1_);
        zar3DAPI_SetTexture(0, nullptr);
        zar3DAPI_SetTexture(1, nullptr);
        zar3DAPI_SetZWriteEnabled(0);
        // Also turns lighting off and sets culling to D3DCULL_CCW, so the filled faces that follow
        // depend on their winding.
        GLPort_SetVertexFormat(kShapeFormat);
    }
    ~SolidScope() {
        zar3DAPI_SetTexture(0, stage0_);
        zar3DAPI_SetTexture(1, stage1_);
        zar3DAPI_SetZWriteEnabled(1);
    }
    SolidScope(const SolidScope&) = delete;
    SolidScope& operator=(const SolidScope&) = delete;

private:
    void* stage0_ = nullptr;
    void* stage1_ = nullptr;
};

// The 12 edges of the box between two corners: four along x, four along y, four along z.
void BoxEdges(float x0, float y0, float z0, float x1, float y1, float z1) {
    const float e[12][6] = {
        {x0, y0, z0, x1, y0, z0}, {x0, y1, z0, x1, y1, z0}, {x0, y0, z1, x1, y0, z1}, {x0, y1, z1, x1, y1, z1},
        {x0, y0, z0, x0, y1, z0}, {x1, y0, z0, x1, y1, z0}, {x0, y0, z1, x0, y1, z1}, {x1, y0, z1, x1, y1, z1},
        {x0, y0, z0, x0, y0, z1}, {x0, y1, z0, x0, y1, z1}, {x1, y0, z0, x1, y0, z1}, {x1, y1, z0, x1, y1, z1},
    };
    Begin(D3DPT_LINELIST);
    for (const auto& edge : e) {
        Vertex(edge[0], edge[1], edge[2]);
        Vertex(edge[3], edge[4], edge[5]);
    }
    End();
}

// The six faces of the box as quads, each in the colour the caller's table gives it
// (faces y0, y1, z0, z1, x0, x1).
void BoxFaces(float x0, float y0, float z0, float x1, float y1, float z1, const ULONG colours[6]) {
    // Corner order sets the winding: on each face the cross product of the first two edges points
    // out of the box. Swapping min and max along one axis mirrors the box and turns all six faces
    // inward, which matters while culling is on.
    const float f[6][4][3] = {
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},
        {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},
        {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
        {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},
    };
    Begin(GLPORT_QUADS);
    for (int face = 0; face < 6; ++face) {
        // Sends a colour just when it differs from the previous face's; testing face == 0 first
        // keeps the index from reaching -1. A table shaded in pairs changes colour at faces 0, 2
        // and 4.
        if (face == 0 || colours[face] != colours[face - 1]) Colour(colours[face]);
        for (const auto& corner : f[face]) Vertex(corner[0], corner[1], corner[2]);
    }
    End();
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Ring of `points` angles i x 2 pi / (points - 1): the first and last point coincide.
void FillClosedRing(int points, float scaleA, float scaleB) {
    for (int i = 0; i < points; ++i) {
        const float theta = (float)i * kTwoPi / (float)(points - 1);
        g.ringA[i] = std::cos(theta) * scaleA;
        g.ringB[i] = std::sin(theta) * scaleB;
    }
}

// Ring of segments + 1 angles starting at `degrees`.
void FillLightRing(int segments, float degrees) {
    for (int i = 0; i <= segments; ++i) {
        const float theta = (float)i * kTwoPi / (float)segments + degrees * 0.017453292f;
        g.ringA[i] = std::cos(theta);
        g.ringB[i] = std::sin(theta);
    }
}

// Light rings: fewer than 3 segments would not close a ring (0 divides the angle by 0).
int LightSegments(int segments) { return Clamp(segments, 3, kRingSize - 1); }

}  // namespace

namespace qz::glport {

// Clearing drops vertices recorded for the previous tap. Set it between shapes, as the primitive
// type is noted in Begin.
void SetShapePrimitiveTap(ShapePrimitiveTap tap) {
    g.tap = tap;
    g.tapped.clear();
}

}  // namespace qz::glport

// ---------------------------------------------------------------------------------------
// Between two corners, in world space

QZ_API void GLPort_RenderCage(void* min, void* max, ULONG colour) {
    if (!min || !max) return;
    const D3DXVECTOR3 &a = Vec(min), &b = Vec(max);
    GLPort_SetVertexFormat(kShapeFormat);
    Colour(colour);
    BoxEdges(a.x, a.y, a.z, b.x, b.y, b.z);
}

QZ_API void GLPort_RenderSolidBox(void* min, void* max, ULONG colour) {
    if (!min || !max) return;
    const D3DXVECTOR3 &a = Vec(min), &b = Vec(max);
    SolidScope solid;
    // One colour for all six faces, so BoxFaces sends it once.
    const ULONG colours[6] = {colour, colour, colour, colour, colour, colour};
    BoxFaces(a.x, a.y, a.z, b.x, b.y, b.z, colours);
    // The faces keep the caller's alpha while the edges are forced opaque: 0x40FF0000 gives faces
    // with alpha 0x40 and edges in 0xFFFF0000. They are drawn after the faces, inside the same
    // scope.
    Colour(Opaque(colour));
    BoxEdges(a.x, a.y, a.z, b.x, b.y, b.z);
}

QZ_API void GLPort_RenderSolidEllipsoid(void* min, void* max, int segments, ULONG colour) {
    if (!min || !max) return;
    const D3DXVECTOR3 &a = Vec(min), &b = Vec(max);
    SolidScope solid;
    // At least 4 ring points, so that there is one band to divide the caps' latitude by.
    const int n = Clamp(segments < kRingSize ? segments + 1 : kRingSize, 4, kRingSize);
    const float hx = (b.x - a.x) / 2, hy = (b.y - a.y) / 2, hz = (b.z - a.z) / 2;
    const float cx = a.x + hx, cy = a.y + hy, cz = a.z + hz;
    FillClosedRing(n, 1, 1);
    // Latitude is split into equal steps from equator to pole. With n = 13 there are 5 bands of 18
    // degrees, and cap is 72 degrees: the strips cover 0 to 72 and the fans the rest. With n = 4
    // there is 1 band, cap is 0, and the two fans alone make the whole body.
    const int bands = n / 2 - 1;
    const float step = kHalfPi / (float)bands;
    const float cap = (float)(n / 2 - 2) * step;
    // Takes a latitude phi and a ring index for the longitude. The ring stays at unit size here,
    // because it is scaled by cos(phi) and by a different half extent on x and z.
    auto point = [&](float phi, int i) {
        Vertex(cx + std::cos(phi) * g.ringA[i] * hx, cy + std::sin(phi) * hy, cz + std::cos(phi) * g.ringB[i] * hz);
    };
    Colour(colour);
    Begin(D3DPT_TRIANGLEFAN);
    Vertex(cx, a.y, cz);
    for (int i = 0; i < n; ++i) point(-cap, i);
    End();
    Begin(D3DPT_TRIANGLEFAN);
    Vertex(cx, b.y, cz);
    // The upper fan walks the ring backwards. Seen from outside, the top and bottom turn opposite
    // ways, so the same order would make one of them face inward.
    for (int i = n - 1; i >= 0; --i) point(cap, i);
    End();
    // Lower half, from the equator down to -cap. Each strip puts the lower latitude first; the
    // upper half below does the same, so both halves wind alike and meet exactly at phi 0.
    for (int k = 1; k < bands; ++k) {
        Begin(D3DPT_TRIANGLESTRIP);
        for (int i = 0; i < n; ++i) {
            point(-(float)k * step, i);
            point(-(float)(k - 1) * step, i);
        }
        End();
    }
    for (int k = 1; k < bands; ++k) {
        Begin(D3DPT_TRIANGLESTRIP);
        for (int i = 0; i < n; ++i) {
            point((float)(k - 1) * step, i);
            point((float)k * step, i);
        }
        End();
    }
    // Three opaque outlines through the centre, in the xz, yz and xy planes. They reuse the ring
    // of the surface, so it must not be refilled in between.
    Colour(Opaque(colour));
    Begin(GLPORT_LINELOOP);
    for (int i = 0; i < n; ++i) Vertex(cx + hx * g.ringA[i], cy, cz + hz * g.ringB[i]);
    End();
    Begin(GLPORT_LINELOOP);
    for (int i = 0; i < n; ++i) Vertex(cx, cy + hy * g.ringA[i], cz + hz * g.ringB[i]);
    End();
    Begin(GLPORT_LINELOOP);
    for (int i = 0; i < n; ++i) Vertex(cx + hx * g.ringB[i], cy + hy * g.ringA[i], cz);
    End();
}

QZ_API void GLPort_RenderSolidCylinder(void* min, void* max, int segments, ULONG colour) {
    if (!min || !max) return;
    const D3DXVECTOR3 &a = Vec(min), &b = Vec(max);
    SolidScope solid;
    const int n = Clamp(segments < kRingSize ? segments + 1 : kRingSize, 3, kRingSize);
    const float hx = (b.x - a.x) / 2, hz = (b.z - a.z) / 2;
    const float cx = a.x + hx, cz = a.z + hz;
    // The ring is scaled to the half extents here, so the vertices below just add the centre. 8
    // segments give 9 points, 45 degrees apart, with the ninth on the first.
    FillClosedRing(n, hx, hz);
    Colour(colour);
    Begin(D3DPT_TRIANGLEFAN);
    Vertex(cx, a.y, cz);
    for (int i = 0; i < n; ++i) Vertex(cx + g.ringA[i], a.y, cz + g.ringB[i]);
    End();
    Begin(D3DPT_TRIANGLEFAN);
    Vertex(cx, b.y, cz);
    // Reversed for the same reason as in the ellipsoid: the top cap must face up while the bottom
    // cap faces down.
    for (int i = n - 1; i >= 0; --i) Vertex(cx + g.ringA[i], b.y, cz + g.ringB[i]);
    End();
    Begin(D3DPT_TRIANGLESTRIP);
    for (int i = 0; i < n; ++i) {
        Vertex(cx + g.ringA[i], a.y, cz + g.ringB[i]);
        Vertex(cx + g.ringA[i], b.y, cz + g.ringB[i]);
    }
    End();
    Colour(Opaque(colour));
    for (float y : {a.y, b.y}) {
        Begin(GLPORT_LINELOOP);
        for (int i = 0; i < n; ++i) Vertex(cx + g.ringA[i], y, cz + g.ringB[i]);
        End();
    }
}

QZ_API void GLPort_RenderSolidHull(void* vertices, ULONG vertexCount, unsigned short* triangles,
                                   ULONG triangleIndexCount, unsigned short* edges, ULONG edgeIndexCount, ULONG colour,
                                   void* normals) {
    if (!vertices) return;
    const auto* v = static_cast<const D3DXVECTOR3*>(vertices);
    // Only whole triangles and whole edges are taken from the counts.
    const ULONG triangleCount = triangles ? triangleIndexCount / 3 : 0;
    const ULONG edgeCount = edges ? edgeIndexCount / 2 : 0;
    SolidScope solid;
    Colour(colour);
    Begin(D3DPT_TRIANGLELIST);
    for (ULONG t = 0; t < triangleCount; ++t) {
        const unsigned short* tri = triangles + 3 * t;
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) {
            // The primitive has to be closed before returning. Left open, it would make later
            // GLPort_BeginPrimitive and GLPort_SetVertexFormat calls fail. The return still runs
            // the scope's destructor, which restores textures and depth writing.
            End();  // what there is is drawn; nothing else
            return;
        }
        for (int k = 0; k < 3; ++k) Vertex(v[tri[k]]);
    }
    End();
    Colour(Opaque(colour));
    Begin(D3DPT_LINELIST);
    for (ULONG e = 0; e < edgeCount; ++e) {
        const unsigned short* edge = edges + 2 * e;
        if (edge[0] >= vertexCount || edge[1] >= vertexCount) {
            End();
            return;
        }
        Vertex(v[edge[0]]);
        Vertex(v[edge[1]]);
    }
    // Expects one normal per triangle, not per vertex. The indices need no second check, because
    // this point is reached only after the first loop accepted each triangle. The lines join the
    // open edge list, which holds whole pairs so far.
    if (normals) {
        const auto* n = static_cast<const D3DXVECTOR3*>(normals);
        for (ULONG t = 0; t < triangleCount; ++t) {
            const unsigned short* tri = triangles + 3 * t;
            const D3DXVECTOR3 centre = {(v[tri[0]].x + v[tri[1]].x + v[tri[2]].x) * 0.33333334f,
                                        (v[tri[0]].y + v[tri[1]].y + v[tri[2]].y) * 0.33333334f,
                                        (v[tri[0]].z + v[tri[1]].z + v[tri[2]].z) * 0.33333334f};
            // Each normal runs from white at the triangle's centre to blue at its tip, as long as
            // the vector itself.
            Colour(0xFFFFFFFF);
            Vertex(centre);
            Colour(0xFF0000FF);
            Vertex(centre.x + n[t].x, centre.y + n[t].y, centre.z + n[t].z);
        }
    }
    End();
}

QZ_API void GLPort_RenderDiamond(void* centre, float size, float angle, ULONG colour) {
    if (!centre) return;
    const D3DXVECTOR3& c = Vec(centre);
    D3DXMATRIX turn;
    // The angle is in radians here, unlike the omni and spot shapes, which take degrees.
    D3DXMatrixRotationY(&turn, angle);
    const D3DXVECTOR3 z = {0, 0, 1}, x = {1, 0, 0};
    D3DXVECTOR3 a, b;
    D3DXVec3TransformNormal(&a, &z, &turn);
    D3DXVec3TransformNormal(&b, &x, &turn);
    const float h = size / 2;
    // The four waist corners lie half a size along both turned axes, while top and bottom lie a
    // full size away. With angle 0 and size 2 around the origin, p1 is (1, 0, 1), p2 (1, 0, -1),
    // p3 (-1, 0, -1), p4 (-1, 0, 1), and the tips are at y = 2 and -2.
    const D3DXVECTOR3 p1 = {c.x + (a.x + b.x) * h, c.y + (a.y + b.y) * h, c.z + (a.z + b.z) * h};
    const D3DXVECTOR3 p2 = {c.x + (b.x - a.x) * h, c.y + (b.y - a.y) * h, c.z + (b.z - a.z) * h};
    const D3DXVECTOR3 p3 = {c.x - (a.x + b.x) * h, c.y - (a.y + b.y) * h, c.z - (a.z + b.z) * h};
    const D3DXVECTOR3 p4 = {c.x + (a.x - b.x) * h, c.y + (a.y - b.y) * h, c.z + (a.z - b.z) * h};
    const D3DXVECTOR3 top = {c.x, c.y + size, c.z}, bottom = {c.x, c.y - size, c.z};
    GLPort_SetVertexFormat(kShapeFormat);
    Colour(colour);
    Begin(D3DPT_LINELIST);
    const D3DXVECTOR3* edges[12][2] = {{&p1, &p2}, {&p2, &p3}, {&p3, &p4}, {&p4, &p1}, {&top, &p2},    {&top, &p3},
                                       {&top, &p4}, {&top, &p1}, {&bottom, &p2}, {&bottom, &p3}, {&bottom, &p4}, {&bottom, &p1}};
    for (const auto& e : edges) {
        Vertex(*e[0]);
        Vertex(*e[1]);
    }
    End();
}

// ---------------------------------------------------------------------------------------
// Markers around the local origin

QZ_API void GLPort_RenderCoordsAxises(void* lengths, ULONG colourX, ULONG colourY, ULONG colourZ, void* world) {
    if (!lengths) return;
    const D3DXVECTOR3& l = Vec(lengths);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    Begin(D3DPT_LINELIST);
    // One line list serves all three axes, since the colour can change between vertices. A
    // negative length makes its axis point the other way.
    Colour(colourX);
    Vertex(0, 0, 0);
    Vertex(l.x, 0, 0);
    Colour(colourY);
    Vertex(0, 0, 0);
    Vertex(0, l.y, 0);
    Colour(colourZ);
    Vertex(0, 0, 0);
    Vertex(0, 0, l.z);
    End();
}

QZ_API void GLPort_RenderCrossHair(void* size, ULONG colour, void* world) {
    if (!size) return;
    const D3DXVECTOR3& s = Vec(size);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    Colour(colour);
    Begin(D3DPT_LINELIST);
    Vertex(-s.x, 0, 0);
    Vertex(s.x, 0, 0);
    Vertex(0, -s.y, 0);
    Vertex(0, s.y, 0);
    Vertex(0, 0, -s.z);
    Vertex(0, 0, s.z);
    End();
}

QZ_API void GLPort_RenderBox(void* size, ULONG colour, void* world) {
    if (!size) return;
    const D3DXVECTOR3& s = Vec(size);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    // Follows the face order of BoxFaces: the y pair gets the full colour, the z pair a quarter
    // and the x pair half, so adjoining sides can be told apart without lighting. The size is a
    // half extent, so (1, 2, 3) makes a box of 2 x 4 x 6.
    const ULONG colours[6] = {colour, colour, Quarter(colour), Quarter(colour), Half(colour), Half(colour)};
    BoxFaces(-s.x, -s.y, -s.z, s.x, s.y, s.z, colours);
}

QZ_API void GLPort_RenderDiamond(void* size, ULONG colour, void* world) {
    if (!size) return;
    const D3DXVECTOR3& s = Vec(size);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    const D3DXVECTOR3 px = {s.x, 0, 0}, nx = {-s.x, 0, 0}, py = {0, s.y, 0}, ny = {0, -s.y, 0}, pz = {0, 0, s.z},
                      nz = {0, 0, -s.z};
    // One face per octant, wound to face outward for positive sizes. Shades are dealt so that two
    // faces sharing an edge never have the same index; keep this when reordering, as there is no
    // lighting to separate them.
    const struct {
        const D3DXVECTOR3 *a, *b, *c;
        int shade;  // 0 the colour, 1 half, 2 quarter
    } faces[8] = {{&px, &py, &pz, 0}, {&nx, &py, &nz, 0}, {&pz, &py, &nx, 1}, {&nz, &py, &px, 1},
                  {&nz, &ny, &nx, 1}, {&pz, &ny, &px, 1}, {&px, &ny, &nz, 2}, {&nx, &ny, &pz, 2}};
    const ULONG shades[3] = {colour, Half(colour), Quarter(colour)};
    Begin(D3DPT_TRIANGLELIST);
    for (const auto& f : faces) {
        Colour(shades[f.shade]);
        Vertex(*f.a);
        Vertex(*f.b);
        Vertex(*f.c);
    }
    End();
}

QZ_API void GLPort_RenderPyramid(void* size, ULONG colour, void* world) {
    if (!size) return;
    const D3DXVECTOR3& s = Vec(size);
    const float X = s.x, Y = s.y, Z = s.z;
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    // The apex is at +Y and the base at -Y, so the origin is halfway up. The first four triangles
    // are the sides, the last two form the base; the shade table below is matched to this order by
    // index.
    const float t[6][3][3] = {
        {{X, -Y, Z}, {X, -Y, -Z}, {0, Y, 0}},   {{-X, -Y, -Z}, {-X, -Y, Z}, {0, Y, 0}},
        {{-X, -Y, Z}, {X, -Y, Z}, {0, Y, 0}},   {{X, -Y, -Z}, {-X, -Y, -Z}, {0, Y, 0}},
        {{X, -Y, -Z}, {X, -Y, Z}, {-X, -Y, -Z}}, {{X, -Y, Z}, {-X, -Y, Z}, {-X, -Y, -Z}},
    };
    const ULONG shades[6] = {colour, colour, Half(colour), Half(colour), Quarter(colour), Quarter(colour)};
    Begin(D3DPT_TRIANGLELIST);
    for (int i = 0; i < 6; ++i) {
        Colour(shades[i]);
        for (const auto& p : t[i]) Vertex(p[0], p[1], p[2]);
    }
    End();
}

QZ_API void GLPort_RenderSpecial(void* size, ULONG colour, void* world) {
    if (!size) return;
    const D3DXVECTOR3& s = Vec(size);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    // The two crossed quads have to be visible from both sides. This must follow the format call,
    // which sets culling itself, and precede the vertices, because GLPort draws a quad as soon as
    // its fourth vertex arrives.
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    Begin(GLPORT_QUADS);
    Colour(colour);
    Vertex(s.x, -s.y, 0);
    Vertex(s.x, s.y, 0);
    Vertex(-s.x, s.y, 0);
    Vertex(-s.x, -s.y, 0);
    Colour(Half(colour));
    Vertex(0, -s.y, s.z);
    Vertex(0, s.y, s.z);
    Vertex(0, s.y, -s.z);
    Vertex(0, -s.y, -s.z);
    End();
    // Returns to the mode that GLPort_SetVertexFormat sets for this format.
    zar3DAPI_SetCullMode(D3DCULL_CCW);
}

QZ_API void GLPort_RenderOmni(void* radii, int segments, float angle, ULONG colour, void* world) {
    if (!radii) return;
    const D3DXVECTOR3& r = Vec(radii);
    // The clamped value replaces the argument because the drawing loops below use it too and must
    // match what FillLightRing wrote.
    segments = LightSegments(segments);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    FillLightRing(segments, angle);
    Colour(colour);
    Begin(GLPORT_LINELOOP);
    for (int i = 0; i <= segments; ++i) Vertex(r.x * g.ringA[i], 0, r.z * g.ringB[i]);
    End();
    Begin(GLPORT_LINELOOP);
    for (int i = 0; i <= segments; ++i) Vertex(0, r.y * g.ringA[i], r.z * g.ringB[i]);
    End();
    Begin(GLPORT_LINELOOP);
    // Sine goes with x and cosine with y, so this ring starts on the y axis, as the yz ring does.
    for (int i = 0; i <= segments; ++i) Vertex(r.x * g.ringB[i], r.y * g.ringA[i], 0);
    End();
}

QZ_API void GLPort_RenderSpot(void* size, int segments, float angle, ULONG colour, void* world) {
    if (!size) return;
    const D3DXVECTOR3& s = Vec(size);
    segments = LightSegments(segments);
    WorldScope scope(world);
    GLPort_SetVertexFormat(kShapeFormat);
    FillLightRing(segments, angle);
    Colour(colour);
    Begin(GLPORT_LINELOOP);
    for (int i = 0; i <= segments; ++i) Vertex(s.x * g.ringA[i], s.y, s.z * g.ringB[i]);
    End();
    Begin(D3DPT_LINELIST);
    // The rim points lie on the axes and do not turn with the angle, which just shifts the
    // circle's vertices. With 4 segments and angle 0 they coincide with the ring's points.
    const float rim[4][3] = {{s.x, s.y, 0}, {-s.x, s.y, 0}, {0, s.y, s.z}, {0, s.y, -s.z}};
    for (const auto& p : rim) {
        Vertex(0, 0, 0);
        Vertex(p[0], p[1], p[2]);
    }
    End();
}
