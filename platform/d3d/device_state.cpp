// The device's states: their documented defaults, the bindings the device holds on
// resources, and every Set*/Get* family (transforms, viewport, material, lights, clip
// planes, render and texture-stage states, textures, shaders, stream and indices).
// Setters only store and mark what is dirty; the renderer reads it at the next draw.
#include <cstring>

#include "platform/d3d/device.h"

namespace qz::d3d {
namespace {
// Float-valued render states travel through the API as DWORDs holding the float's bits, not its
// rounded value: 1.0f becomes 0x3F800000, not 1. Copying the bytes avoids the undefined behaviour
// of reading a float through a DWORD pointer.
inline DWORD FloatWord(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Render states that only the renderer's fixed GL state reads (everything else may change
// the generated program or the shared uniforms).
bool RasterOnly(DWORD s) {
    // SetRenderState asks this first. The default of false is the cautious answer: a state left
    // out of the list causes extra work at the next draw, while one wrongly added would leave a
    // stale program or stale uniforms.
    switch (s) {
    case D3DRS_ZENABLE: case D3DRS_FILLMODE: case D3DRS_ZWRITEENABLE: case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: case D3DRS_CULLMODE: case D3DRS_ZFUNC: case D3DRS_ALPHABLENDENABLE:
    case D3DRS_ZBIAS: case D3DRS_STENCILENABLE: case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: case D3DRS_STENCILFUNC: case D3DRS_STENCILREF: case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK: case D3DRS_COLORWRITEENABLE: case D3DRS_BLENDOP: case D3DRS_DITHERENABLE:
    case D3DRS_LASTPIXEL: case D3DRS_LINEPATTERN: case D3DRS_EDGEANTIALIAS: case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_MULTISAMPLEMASK:
        return true;
    default: return false;
    }
}
// Render states whose value feeds only the uniforms, not the program.
bool UniformOnly(DWORD s) {
    // Consulted after RasterOnly has said no. A state in neither list, such as D3DRS_FOGENABLE or
    // D3DRS_POINTSCALE_A, makes SetRenderState mark program, scene and raster together.
    switch (s) {
    case D3DRS_ALPHAREF: case D3DRS_FOGCOLOR: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY:
    case D3DRS_TEXTUREFACTOR: case D3DRS_AMBIENT: case D3DRS_POINTSIZE: case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
        return true;
    default: return false;
    }
}
// Separates the stage states that describe how a texture is sampled from those that shape the
// blending cascade, so that changing a filter or address mode marks D_SAMPLERS and leaves the
// program alone.
bool IsSamplerState(DWORD t) {
    switch (t) {
    case D3DTSS_ADDRESSU: case D3DTSS_ADDRESSV: case D3DTSS_ADDRESSW: case D3DTSS_BORDERCOLOR:
    case D3DTSS_MAGFILTER: case D3DTSS_MINFILTER: case D3DTSS_MIPFILTER: case D3DTSS_MIPMAPLODBIAS:
    case D3DTSS_MAXMIPLEVEL: case D3DTSS_MAXANISOTROPY:
        return true;
    default: return false;
    }
}

}  // namespace

// Packs Direct3D's sparse transform numbers into a dense index for State::transform, or gives -1
// where there is no slot. World matrices start at 256 and texture matrices at 16, so
// D3DTS_TEXTURE3 (19) becomes TS_TEX0 + 3. Callers must test for -1 before indexing.
int SlotOf(D3DTRANSFORMSTATETYPE t) {
    switch ((int)t) {
    case D3DTS_VIEW: return TS_VIEW;
    case D3DTS_PROJECTION: return TS_PROJ;
    case D3DTS_WORLD: return TS_WORLD0;
    case D3DTS_WORLD1: return TS_WORLD1;
    case D3DTS_WORLD2: return TS_WORLD2;
    case D3DTS_WORLD3: return TS_WORLD3;
    default:
        if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return TS_TEX0 + (t - D3DTS_TEXTURE0);
        return -1;
    }
}

// ---------------------------------------------------------------------------------------
// Defaults

void Device::setDefaultState() {
    // Needs pp_ and cp_ filled in first, since the depth, viewport and vertex-processing defaults
    // come from them. The resource pointers are overwritten further down without a release, so
    // existing bindings must be dropped beforehand, as clearState does, or their references are
    // lost.
    State& s = st_;
    // Every state not assigned below relies on this zero, which stands for FALSE or 0.
    std::memset(s.rs, 0, sizeof s.rs);
    DWORD* rs = s.rs;
    // Depth testing starts on only when the device was asked to create its own depth buffer.
    rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = FloatWord(0.0f);
    rs[D3DRS_FOGEND] = FloatWord(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatWord(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    // Every stencil bit takes part in both comparison and writing until the application narrows
    // the masks.
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    // With COLORVERTEX on, diffuse and specular come from the two vertex colours, while ambient
    // and emissive stay with the material.
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (cp_.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    rs[D3DRS_POINTSIZE] = FloatWord(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatWord(0.0f);
    rs[D3DRS_POINTSCALE_A] = FloatWord(1.0f);
    rs[D3DRS_POINTSCALE_B] = FloatWord(0.0f);
    rs[D3DRS_POINTSCALE_C] = FloatWord(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHSEGMENTS] = FloatWord(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = FloatWord(64.0f);
    // One bit for each of red, green, blue and alpha, so all four channels are written.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = FloatWord(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONORDER] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALORDER] = D3DDEGREE_LINEAR;
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i) {
        DWORD* t = s.tss[i];
        std::memset(t, 0, sizeof s.tss[i]);
        // Stage 0 multiplies its texture by the incoming colour. The other stages are disabled, so
        // the cascade ends at stage 1 until the application enables it.
        t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage i reads texture coordinate set i, the one non-constant default besides the two
        // operations.
        t[D3DTSS_TEXCOORDINDEX] = i;
        t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        t[D3DTSS_MAXANISOTROPY] = 1;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // A plain store, not setTextureInternal: nothing is released here.
        s.texture[i] = nullptr;
        s.textureImpl[i] = nullptr;
    }
    for (D3DMATRIX& m : s.transform) m = kIdentity;
    // Covers the whole back buffer with the full depth range. Storing it directly skips
    // SetViewport's checks, so no render target has to be set yet.
    s.viewport = D3DVIEWPORT8{0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
    std::memset(&s.material, 0, sizeof s.material);
    // With the table empty, GetLight and GetLightEnable fail for every index until a light is set
    // or enabled again.
    s.lights.clear();
    std::memset(s.clipPlane, 0, sizeof s.clipPlane);
    s.stream = nullptr;
    s.streamImpl = nullptr;
    s.stride = 0;
    s.indices = nullptr;
    s.indicesImpl = nullptr;
    s.indices32 = false;
    s.baseVertex = 0;
    s.vertexShader = 0;
    s.pixelShader = 0;
    s.clipStatus = D3DCLIPSTATUS8{0, 0};
    // The stores above bypass the setters and their marking, so everything has to be marked here.
    dirty_ = D_ALL;
}

// Uses the internal setters, which ignore recording_, so the live bindings are dropped even while
// a state block is being recorded. Something else must keep the device alive throughout, because
// later steps still use st_ after earlier releases.
void Device::clearState() {
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i) setTextureInternal(i, nullptr);
    setStreamInternal(nullptr, 0);
    setIndicesInternal(nullptr, 0);
}

// ---------------------------------------------------------------------------------------
// Bindings: the device's own hold on resources.

// A binding is a reference like the application's own: it shows in what Release returns and
// holds the device, so an object left bound keeps both alive until it is unbound. The old
// object is released last: that release may be what destroys this device.
void Device::setTextureInternal(DWORD stage, IDirect3DBaseTexture8* t) {
    IDirect3DBaseTexture8*& slot = st_.texture[stage];
    // Rebinding the same texture leaves both the reference count and the dirty flags untouched.
    if (slot == t) return;
    BaseTexture* b = t ? BaseOf(t) : nullptr;
    if (b) b->addRef();
    // The release goes through the implementation pointer kept from binding time, so the old
    // interface need not be resolved again.
    BaseTexture* old = st_.textureImpl[stage];
    slot = t;
    st_.textureImpl[stage] = b;
    dirty_ |= D_TEXTURES | D_PROGRAM;
    if (old) old->release();
}

// There is no early return for the same buffer, because the stride may still differ. Taking the
// new reference before dropping the old one makes that case work: a count of 1 goes to 2 and back
// to 1, never through 0. No dirty flag is set.
void Device::setStreamInternal(IDirect3DVertexBuffer8* vb, UINT stride) {
    Buffer* b = vb ? BufferOf(vb) : nullptr;
    if (b) b->addRef();
    Buffer* old = st_.streamImpl;
    st_.stream = vb;
    st_.streamImpl = b;
    st_.stride = stride;
    if (old) old->release();
}

void Device::setIndicesInternal(IDirect3DIndexBuffer8* ib, UINT base) {
    Buffer* b = ib ? BufferOf(ib) : nullptr;
    if (b) b->addRef();
    Buffer* old = st_.indicesImpl;
    st_.indices = ib;
    st_.indicesImpl = b;
    // The index width is worked out once at binding time. The test on ib comes first so that
    // IndexFormatOf is not called with null; no buffer means false.
    st_.indices32 = ib && IndexFormatOf(ib) == D3DFMT_INDEX32;
    st_.baseVertex = base;
    if (old) old->release();
}

// Takes or drops a recorded state's hold on its resources. That hold uses bind and unbind, a
// separate pair from the addRef and release used for the device's own bindings. Calls must pair up
// with the same state and mask, or the holds will not balance.
void Device::bindState(const State& s, const StateMask& m, bool bind) {
    auto apply = [bind](ResourceCore* r) {
        if (!r) return;
        if (bind) r->bind();
        else r->unbind();
    };
    // The mask decides which pointers count; an unmasked one was never recorded. The
    // implementation is looked up from the interface because recording fills in texture, stream
    // and indices but not their Impl counterparts.
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i)
        if (m.texture[i] && s.texture[i]) apply(BaseOf(s.texture[i]));
    if (m.stream && s.stream) apply(BufferOf(s.stream));
    if (m.indices && s.indices) apply(BufferOf(s.indices));
}

// ---------------------------------------------------------------------------------------
// Transforms, viewport, material, lights, clip planes

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    QZD3D_ENTER(M_SetTransform, t, m);
    int slot = SlotOf(t);
    if (!m) return D3DERR_INVALIDCALL;
    // Numbers 260 to 511 are world matrices 4 to 255. They are accepted and dropped, and
    // GetTransform answers identity for them.
    if (slot < 0) return (t >= 260 && t < 512) ? S_OK : D3DERR_INVALIDCALL;  // blend matrices: unused
    // While a block is recorded the matrix goes there with its mask bit; the live state and dirty
    // flags stay as they are. The other setters that test recording_ follow the same pattern.
    if (recording_) {
        recording_->state.transform[slot] = *m;
        recording_->mask.transform[slot] = true;
        return S_OK;
    }
    // The same matrix again changes nothing the renderer derives from it.
    if (std::memcmp(&st_.transform[slot], m, sizeof *m) == 0) return S_OK;
    st_.transform[slot] = *m;
    // View and projection also feed the scene values (lights, clip planes, fog depth).
    if (slot >= TS_TEX0) dirty_ |= D_SCENE;
    else if (slot == TS_PROJ) dirty_ |= D_PROJ | D_SCENE;
    else if (slot == TS_VIEW) dirty_ |= D_WORLDVIEW | D_SCENE;
    else dirty_ |= D_WORLDVIEW;
    return S_OK;
}

// Like the other getters here, this reads the live state, so a value set during recording is not
// what comes back.
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
    QZD3D_ENTER(M_GetTransform, t, m);
    int slot = SlotOf(t);
    if (!m) return D3DERR_INVALIDCALL;
    if (slot < 0) {
        if (t >= 260 && t < 512) {
            *m = kIdentity;
            return S_OK;
        }
        return D3DERR_INVALIDCALL;
    }
    *m = st_.transform[slot];
    return S_OK;
}

// Works on the live matrix even while a state block is being recorded; nothing goes into the
// block.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    QZD3D_ENTER(M_MultiplyTransform, t, m);
    int slot = SlotOf(t);
    if (!m || slot < 0) return D3DERR_INVALIDCALL;
    // The new matrix multiplies on the left: M' = M * current.
    D3DMATRIX r;
    // This is a reference to the slot being replaced, so the product is built in r. Writing in
    // place would corrupt elements that later sums still need.
    const D3DMATRIX& c = st_.transform[slot];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // With row vectors, m acts before the current matrix. If m scales by 2 and the current
            // matrix moves x by 5, then r.m[0][0] = 2 and r.m[3][0] = 5, so x = 1 maps to 1 * 2 +
            // 5 = 7.
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m->m[i][k] * c.m[k][j];
            r.m[i][j] = s;
        }
    st_.transform[slot] = r;
    // One pair of flags serves every slot here, whereas SetTransform chooses flags by slot and
    // skips unchanged matrices.
    dirty_ |= D_TRANSFORM | D_SCENE;
    return S_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* vp) {
    QZD3D_ENTER(M_SetViewport, vp);
    // The bounds come from the current render target, so one must be set even when the viewport is
    // merely being recorded.
    if (!vp || !renderTarget_) return D3DERR_INVALIDCALL;
    // The sums are widened to 64 bits because X = 0xFFFFFFFF with Width = 2 would wrap to 1 and
    // pass. On a target 640 wide, X = 600 allows a Width of 40 but not 41. Writing the depth tests
    // as negated ranges also rejects NaN. MinZ may exceed MaxZ.
    if (vp->Width == 0 || vp->Height == 0 || (UINT64)vp->X + vp->Width > renderTarget_->width() ||
        (UINT64)vp->Y + vp->Height > renderTarget_->height() || !(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f) ||
        !(vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.viewport = *vp;
        recording_->mask.viewport = true;
        return S_OK;
    }
    st_.viewport = *vp;
    dirty_ |= D_VIEWPORT | D_SCENE;
    return S_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* vp) {
    QZD3D_ENTER(M_GetViewport, vp);
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = st_.viewport;
    return S_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m) {
    QZD3D_ENTER(M_SetMaterial, m);
    if (!m) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.material = *m;
        recording_->mask.material = true;
        return S_OK;
    }
    st_.material = *m;
    dirty_ |= D_SCENE;
    return S_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* m) {
    QZD3D_ENTER(M_GetMaterial, m);
    if (!m) return D3DERR_INVALIDCALL;
    *m = st_.material;
    return S_OK;
}

// Finds the entry in the block being recorded, or else in the device. Growing the vector also
// creates entries for the skipped indices, so callers must look at defined. The pointer holds only
// until the table next grows.
LightSlot* Device::lightSlot(DWORD index, bool create) {
    std::vector<LightSlot>& v = recording_ ? recording_->state.lights : st_.lights;
    if (index >= v.size()) {
        if (!create) return nullptr;
        // Caps the table at 65536 entries, so that one huge index cannot force an enormous
        // allocation. Index 65536 itself is refused, and the callers turn that into
        // D3DERR_INVALIDCALL.
        if (index > 0xFFFF) return nullptr;
        v.resize(index + 1);
    }
    return &v[index];
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
    QZD3D_ENTER(M_SetLight, index, light);
    if (!light) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // A directional light has no range, so whatever its field holds is accepted.
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f) return D3DERR_INVALIDCALL;
    // A spot's cone angles must satisfy 0 <= Theta <= Phi <= pi. Theta 0.5 with Phi 1.0 passes;
    // Theta 0.5 with Phi 0.4 does not. These checks come before lightSlot so that a rejected light
    // cannot grow the table.
    if (light->Type == D3DLIGHT_SPOT && (light->Theta < 0 || light->Phi < light->Theta || light->Phi > 3.14159266f))
        return D3DERR_INVALIDCALL;
    LightSlot* s = lightSlot(index, true);
    if (!s) return D3DERR_INVALIDCALL;
    if (recording_ && !s->defined) {
        // A recorded light that was not yet in the block keeps the device's enable.
        LightSlot* live = index < st_.lights.size() ? &st_.lights[index] : nullptr;
        // The slot carries light and enable together, so the enable needs a value even though
        // SetLight was not given one. It is the device's value at recording time.
        s->enabled = live ? live->enabled : false;
    }
    s->light = *light;
    s->defined = true;
    // Indices are appended without looking for repeats: recording SetLight(0) and then
    // LightEnable(0) lists 0 twice, so whoever walks this list must cope with duplicates.
    if (recording_) recording_->mask.lights.push_back(index);
    else dirty_ |= D_SCENE | D_PROGRAM;
    return S_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
    QZD3D_ENTER(M_GetLight, index, light);
    // An index inside the table can still be a gap left by growth, hence the test on defined as
    // well as on size.
    if (!light || index >= st_.lights.size() || !st_.lights[index].defined) return D3DERR_INVALIDCALL;
    *light = st_.lights[index].light;
    return S_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    QZD3D_ENTER(M_LightEnable, index, enable);
    LightSlot* s = lightSlot(index, true);
    if (!s) return D3DERR_INVALIDCALL;
    if (!s->defined) {
        // Enabling a light never set gives Direct3D's default light: white, directional, +Z.
        LightSlot* live = recording_ && index < st_.lights.size() ? &st_.lights[index] : nullptr;
        // While recording, a light the device already has is copied into the block, so that the
        // default does not replace it.
        if (live && live->defined) s->light = live->light;
        else {
            // Zeroing first leaves ambient, specular, position, range and attenuation at 0; the
            // next three lines set what differs.
            std::memset(&s->light, 0, sizeof s->light);
            s->light.Type = D3DLIGHT_DIRECTIONAL;
            s->light.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
            s->light.Direction = D3DVECTOR{0, 0, 1};
        }
        // This happens when disabling too: LightEnable(3, FALSE) on an unset light defines it,
        // after which GetLight(3) succeeds.
        s->defined = true;
    }
    s->enabled = enable != FALSE;
    if (recording_) recording_->mask.lights.push_back(index);
    else dirty_ |= D_SCENE | D_PROGRAM;
    return S_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    QZD3D_ENTER(M_GetLightEnable, index, enable);
    if (!enable || index >= st_.lights.size() || !st_.lights[index].defined) return D3DERR_INVALIDCALL;
    *enable = st_.lights[index].enabled ? TRUE : FALSE;
    return S_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    QZD3D_ENTER(M_SetClipPlane, index, plane);
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    State& s = recording_ ? recording_->state : st_;
    // The size is that of one row of the array, so the caller must supply a full plane of
    // coefficients; nothing here can check that.
    std::memcpy(s.clipPlane[index], plane, sizeof s.clipPlane[index]);
    if (recording_) recording_->mask.clipPlane[index] = true;
    else dirty_ |= D_SCENE;
    return S_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    QZD3D_ENTER(M_GetClipPlane, index, plane);
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    std::memcpy(plane, st_.clipPlane[index], sizeof st_.clipPlane[index]);
    return S_OK;
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS8* status) {
    QZD3D_ENTER(M_SetClipStatus, status);
    if (!status) return D3DERR_INVALIDCALL;
    // Stored in the live state even during recording, and without a dirty flag.
    st_.clipStatus = *status;
    return S_OK;
}
HRESULT Device::GetClipStatus(D3DCLIPSTATUS8* status) {
    QZD3D_ENTER(M_GetClipStatus, status);
    if (!status) return D3DERR_INVALIDCALL;
    *status = st_.clipStatus;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Render and texture-stage states

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    QZD3D_ENTER(M_SetRenderState, state, value);
    // The cast makes a negative enum value huge, so this one comparison keeps both ends of the rs
    // array in bounds.
    if ((DWORD)state >= D3DRS_MAX_STATE) return D3DERR_INVALIDCALL;
    // Recorded before the comparison with the live value: the block must keep a state that happens
    // to match the device now.
    if (recording_) {
        recording_->state.rs[state] = value;
        recording_->mask.rs[state] = true;
        return S_OK;
    }
    DWORD& slot = st_.rs[state];
    if (slot == value) return S_OK;
    slot = value;
    // For example, D3DRS_ZFUNC marks raster alone, D3DRS_FOGCOLOR marks scene alone, and
    // D3DRS_FOGENABLE marks all three.
    if (RasterOnly(state)) dirty_ |= D_RASTER;
    else if (UniformOnly(state)) dirty_ |= D_SCENE;
    else dirty_ |= D_PROGRAM | D_SCENE | D_RASTER;
    return S_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    QZD3D_ENTER(M_GetRenderState, state, value);
    if (!value || (DWORD)state >= D3DRS_MAX_STATE) return D3DERR_INVALIDCALL;
    *value = st_.rs[state];
    return S_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    QZD3D_ENTER(M_SetTextureStageState, stage, type, value);
    if (stage >= D3DTSS_MAX_STAGES || (DWORD)type >= D3DTSS_MAX_STATE) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.tss[stage][type] = value;
        // The values are a two-dimensional array but the mask is flat, one run of D3DTSS_MAX_STATE
        // entries per stage. The range check on type keeps one stage's entries from spilling into
        // the next.
        recording_->mask.tss[stage * D3DTSS_MAX_STATE + type] = true;
        return S_OK;
    }
    DWORD& slot = st_.tss[stage][type];
    if (slot == value) return S_OK;
    slot = value;
    if (IsSamplerState(type)) dirty_ |= D_SAMPLERS;
    else if (type == D3DTSS_BUMPENVMAT00 || type == D3DTSS_BUMPENVMAT01 || type == D3DTSS_BUMPENVMAT10 ||
             type == D3DTSS_BUMPENVMAT11 || type == D3DTSS_BUMPENVLSCALE || type == D3DTSS_BUMPENVLOFFSET)
        ;  // bump mapping is not emulated; the values are only kept
    else dirty_ |= D_PROGRAM;
    return S_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    QZD3D_ENTER(M_GetTextureStageState, stage, type, value);
    if (!value || stage >= D3DTSS_MAX_STAGES || (DWORD)type >= D3DTSS_MAX_STATE) return D3DERR_INVALIDCALL;
    *value = st_.tss[stage][type];
    return S_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    QZD3D_ENTER(M_SetTexture, stage, texture);
    if (stage >= D3DTSS_MAX_STAGES) return D3DERR_INVALIDCALL;
    BaseTexture* b = texture ? BaseOf(texture) : nullptr;
    // A texture belongs to the device that created it; another device's texture is refused before
    // any count is touched.
    if (texture && (!b || b->device() != this)) return D3DERR_INVALIDCALL;
    // System-memory textures serve as sources for copies and cannot be drawn from, so they are
    // refused in a block as well.
    if (b && b->pool() == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (recording_) {
        IDirect3DBaseTexture8*& slot = recording_->state.texture[stage];
        // The mask test tells a pointer recorded earlier in this block from one that was never
        // recorded and so has no hold to drop.
        if (recording_->mask.texture[stage] && slot) BaseOf(slot)->unbind();
        if (texture) b->bind();
        slot = texture;
        recording_->mask.texture[stage] = true;
        return S_OK;
    }
    setTextureInternal(stage, texture);
    return S_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
    QZD3D_ENTER(M_GetTexture, stage, texture);
    if (!texture || stage >= D3DTSS_MAX_STAGES) return D3DERR_INVALIDCALL;
    *texture = st_.texture[stage];
    // The caller receives its own reference and must Release it. An empty stage gives null with
    // S_OK.
    if (*texture) (*texture)->AddRef();
    return S_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    QZD3D_ENTER(M_ValidateDevice, passes);
    if (!passes) return D3DERR_INVALIDCALL;
    *passes = 1;
    for (DWORD i = 0; i < D3DTSS_MAX_STAGES; ++i) {
        DWORD op = st_.tss[i][D3DTSS_COLOROP];
        // The first disabled stage ends the cascade, so later stages are not checked: MODULATE,
        // DISABLE, BUMPENVMAP passes. When a stage is refused, *passes has already been set to 1.
        if (op == D3DTOP_DISABLE) break;
        if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE || op == D3DTOP_PREMODULATE || op > D3DTOP_LERP)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
    }
    return S_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
    QZD3D_ENTER(M_SetVertexShader, handle);
    // Only fixed-function FVF codes: reserved bits set would name a shader program.
    if (handle & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2 | 0xFF000000u)) return D3DERR_INVALIDCALL;
    // The count field is four bits wide and can express up to 15, but there are eight texture
    // stages. 0x200 gives 2 sets and passes; 0x900 gives 9 and fails.
    if (((handle & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.vertexShader = handle;
        recording_->mask.vertexShader = true;
        return S_OK;
    }
    if (st_.vertexShader != handle) {
        st_.vertexShader = handle;
        dirty_ |= D_PROGRAM;
    }
    return S_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
    QZD3D_ENTER(M_GetVertexShader, handle);
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = st_.vertexShader;
    return S_OK;
}

HRESULT Device::SetPixelShader(DWORD handle) {
    QZD3D_ENTER(M_SetPixelShader, handle);
    if (handle != 0) return D3DERR_INVALIDCALL;  // the fixed pipeline only
    // Outside recording there is nothing to store: zero is the one accepted handle, and
    // setDefaultState already put it in st_.
    if (recording_) {
        recording_->state.pixelShader = 0;
        recording_->mask.pixelShader = true;
    }
    return S_OK;
}

HRESULT Device::GetPixelShader(DWORD* handle) {
    QZD3D_ENTER(M_GetPixelShader, handle);
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = st_.pixelShader;
    return S_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
    QZD3D_ENTER(M_SetStreamSource, stream, vb, stride);
    // Only stream 0 exists here, and a stride beyond the advertised capability is refused before
    // the buffer is looked at.
    if (stream != 0 || stride > caps_.MaxStreamStride) return D3DERR_INVALIDCALL;
    Buffer* b = vb ? BufferOf(vb) : nullptr;
    if (vb && (!b || b->device() != this)) return D3DERR_INVALIDCALL;
    if (recording_) {
        // Drops the hold on a buffer recorded earlier in the same block, so that replacing it
        // leaves no count behind.
        if (recording_->mask.stream && recording_->state.stream) BufferOf(recording_->state.stream)->unbind();
        if (b) b->bind();
        recording_->state.stream = vb;
        recording_->state.stride = stride;
        recording_->mask.stream = true;
        return S_OK;
    }
    setStreamInternal(vb, stride);
    return S_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vb, UINT* stride) {
    QZD3D_ENTER(M_GetStreamSource, stream, vb, stride);
    if (stream != 0 || !vb || !stride) return D3DERR_INVALIDCALL;
    *vb = st_.stream;
    *stride = st_.stride;
    // As with GetTexture, the caller must Release what it gets. The stride is reported even when
    // no buffer is bound.
    if (*vb) (*vb)->AddRef();
    return S_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertex) {
    QZD3D_ENTER(M_SetIndices, ib, baseVertex);
    Buffer* b = ib ? BufferOf(ib) : nullptr;
    if (ib && (!b || b->device() != this)) return D3DERR_INVALIDCALL;
    if (recording_) {
        if (recording_->mask.indices && recording_->state.indices) BufferOf(recording_->state.indices)->unbind();
        if (b) b->bind();
        recording_->state.indices = ib;
        // The index width is not recorded alongside; setIndicesInternal derives it from the
        // buffer's format.
        recording_->state.baseVertex = baseVertex;
        recording_->mask.indices = true;
        return S_OK;
    }
    setIndicesInternal(ib, baseVertex);
    return S_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** ib, UINT* baseVertex) {
    QZD3D_ENTER(M_GetIndices, ib, baseVertex);
    if (!ib || !baseVertex) return D3DERR_INVALIDCALL;
    *ib = st_.indices;
    *baseVertex = st_.baseVertex;
    // This reference belongs to the caller and is separate from the device's own, so the buffer
    // outlives a later unbinding until the caller releases it.
    if (*ib) (*ib)->AddRef();
    return S_OK;
}

}  // namespace qz::d3d
