// The memorizer: a picture of the device's render states, texture-stage states, stage textures
// and transforms, so that redundant writes never reach the device and reads stay off it. Also
// the state stacks, the shading stacks, the convenience setters, the viewport and the presets.
#include <cstring>

#include "qz/platform/qzd3d.h"
#include "render/local.h"

using namespace qz::render;

namespace {

// A write to this type is split into a U write and a V write, and a read answers with U. The
// setters therefore never store anything in slot 12 of a stage, and code that walks or compares
// the picture has to leave that slot out.
constexpr ULONG kAddressAlias = 12;  // old combined U+V addressing state

// The six stage states that PushShading saves and PopShading writes back, in the argument order of
// SetupShading.
struct ShadingEntry {
    DWORD colorArg1, colorArg2, colorOp, alphaArg1, alphaArg2, alphaOp;
};

// Starts zeroed with the memorizer on. The zeros are not the device's values, so SyncStateSnapshot
// has to fill the picture before a compare against it means anything.
struct StateCache {
    bool memorizer = true;
    StateSnapshot live = {};
    StateSnapshot snapshots[kSnapshotStackSize] = {};
    // Number of snapshots in use, and so also the index the next push writes to. Entries at or
    // above it are leftovers that nobody reads.
    int snapshotDepth = 0;
    DWORD stateBlocks[kStateBlockStackSize] = {};
    int stateBlockDepth = 0;
    ShadingEntry shading[kCachedStages][16] = {};
    // Each stage has its own depth, so pushes on stage 0 and stage 1 may be interleaved freely.
    int shadingDepth[kCachedStages] = {};
    // The last viewport the device accepted or reported. It is the source of the fields that a
    // partial viewport call leaves out.
    D3DVIEWPORT8 viewport = {};
};
StateCache g;

// Slot of a transform type in the picture; -1 for types the picture does not know.
int TransformSlot(ULONG type) {
    if (type == D3DTS_VIEW) return 0;
    if (type == D3DTS_PROJECTION) return 1;
    // Slots 2 to 9 are the texture matrices and 10 to 13 the world matrices: D3DTS_TEXTURE3 gives
    // 2 + 3 = 5, D3DTS_WORLD1 gives 10 + 1 = 11.
    if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) return 2 + (int)(type - D3DTS_TEXTURE0);
    if (type >= D3DTS_WORLD && type <= D3DTS_WORLD3) return 10 + (int)(type - D3DTS_WORLD);
    return -1;
}

// The inverse of TransformSlot: the entry at index i must be the type whose slot is i. If the two
// orders drift apart, a sync or a pop moves matrices into the wrong slots.
constexpr D3DTRANSFORMSTATETYPE kTransformTypes[kCachedTransforms] = {
    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2,
    D3DTS_TEXTURE3, D3DTS_TEXTURE4,   D3DTS_TEXTURE5, D3DTS_TEXTURE6, D3DTS_TEXTURE7,
    D3DTS_WORLD,    D3DTS_WORLD1,     D3DTS_WORLD2,   D3DTS_WORLD3};

// Compares by float value, not by bytes, reading the sixteen members from _11 onwards. 0.0 and
// -0.0 count as equal, while a matrix holding a NaN never matches, so it is always written
// through.
bool SameMatrix(const D3DMATRIX& a, const float* b) {
    const float* fa = &a._11;
    for (int i = 0; i < 16; ++i)
        if (!(fa[i] == b[i])) return false;  // a NaN is never equal
    return true;
}

// Replays a snapshot through the ordinary setters instead of writing to the device. With the
// memorizer on, words that already match cost one compare, and the live picture follows the rest
// along. Results are ignored, so one refused state does not stop the others.
void ApplySnapshot(const StateSnapshot& s) {
    for (ULONG rs = 0; rs < kCachedRenderStates; ++rs) zar3DAPI_SetRenderState(rs, s.renderStates[rs]);
    for (ULONG stage = 0; stage < kCachedStages; ++stage) {
        // Replaying the alias slot would push its unmaintained word into both U and V.
        for (ULONG type = 0; type < kCachedStageStates; ++type)
            if (type != kAddressAlias) zar3DAPI_SetTextureStageState(stage, type, s.stageStates[stage][type]);
        // A texture that fails the setter's live check is not bound, and the stage keeps what it
        // had.
        zar3DAPI_SetTextureIndirect(stage, s.stageTextures[stage]);
    }
    // The cast is needed because SetTransform takes a plain void pointer; it only reads the
    // matrix.
    for (int i = 0; i < kCachedTransforms; ++i)
        zar3DAPI_SetTransform(kTransformTypes[i], const_cast<D3DMATRIX*>(&s.transforms[i]));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Switch, picture and device hooks

namespace qz::render {

// Only flips the flag. Setters bypass the picture while it is off, so after turning it back on
// SyncStateSnapshot is needed to make picture and device agree. The flag also decides which stack
// PushStates and PopStates use, so it should not change between a push and its pop.
void SetMemorizer(bool enable) { g.memorizer = enable; }
bool MemorizerEnabled() { return g.memorizer; }
// A reference to the live picture, not a copy: its contents change with later writes.
const StateSnapshot& LiveStateSnapshot() { return g.live; }

// Reads the device into the live picture, whether the memorizer is on or off. Without a device the
// picture stays as it is. Saved snapshots are not touched.
void SyncStateSnapshot() {
    IDirect3DDevice8* device = Device();
    if (!device) return;
    // A read that fails keeps the word it had.
    for (ULONG rs = 0; rs < kCachedRenderStates; ++rs) {
        DWORD value;
        if (device->GetRenderState((D3DRENDERSTATETYPE)rs, &value) >= 0) g.live.renderStates[rs] = value;
    }
    for (ULONG stage = 0; stage < kCachedStages; ++stage) {
        for (ULONG type = 0; type < kCachedStageStates; ++type) {
            DWORD value;
            if (device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, &value) >= 0)
                g.live.stageStates[stage][type] = value;
        }
        // GetTexture adds a reference for the caller, which is given back at once. The picture
        // keeps a bare pointer, so ForgetStageTexture has to be told before a texture goes away.
        IDirect3DBaseTexture8* texture = nullptr;
        if (device->GetTexture(stage, &texture) >= 0) {
            g.live.stageTextures[stage] = texture;
            if (texture) texture->Release();  // the picture holds no reference
        }
    }
    for (int i = 0; i < kCachedTransforms; ++i) {
        D3DMATRIX m;
        if (device->GetTransform(kTransformTypes[i], &m) >= 0) g.live.transforms[i] = m;
    }
}

// Makes one block per stack level up front, so that a push only has to capture into an existing
// one. Handles already in the array are overwritten, not deleted, so ReleaseStateBlocks must come
// first when blocks exist.
void CreateStateBlocks() {
    if (IDirect3DDevice8* device = Device())
        for (DWORD& handle : g.stateBlocks) device->CreateStateBlock(D3DSBT_ALL, &handle);
    g.stateBlockDepth = 0;
    // The picture is filled here too, so a caller that has just made the blocks needs no separate
    // sync.
    SyncStateSnapshot();
}

// Direct3D 8 wants state blocks gone before a device reset. Zero handles are skipped and the array
// is zeroed afterwards, so a second call deletes nothing twice. Any pushes still open in this mode
// are dropped.
void ReleaseStateBlocks() {
    if (IDirect3DDevice8* device = Device())
        for (DWORD handle : g.stateBlocks)
            if (handle) device->DeleteStateBlock(handle);
    g.stateBlockDepth = 0;
    std::memset(g.stateBlocks, 0, sizeof(g.stateBlocks));
}

HRESULT ReadViewportCopy() {
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    // Read into a local first, so that a failed read leaves the stored copy intact.
    D3DVIEWPORT8 vp;
    HRESULT hr = device->GetViewport(&vp);
    if (hr < 0) return hr;
    g.viewport = vp;
    return 0;
}

// Removes a texture from the picture and from the saved snapshots without calling the device. If
// the pointer stayed, a new texture created at the same address would look already bound and its
// SetTexture would be skipped; a later pop would also try to bind the old one.
void ForgetStageTexture(IDirect3DBaseTexture8* texture) {
    for (auto& word : g.live.stageTextures)
        if (word == texture) word = nullptr;
    // Levels above the depth need no cleaning, since a push overwrites them before they can be
    // read.
    for (int i = 0; i < g.snapshotDepth; ++i)
        for (auto& word : g.snapshots[i].stageTextures)
            if (word == texture) word = nullptr;
}

// Makes the device let go of its textures, vertex streams and indices, which it otherwise keeps
// alive through its own references.
void UnbindDeviceResources() {
    if (IDirect3DDevice8* device = Device()) {
        // Only what is bound is unset (each Get* hands out a reference of its own).
        for (DWORD stage = 0; stage < (DWORD)kCachedStages; ++stage) {
            IDirect3DBaseTexture8* texture = nullptr;
            if (device->GetTexture(stage, &texture) < 0 || !texture) continue;
            // This gives back the reference GetTexture added; the device's own reference goes with
            // the SetTexture call below.
            texture->Release();
            device->SetTexture(stage, nullptr);
        }
        for (UINT stream = 0; stream < 8; ++stream) {
            IDirect3DVertexBuffer8* buffer = nullptr;
            UINT stride = 0;
            if (device->GetStreamSource(stream, &buffer, &stride) < 0 || !buffer) continue;
            buffer->Release();
            device->SetStreamSource(stream, nullptr, 0);
        }
        IDirect3DIndexBuffer8* indices = nullptr;
        UINT base = 0;
        if (device->GetIndices(&indices, &base) >= 0 && indices) {
            indices->Release();
            device->SetIndices(nullptr, 0);
        }
    }
    // Done even without a device, so the picture never claims a binding that was just removed.
    // Snapshots on the stack keep their texture words.
    for (auto& word : g.live.stageTextures) word = nullptr;
    ClearStreamCache();
}

// Returns everything but the memorizer switch to its zeroed start. State block handles are
// forgotten, not deleted, so ReleaseStateBlocks belongs before this, and a sync and a viewport
// read after it.
void ResetStateCache() {
    bool memorizer = g.memorizer;
    g = StateCache{};
    g.memorizer = memorizer;
}

}  // namespace qz::render

// ---------------------------------------------------------------------------------------
// Raw setters and getters

namespace {

// A redundant write with the memorizer on is one compare; only then is anything called (the
// device is still asked for, so that a write without a device keeps failing).
inline bool RedundantRenderState(ULONG state, ULONG value) {
    // The range test has to come before the array access, because callers may pass any state
    // number; those outside the picture are never redundant.
    return g.memorizer && state < (ULONG)kCachedRenderStates && g.live.renderStates[state] == value;
}
inline bool RedundantStageState(ULONG stage, ULONG type, ULONG value) {
    // The alias is never redundant: its slot does not follow U and V, so a chance match there
    // would swallow a real write.
    return g.memorizer && stage < (ULONG)kCachedStages && type < (ULONG)kCachedStageStates &&
           type != kAddressAlias && g.live.stageStates[stage][type] == value;
}

}  // namespace

QZ_API LONG zar3DAPI_SetRenderState(ULONG state, ULONG value) {
    if (RedundantRenderState(state, value)) return Device() ? 0 : E_FAIL;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    if (g.memorizer && state < (ULONG)kCachedRenderStates) {
        if (g.live.renderStates[state] == value) return 0;
        g.live.renderStates[state] = value;  // kept even if the device refuses
    }
    // With the memorizer on, the picture already holds the value, so repeating a refused write
    // returns 0 without reaching the device.
    return device->SetRenderState((D3DRENDERSTATETYPE)state, value);
}

QZ_API LONG zar3DAPI_GetRenderState(ULONG state, ULONG* value) {
    if (!value) return E_FAIL;
    // Answered from the picture, so this succeeds even when there is no device. States outside the
    // picture are asked of the device.
    if (g.memorizer && state < (ULONG)kCachedRenderStates) {
        *value = g.live.renderStates[state];
        return 0;
    }
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    // The local keeps the caller's word unchanged when the read fails.
    DWORD v;
    HRESULT hr = device->GetRenderState((D3DRENDERSTATETYPE)state, &v);
    if (hr >= 0) *value = v;
    return hr;
}

QZ_API LONG zar3DAPI_SetTextureStageState(ULONG stage, ULONG type, ULONG value) {
    // Writing 3 to type 12 stores 3 under both ADDRESSU and ADDRESSV. The two results are dropped,
    // so this path returns 0 even without a device.
    if (type == kAddressAlias) {
        zar3DAPI_SetTextureStageState(stage, D3DTSS_ADDRESSU, value);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_ADDRESSV, value);
        return 0;
    }
    if (RedundantStageState(stage, type, value)) return Device() ? 0 : E_FAIL;
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    if (g.memorizer && stage < (ULONG)kCachedStages && type < (ULONG)kCachedStageStates) {
        if (g.live.stageStates[stage][type] == value) return 0;
        g.live.stageStates[stage][type] = value;
    }
    return device->SetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, value);
}

QZ_API LONG zar3DAPI_GetTextureStageState(ULONG stage, ULONG type, ULONG* value) {
    if (!value) return E_FAIL;
    // U answers for both directions; V may differ if it was set on its own.
    if (type == kAddressAlias) type = D3DTSS_ADDRESSU;
    if (g.memorizer && stage < (ULONG)kCachedStages && type < (ULONG)kCachedStageStates) {
        *value = g.live.stageStates[stage][type];
        return 0;
    }
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    DWORD v;
    HRESULT hr = device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, &v);
    if (hr >= 0) *value = v;
    return hr;
}

// Unlike the state setters, this one needs a device before it compares anything. A null texture
// unbinds the stage and skips the live check.
QZ_API LONG zar3DAPI_SetTextureIndirect(ULONG stage, void* deviceTexture) {
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    auto* texture = static_cast<IDirect3DBaseTexture8*>(deviceTexture);
    // A stale or made-up pointer would be kept in the picture and followed later.
    if (texture && !qzD3D_IsLiveResource(texture)) return E_FAIL;
    if (g.memorizer && stage < (ULONG)kCachedStages) {
        if (g.live.stageTextures[stage] == texture) return 0;
        // Stored without a reference of its own; the device takes one in SetTexture.
        g.live.stageTextures[stage] = texture;
    }
    return device->SetTexture(stage, texture);
}

QZ_API LONG zar3DAPI_SetTransform(ULONG type, void* matrix) {
    IDirect3DDevice8* device = Device();
    if (!device || !matrix) return E_FAIL;
    const float* m = static_cast<const float*>(matrix);
    // -1 covers both a switched-off memorizer and a type outside the picture, such as a world
    // matrix past D3DTS_WORLD3. Either way the matrix goes straight to the device.
    int slot = g.memorizer ? TransformSlot(type) : -1;
    if (slot >= 0) {
        if (SameMatrix(g.live.transforms[slot], m)) return 0;
        // The caller's pointer must lead to sixteen floats, as the whole D3DMATRIX is copied.
        std::memcpy(&g.live.transforms[slot], m, sizeof(D3DMATRIX));
    }
    HRESULT hr = device->SetTransform((D3DTRANSFORMSTATETYPE)type, static_cast<const D3DMATRIX*>(matrix));
    // Positive success codes are folded into 0, so callers can test for 0.
    return hr < 0 ? hr : 0;
}

QZ_API LONG zar3DAPI_GetTransform(ULONG type, void* matrix) {
    if (!matrix) return E_FAIL;
    int slot = g.memorizer ? TransformSlot(type) : -1;
    if (slot >= 0) {
        std::memcpy(matrix, &g.live.transforms[slot], sizeof(D3DMATRIX));
        return 0;
    }
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    HRESULT hr = device->GetTransform((D3DTRANSFORMSTATETYPE)type, static_cast<D3DMATRIX*>(matrix));
    return hr < 0 ? hr : 0;
}

// ---------------------------------------------------------------------------------------
// State stacks: each mode has its own, and a push is popped only in the mode it was made in.

QZ_API LONG zar3DAPI_PushStates() {
    // The snapshot is a full copy of the live picture and makes no device call. The viewport and
    // the pixel shader are not part of it, whereas the D3DSBT_ALL blocks of the other mode do
    // capture them.
    if (g.memorizer) {
        if (g.snapshotDepth >= kSnapshotStackSize) return E_FAIL;
        g.snapshots[g.snapshotDepth++] = g.live;
        return 0;
    }
    IDirect3DDevice8* device = Device();
    if (!device || g.stateBlockDepth >= kStateBlockStackSize) return E_FAIL;
    return device->CaptureStateBlock(g.stateBlocks[g.stateBlockDepth++]);
}

QZ_API LONG zar3DAPI_PopStates() {
    if (g.memorizer) {
        if (g.snapshotDepth == 0) return E_FAIL;
        StateSnapshot top = g.snapshots[--g.snapshotDepth];
        // Only the states that changed since the push reach the device, because the setters
        // compare against the live picture.
        ApplySnapshot(top);
        return 0;
    }
    IDirect3DDevice8* device = Device();
    if (!device || g.stateBlockDepth == 0) return E_FAIL;
    // This changes the device alone. The picture is not updated, which fits the memorizer being
    // off here.
    return device->ApplyStateBlock(g.stateBlocks[--g.stateBlockDepth]);
}

// ---------------------------------------------------------------------------------------
// Shading

namespace {

// The convenience setters' own write: the redundant case answered here, without a call.
inline void SetStage(ULONG stage, ULONG type, ULONG value) {
    // Drops the setter's result, so the callers return 0 whatever the device says. An alias type
    // still goes through to the setter, which splits it.
    if (!RedundantStageState(stage, type, value)) zar3DAPI_SetTextureStageState(stage, type, value);
}

}  // namespace

// Each of the six states is compared separately, so switching between two similar setups sends
// only what differs.
QZ_API LONG zar3DAPI_SetupShading(ULONG stage, ULONG colorArg1, ULONG colorArg2, ULONG colorOp, ULONG alphaArg1,
                                  ULONG alphaArg2, ULONG alphaOp) {
    SetStage(stage, D3DTSS_COLORARG1, colorArg1);
    SetStage(stage, D3DTSS_COLORARG2, colorArg2);
    SetStage(stage, D3DTSS_COLOROP, colorOp);
    SetStage(stage, D3DTSS_ALPHAARG1, alphaArg1);
    SetStage(stage, D3DTSS_ALPHAARG2, alphaArg2);
    SetStage(stage, D3DTSS_ALPHAOP, alphaOp);
    return 0;
}

QZ_API LONG zar3DAPI_SetColorOp(ULONG stage, ULONG op) {
    SetStage(stage, D3DTSS_COLOROP, op);
    return 0;
}

QZ_API LONG zar3DAPI_SetAlphaOp(ULONG stage, ULONG op) {
    SetStage(stage, D3DTSS_ALPHAOP, op);
    return 0;
}

// Reads through the getter, so it works in both modes: from the picture with the memorizer on,
// from the device with it off. A read that fails leaves the entry's older word in place.
QZ_API LONG zar3DAPI_PushShading(ULONG stage) {
    if (stage >= (ULONG)kCachedStages || g.shadingDepth[stage] >= kShadingStackSize) return E_FAIL;
    ShadingEntry& e = g.shading[stage][g.shadingDepth[stage]++];
    zar3DAPI_GetTextureStageState(stage, D3DTSS_COLORARG1, &e.colorArg1);
    zar3DAPI_GetTextureStageState(stage, D3DTSS_COLORARG2, &e.colorArg2);
    zar3DAPI_GetTextureStageState(stage, D3DTSS_COLOROP, &e.colorOp);
    zar3DAPI_GetTextureStageState(stage, D3DTSS_ALPHAARG1, &e.alphaArg1);
    zar3DAPI_GetTextureStageState(stage, D3DTSS_ALPHAARG2, &e.alphaArg2);
    zar3DAPI_GetTextureStageState(stage, D3DTSS_ALPHAOP, &e.alphaOp);
    return 0;
}

QZ_API LONG zar3DAPI_PopShading(ULONG stage) {
    if (stage >= (ULONG)kCachedStages || g.shadingDepth[stage] == 0) return E_FAIL;
    // The level is freed before the states are written back, and the six values go out through
    // SetupShading.
    const ShadingEntry e = g.shading[stage][--g.shadingDepth[stage]];
    zar3DAPI_SetupShading(stage, e.colorArg1, e.colorArg2, e.colorOp, e.alphaArg1, e.alphaArg2, e.alphaOp);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Convenience operations: device failures are not reported.

namespace {

LONG SetState(ULONG state, ULONG value) {
    if (!RedundantRenderState(state, value)) zar3DAPI_SetRenderState(state, value);
    return 0;
}

// Reports 0 when the read fails. Otherwise it hands out the raw state word, which need not be 0 or
// 1: a depth state of D3DZB_USEW comes back as 2.
LONG GetEnabled(ULONG state, int* enabled) {
    if (!enabled) return 0;
    *enabled = 0;
    ULONG value = 0;
    if (zar3DAPI_GetRenderState(state, &value) >= 0) *enabled = (int)value;
    return 0;
}

// Unlike GetEnabled, a failed read leaves the caller's word as it was, so callers should set it
// beforehand.
LONG GetValue(ULONG state, ULONG* value) {
    if (value) zar3DAPI_GetRenderState(state, value);
    return 0;
}

}  // namespace

// Sets the two factors only; blending itself is switched by SetAlphaBlendEnabled.
QZ_API LONG zar3DAPI_SetupBlending(ULONG src, ULONG dest) {
    SetState(D3DRS_SRCBLEND, src);
    SetState(D3DRS_DESTBLEND, dest);
    return 0;
}

QZ_API LONG zar3DAPI_SetupBlending(ZAR3DAPI_BLENDMODE mode) {
    // Row 0 is a filler so that the mode can index the table directly: mode 3 picks SRCALPHA and
    // INVSRCALPHA, the usual transparency, and mode 4 picks SRCALPHA and ONE, which adds the
    // source to what is there.
    static constexpr ULONG kFactors[9][2] = {
        {0, 0},
        {D3DBLEND_ONE, D3DBLEND_ONE},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
        {D3DBLEND_ONE, D3DBLEND_ZERO},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
        {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
    };
    // Any mode outside 1 to 8 leaves the current factors alone and still returns 0.
    if (mode >= 1 && mode <= 8) zar3DAPI_SetupBlending(kFactors[mode][0], kFactors[mode][1]);
    return 0;
}

QZ_API LONG zar3DAPI_GetBlending(ULONG* src, ULONG* dest) {
    GetValue(D3DRS_SRCBLEND, src);
    GetValue(D3DRS_DESTBLEND, dest);
    return 0;
}

QZ_API LONG zar3DAPI_SetupAlphaFunc(int enable, ULONG func, ULONG ref) {
    SetState(D3DRS_ALPHATESTENABLE, (ULONG)enable);
    // When the test is being turned off, func and ref are ignored and the old ones stay in force
    // for the next enable.
    if (enable) {
        SetState(D3DRS_ALPHAFUNC, func);
        SetState(D3DRS_ALPHAREF, ref);
    }
    return 0;
}

QZ_API LONG zar3DAPI_SetLightingEnabled(int enable) { return SetState(D3DRS_LIGHTING, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetLightingEnabled(int* enabled) { return GetEnabled(D3DRS_LIGHTING, enabled); }
QZ_API LONG zar3DAPI_SetAlphaBlendEnabled(int enable) { return SetState(D3DRS_ALPHABLENDENABLE, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetAlphaBlendEnabled(int* enabled) { return GetEnabled(D3DRS_ALPHABLENDENABLE, enabled); }
QZ_API LONG zar3DAPI_SetCullMode(ULONG mode) { return SetState(D3DRS_CULLMODE, mode); }
QZ_API LONG zar3DAPI_GetCullMode(ULONG* mode) { return GetValue(D3DRS_CULLMODE, mode); }
QZ_API LONG zar3DAPI_SetZEnabled(int enable) { return SetState(D3DRS_ZENABLE, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetZEnabled(int* enabled) { return GetEnabled(D3DRS_ZENABLE, enabled); }
// The compare function is written even when depth testing is turned off, unlike in SetupAlphaFunc.
QZ_API LONG zar3DAPI_SetZFunc(int enable, ULONG func) {
    SetState(D3DRS_ZENABLE, (ULONG)enable);
    return SetState(D3DRS_ZFUNC, func);
}
QZ_API LONG zar3DAPI_SetZWriteEnabled(int enable) { return SetState(D3DRS_ZWRITEENABLE, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetZWriteEnabled(int* enabled) { return GetEnabled(D3DRS_ZWRITEENABLE, enabled); }
QZ_API LONG zar3DAPI_SetNormalizeNormalsEnabled(int enable) { return SetState(D3DRS_NORMALIZENORMALS, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetNormalizeNormalsEnabled(int* enabled) { return GetEnabled(D3DRS_NORMALIZENORMALS, enabled); }
QZ_API LONG zar3DAPI_SetSpecularEnabled(int enable) { return SetState(D3DRS_SPECULARENABLE, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetSpecularEnabled(int* enabled) { return GetEnabled(D3DRS_SPECULARENABLE, enabled); }
QZ_API LONG zar3DAPI_SetFillMode(ULONG mode) { return SetState(D3DRS_FILLMODE, mode); }
QZ_API LONG zar3DAPI_GetFillMode(ULONG* mode) { return GetValue(D3DRS_FILLMODE, mode); }
QZ_API LONG zar3DAPI_SetClippingEnabled(int enable) { return SetState(D3DRS_CLIPPING, (ULONG)enable); }
QZ_API LONG zar3DAPI_GetClippingEnabled(int* enabled) { return GetEnabled(D3DRS_CLIPPING, enabled); }

QZ_API LONG zar3DAPI_SetTexAddress(ULONG stage, ULONG u, ULONG v) {
    SetStage(stage, D3DTSS_ADDRESSU, u);
    SetStage(stage, D3DTSS_ADDRESSV, v);
    return 0;
}

QZ_API LONG zar3DAPI_SetTexAddress(ULONG stage, ULONG uv) { return zar3DAPI_SetTexAddress(stage, uv, uv); }

// Either pointer may be null to skip that direction.
QZ_API LONG zar3DAPI_GetTexAddress(ULONG stage, ULONG* u, ULONG* v) {
    if (u) zar3DAPI_GetTextureStageState(stage, D3DTSS_ADDRESSU, u);
    if (v) zar3DAPI_GetTextureStageState(stage, D3DTSS_ADDRESSV, v);
    return 0;
}

QZ_API LONG zar3DAPI_SetTexFiltering(ULONG stage, ULONG min, ULONG mag, ULONG mip) {
    SetStage(stage, D3DTSS_MINFILTER, min);
    SetStage(stage, D3DTSS_MAGFILTER, mag);
    SetStage(stage, D3DTSS_MIPFILTER, mip);
    return 0;
}

QZ_API LONG zar3DAPI_SetTexTransform(ULONG stage, ULONG texCoordIndex, ULONG flags) {
    zar3DAPI_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, texCoordIndex);
    zar3DAPI_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Viewport: never cached; the copy supplies the fields a call does not give.

namespace {

HRESULT ApplyViewport(const D3DVIEWPORT8& vp) {
    IDirect3DDevice8* device = Device();
    if (!device) return E_FAIL;
    HRESULT hr = device->SetViewport(&vp);
    if (hr < 0) return hr;
    // Stored only after the device has accepted it, so a refused viewport does not leak into later
    // partial calls.
    g.viewport = vp;
    return 0;
}

}  // namespace

// Changes the rectangle and keeps the depth range from the stored copy. After ResetStateCache that
// copy is all zero, so ReadViewportCopy has to run first or the depth range sent is 0 to 0.
QZ_API LONG zar3DAPI_SetViewport(ULONG x, ULONG y, ULONG width, ULONG height) {
    ULONG w = 0, h = 0;
    WindowSize(&w, &h);
    // Unsigned arithmetic throughout, as the clamp has always worked.
    D3DVIEWPORT8 vp = g.viewport;
    // The corner stays at least 10 pixels inside the far edge. In a 640 wide window an x of 700
    // becomes 630, and so does -5, which arrives as a huge unsigned number. This relies on a
    // window of at least 10 pixels each way, since w - 10 wraps below that.
    vp.X = x < w - 10 ? x : w - 10;
    vp.Y = y < h - 10 ? y : h - 10;
    // Uses the clamped X, so it must follow that line. With X at 630 in a 640 wide window, a width
    // of 100 is cut to 10; a width of 5 is raised to 10.
    vp.Width = width < 10 ? 10 : (width < w - vp.X ? width : w - vp.X);
    vp.Height = height < 10 ? 10 : (height < h - vp.Y ? height : h - vp.Y);
    return ApplyViewport(vp);
}

// Changes the depth range only; the rectangle comes from the stored copy.
QZ_API LONG zar3DAPI_SetViewportDepth(float minZ, float maxZ) {
    D3DVIEWPORT8 vp = g.viewport;
    vp.MinZ = minZ;
    vp.MaxZ = maxZ;
    return ApplyViewport(vp);
}

QZ_API LONG zar3DAPI_GetViewport(ULONG* x, ULONG* y, ULONG* width, ULONG* height) {
    // Asks the device each time and refreshes the stored copy on the way, so this getter also
    // affects what a later SetViewportDepth sends.
    HRESULT hr = ReadViewportCopy();
    if (hr < 0) return hr;
    if (x) *x = g.viewport.X;
    if (y) *y = g.viewport.Y;
    if (width) *width = g.viewport.Width;
    if (height) *height = g.viewport.Height;
    return 0;
}

QZ_API LONG zar3DAPI_GetViewportDepth(float* minZ, float* maxZ) {
    HRESULT hr = ReadViewportCopy();
    if (hr < 0) return hr;
    if (minZ) *minZ = g.viewport.MinZ;
    if (maxZ) *maxZ = g.viewport.MaxZ;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Presets

QZ_API void zar3DAPI_ResetEveryfuck() {
    // The preset goes through the setters, so states that already match stay off the device.
    // D3DRS_ZENABLE, the transforms and the viewport are left as they are.
    zar3DAPI_SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    zar3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_MODULATE);
    // D3DTOP_DISABLE on stage 1 already ends the texture cascade; the later stages are set too, so
    // that enabling one starts from known values.
    for (ULONG stage = 1; stage < kCachedStages; ++stage)
        zar3DAPI_SetupShading(stage, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
                              D3DTOP_DISABLE);
    for (ULONG stage = 0; stage < kCachedStages; ++stage) {
        zar3DAPI_SetTextureIndirect(stage, nullptr);
        // Each stage reads the texture coordinate set of its own number, with no texture
        // transform.
        zar3DAPI_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        zar3DAPI_SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    }
    zar3DAPI_SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    zar3DAPI_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // The picture does not hold the pixel shader, so this goes to the device directly. Zero
    // selects the fixed-function pipeline, without which the stage setup above would have no
    // effect.
    if (IDirect3DDevice8* device = Device()) device->SetPixelShader(0);
    zar3DAPI_SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Function and reference are set although the test is off, so that switching on
    // ALPHATESTENABLE alone lets every pixel pass.
    zar3DAPI_SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    zar3DAPI_SetRenderState(D3DRS_ALPHAREF, 0);
    zar3DAPI_SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    zar3DAPI_SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    zar3DAPI_SetRenderState(D3DRS_LIGHTING, FALSE);
    zar3DAPI_SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    zar3DAPI_SetRenderState(D3DRS_COLORVERTEX, FALSE);
    zar3DAPI_SetRenderState(D3DRS_ZBIAS, 0);
}

namespace qz::render {

// A smaller preset than the one above: it unbinds no textures and leaves the shading of stages
// above 0, the addressing and the depth states alone. It also turns on dithering and specular,
// which the other preset does not touch.
void ApplyStandardStates() {
    zar3DAPI_SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    zar3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_MODULATE);
    zar3DAPI_SetRenderState(D3DRS_DITHERENABLE, TRUE);
    zar3DAPI_SetRenderState(D3DRS_COLORVERTEX, FALSE);
    zar3DAPI_SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    for (ULONG stage = 0; stage < kCachedStages; ++stage)
        zar3DAPI_SetTexFiltering(stage, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT);
}

}  // namespace qz::render
