#pragma once
// The device's state model (everything Set* writes and Get* reports), what a state block
// holds, and the dirty flags a renderer reads at the next draw. Private to platform/d3d.
#include <bitset>
#include <vector>

#include "platform/d3d/common.h"

namespace qz::d3d {

class BaseTexture;
class Buffer;

// ---------------------------------------------------------------------------------------
// The state model: everything Set* writes and Get* reports.
struct LightSlot {
    D3DLIGHT8 light{};
    bool defined = false;
    bool enabled = false;
};

enum TransformSlot { TS_VIEW, TS_PROJ, TS_WORLD0, TS_WORLD1, TS_WORLD2, TS_WORLD3, TS_TEX0, TS_COUNT = TS_TEX0 + 8 };
int SlotOf(D3DTRANSFORMSTATETYPE t);

struct State {
    DWORD rs[D3DRS_MAX_STATE];
    DWORD tss[D3DTSS_MAX_STAGES][D3DTSS_MAX_STATE];
    IDirect3DBaseTexture8* texture[D3DTSS_MAX_STAGES];
    D3DMATRIX transform[TS_COUNT];
    D3DVIEWPORT8 viewport;
    D3DMATERIAL8 material;
    std::vector<LightSlot> lights;
    float clipPlane[6][4];
    IDirect3DVertexBuffer8* stream;
    UINT stride;
    IDirect3DIndexBuffer8* indices;
    UINT baseVertex;
    DWORD vertexShader;
    DWORD pixelShader;
    D3DCLIPSTATUS8 clipStatus;
    // The bound objects' implementations, resolved once when they are bound, so that draws
    // never look an interface up. Kept by the device's bindings only (a state block's copy
    // leaves them null and binds through the device again).
    BaseTexture* textureImpl[D3DTSS_MAX_STAGES] = {};
    Buffer* streamImpl = nullptr;
    Buffer* indicesImpl = nullptr;
    bool indices32 = false;
};

// Which parts of the state a state block holds.
struct StateMask {
    std::bitset<D3DRS_MAX_STATE> rs;
    std::bitset<D3DTSS_MAX_STAGES * D3DTSS_MAX_STATE> tss;
    std::bitset<D3DTSS_MAX_STAGES> texture;
    std::bitset<TS_COUNT> transform;
    bool viewport = false, material = false, stream = false, indices = false;
    bool vertexShader = false, pixelShader = false;
    std::bitset<6> clipPlane;
    std::vector<DWORD> lights;  // indices whose definition and enable are held
    bool allLights = false;
};

struct StateBlock {
    State state;
    StateMask mask;
};

// ---------------------------------------------------------------------------------------
// Dirty flags the renderer reads at the next draw.
enum Dirty : uint32_t {
    D_PROGRAM = 1u << 0,    // something the shader key depends on
    D_WORLDVIEW = 1u << 1,  // world or view
    D_SCENE = 1u << 2,      // lights, material, fog, factors, texture matrices...
    D_RASTER = 1u << 3,     // depth, blend, stencil, cull, fill...
    D_SAMPLERS = 1u << 4,   // addressing and filters
    D_TEXTURES = 1u << 5,   // stage bindings
    D_VIEWPORT = 1u << 6,
    D_PROJ = 1u << 7,       // projection
    D_TRANSFORM = D_WORLDVIEW | D_PROJ,
    D_ALL = 0xFFFFFFFFu,
};

}  // namespace qz::d3d
