#pragma once
// The shape classes, shared by the module's file and its tests; nothing outside shapes/
// includes it.
#include "qz/zarShape.h"

namespace qz::shapes {

// A node of the module's shape list. Destroying a node destroys the rest of the chain after
// it, so a node is always unlinked (its next cleared) before it is destroyed on its own.
class ShapeNode {
public:
    virtual ~ShapeNode();
    class ShapeBase* next = nullptr;
};

// A shape with levels of detail; level 0 is the finest. It owns its level primitives and the
// copies of their built texture coordinates.
class ShapeBase : public ShapeNode {
public:
    ~ShapeBase() override;
    virtual int GetLODCount() = 0;
    virtual HRESULT BuildLOD(int level, void** primitive) = 0;
    // The diffuse colour (bytes 12-15) of `count` 24-byte vertices.
    virtual void ApplyColor(void* vertices, ULONG count);

    ULONG color = 0;
    ULONG flags = 0;
    int lodCount = 0;
    void** lods = nullptr;     // lodCount primitive handles
    float** baseUV = nullptr;  // per level, (u, v) of every vertex as built
    float referenceDistance = 100.0f;
    int currentLod = 0;
    float boundingRadius = 0;
};

class SphereShape : public ShapeBase {
public:
    int GetLODCount() override { return segments / 4; }
    HRESULT BuildLOD(int level, void** primitive) override;

    float radius = 0;
    int segments = 4;  // a multiple of 4
};

// One vertex of every level: format 0x142 (position, diffuse, one texture set).
struct ShapeVertex {
    float x, y, z;
    DWORD color;
    float u, v;
};
static_assert(sizeof(ShapeVertex) == 24);

// The module's state, for the tests.
ShapeBase* FirstShape();
ShapeBase* SelectedShape();

}  // namespace qz::shapes
