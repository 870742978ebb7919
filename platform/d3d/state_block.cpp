// State blocks: which parts of the state each kind holds, capturing, recording and applying.
// A block holds what it captured weakly, so that it never keeps its device alive.
#include "platform/d3d/device.h"

namespace qz::d3d {

// ---------------------------------------------------------------------------------------
// State blocks

StateMask Device::fullMask(D3DSTATEBLOCKTYPE type) const {
    // Builds the mask only and copies no values; captureInto fills the state through it. Bits left
    // false mark parts that a later capture or apply leaves untouched.
    StateMask m;
    // The pixel and vertex sets follow Direct3D 8's lists of what each block type captures.
    static const DWORD pixelRS[] = {
        D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_LINEPATTERN, D3DRS_ZWRITEENABLE,
        D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZFUNC, D3DRS_ALPHAREF,
        D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGSTART, D3DRS_FOGEND,
        D3DRS_FOGDENSITY, D3DRS_EDGEANTIALIAS, D3DRS_ZBIAS, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL,
        D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK,
        D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP3,
        D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP};
    // SHADEMODE, FOGSTART, FOGEND and FOGDENSITY stand in both lists, so a pixel block and a
    // vertex block each hold them.
    static const DWORD vertexRS[] = {
        D3DRS_SHADEMODE, D3DRS_SPECULARENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR,
        D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE,
        D3DRS_AMBIENT, D3DRS_COLORVERTEX, D3DRS_FOGVERTEXMODE, D3DRS_CLIPPING, D3DRS_LIGHTING,
        D3DRS_NORMALIZENORMALS, D3DRS_LOCALVIEWER, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
        D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE,
        D3DRS_SOFTWAREVERTEXPROCESSING, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE,
        D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
        D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_PATCHSEGMENTS,
        D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_TWEENFACTOR};
    // These two stage states belong to vertex processing: the pixel set is all stage states minus
    // these, and the vertex set is these alone.
    static const DWORD vertexTSS[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
    if (type == D3DSBT_ALL) {
        m.rs.set();
        m.tss.set();
        m.texture.set();
        m.transform.set();
        m.viewport = m.material = m.stream = m.indices = m.vertexShader = m.pixelShader = true;
        m.clipPlane.set();
        m.allLights = true;
    } else if (type == D3DSBT_PIXELSTATE) {
        for (DWORD s : pixelRS) m.rs[s] = true;
        m.tss.set();
        // The stage bits are one flat run, stage * D3DTSS_MAX_STATE + state. captureInto and
        // applyBlock undo this with / and %, so all three must use the same layout.
        for (DWORD st = 0; st < D3DTSS_MAX_STAGES; ++st)
            for (DWORD t : vertexTSS) m.tss[st * D3DTSS_MAX_STATE + t] = false;
        m.pixelShader = true;
    } else {
        // Everything that is neither ALL nor PIXELSTATE lands here; CreateStateBlock has already
        // refused values outside the enum's range.
        for (DWORD s : vertexRS) m.rs[s] = true;
        for (DWORD st = 0; st < D3DTSS_MAX_STAGES; ++st)
            for (DWORD t : vertexTSS) m.tss[st * D3DTSS_MAX_STATE + t] = true;
        m.vertexShader = true;
        m.allLights = true;
    }
    return m;
}

// Copies the masked parts of the device's state into the block. It serves both a new block and a
// repeated capture, so the block may already hold objects from an earlier one.
void Device::captureInto(StateBlock& b) {
    // Must come before the copies: the old pointers are needed to drop their weak holds, and the
    // copies below overwrite them. The mask stays the same throughout, so each hold dropped here
    // belongs to a pointer that is replaced.
    bindState(b.state, b.mask, false);
    const StateMask& m = b.mask;
    State& s = b.state;
    for (DWORD i = 0; i < D3DRS_MAX_STATE; ++i)
        if (m.rs[i]) s.rs[i] = st_.rs[i];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES * D3DTSS_MAX_STATE; ++i)
        if (m.tss[i]) s.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE] = st_.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i)
        if (m.texture[i]) s.texture[i] = st_.texture[i];
    for (int i = 0; i < TS_COUNT; ++i)
        if (m.transform[i]) s.transform[i] = st_.transform[i];
    if (m.viewport) s.viewport = st_.viewport;
    if (m.material) s.material = st_.material;
    for (int i = 0; i < 6; ++i)
        if (m.clipPlane[i]) std::memcpy(s.clipPlane[i], st_.clipPlane[i], sizeof s.clipPlane[i]);
    // Only the interface pointer and stride are copied, not streamImpl; applying resolves the
    // implementation again through setStreamInternal.
    if (m.stream) {
        s.stream = st_.stream;
        s.stride = st_.stride;
    }
    if (m.indices) {
        s.indices = st_.indices;
        s.baseVertex = st_.baseVertex;
    }
    if (m.vertexShader) s.vertexShader = st_.vertexShader;
    if (m.pixelShader) s.pixelShader = st_.pixelShader;
    // Copies the whole list, its length included, so a later apply also drops lights that were
    // added after the capture.
    if (m.allLights) s.lights = st_.lights;
    else
        for (DWORD i : m.lights) {
            if (s.lights.size() <= i) s.lights.resize(i + 1);
            // A light the device has no slot for is captured as an undefined, disabled one. With 2
            // slots on the device and index 5 in the mask, the block's list grows to 6 and slot 5
            // gets the default.
            s.lights[i] = i < st_.lights.size() ? st_.lights[i] : LightSlot{};
        }
    // Takes the weak holds on the objects just copied in, which keep them alive for as long as the
    // block points at them.
    bindState(b.state, b.mask, true);
}

// The reverse of captureInto: writes the masked parts back to the device and leaves the rest as it
// is. Plain values go straight into st_, while bindings go through the internal setters.
void Device::applyBlock(const StateBlock& b) {
    const StateMask& m = b.mask;
    const State& s = b.state;
    for (DWORD i = 0; i < D3DRS_MAX_STATE; ++i)
        if (m.rs[i]) st_.rs[i] = s.rs[i];
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES * D3DTSS_MAX_STATE; ++i)
        if (m.tss[i]) st_.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE] = s.tss[i / D3DTSS_MAX_STATE][i % D3DTSS_MAX_STATE];
    // Assigning st_.texture directly would leave textureImpl pointing at the previous texture, and
    // draws use that pointer without looking the interface up.
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i)
        if (m.texture[i]) setTextureInternal(i, s.texture[i]);
    for (int i = 0; i < TS_COUNT; ++i)
        if (m.transform[i]) st_.transform[i] = s.transform[i];
    if (m.viewport) st_.viewport = s.viewport;
    if (m.material) st_.material = s.material;
    for (int i = 0; i < 6; ++i)
        if (m.clipPlane[i]) std::memcpy(st_.clipPlane[i], s.clipPlane[i], sizeof s.clipPlane[i]);
    if (m.stream) setStreamInternal(s.stream, s.stride);
    if (m.indices) setIndicesInternal(s.indices, s.baseVertex);
    if (m.vertexShader) st_.vertexShader = s.vertexShader;
    if (m.pixelShader) st_.pixelShader = s.pixelShader;
    if (m.allLights) st_.lights = s.lights;
    else
        for (DWORD i : m.lights) {
            if (st_.lights.size() <= i) st_.lights.resize(i + 1);
            // Where the block has no slot for a listed light, the device's slot keeps its value,
            // or the default if the resize has just made it.
            if (i < s.lights.size()) st_.lights[i] = s.lights[i];
        }
    // The values above were written without working out which flags each one affects, so the
    // renderer has to refresh everything at the next draw.
    dirty_ = D_ALL;
}

// An empty block: it holds no bindings until something is captured or recorded into it.
StateBlock* Device::newBlock() {
    StateBlock* b = new (std::nothrow) StateBlock();
    if (!b) return nullptr;
    // The bindings must be null from the start, because the first captureInto runs its release
    // pass over them before anything has been captured.
    std::memset(b->state.texture, 0, sizeof b->state.texture);
    b->state.stream = nullptr;
    b->state.indices = nullptr;
    return b;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
    QZD3D_ENTER(M_CreateStateBlock, type, token);
    // Refused while recording, as are the calls that go through blockOf.
    if (!token || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE || recording_) return D3DERR_INVALIDCALL;
    StateBlock* b = newBlock();
    if (!b) return E_OUTOFMEMORY;
    b->mask = fullMask(type);
    captureInto(*b);
    // Tokens come from a running counter, not from free slots, so deleting a block does not hand
    // its token to the next one.
    DWORD t = nextBlock_++;
    blocks_[t] = b;
    *token = t;
    return S_OK;
}

// A non-null recording_ is what marks the device as recording, so recordings cannot nest. If the
// allocation fails it stays null and the device is not left recording.
HRESULT Device::BeginStateBlock() {
    QZD3D_ENTER(M_BeginStateBlock);
    if (recording_) return D3DERR_INVALIDCALL;
    recording_ = newBlock();
    return recording_ ? S_OK : E_OUTOFMEMORY;
}

// Moves the recorded block into the table; its mask holds whatever was recorded, possibly nothing.
// A null token fails without ending the recording, so the caller can call again.
HRESULT Device::EndStateBlock(DWORD* token) {
    QZD3D_ENTER(M_EndStateBlock, token);
    if (!token || !recording_) return D3DERR_INVALIDCALL;
    DWORD t = nextBlock_++;
    blocks_[t] = recording_;
    recording_ = nullptr;
    *token = t;
    return S_OK;
}

// Null for an unknown token as well as during recording; apply, capture and delete all turn it
// into D3DERR_INVALIDCALL.
StateBlock* Device::blockOf(DWORD token) {
    // No block can be used while one is being recorded.
    auto it = blocks_.find(token);
    return it == blocks_.end() || recording_ ? nullptr : it->second;
}

HRESULT Device::ApplyStateBlock(DWORD token) {
    QZD3D_ENTER(M_ApplyStateBlock, token);
    StateBlock* b = blockOf(token);
    if (!b) return D3DERR_INVALIDCALL;
    applyBlock(*b);
    return S_OK;
}

HRESULT Device::CaptureStateBlock(DWORD token) {
    QZD3D_ENTER(M_CaptureStateBlock, token);
    StateBlock* b = blockOf(token);
    if (!b) return D3DERR_INVALIDCALL;
    // Refreshes the values only. The mask stays as created or recorded, so a block that recorded
    // one render state picks up just that one again.
    captureInto(*b);
    return S_OK;
}

HRESULT Device::DeleteStateBlock(DWORD token) {
    QZD3D_ENTER(M_DeleteStateBlock, token);
    StateBlock* b = blockOf(token);
    if (!b) return D3DERR_INVALIDCALL;
    // The weak holds must go while the block still exists, since both its pointers and its mask
    // are read here.
    bindState(b->state, b->mask, false);
    delete b;
    blocks_.erase(token);
    return S_OK;
}

}  // namespace qz::d3d
