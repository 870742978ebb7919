// Sphere shapes with levels of detail. All geometry is made at creation: one indexed
// triangle list per level, all of them in the render API's shared container "Shapes", which
// also carries them through device loss from its system-memory copies. Per frame a shape
// costs two matrix reads, two square roots and one draw.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "qz/platform/d3dx8.h"
#include "qz/zar3DAPI.h"
#include "shapes/local.h"
#include "utils/internal.h"

using namespace qz::shapes;
using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

namespace {

constexpr const char* kSource = "zarKernel\\zarShape";
constexpr ULONG kShapeFvf = 0x142;  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
constexpr ULONG kLevelFlags = ZAR3DAPI_PRIM_SHARED | ZAR3DAPI_PRIM_DYNAMICVB;
// The primitive manager's buffers are indexed with 16 bits.
constexpr int64_t kMaxLevelVertices = 65535;

struct Shapes {
    ShapeBase* head = nullptr;
    ShapeBase* selected = nullptr;
    bool changed = false;  // the next render uploads the level it draws
    float bias = 1.0f;
};
Shapes g;

void DestroyNode(ShapeBase* shape) {
    shape->~ShapeBase();
    TrackedFree(shape);
}

bool InList(const void* shape) {
    for (ShapeBase* s = g.head; s; s = s->next)
        if (s == shape) return true;
    return false;
}

int RowsOf(int columns, ULONG flags) { return (flags & ZARSHAPE_HEMISPHERE) ? columns / 4 : columns / 2; }

int64_t VertexCount(int columns, ULONG flags) { return (int64_t)(columns + 1) * (RowsOf(columns, flags) + 1); }

// Builds every level and keeps a copy of each level's texture coordinates.
HRESULT BuildLevels(ShapeBase* shape) {
    shape->lodCount = (shape->flags & ZARSHAPE_SINGLELOD) ? 1 : shape->GetLODCount();
    if (shape->lodCount <= 0) return E_FAIL;
    shape->lods = static_cast<void**>(TrackedAlloc(sizeof(void*) * shape->lodCount, kSource, __LINE__));
    if (!shape->lods) return E_FAIL;
    zar3DAPI_OpenPrimitiveQueue("shape lods");
    HRESULT hr = 0;
    for (int level = 0; level < shape->lodCount && hr >= 0; ++level) hr = shape->BuildLOD(level, &shape->lods[level]);
    zar3DAPI_ClosePrimitiveQueue("shape lods");
    if (hr < 0) return hr;
    shape->baseUV = static_cast<float**>(TrackedAlloc(sizeof(float*) * shape->lodCount, kSource, __LINE__));
    if (!shape->baseUV) return E_FAIL;
    for (int level = 0; level < shape->lodCount; ++level) {
        void* data = nullptr;
        ULONG size = 0, stride = 0;
        if (zar3DAPI_GetPrimitiveVertexBuffer(shape->lods[level], &data, &size, &stride) < 0 || !data || !stride)
            return E_FAIL;
        const ULONG n = size / stride;
        auto* uv = static_cast<float*>(TrackedAlloc(sizeof(float) * 2 * n, kSource, __LINE__));
        if (!uv) return E_FAIL;
        for (ULONG i = 0; i < n; ++i)
            std::memcpy(uv + 2 * i, static_cast<const BYTE*>(data) + i * stride + 16, 2 * sizeof(float));
        shape->baseUV[level] = uv;
    }
    return 0;
}

// The vertices of the selected shape's current level, in the primitive's own copy.
ShapeVertex* CurrentVertices(ULONG* count) {
    void* data = nullptr;
    ULONG size = 0, stride = 0;
    *count = 0;
    if (zar3DAPI_GetPrimitiveVertexBuffer(g.selected->lods[g.selected->currentLod], &data, &size, &stride) < 0 ||
        !data || stride != sizeof(ShapeVertex))
        return nullptr;
    *count = size / stride;
    return static_cast<ShapeVertex*>(data);
}

void ChooseLevel(ShapeBase* shape) {
    if (shape->flags & ZARSHAPE_SINGLELOD) return;
    D3DXMATRIX world, view;
    zar3DAPI_GetTransform(D3DTS_WORLD, &world);
    zar3DAPI_GetTransform(D3DTS_VIEW, &view);
    float squares = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) squares += world.m[r][c] * world.m[r][c];
    const float scale = qz::utils::FastSqrt(squares) * 0.33333334f;
    D3DXVECTOR3 origin = {world._41, world._42, world._43}, p;
    D3DXVec3TransformCoord(&p, &origin, &view);
    const float distance = qz::utils::VectorLength(&p.x);
    float t = distance * g.bias / (scale * shape->boundingRadius) / shape->referenceDistance;
    // Also a t that is not a number (0 / 0) lands on the finest level.
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    shape->currentLod = (int)((float)(shape->lodCount - 1) * t);
}

}  // namespace

namespace qz::shapes {

ShapeNode::~ShapeNode() {
    if (next) DestroyNode(next);
}

ShapeBase::~ShapeBase() {
    for (int level = 0; level < lodCount; ++level) {
        if (lods && lods[level]) zar3DAPI_DestroyPrimitive(&lods[level]);
        if (baseUV && baseUV[level]) TrackedFree(baseUV[level]);
    }
    if (lods) TrackedFree(lods);
    if (baseUV) TrackedFree(baseUV);
}

void ShapeBase::ApplyColor(void* vertices, ULONG count) {
    auto* v = static_cast<BYTE*>(vertices);
    for (ULONG i = 0; i < count; ++i) std::memcpy(v + i * sizeof(ShapeVertex) + 12, &color, 4);
}

HRESULT SphereShape::BuildLOD(int level, void** primitive) {
    const int s = segments - 4 * level;  // columns around
    const int q = s / 4;
    if (q <= 0) return E_FAIL;
    const bool hemisphere = (flags & ZARSHAPE_HEMISPHERE) != 0;
    const int rows = RowsOf(s, flags);
    const ULONG vertexCount = (ULONG)((s + 1) * (rows + 1));
    const ULONG indexCount = (ULONG)(6 * s * (rows + 1));
    auto* vertices = static_cast<ShapeVertex*>(TrackedAlloc(sizeof(ShapeVertex) * vertexCount, kSource, __LINE__));
    auto* indices = static_cast<unsigned short*>(TrackedAlloc(2 * indexCount, kSource, __LINE__));
    if (!vertices || !indices) {
        if (vertices) TrackedFree(vertices);
        if (indices) TrackedFree(indices);
        return E_FAIL;
    }
    const float rowStep = 1.5707964f / (float)q;
    const float colStep = 6.2831855f / (float)s;
    const float r = radius;
    ShapeVertex* v = vertices;
    for (int i = 0; i <= rows; ++i) {
        const float theta = (float)i * rowStep;
        for (int j = 0; j <= s; ++j, ++v) {
            // Column 0 lies half a step past phi = 0; column s repeats it for the seam.
            const float phi = ((float)j + 0.5f) * colStep;
            v->x = -r * std::sin(theta) * std::cos(phi);
            v->y = r * std::cos(theta);
            v->z = r * std::sin(theta) * std::sin(phi);
            v->color = color;
            if (flags & ZARSHAPE_PLANARUV) {
                // A sphere of radius 0 maps every vertex onto the centre.
                v->u = r != 0 ? (v->x + r) / (2 * r) : 0.5f;
                v->v = r != 0 ? (v->z + r) / (2 * r) : 0.5f;
            } else {
                v->u = (float)j / (float)s;
                v->v = (float)i / (float)rows;
            }
        }
    }
    // Triangles that would collapse onto a pole are left out; the rest of the index array
    // stays 0 and draws as degenerate triangles on vertex 0.
    unsigned short* index = indices;
    for (int b = 0; b < rows; ++b) {
        const int a = b * (s + 1), n = (b + 1) * (s + 1);
        for (int k = 0; k < s; ++k) {
            if (b > 0) {
                *index++ = (unsigned short)(a + k);
                *index++ = (unsigned short)(n + k);
                *index++ = (unsigned short)(a + k + 1);
            }
            if (b < rows - 1 || hemisphere) {
                *index++ = (unsigned short)(a + k + 1);
                *index++ = (unsigned short)(n + k);
                *index++ = (unsigned short)(n + k + 1);
            }
        }
    }
    const LONG hr = zar3DAPI_CreateIndexedPrimitive("Shapes", D3DPT_TRIANGLELIST, kShapeFvf, vertices, vertexCount,
                                                    sizeof(ShapeVertex) * vertexCount, indices, indexCount,
                                                    2 * indexCount, kLevelFlags, primitive);
    TrackedFree(vertices);
    TrackedFree(indices);
    // A primitive the manager could not place comes back as a null handle with success.
    return (hr >= 0 && *primitive) ? 0 : E_FAIL;
}

ShapeBase* FirstShape() { return g.head; }
ShapeBase* SelectedShape() { return g.selected; }

}  // namespace qz::shapes

// ---------------------------------------------------------------------------------------
// Exported

QZ_API LONG zarShape_Initialize() { return 0; }

QZ_API LONG zarShape_Finalize() {
    // One at a time: the chain's own destruction would recurse once per shape.
    while (ShapeBase* shape = g.head) {
        g.head = shape->next;
        shape->next = nullptr;
        DestroyNode(shape);
    }
    g.selected = nullptr;
    g.changed = false;
    return 0;
}

QZ_API LONG zarShape_SetLODBias(float bias) {
    g.bias = bias;
    return 0;
}

QZ_API LONG zarShape_CreateSphere(float radius, int segments, ULONG color, ULONG flags, void** shape) {
    if (!shape || segments < 0) return E_FAIL;
    int columns = segments / 4 * 4;
    if (columns == 0) columns = 4;
    // Refused before anything is allocated: the finest level must fit 16-bit indices.
    if (VertexCount(columns, flags) > kMaxLevelVertices) return E_FAIL;
    void* block = TrackedAlloc(sizeof(SphereShape), kSource, __LINE__);
    if (!block) return E_FAIL;
    auto* sphere = new (block) SphereShape();
    sphere->color = color;
    sphere->flags = flags;
    sphere->boundingRadius = sphere->radius = radius;
    sphere->segments = columns;
    if (BuildLevels(sphere) < 0) {
        DestroyNode(sphere);
        return E_FAIL;
    }
    ShapeBase** link = &g.head;
    while (*link) link = &(*link)->next;
    *link = sphere;
    *shape = sphere;
    return 0;
}

QZ_API LONG zarShape_DestroyShape(void** shape) {
    if (!shape || !*shape || !InList(*shape)) return E_FAIL;
    auto* target = static_cast<ShapeBase*>(*shape);
    for (ShapeBase** link = &g.head; *link; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            break;
        }
    }
    target->next = nullptr;  // or the rest of the list would go with it
    if (g.selected == target) g.selected = nullptr;
    DestroyNode(target);
    *shape = nullptr;
    return 0;
}

QZ_API LONG zarShape_SelectShape(void* shape) {
    // Only a live shape can be selected: a stale handle must not be followed later.
    g.selected = (shape && InList(shape)) ? static_cast<ShapeBase*>(shape) : nullptr;
    if (g.selected) ChooseLevel(g.selected);
    return 0;
}

QZ_API LONG zarShape_SetColor(ULONG color) {
    if (!g.selected) return E_FAIL;
    g.selected->color = color;
    ULONG count = 0;
    if (ShapeVertex* v = CurrentVertices(&count)) g.selected->ApplyColor(v, count);
    g.changed = true;
    return 0;
}

QZ_API LONG zarShape_SetTexCoords(float scaleU, float scaleV, float shiftU, float shiftV, float) {
    if (!g.selected) return E_FAIL;
    ULONG count = 0;
    ShapeVertex* v = CurrentVertices(&count);
    const float* base = g.selected->baseUV ? g.selected->baseUV[g.selected->currentLod] : nullptr;
    for (ULONG i = 0; v && base && i < count; ++i) {
        v[i].u = (base[2 * i] - 0.5f) * scaleU + shiftU + 0.5f;
        v[i].v = (base[2 * i + 1] - 0.5f) * scaleV + shiftV + 0.5f;
    }
    g.changed = true;
    return 0;
}

QZ_API LONG zarShape_RenderShape() {
    if (!g.selected) return E_FAIL;
    void* level = g.selected->lods[g.selected->currentLod];
    if (g.changed) {
        zar3DAPI_UpdatePrimitiveVertexBuffer(level, 0, 0, 0);
        g.changed = false;
    }
    zar3DAPI_DrawPrimitive(level);
    return 0;
}
