// The GL renderer: render targets, textures and buffers on the GPU, clears and presents,
// and the fixed-function pipeline emulated by GLSL programs generated from the state that
// matters and cached by a compact key. Other state goes to GL through a shadow, so GL sees
// only real changes. With context.cpp, the only file of the device that calls GL.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/d3d/device.h"
#include "platform/d3d/present.h"

namespace qz::d3d {
namespace {

// ---------------------------------------------------------------------------------------
// The key of a generated program.
struct Key {
    // Equality and hashing read the key as raw memory, so it has to stay free of padding. It is
    // made of 32-bit words throughout; a smaller or wider member could bring in padding bytes that
    // make equal keys differ.
    uint32_t fvf = 0;
    uint32_t flags = 0;
    uint32_t materialSources = 0;
    uint32_t lights = 0;  // 2 bits per light slot: 0 none, else D3DLIGHTTYPE
    uint32_t stage[D3DTSS_MAX_STAGES][3] = {};
    bool operator==(const Key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
struct KeyHash {
    // Mixes in the key a 32-bit word at a time, by an exclusive or and then a multiplication.
    // Because the multiplication follows each word, the same words in another order give a
    // different sum in general.
    size_t operator()(const Key& k) const {
        const uint32_t* w = reinterpret_cast<const uint32_t*>(&k);
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof k / 4; ++i) h = (h ^ w[i]) * 1099511628211ull;
        return (size_t)h;
    }
};
// Single flags fill bits 0 to 8. The names ending in SHIFT are bit positions and not masks: the
// fields run over bits 9-10, 11-12, 13-16 and 17-22, so a new flag has to start at bit 23.
enum KeyFlag : uint32_t {
    K_LIGHTING = 1u << 0,
    K_SPECULAR = 1u << 1,
    K_LOCALVIEWER = 1u << 2,
    K_NORMALIZE = 1u << 3,
    K_COLORVERTEX = 1u << 4,
    K_FOG = 1u << 5,
    K_RANGEFOG = 1u << 6,
    K_ALPHATEST = 1u << 7,
    K_FLAT = 1u << 8,
    K_FOGTABLE_SHIFT = 9,    // 2 bits
    K_FOGVERTEX_SHIFT = 11,  // 2 bits
    K_ALPHAFUNC_SHIFT = 13,  // 4 bits
    K_CLIP_SHIFT = 17,       // 6 bits
};

// Stage word 0: colorop 5 | alphaop 5 | temp result 1 | texture type 2 | coordinate index 3 |
// generation 2 | transform count 3 | projected 1.
inline uint32_t St0(uint32_t cop, uint32_t aop, uint32_t temp, uint32_t ttype, uint32_t idx, uint32_t gen,
                    uint32_t count, uint32_t proj) {
    // The operations fit in 5 bits because MakeKey stops at D3DTOP_LERP. Modulate (4) for colour
    // with select-argument-1 (2) for alpha on a 2D texture gives 4 | 2 << 5 | 1 << 11 = 2116.
    return cop | aop << 5 | temp << 10 | ttype << 11 | idx << 13 | gen << 16 | count << 18 | proj << 21;
}

// What a program reads, from its key: the stages that run, whether it transforms positions,
// whether it needs the normal matrix, the user clip planes it writes.
int ActiveStages(const Key& k) {
    // MakeKey fills stages from 0 and stops at the first disabled one, leaving zeros behind it. A
    // colour operation of 0 therefore marks the end.
    int n = 0;
    while (n < 8 && (k.stage[n][0] & 31) != 0) ++n;
    return n;
}
bool Pretransformed(const Key& k) { return (k.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW; }
// The answer decides whether the shader declares a second matrix and how many matrices UploadDraw
// sends, so both must get it from here. A vertex without a normal needs none even when it is lit.
bool NeedsNormal(const Key& k) {
    if (Pretransformed(k) || !(k.fvf & D3DFVF_NORMAL)) return false;
    if (k.flags & K_LIGHTING) return true;
    // Texture coordinates generated from the normal or its reflection.
    for (int i = 0, n = ActiveStages(k); i < n; ++i) {
        // Generation 1 uses the normal and 3 the reflection about it; 2 uses the eye position and
        // needs no normal.
        uint32_t gen = (k.stage[i][0] >> 16) & 3;
        if (gen == 1 || gen == 3) return true;
    }
    return false;
}
// Pretransformed vertices have no view-space position to test, so their planes are dropped even
// when the state enables them.
uint32_t ClipPlanes(const Key& k) { return Pretransformed(k) ? 0 : (k.flags >> K_CLIP_SHIFT) & 63; }

// Per-draw uniform locations: world-view and the normal matrix side by side, so that one call
// uploads both; the projection apart (it rarely changes).
constexpr GLint kDrawLocation = 0, kProjLocation = 2;

// ---------------------------------------------------------------------------------------
// Uniform blocks (std140).
struct SceneBlock {
    // The members follow the order of the uniform block in kSceneDecl. They are whole 4-float
    // vectors and 4x4 matrices, for which std140 adds no padding, so the struct can be uploaded
    // byte for byte. A lone float or a 3-float member would shift what follows it.
    float viewport[4];
    float depth[4];  // minZ, maxZ, point size, 1 when the projection is affine
    float pointClamp[4];
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    float matPower[4];
    float ambient[4];
    float fogColor[4];
    float fogParams[4];  // start, end, density
    float tfactor[4];
    float alphaRef[4];
    float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4];
    float lightPos[8][4], lightDir[8][4], lightAtt[8][4], lightSpot[8][4];
    float texMat[8][16];
    float clip[6][4];
};

const char* kSceneDecl = R"(layout(std140, binding = 1) uniform Scene {
    vec4 uViewport; vec4 uDepth; vec4 uPointClamp;
    vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive; vec4 uMatPower;
    vec4 uAmbient; vec4 uFogColor; vec4 uFogParams; vec4 uTFactor; vec4 uAlphaRef;
    vec4 uLightDiffuse[8]; vec4 uLightSpecular[8]; vec4 uLightAmbient[8];
    vec4 uLightPos[8]; vec4 uLightDir[8]; vec4 uLightAtt[8]; vec4 uLightSpot[8];
    mat4 uTexMat[8]; vec4 uClip[6];
};
)";

void ColorValue(float* out, const D3DCOLORVALUE& c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}
// A D3DCOLOR keeps alpha in its top byte and blue in its lowest, while the shaders want red first.
// 0x80FF0000 comes out as 1, 0, 0 and about 0.502.
void ColorWord(float* out, DWORD c) {
    out[0] = ((c >> 16) & 255) / 255.0f;
    out[1] = ((c >> 8) & 255) / 255.0f;
    out[2] = (c & 255) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}
// Float render states arrive as the bits of a float inside a DWORD, so the bits are copied; a
// conversion would turn them into a large whole number.
float AsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}
// Each row of the product mixes b's rows by a's row: whole-row multiply-adds on 4-float
// vectors, added in the same order as the plain sum (so the results are the same bits).
typedef float Row4 __attribute__((vector_size(16)));
// b is copied before anything is written and each row of a is read in full before the same row of
// r is stored, so r may be either operand. The copies also spare D3DMATRIX the 16-byte alignment
// of Row4.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r) {
    Row4 rows[4];
    std::memcpy(rows, &b, sizeof rows);
    for (int i = 0; i < 4; ++i) {
        Row4 row = a.m[i][0] * rows[0] + a.m[i][1] * rows[1] + a.m[i][2] * rows[2] + a.m[i][3] * rows[3];
        std::memcpy(r.m[i], &row, sizeof row);
    }
}
// Inverse of a general 4x4 matrix; false when singular.
bool Invert(const D3DMATRIX& in, D3DMATRIX& out) {
    const float* m = &in.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The determinant is the first row of the matrix times the first column of the cofactors
    // gathered above. out is written only after inv is complete, so it may be the same matrix as
    // in, and it is left alone when the answer is false.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det)) return false;
    for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] / det;
    return true;
}
// a and r have to be different matrices, since in place the first half of the writes would
// overwrite elements still to be read.
void Transpose(const D3DMATRIX& a, D3DMATRIX& r) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
}
// Row vector times matrix.
void Xform(const float v[4], const D3DMATRIX& m, float out[4]) {
    // out must not be v: its first element is written while v[0] is still needed for the others.
    for (int j = 0; j < 4; ++j) out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

// Both sets of comparisons run in the same order from never to always, so an offset is enough:
// D3DCMP_LESSEQUAL is 4 and gives GL_NEVER + 3, which is GL_LEQUAL. A value outside 1 to 8 lets
// everything pass.
GLenum GLCompare(DWORD f) { return (f >= 1 && f <= 8) ? (GLenum)(GL_NEVER + (f - 1)) : GL_ALWAYS; }
GLenum GLBlendFactor(DWORD b, bool src) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // The "both" factors set the destination from the source: handled by the caller.
    case D3DBLEND_BOTHSRCALPHA: return src ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_BOTHINVSRCALPHA: return src ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    // An unknown factor becomes one for the source and zero for the destination, so that the drawn
    // colour simply replaces the old one.
    default: return src ? GL_ONE : GL_ZERO;
    }
}
GLenum GLStencilOp(DWORD o) {
    switch (o) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    // The names cross over: Direct3D's plain INCR and DECR wrap around, while GL's plain ones
    // saturate.
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}
GLenum GLAddress(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}
GLenum GLPrimitive(D3DPRIMITIVETYPE t) {
    switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// The FVF layout: offsets of each element within a vertex.
struct Layout {
    // An offset of -1 means that the vertex lacks the element. VaoFor then leaves the attribute
    // off and VertexSource declares no input for it, so the two agree through this struct.
    bool rhw = false;
    int position = 0, normal = -1, psize = -1, diffuse = -1, specular = -1;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texSize[8] = {};
    UINT texCount = 0;
    UINT stride = 0;
};
// Elements come in a fixed order, each moving the running offset along. Position, normal, diffuse
// colour and one 2D texture coordinate give offsets 0, 12, 24 and 28 and a stride of 36 bytes.
Layout LayoutOf(DWORD fvf) {
    Layout l;
    UINT off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: off = 12; break;
    case D3DFVF_XYZRHW: off = 16; l.rhw = true; break;
    // Blend weights follow the position, one float for each step of 2 from D3DFVF_XYZB1. XYZB2
    // thus has two weights, and the next element starts at 12 + 8 = 20.
    default: off = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1); break;  // weights skipped
    }
    if (fvf & D3DFVF_NORMAL) { l.normal = (int)off; off += 12; }
    if (fvf & D3DFVF_PSIZE) { l.psize = (int)off; off += 4; }
    if (fvf & D3DFVF_DIFFUSE) { l.diffuse = (int)off; off += 4; }
    if (fvf & D3DFVF_SPECULAR) { l.specular = (int)off; off += 4; }
    l.texCount = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (UINT i = 0; i < l.texCount; ++i) {
        // The size codes are not in numeric order: 0 stands for two components, 1 for three, 2 for
        // four and 3 for one. Each coordinate set has its own 2 bits from bit 16 up.
        static const int sizes[4] = {2, 3, 4, 1};
        l.texSize[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = (int)off;
        off += 4 * l.texSize[i];
    }
    l.stride = off;
    return l;
}

// A generated program and the per-draw matrices it last received (their versions in the
// renderer): a draw uploads only those that changed since this program's last draw.
struct Program {
    GLuint id = 0;
    bool transforms = false;  // reads world-view and projection (not pretransformed)
    bool normal = false;      // reads the normal matrix
    uint32_t clipPlanes = 0;  // user clip distances it writes
    uint32_t worldViewVersion = 0, projVersion = 0;
};

struct RasterShadow {
    int depthTest = -1, depthMask = -1, blend = -1, cull = -1, stencil = -1, offset = -1, scissor = -1;
    GLenum depthFunc = 0, srcBlend = 0, dstBlend = 0, blendEq = 0, cullFace = 0, polygonMode = 0;
    GLenum sFail = 0, sZFail = 0, sPass = 0, sFunc = 0;
    GLint sRef = -1;
    GLuint sMask = 0, sWrite = 0;
    int colorMask = -1;
    float offsetUnits = 0;
    // GL_ZERO has the value 0 and is a valid stencil operation, so a zero in the stencil fields
    // cannot stand for unknown. This flag says it for them until ApplyRaster has sent the stencil
    // state once.
    bool stencilSet = false;
    GLint vp[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1, -1};
};

struct SamplerShadow {
    // The starting values are ones that ApplySamplers does not produce for wraps and filters, so
    // the first pass sends them. Any DWORD is a valid border colour, which is why the border has a
    // flag of its own.
    GLint wrapS = -1, wrapT = -1, wrapR = -1, mag = -1, min = -1;
    float lodBias = -1000, minLod = -1000;
    DWORD border = 0xFFFFFFFF;
    bool borderSet = false;
};

// A streaming buffer for user-memory draws, mapped once for good: writes go straight into
// it, and only when it wraps does the CPU wait for the GPU to be done with its start.
struct Ring {
    // memory points into the live mapping of buffer and is replaced with it in RingCreate, so it
    // must not be kept across a call to StreamInto. offset is the first byte after the last draw's
    // data.
    GLuint buffer = 0;
    uint8_t* memory = nullptr;
    size_t size = 0, offset = 0;
    // Set when the buffer was replaced (grown): deleting the old one unbinds it from the bound
    // vertex array, and the new one may reuse its name.
    bool replaced = false;
};

}  // namespace

class GLRenderer final : public Renderer {
public:
    GLRenderer();
    ~GLRenderer() override;
    bool CreateTarget(bool depth, D3DFORMAT format, UINT width, UINT height, unsigned* object) override;
    void DeleteTarget(bool depth, unsigned object) override;
    void BindTargets(Surface* color, Surface* depth) override;
    bool ReadSurface(Surface& surface, std::vector<uint8_t>& bgra) override;
    bool WriteSurface(Surface& surface, const std::vector<uint8_t>& bgra) override;
    unsigned SyncTexture(BaseTexture& texture) override;
    void ApplyTextureLod(BaseTexture& texture) override;
    void DropTexture(BaseTexture& texture) override;
    unsigned SyncBuffer(Buffer& buffer) override;
    void DropBuffer(Buffer& buffer) override;
    bool Clear(const ClearRecord& clear) override;
    bool Present(Surface& backBuffer) override;
    bool ReadPicture(std::vector<uint8_t>& bgra, UINT width, UINT height) override;
    bool ShowInWindow(void* sdlWindow, const D3DGAMMARAMP& ramp, bool vsync) override;
    HRESULT Draw(const State& state, uint32_t& dirty, const DrawRecord& draw) override;

    // fbo holds the targets that the device draws into, and frontFbo the presented picture.
    // readFbo is a scratch framebuffer that takes whatever texture a blit needs: the source in
    // Present and the destination in RestoreBack.
    GLuint fbo = 0, frontFbo = 0, frontTex = 0, readFbo = 0;
    UINT frontW = 0, frontH = 0;
    GLenum frontFormat = 0;
    GLuint frontAttached = 0;  // the texture frontFbo holds (attached when a blit needs it)
    // Present swaps the back buffer's texture with the front one instead of copying. The
    // back buffer then holds an older picture, while Direct3D's back buffer would still hold
    // the one just presented: until it is cleared whole, the first use copies the front back.
    GLuint staleBack = 0;
    // Presents no longer wait on the GPU by themselves (a copy used to): like a swap chain,
    // at most kFramesInFlight presented frames may still be drawing when the next is queued.
    static constexpr int kFramesInFlight = 2;
    GLsync presentFences[kFramesInFlight] = {};
    int nextFence = 0;
    void LimitFramesInFlight();
    void RestoreBack();
    void AttachFront();
    GLuint sceneUbo = 0;
    // The per-draw matrices, computed when the state's transforms change; each change gets
    // a new version (programs start at 0, so their first draw uploads).
    // World-view, then the normal matrix in the upper 3x3 of a 4x4 (as one uniform array).
    float drawMatrices[32] = {};
    uint32_t worldViewVersion = 1, projVersion = 1, normalVersion = 0;
    // The projection with the pixel-centre shift folded in (made with each new version).
    float proj[16] = {};
    // Points into programs. Elements of an unordered_map keep their address when it grows, and
    // nothing erases entries before the destructor, so the pointer stays good while other programs
    // are added.
    Program* current = nullptr;
    int clipShadow = -1;  // GL_CLIP_DISTANCEi enables, one bit each (-1: unknown)
    Ring ringVertices, ringIndices;
    // One vertex array per vertex format. It holds the attribute layout; the buffers are attached
    // at draw time, so the number of arrays grows with the formats used and not with the buffers.
    std::unordered_map<DWORD, GLuint> vaos;
    std::unordered_map<Key, Program, KeyHash> programs;
    GLuint currentProgram = 0;
    GLuint currentVao = 0;
    DWORD currentFvf = 0;  // the vertex format currentVao was made for
    GLuint vaoBuffer = 0, vaoIndices = 0;  // what the current vertex array is bound to
    GLsizei vaoStride = 0;
    GLuint samplers[8] = {};
    SamplerShadow samplerShadow[8];
    // The texture name last bound to each unit, where 0 means none. A texture's deletion has to
    // reset its entries here, as a new texture may get the same name.
    GLuint boundTex[8] = {};
    GLenum boundTarget[8] = {};
    RasterShadow raster;
    Surface* color = nullptr;
    Surface* depth = nullptr;
    // The key of the current program. Draw walks its stages to decide which textures to bind, so a
    // stage the program does not use costs nothing.
    Key key;
    bool forceDirty = false;  // another device used the context since our last draw
    // Presenting into windows (made on first use).
    GLuint presentProgram = 0, presentVao = 0, rampTex = 0;
    D3DGAMMARAMP rampShown{};
    bool rampValid = false;
    bool identityRamp = false;  // every word's top byte is its index: what reaches the window
};

namespace {

// ---------------------------------------------------------------------------------------
// GLSL generation

std::string ArgExpr(DWORD a, bool alpha) {
    std::string base;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "cur"; break;
    case D3DTA_TEXTURE: base = "t"; break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    case D3DTA_SPECULAR: base = "specArg"; break;
    case D3DTA_TEMP: base = "temp"; break;
    default: base = "cur"; break;
    }
    // In an alpha expression the caller takes .a of the result anyway, so replicating alpha
    // matters for colour alone. The complement is applied last: a texture argument with both
    // modifiers becomes (vec4(1.0) - vec4(t.a)).
    if ((a & D3DTA_ALPHAREPLICATE) && !alpha) base = "vec4(" + base + ".a)";
    if (a & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// The colour (vec3) or alpha (float) expression of an operation.
std::string OpExpr(DWORD op, bool alpha, const std::string& a1, const std::string& a2, const std::string& a0) {
    // The result is GLSL text that relies on names FragmentSource declares: t for the stage's
    // texel, cur for the running colour, vDiffuse and uTFactor. Values may leave the range 0 to 1,
    // and the caller clamps the finished result.
    const std::string c = alpha ? ".a" : ".rgb";
    const std::string A1 = a1 + c, A2 = a2 + c, A0 = a0 + c;
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    switch (op) {
    case D3DTOP_SELECTARG1: return A1;
    case D3DTOP_SELECTARG2: return A2;
    case D3DTOP_MODULATE: return A1 + " * " + A2;
    case D3DTOP_MODULATE2X: return "2.0 * " + A1 + " * " + A2;
    case D3DTOP_MODULATE4X: return "4.0 * " + A1 + " * " + A2;
    case D3DTOP_ADD: return A1 + " + " + A2;
    case D3DTOP_ADDSIGNED: return A1 + " + " + A2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + A1 + " + " + A2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return A1 + " - " + A2;
    case D3DTOP_ADDSMOOTH: return A1 + " + " + A2 + " - " + A1 + " * " + A2;
    // GLSL's mix takes the end value second, so the second argument comes first: where the alpha
    // is 1 the result is the first argument.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + A2 + ", " + A1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + A2 + ", " + A1 + ", t.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + A2 + ", " + A1 + ", uTFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + A2 + ", " + A1 + ", cur.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return A1 + " + " + A2 + " * (1.0 - t.a)";
    // These four operations combine colour with alpha and exist for colour alone. For alpha they
    // pass the first argument through.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? A1 : A1 + " + " + a1 + ".a * " + A2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return alpha ? A1 : A1 + " * " + A2 + " + " + a1 + ".a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? A1 : "(1.0 - " + a1 + ".a) * " + A2 + " + " + A1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return alpha ? A1 : "(" + one + " - " + A1 + ") * " + A2 + " + " + a1 + ".a";
    case D3DTOP_DOTPRODUCT3: {
        // Both arguments hold signed vectors packed into 0 to 1. Subtracting 0.5 from each and
        // multiplying by 4 equals the product of the unpacked vectors: (0.5, 0.5, 1) with itself
        // gives 4 * 0.25 = 1.
        std::string d = "clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0)";
        return alpha ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD: return A0 + " + " + A1 + " * " + A2;
    case D3DTOP_LERP: return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
    default: return "cur" + c;  // bump mapping and pre-modulation are not emulated
    }
}

// Builds the vertex shader for one key. Its outputs must match the inputs that FragmentSource
// declares for the same key: the flat qualifier, the fog value and the number of texture
// coordinates. Otherwise the two do not link.
std::string VertexSource(const Key& k) {
    Layout l = LayoutOf(k.fvf);
    std::string s = "#version 450 core\n";
    const int stages = ActiveStages(k);
    const bool needNormal = NeedsNormal(k);
    const uint32_t clip = ClipPlanes(k);
    // Per-draw matrices are plain uniforms: a uniform write per draw costs less than updating
    // a buffer the previous draw still reads. Only what the program reads is declared.
    if (!l.rhw)
        s += std::string("layout(location = 0) uniform mat4 uDraw[") + (needNormal ? "2" : "1") +
             "];\n#define uWorldView uDraw[0]\nlayout(location = 2) uniform mat4 uProj;\n";
    s += kSceneDecl;
    // The input locations are fixed by element: 0 position, 1 normal, 2 point size, 3 diffuse, 4
    // specular, 5 and up texture coordinates. VaoFor sets up the attributes under the same
    // numbers.
    s += l.rhw ? "layout(location = 0) in vec4 inPos;\n" : "layout(location = 0) in vec3 inPos;\n";
    if (l.normal >= 0) s += "layout(location = 1) in vec3 inNormal;\n";
    if (l.psize >= 0) s += "layout(location = 2) in float inPSize;\n";
    if (l.diffuse >= 0) s += "layout(location = 3) in vec4 inDiffuse;\n";
    if (l.specular >= 0) s += "layout(location = 4) in vec4 inSpecular;\n";
    static const char* vecOf[5] = {"", "float", "vec2", "vec3", "vec4"};
    for (UINT i = 0; i < l.texCount; ++i)
        s += "layout(location = " + std::to_string(5 + i) + ") in " + vecOf[l.texSize[i]] + " inTex" + std::to_string(i) + ";\n";
    const char* q = (k.flags & K_FLAT) ? "flat " : "";
    s += std::string(q) + "out vec4 vDiffuse;\n" + q + "out vec4 vSpecular;\n";
    if (k.flags & K_FOG) s += "out float vFog;\n";
    if (stages) s += "out vec4 vTex[" + std::to_string(stages) + "];\n";
    // The array must reach the highest enabled plane. Planes 0 and 2 give the mask 5 and a count
    // of 3; element 1 is then left unwritten, which is allowed because ApplyClipPlanes does not
    // enable it.
    int clipCount = 0;
    while (clip >> clipCount) ++clipCount;
    if (clipCount) s += "out float gl_ClipDistance[" + std::to_string(clipCount) + "];\n";
    // Direct3D samples pixel centres at integer coordinates, GL half a pixel further on; a
    // little less than half makes edges through pixel centres follow Direct3D's top-left rule.
    s += "const float kCentre = 0.5 - 1.0 / 128.0;\n";
    s += "void main() {\n";
    // A vertex without a diffuse colour counts as white and one without a specular colour as
    // transparent black.
    s += l.diffuse >= 0 ? "    vec4 dIn = inDiffuse;\n" : "    vec4 dIn = vec4(1.0);\n";
    s += l.specular >= 0 ? "    vec4 sIn = inSpecular;\n" : "    vec4 sIn = vec4(0.0);\n";
    // Pretransformed positions are in pixels, with the reciprocal of w in the fourth component.
    // The shader undoes the viewport mapping and then multiplies by w, so that GL's own division
    // restores the position while colours and coordinates are still interpolated in perspective.
    // Depth is likewise taken back from the viewport's range, with 0 where that range is empty.
    if (l.rhw) {
        s += "    float w = inPos.w > 0.0 ? 1.0 / inPos.w : 1.0;\n"
             "    vec2 ndc = vec2(2.0 * (inPos.x + kCentre - uViewport.x) / uViewport.z - 1.0,\n"
             "                    1.0 - 2.0 * (inPos.y + kCentre - uViewport.y) / uViewport.w);\n"
             "    float range = uDepth.y - uDepth.x;\n"
             "    float z = range != 0.0 ? (inPos.z - uDepth.x) / range : 0.0;\n"
             "    gl_Position = vec4(ndc * w, z * w, w);\n"
             "    vec4 eye = vec4(0.0, 0.0, w, 1.0);\n";
    } else {
        s += "    vec4 eye = uWorldView * vec4(inPos, 1.0);\n"
             "    gl_Position = uProj * eye;\n";  // uProj carries the pixel-centre shift
    }
    // The normal, where lighting or coordinate generation reads it (zero without one).
    if (needNormal) {
        s += "    vec3 N = mat3(uDraw[1]) * inNormal;\n";
        if (k.flags & K_NORMALIZE) s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
    } else if (!l.rhw) {
        // Lighting and coordinate generation may still mention N, so the name has to exist.
        s += "    const vec3 N = vec3(0.0);\n";
    }
    if ((k.flags & K_LIGHTING) && !l.rhw) {
        // Picks where a material colour comes from. The vertex colour is used when colour vertices
        // are on, the source names it and the vertex has it; in the other cases the material's
        // uniform is used. The shifts follow the packing in MakeKey: diffuse 0, specular 2,
        // ambient 4, emissive 6.
        auto src = [&](int shift, const char* mat) -> std::string {
            uint32_t v = (k.materialSources >> shift) & 3;
            if ((k.flags & K_COLORVERTEX) && v == D3DMCS_COLOR1 && l.diffuse >= 0) return "dIn";
            if ((k.flags & K_COLORVERTEX) && v == D3DMCS_COLOR2 && l.specular >= 0) return "sIn";
            return mat;
        };
        s += "    vec4 Md = " + src(0, "uMatDiffuse") + ";\n";
        s += "    vec4 Ms = " + src(2, "uMatSpecular") + ";\n";
        s += "    vec4 Ma = " + src(4, "uMatAmbient") + ";\n";
        s += "    vec4 Me = " + src(6, "uMatEmissive") + ";\n";
        s += "    vec3 P = eye.xyz;\n";
        // In view space the eye sits at the origin and looks along +z, so the direction to it is
        // minus the normalized position. Without a local viewer a constant direction towards -z
        // replaces it. A vertex exactly at the eye gets the same constant, since a zero vector
        // cannot be normalized.
        s += (k.flags & K_LOCALVIEWER) ? "    vec3 V = length(P) > 0.0 ? -normalize(P) : vec3(0.0, 0.0, -1.0);\n"
                                       : "    vec3 V = vec3(0.0, 0.0, -1.0);\n";
        s += "    vec3 la = vec3(0.0), ld = vec3(0.0), ls = vec3(0.0);\n";
        // The light loop is unrolled into the source, with one block for each slot the key names.
        // Changing a light's type or the number of enabled lights selects another program, while
        // changing its colour or place just updates the uniforms.
        for (int i = 0; i < 8; ++i) {
            uint32_t type = (k.lights >> (2 * i)) & 3;
            if (!type) continue;
            std::string n = std::to_string(i);
            s += "    {\n        vec3 L; float att = 1.0;\n";
            if (type == D3DLIGHT_DIRECTIONAL) {
                s += "        L = -uLightDir[" + n + "].xyz;\n";
            } else {
                // The attenuation vector holds the range in x and the constant, linear and
                // quadratic factors after it. With a linear factor of 1 and the others 0, a light
                // 4 units away counts for 1/4; beyond the range it counts for nothing. A
                // denominator that is not positive leaves it at full strength.
                s += "        vec3 d = uLightPos[" + n + "].xyz - P; float dist = length(d);\n"
                     "        L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n"
                     "        vec4 at = uLightAtt[" + n + "];\n"
                     "        float den = at.y + at.z * dist + at.w * dist * dist;\n"
                     "        att = dist > at.x ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
                // sp holds the cosines of half the inner and half the outer cone angle, then the
                // falloff. A cosine shrinks as the angle grows, so rho above sp.x lies in the
                // inner cone and rho at or below sp.y outside the outer one. Between them the
                // light fades by the falloff power.
                if (type == D3DLIGHT_SPOT)
                    s += "        vec4 sp = uLightSpot[" + n + "];\n"
                         "        float rho = dot(-L, uLightDir[" + n + "].xyz);\n"
                         "        float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 : pow(clamp((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0, 1.0), sp.z));\n"
                         "        att *= spot;\n";
            }
            s += "        float ndl = max(dot(N, L), 0.0);\n"
                 "        la += att * uLightAmbient[" + n + "].rgb;\n"
                 "        ld += att * ndl * uLightDiffuse[" + n + "].rgb;\n";
            // The highlight uses the vector halfway between the light and the viewer and is
            // skipped for vertices facing away from the light. A power of 0 gives a factor of 1,
            // which also avoids pow(0, 0), undefined in GLSL.
            if (k.flags & K_SPECULAR)
                s += "        if (ndl > 0.0) { vec3 H = normalize(L + V); float nh = max(dot(N, H), 0.0);\n"
                     "            ls += att * (uMatPower.x > 0.0 ? pow(nh, uMatPower.x) : 1.0) * uLightSpecular[" + n + "].rgb; }\n";
            s += "    }\n";
        }
        // The lit alpha is the diffuse material's; the lights add colour only.
        s += "    vDiffuse = clamp(vec4(Me.rgb + Ma.rgb * (uAmbient.rgb + la) + Md.rgb * ld, Md.a), 0.0, 1.0);\n";
        // Lighting replaces the specular colour but keeps the vertex's own specular alpha.
        s += "    vSpecular = clamp(vec4(Ms.rgb * ls, sIn.a), 0.0, 1.0);\n";
    } else {
        s += "    vDiffuse = dIn;\n    vSpecular = sIn;\n";
    }
    // Fog factor: per vertex, or the depth for the per-pixel (table) fog.
    uint32_t table = (k.flags >> K_FOGTABLE_SHIFT) & 3, vertex = (k.flags >> K_FOGVERTEX_SHIFT) & 3;
    // Table fog takes precedence over vertex fog. In the table case vFog carries a depth and
    // FragmentSource works out the factor; in the others it carries the finished factor. Both
    // functions read the same key bits, so they agree on its meaning.
    if (!(k.flags & K_FOG)) {
        // No fog: nothing reads the factor.
    } else if (table != D3DFOG_NONE) {
        // Pixel fog runs on the eye distance (w), except under an affine projection, whose
        // fog start and end are device depths.
        s += l.rhw ? "    vFog = uDepth.w != 0.0 ? inPos.z : eye.z;\n"
                   : "    vFog = uDepth.w != 0.0 ? gl_Position.z / gl_Position.w : eye.z;\n";
    } else if (vertex != D3DFOG_NONE && !l.rhw) {
        s += (k.flags & K_RANGEFOG) ? "    float fd = length(eye.xyz);\n" : "    float fd = abs(eye.z);\n";
        // With linear fog from 10 to 50, a vertex at distance 20 gets (50 - 20) / (50 - 10) =
        // 0.75, where 1 means no fog. An equal start and end would divide by zero and gives 1.
        if (vertex == D3DFOG_LINEAR)
            s += "    vFog = uFogParams.y != uFogParams.x ? (uFogParams.y - fd) / (uFogParams.y - uFogParams.x) : 1.0;\n";
        else if (vertex == D3DFOG_EXP)
            s += "    vFog = exp(-uFogParams.z * fd);\n";
        else
            s += "    vFog = exp(-(uFogParams.z * fd) * (uFogParams.z * fd));\n";
        s += "    vFog = clamp(vFog, 0.0, 1.0);\n";
    } else {
        // Fog computed by the application rides in the specular alpha.
        s += l.specular >= 0 ? "    vFog = sIn.a;\n" : "    vFog = 1.0;\n";
    }
    // Texture coordinates per stage.
    for (int i = 0; i < 8; ++i) {
        uint32_t w = k.stage[i][0];
        if ((w & 31) == 0) break;
        // These fields are unpacked at the positions where St0 put them. idx names the vertex's
        // coordinate set and is ignored when the coordinates are generated.
        uint32_t idx = (w >> 13) & 7, gen = (w >> 16) & 3, count = (w >> 18) & 7;
        std::string n = std::to_string(i);
        std::string tc;
        if (gen == 1) tc = "vec4(N, 1.0)";
        else if (gen == 2) tc = "vec4(eye.xyz, 1.0)";
        else if (gen == 3) tc = "vec4(reflect(length(eye.xyz) > 0.0 ? normalize(eye.xyz) : vec3(0.0, 0.0, 1.0), N), 1.0)";
        else if (idx < l.texCount) {
            std::string in = "inTex" + std::to_string(idx);
            // Missing components: the one after the last given is 1, so a 4x4 texture matrix
            // translates 2D coordinates with its third row, as Direct3D does.
            switch (l.texSize[idx]) {
            case 1: tc = "vec4(" + in + ", 1.0, 0.0, 0.0)"; break;
            case 2: tc = "vec4(" + in + ", 1.0, 0.0)"; break;
            case 3: tc = "vec4(" + in + ", 1.0)"; break;
            default: tc = in; break;
            }
        } else
            tc = "vec4(0.0, 0.0, 0.0, 1.0)";
        // Pretransformed vertices have neither a view-space position nor a normal N in the shader,
        // so generated coordinates are replaced by a constant. This also keeps the undeclared N
        // out of the source.
        if (l.rhw && gen) tc = "vec4(0.0, 0.0, 0.0, 1.0)";
        s += "    vTex[" + n + "] = " + tc + ";\n";
        // A count of 0 means that the texture transform is disabled, and the coordinates pass
        // through as they are.
        if (count) s += "    vTex[" + n + "] = uTexMat[" + n + "] * vTex[" + n + "];\n";
    }
    // User clip planes, in view space: only the enabled ones are written (and enabled in GL).
    for (int i = 0; i < clipCount; ++i)
        if (clip & (1u << i))
            s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(uClip[" + std::to_string(i) + "], eye);\n";
    s += l.psize >= 0 ? "    gl_PointSize = clamp(inPSize, uPointClamp.x, uPointClamp.y);\n"
                      : "    gl_PointSize = clamp(uDepth.z, uPointClamp.x, uPointClamp.y);\n";
    s += "}\n";
    return s;
}

// Builds the pixel shader for one key: the texture stages in order, then specular, the alpha test
// and fog. The order matters, because the test sees the alpha the stages produced and fog covers
// the specular highlight too.
std::string FragmentSource(const Key& k) {
    std::string s = "#version 450 core\n";
    s += kSceneDecl;
    const char* q = (k.flags & K_FLAT) ? "flat " : "";
    s += std::string(q) + "in vec4 vDiffuse;\n" + q + "in vec4 vSpecular;\n";
    if (k.flags & K_FOG) s += "in float vFog;\n";
    if (int stages = ActiveStages(k)) s += "in vec4 vTex[" + std::to_string(stages) + "];\n";
    s += "layout(location = 0) out vec4 oColor;\n";
    for (int i = 0; i < 8; ++i) {
        uint32_t w = k.stage[i][0];
        if ((w & 31) == 0) break;
        // The sampler's type follows the texture bound when the key was made, and its binding is
        // the stage number, which is the unit Draw binds the texture to. Type 0 has no sampler at
        // all.
        uint32_t type = (w >> 11) & 3;
        if (type == 1) s += "layout(binding = " + std::to_string(i) + ") uniform sampler2D uTex" + std::to_string(i) + ";\n";
        if (type == 2) s += "layout(binding = " + std::to_string(i) + ") uniform samplerCube uTex" + std::to_string(i) + ";\n";
    }
    // The running colour starts as the diffuse colour, so a first stage that reads the current
    // value gets the vertex colour.
    s += "void main() {\n    vec4 cur = vDiffuse;\n    vec4 temp = vec4(0.0);\n    vec4 t;\n";
    // The specular argument of an unlit vertex without a specular colour is opaque white.
    bool noSpecular = LayoutOf(k.fvf).specular < 0 && !(k.flags & K_LIGHTING);
    s += noSpecular ? "    const vec4 specArg = vec4(1.0);\n" : "    vec4 specArg = vSpecular;\n";
    for (int i = 0; i < 8; ++i) {
        uint32_t w = k.stage[i][0];
        uint32_t cop = w & 31, aop = (w >> 5) & 31, toTemp = (w >> 10) & 1, type = (w >> 11) & 3;
        if (cop == 0) break;
        uint32_t count = (w >> 18) & 7, proj = (w >> 21) & 1;
        std::string n = std::to_string(i);
        std::string coord = "vTex[" + n + "]";
        // Projected coordinates are divided by the last component in use: a count of 3 divides by
        // z and a count of 4 by w. With a count below 2 there is nothing to divide by, and the
        // flag is ignored.
        if (proj && count >= 2) {
            std::string comp = std::string(1, "xyzw"[count - 1]);
            coord = "(" + coord + " / " + coord + "." + comp + ")";
        }
        if (type == 1) s += "    t = texture(uTex" + n + ", " + coord + ".xy);\n";
        else if (type == 2) s += "    t = texture(uTex" + n + ", " + coord + ".xyz);\n";
        else s += "    t = vec4(1.0);\n";  // a stage without a texture reads opaque white
        // Each argument takes 6 bits: a 4-bit selector, the complement flag and the alpha
        // replicate flag. Five of them fill 30 bits of the first word, so the sixth, the third
        // alpha argument, goes into the second.
        uint32_t w1 = k.stage[i][1], w2 = k.stage[i][2];
        std::string c1 = ArgExpr(w1 & 63, false), c2 = ArgExpr((w1 >> 6) & 63, false), c0 = ArgExpr((w1 >> 12) & 63, false);
        std::string a1 = ArgExpr((w1 >> 18) & 63, true), a2 = ArgExpr((w1 >> 24) & 63, true), a0 = ArgExpr(w2 & 63, true);
        std::string colour = OpExpr(cop, false, c1, c2, c0);
        // A disabled alpha operation keeps the running alpha, while the stage's colour operation
        // still runs.
        std::string alpha = aop == D3DTOP_DISABLE ? "cur.a" : OpExpr(aop, true, a1, a2, a0);
        // The dot product writes its result to all four channels, so it overrides the stage's
        // alpha operation and uses the colour arguments.
        if (cop == D3DTOP_DOTPRODUCT3) alpha = OpExpr(cop, true, c1, c2, c0);
        // Colour and alpha are computed into locals before the assignment, so that both read the
        // values from before this stage. The braces let each stage use the same local names.
        s += "    {\n        vec3 rc = " + colour + ";\n        float ra = " + alpha + ";\n";
        s += std::string("        ") + (toTemp ? "temp" : "cur") + " = clamp(vec4(rc, ra), 0.0, 1.0);\n    }\n";
    }
    s += "    vec4 col = cur;\n";
    if (k.flags & K_SPECULAR) s += "    col.rgb = clamp(col.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    if (k.flags & K_ALPHATEST) {
        // The comparison is made on whole steps of 0 to 255, the scale of the reference value: an
        // alpha of 0.5 gives floor(127.5 + 0.5) = 128. The table is indexed by the comparison's
        // number. The always case does not occur, because MakeKey drops the test for it.
        uint32_t f = (k.flags >> K_ALPHAFUNC_SHIFT) & 15;
        static const char* ops[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        if (f == D3DCMP_NEVER) s += "    discard;\n";
        else if (f >= D3DCMP_LESS && f <= D3DCMP_GREATEREQUAL)
            s += std::string("    if (!(floor(col.a * 255.0 + 0.5) ") + ops[f] + " uAlphaRef.x)) discard;\n";
    }
    uint32_t table = (k.flags >> K_FOGTABLE_SHIFT) & 3;
    if (k.flags & K_FOG) {
        // Here the factor is worked out for each pixel, with the same formulas as the vertex fog
        // above, from the depth that vFog carries.
        if (table == D3DFOG_LINEAR)
            s += "    float f = uFogParams.y != uFogParams.x ? (uFogParams.y - vFog) / (uFogParams.y - uFogParams.x) : 1.0;\n";
        else if (table == D3DFOG_EXP)
            s += "    float f = exp(-uFogParams.z * vFog);\n";
        else if (table == D3DFOG_EXP2)
            s += "    float f = exp(-(uFogParams.z * vFog) * (uFogParams.z * vFog));\n";
        else
            s += "    float f = vFog;\n";
        // A factor of 1 keeps the pixel's colour and 0 gives the fog colour. Alpha is left alone,
        // so blending is not changed by fog.
        s += "    col.rgb = mix(uFogColor.rgb, col.rgb, clamp(f, 0.0, 1.0));\n";
    }
    s += "    oColor = col;\n}\n";
    return s;
}

GLuint CompileShader(GLenum type, const std::string& src) {
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    // The log goes out together with the generated source, because the text exists nowhere else.
    // The result 0 is passed on to LinkProgram, which accepts it.
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        std::fprintf(stderr, "qzd3d: shader compile failed:\n%s\n%s\n", log, src.c_str());
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

GLuint LinkProgram(GLuint vs, GLuint fs) {
    // This function takes over both shaders and deletes them on each path, so callers can pass the
    // results of CompileShader directly. If one failed, the other still has to be freed here.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Attached shaders are only marked for deletion and go away together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "qzd3d: program link failed: %s\n", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GLuint BuildProgram(const Key& k) {
    GLuint p = LinkProgram(CompileShader(GL_VERTEX_SHADER, VertexSource(k)),
                           CompileShader(GL_FRAGMENT_SHADER, FragmentSource(k)));
    // The count covers programs that were linked. A failure returns 0, which Draw stores in its
    // cache, so a key that does not build is not compiled again for each draw.
    if (p) Count(C_ShaderCompiles);
    return p;
}

// Presenting into a window: one triangle over the drawable, each window pixel fetching its
// picture texel (nearest, stretched) and passing it through the gamma ramp, a 256 x 1
// texture of the ramp's 16-bit words.
constexpr GLuint kPictureUnit = 8, kRampUnit = 9;  // past the 8 stages
// The triangle reaches from -1 to 3 on both axes, so the part inside the clip square covers the
// whole drawable without an inner edge. The corners come from gl_VertexID, so no vertex buffer is
// needed.
const char* const kPresentVertex = R"(#version 450 core
void main() {
    const vec2 corner[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corner[gl_VertexID], 0.0, 1.0);
}
)";
// Integer arithmetic stretches the picture and turns it upright. With a picture 480 rows high on a
// drawable of 960, the bottom row w.y = 0 reads row 959 * 480 / 960 = 479, the last of the
// picture. Each channel is rounded back to 0 to 255 and used as an index into the ramp.
const char* const kPresentFragment = R"(#version 450 core
layout(binding = 8) uniform sampler2D picture;
layout(binding = 9) uniform sampler2D ramp;
layout(location = 0) uniform ivec4 sizes;  // picture width, height; drawable width, height
layout(location = 0) out vec4 oColor;
void main() {
    // The drawable's row 0 is its bottom; the picture's row 0 is its top.
    ivec2 w = ivec2(gl_FragCoord.xy);
    ivec2 p = ivec2(w.x * sizes.x / sizes.z, (sizes.w - 1 - w.y) * sizes.y / sizes.w);
    vec3 c = texelFetch(picture, clamp(p, ivec2(0), sizes.xy - 1), 0).rgb;
    ivec3 i = ivec3(c * 255.0 + 0.5);
    oColor = vec4(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 0), 0).g,
                  texelFetch(ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// ---------------------------------------------------------------------------------------
// Key, uniforms and fixed GL state from the state model.

Key MakeKey(const State& st) {
    // The key leaves out settings that have no effect under the current state, so that states
    // which need the same shader share one program. Anything read while generating source has to
    // be in the key; otherwise a cached program would be reused wrongly.
    Key k;
    k.fvf = st.vertexShader;
    bool rhw = (st.vertexShader & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    const DWORD* rs = st.rs;
    uint32_t f = 0;
    if (rs[D3DRS_LIGHTING] && !rhw) f |= K_LIGHTING;
    if (rs[D3DRS_SPECULARENABLE]) f |= K_SPECULAR;
    if (rs[D3DRS_LOCALVIEWER]) f |= K_LOCALVIEWER;
    if (rs[D3DRS_NORMALIZENORMALS]) f |= K_NORMALIZE;
    if (rs[D3DRS_COLORVERTEX]) f |= K_COLORVERTEX;
    // The fog modes enter the key only while fog is on, so changing them with fog off builds no
    // new program.
    if (rs[D3DRS_FOGENABLE]) {
        f |= K_FOG;
        f |= (rs[D3DRS_FOGTABLEMODE] & 3) << K_FOGTABLE_SHIFT;
        f |= (rs[D3DRS_FOGVERTEXMODE] & 3) << K_FOGVERTEX_SHIFT;
        if (rs[D3DRS_RANGEFOGENABLE]) f |= K_RANGEFOG;
    }
    // A test that lets everything pass is left out, which gives the same key as having no alpha
    // test.
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS) {
        f |= K_ALPHATEST;
        f |= (rs[D3DRS_ALPHAFUNC] & 15) << K_ALPHAFUNC_SHIFT;
    }
    if (rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT) f |= K_FLAT;
    // The user planes count only while clipping itself is enabled.
    if (rs[D3DRS_CLIPPING]) f |= (rs[D3DRS_CLIPPLANEENABLE] & 63) << K_CLIP_SHIFT;
    k.flags = f;
    if (f & K_LIGHTING) {
        k.materialSources = (rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3) | (rs[D3DRS_SPECULARMATERIALSOURCE] & 3) << 2 |
                            (rs[D3DRS_AMBIENTMATERIALSOURCE] & 3) << 4 | (rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3) << 6;
        int n = 0;
        // Enabled lights are packed into slots 0 to 7 in the order of the state's list, and
        // further ones are ignored. UpdateScene walks the list in the same way, so slot n means
        // the same light in the program and in the uniforms. The types run from 1 to 3, which
        // leaves 0 for an empty slot.
        for (const LightSlot& l : st.lights) {
            if (n == 8) break;
            if (l.defined && l.enabled) k.lights |= ((uint32_t)l.light.Type & 3) << (2 * n++);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const DWORD* t = st.tss[i];
        DWORD cop = t[D3DTSS_COLOROP];
        // The first disabled or unknown colour operation ends the chain, as stages after it do not
        // run. A stored colour operation is thus never 0, the value that marks the end of the
        // stages.
        if (cop == D3DTOP_DISABLE || cop > D3DTOP_LERP) break;
        uint32_t ttype = 0;
        if (BaseTexture* b = st.textureImpl[i]) ttype = b->faces() == 6 ? 2 : 1;
        DWORD tci = t[D3DTSS_TEXCOORDINDEX], ttf = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        DWORD aop = t[D3DTSS_ALPHAOP] > D3DTOP_LERP ? (DWORD)D3DTOP_DISABLE : t[D3DTSS_ALPHAOP];
        // The low byte of the transform flags is the component count, and the projected flag lies
        // above it. The coordinate index holds the set number in its low bits and the generation
        // mode from bit 16.
        k.stage[i][0] = St0(cop, aop, (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? 1 : 0, ttype, tci & 7,
                            (tci >> 16) & 3, std::min<DWORD>(ttf & 0xFF, 4), (ttf & D3DTTFF_PROJECTED) ? 1 : 0);
        k.stage[i][1] = (t[D3DTSS_COLORARG1] & 63) | (t[D3DTSS_COLORARG2] & 63) << 6 | (t[D3DTSS_COLORARG0] & 63) << 12 |
                        (t[D3DTSS_ALPHAARG1] & 63) << 18 | (t[D3DTSS_ALPHAARG2] & 63) << 24;
        k.stage[i][2] = t[D3DTSS_ALPHAARG0] & 63;
    }
    return k;
}

// World-view changed: the new product, a new version.
void UpdateWorldView(GLRenderer* r, const State& st) {
    D3DMATRIX wv;
    // Vertices are row vectors, so the world matrix comes first and the view matrix second. The
    // normal matrix that goes with this product is left to UpdateNormal.
    Multiply(st.transform[TS_WORLD0], st.transform[TS_VIEW], wv);
    std::memcpy(r->drawMatrices, &wv, 64);
    ++r->worldViewVersion;
}

// Normals go through the inverse transpose of the world-view's upper 3x3: its cofactors over
// its determinant. Made only when a program that lights (or generates from normals) draws,
// once per change of the world-view.
void UpdateNormal(GLRenderer* r) {
    // normalVersion remembers which world-view the stored normal matrix belongs to. It is brought
    // up to date on the singular path as well, so that matrix is not tried again until it changes.
    if (r->normalVersion == r->worldViewVersion) return;
    r->normalVersion = r->worldViewVersion;
    const float* m = r->drawMatrices;  // row-major, rows of 4
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // The cofactors need no transposing, because the inverse transpose is exactly the cofactor
    // matrix over the determinant. For a scale of 2 along x they are 1, 2 and 2 on the diagonal
    // and the determinant is 2, which gives 0.5, 1 and 1: normals shrink along the axis where the
    // shape was stretched.
    const float cof[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                          c * h - b * i, a * i - c * g, b * g - a * h,
                          b * f - c * e, c * d - a * f, a * e - b * d};
    const float det = a * cof[0] + b * cof[1] + c * cof[2];
    float* n = r->drawMatrices + 16;
    if (det == 0.0f || !std::isfinite(det)) {
        // Singular: the matrix itself, which at least keeps the normals' directions in line.
        const float same[16] = {a, b, c, 0, d, e, f, 0, g, h, i, 0, 0, 0, 0, 1};
        std::memcpy(n, same, sizeof same);
        return;
    }
    const float s = 1.0f / det;
    const float out[16] = {cof[0] * s, cof[1] * s, cof[2] * s, 0, cof[3] * s, cof[4] * s, cof[5] * s, 0,
                           cof[6] * s, cof[7] * s, cof[8] * s, 0, 0,          0,          0,          1};
    std::memcpy(n, out, sizeof out);
}

// Projection or viewport changed. Direct3D samples pixel centres at integer coordinates, GL half
// a pixel further on: clip x and y move by just under half a pixel times w, which is the
// projection with its w column added into its x and y columns (once here, not per vertex).
void UpdateProjection(GLRenderer* r, const State& st) {
    // The constant must equal kCentre in VertexSource, or pretransformed and transformed geometry
    // would land at slightly different places.
    const float centre = 0.5f - 1.0f / 128.0f;
    const float sx = 2.0f * centre / (float)std::max<DWORD>(st.viewport.Width, 1);
    const float sy = 2.0f * centre / (float)std::max<DWORD>(st.viewport.Height, 1);
    const D3DMATRIX& p = st.transform[TS_PROJ];
    // Clip space is divided by w later, so a shift of sx times w becomes a plain sx. At a width of
    // 640, sx is 2 * 0.4921875 / 640, or about 0.00154, just under half a pixel. The y shift is
    // negative because clip space points up and pixel rows run down.
    for (int i = 0; i < 4; ++i) {
        r->proj[4 * i + 0] = p.m[i][0] + sx * p.m[i][3];
        r->proj[4 * i + 1] = p.m[i][1] - sy * p.m[i][3];
        r->proj[4 * i + 2] = p.m[i][2];
        r->proj[4 * i + 3] = p.m[i][3];
    }
    ++r->projVersion;
}

// The per-draw matrices the current program has not had yet.
void UploadDraw(GLRenderer* r, const State& st) {
    Program& p = *r->current;
    // The program must already be in use, since glUniform writes to the current one. A
    // pretransformed program declares no matrices and has nothing to receive.
    if (!p.transforms) return;
    if (p.worldViewVersion != r->worldViewVersion) {
        // The normal matrix sits right behind the world-view in drawMatrices and must be fresh
        // before both are sent in one call. A program without normals gets the first matrix alone
        // and spares the inversion.
        if (p.normal) UpdateNormal(r);
        // The matrices go up untransposed: GL takes each stored row as a column, so matrix times
        // vector in the shader gives the same result as Direct3D's row vector times matrix.
        glUniformMatrix4fv(kDrawLocation, p.normal ? 2 : 1, GL_FALSE, r->drawMatrices);
        p.worldViewVersion = r->worldViewVersion;
    }
    if (p.projVersion != r->projVersion) {
        glUniformMatrix4fv(kProjLocation, 1, GL_FALSE, r->proj);
        p.projVersion = r->projVersion;
    }
}

// GL's clip distance enables follow the program's planes.
void ApplyClipPlanes(GLRenderer* r, uint32_t planes) {
    if (r->clipShadow == (int)planes) return;
    // When the enables are unknown, the old state is taken to be the opposite of the wanted one,
    // so that each of the six differs and is sent. For planes 5 the assumed state is 58, and 5 ^
    // 58 = 63.
    uint32_t was = r->clipShadow < 0 ? ~planes & 63 : (uint32_t)r->clipShadow;
    for (int i = 0; i < 6; ++i) {
        uint32_t bit = 1u << i;
        if ((was ^ planes) & bit) {
            if (planes & bit) glEnable(GL_CLIP_DISTANCE0 + i);
            else glDisable(GL_CLIP_DISTANCE0 + i);
        }
    }
    r->clipShadow = (int)planes;
    Count(C_GLStateChanges);
}

void UpdateScene(GLRenderer* r, const State& st) {
    SceneBlock b;
    // Unused light slots stay zero. So do the clip planes when the view matrix cannot be inverted;
    // their distance is then 0 everywhere, which clips nothing.
    std::memset(&b, 0, sizeof b);
    const DWORD* rs = st.rs;
    b.viewport[0] = (float)st.viewport.X;
    b.viewport[1] = (float)st.viewport.Y;
    b.viewport[2] = (float)std::max<DWORD>(st.viewport.Width, 1);
    b.viewport[3] = (float)std::max<DWORD>(st.viewport.Height, 1);
    b.depth[0] = st.viewport.MinZ;
    b.depth[1] = st.viewport.MaxZ;
    b.depth[2] = AsFloat(rs[D3DRS_POINTSIZE]);
    const D3DMATRIX& proj = st.transform[TS_PROJ];
    // A projection whose w column is 0, 0, 0, 1 leaves w at 1, so w says nothing about distance.
    // The shader reads this flag to choose device depth over eye distance for table fog.
    b.depth[3] = proj._14 == 0.0f && proj._24 == 0.0f && proj._34 == 0.0f && proj._44 == 1.0f ? 1.0f : 0.0f;
    // Points are at least 1 pixel wide and at most 64, the size MakeCaps reports. The bounds apply
    // to sizes from the vertex and from the render state alike.
    b.pointClamp[0] = std::max(AsFloat(rs[D3DRS_POINTSIZE_MIN]), 1.0f);
    b.pointClamp[1] = std::min(AsFloat(rs[D3DRS_POINTSIZE_MAX]), 64.0f);
    ColorValue(b.matDiffuse, st.material.Diffuse);
    ColorValue(b.matAmbient, st.material.Ambient);
    ColorValue(b.matSpecular, st.material.Specular);
    ColorValue(b.matEmissive, st.material.Emissive);
    b.matPower[0] = st.material.Power;
    ColorWord(b.ambient, rs[D3DRS_AMBIENT]);
    ColorWord(b.fogColor, rs[D3DRS_FOGCOLOR]);
    b.fogParams[0] = AsFloat(rs[D3DRS_FOGSTART]);
    b.fogParams[1] = AsFloat(rs[D3DRS_FOGEND]);
    b.fogParams[2] = AsFloat(rs[D3DRS_FOGDENSITY]);
    ColorWord(b.tfactor, rs[D3DRS_TEXTUREFACTOR]);
    b.alphaRef[0] = (float)(rs[D3DRS_ALPHAREF] & 0xFF);
    const D3DMATRIX& view = st.transform[TS_VIEW];
    int n = 0;
    // This walk has to skip and count lights exactly as MakeKey does, since the shader refers to
    // them by slot number.
    for (const LightSlot& ls : st.lights) {
        if (n == 8) break;
        if (!ls.defined || !ls.enabled) continue;
        const D3DLIGHT8& l = ls.light;
        ColorValue(b.lightDiffuse[n], l.Diffuse);
        ColorValue(b.lightSpecular[n], l.Specular);
        ColorValue(b.lightAmbient[n], l.Ambient);
        // The fourth component decides whether the view's translation applies: 1 moves a position,
        // while 0 lets a direction be rotated only.
        float p[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f}, d[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
        Xform(p, view, b.lightPos[n]);
        Xform(d, view, b.lightDir[n]);
        float len = std::sqrt(b.lightDir[n][0] * b.lightDir[n][0] + b.lightDir[n][1] * b.lightDir[n][1] + b.lightDir[n][2] * b.lightDir[n][2]);
        // A zero direction cannot be normalized and stays zero.
        if (len > 0)
            for (int c = 0; c < 3; ++c) b.lightDir[n][c] /= len;
        b.lightAtt[n][0] = l.Type == D3DLIGHT_DIRECTIONAL ? 3.4e38f : l.Range;
        b.lightAtt[n][1] = l.Attenuation0;
        b.lightAtt[n][2] = l.Attenuation1;
        b.lightAtt[n][3] = l.Attenuation2;
        // The angles are those of the full cones, so the cosine is taken of the half. A Theta of
        // 60 degrees gives cos 30, about 0.866, which the shader compares with the cosine of the
        // angle off the axis.
        b.lightSpot[n][0] = std::cos(l.Theta * 0.5f);
        b.lightSpot[n][1] = std::cos(l.Phi * 0.5f);
        b.lightSpot[n][2] = l.Falloff;
        ++n;
    }
    for (int i = 0; i < 8; ++i) std::memcpy(b.texMat[i], &st.transform[TS_TEX0 + i], 64);
    // Clip planes are given in world space; the shader tests view-space positions.
    D3DMATRIX inv, invT;
    if (Invert(view, inv)) {
        Transpose(inv, invT);
        for (int i = 0; i < 6; ++i) {
            // plane_view = plane_world * (V^-1)^T as a row vector: p . (V^-1 x) ...
            float out[4];
            // A plane goes through the inverse of the matrix that moves the points. With a view
            // that adds 5 to z, the world plane (0, 0, 1, 0) becomes (0, 0, 1, -5): a point at
            // world z = 0 has view z = 5 and still lies exactly on it.
            for (int j = 0; j < 4; ++j)
                out[j] = st.clipPlane[i][0] * inv.m[j][0] + st.clipPlane[i][1] * inv.m[j][1] +
                         st.clipPlane[i][2] * inv.m[j][2] + st.clipPlane[i][3] * inv.m[j][3];
            std::memcpy(b.clip[i], out, 16);
        }
    }
    // The whole block goes up in one call, which is why Draw does it only when the scene or the
    // viewport has changed.
    glNamedBufferSubData(r->sceneUbo, 0, sizeof b, &b);
}

void SetEnable(GLenum cap, int on, int& shadow) {
    // The shadow is -1 while the state is unknown, which differs from both 0 and 1, so the first
    // call reaches GL.
    if (shadow == on) return;
    shadow = on;
    if (on) glEnable(cap);
    else glDisable(cap);
    Count(C_GLStateChanges);
}

void SetColorMask(GLRenderer* r, int mask) {
    if (r->raster.colorMask == mask) return;
    r->raster.colorMask = mask;
    // Direct3D's mask has red in bit 0, then green, blue and alpha, the order of GL's arguments.
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    Count(C_GLStateChanges);
}
void SetDepthMask(GLRenderer* r, int on) {
    if (r->raster.depthMask == on) return;
    r->raster.depthMask = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    Count(C_GLStateChanges);
}
void SetStencilWrite(GLRenderer* r, GLuint mask) {
    // Until ApplyRaster has set stencilSet the stored mask means nothing, and the call goes
    // through even if the numbers happen to match.
    if (r->raster.stencilSet && r->raster.sWrite == mask) return;
    r->raster.sWrite = mask;
    glStencilMask(mask);
    Count(C_GLStateChanges);
}

void ApplyRaster(GLRenderer* r, const State& st) {
    const DWORD* rs = st.rs;
    RasterShadow& c = r->raster;
    // Without a depth buffer neither depth nor stencil tests can run, whatever the render states
    // say. BindTargets forgets both enables for this reason.
    bool haveDepth = r->depth != nullptr;
    SetEnable(GL_DEPTH_TEST, haveDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE, c.depthTest);
    GLenum df = GLCompare(rs[D3DRS_ZFUNC]);
    if (c.depthFunc != df) { glDepthFunc(df); c.depthFunc = df; Count(C_GLStateChanges); }
    SetDepthMask(r, rs[D3DRS_ZWRITEENABLE] ? 1 : 0);
    SetEnable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] ? 1 : 0, c.blend);
    DWORD srcB = rs[D3DRS_SRCBLEND], dstB = rs[D3DRS_DESTBLEND];
    GLenum sb = GLBlendFactor(srcB, true), db = GLBlendFactor(dstB, false);
    // The two "both" factors on the source side decide the destination as well, and
    // D3DRS_DESTBLEND is ignored. BOTHSRCALPHA becomes source alpha with one minus source alpha.
    if (srcB == D3DBLEND_BOTHSRCALPHA || srcB == D3DBLEND_BOTHINVSRCALPHA) db = GLBlendFactor(srcB, false);
    if (c.srcBlend != sb || c.dstBlend != db) { glBlendFunc(sb, db); c.srcBlend = sb; c.dstBlend = db; Count(C_GLStateChanges); }
    GLenum eq;
    switch (rs[D3DRS_BLENDOP]) {
    case D3DBLENDOP_SUBTRACT: eq = GL_FUNC_SUBTRACT; break;
    case D3DBLENDOP_REVSUBTRACT: eq = GL_FUNC_REVERSE_SUBTRACT; break;
    case D3DBLENDOP_MIN: eq = GL_MIN; break;
    case D3DBLENDOP_MAX: eq = GL_MAX; break;
    default: eq = GL_FUNC_ADD; break;
    }
    if (c.blendEq != eq) { glBlendEquation(eq); c.blendEq = eq; Count(C_GLStateChanges); }
    // Front faces are the clockwise ones; the cull mode names the winding that is culled.
    DWORD cull = rs[D3DRS_CULLMODE];
    SetEnable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW, c.cull);
    // The constructor makes clockwise faces the front ones, so culling clockwise means culling
    // GL_FRONT. With culling off the face still gets a value, which has no effect.
    GLenum face = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (c.cullFace != face) { glCullFace(face); c.cullFace = face; Count(C_GLStateChanges); }
    GLenum pm = rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (c.polygonMode != pm) { glPolygonMode(GL_FRONT_AND_BACK, pm); c.polygonMode = pm; Count(C_GLStateChanges); }
    // Stencil.
    SetEnable(GL_STENCIL_TEST, haveDepth && rs[D3DRS_STENCILENABLE] ? 1 : 0, c.stencil);
    GLenum fail = GLStencilOp(rs[D3DRS_STENCILFAIL]), zfail = GLStencilOp(rs[D3DRS_STENCILZFAIL]),
           pass = GLStencilOp(rs[D3DRS_STENCILPASS]);
    if (!c.stencilSet || c.sFail != fail || c.sZFail != zfail || c.sPass != pass) {
        glStencilOp(fail, zfail, pass);
        c.sFail = fail; c.sZFail = zfail; c.sPass = pass;
        Count(C_GLStateChanges);
    }
    GLenum sf = GLCompare(rs[D3DRS_STENCILFUNC]);
    GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
    // GL applies the mask to both the reference and the stored value before comparing them, so it
    // is passed on whole.
    GLuint mask = rs[D3DRS_STENCILMASK];
    if (!c.stencilSet || c.sFunc != sf || c.sRef != ref || c.sMask != mask) {
        glStencilFunc(sf, ref, mask);
        c.sFunc = sf; c.sRef = ref; c.sMask = mask;
        Count(C_GLStateChanges);
    }
    SetStencilWrite(r, rs[D3DRS_STENCILWRITEMASK]);
    c.stencilSet = true;
    SetColorMask(r, (int)(rs[D3DRS_COLORWRITEENABLE] & 15));
    // Depth bias: each step of ZBIAS pulls the surface one depth unit nearer.
    float units = -(float)std::min<DWORD>(rs[D3DRS_ZBIAS], 16);
    int on = rs[D3DRS_ZBIAS] ? 1 : 0;
    // The three offsets are switched together, because which one GL uses depends on the fill mode
    // set above.
    if (c.offset != on) {
        c.offset = on;
        if (on) { glEnable(GL_POLYGON_OFFSET_FILL); glEnable(GL_POLYGON_OFFSET_LINE); glEnable(GL_POLYGON_OFFSET_POINT); }
        else { glDisable(GL_POLYGON_OFFSET_FILL); glDisable(GL_POLYGON_OFFSET_LINE); glDisable(GL_POLYGON_OFFSET_POINT); }
        Count(C_GLStateChanges);
    }
    // A bias of 5 gives -5 units, and values above 16 count as 16. Units are sent only while the
    // offset is on; they are then at least one step below 0, so the shadow's initial 0 cannot hide
    // the first call.
    if (on && c.offsetUnits != units) { glPolygonOffset(0.0f, units); c.offsetUnits = units; Count(C_GLStateChanges); }
    // Clear leaves the scissor test enabled with its last rectangle, which would cut off the
    // drawing.
    SetEnable(GL_SCISSOR_TEST, 0, c.scissor);
}

void ApplyViewport(GLRenderer* r, const D3DVIEWPORT8& vp) {
    RasterShadow& c = r->raster;
    // The origin needs no flip, since the clip control set in the constructor counts rows from the
    // top, as Direct3D does.
    GLint v[4] = {(GLint)vp.X, (GLint)vp.Y, (GLint)vp.Width, (GLint)vp.Height};
    if (std::memcmp(c.vp, v, sizeof v) != 0) {
        glViewport(v[0], v[1], v[2], v[3]);
        std::memcpy(c.vp, v, sizeof v);
        Count(C_GLStateChanges);
    }
    if (c.depthRange[0] != vp.MinZ || c.depthRange[1] != vp.MaxZ) {
        glDepthRange(vp.MinZ, vp.MaxZ);
        c.depthRange[0] = vp.MinZ;
        c.depthRange[1] = vp.MaxZ;
        Count(C_GLStateChanges);
    }
}

void ApplySamplers(GLRenderer* r, const State& st) {
    for (int i = 0; i < 8; ++i) {
        const DWORD* t = st.tss[i];
        SamplerShadow& c = r->samplerShadow[i];
        GLuint s = r->samplers[i];
        // Filters and wraps belong to the sampler objects bound to the units and not to the
        // textures, so one texture can be used with different settings on two stages.
        auto seti = [&](GLenum p, GLint v, GLint& shadow) {
            if (shadow == v) return;
            glSamplerParameteri(s, p, v);
            shadow = v;
            Count(C_GLStateChanges);
        };
        seti(GL_TEXTURE_WRAP_S, (GLint)GLAddress(t[D3DTSS_ADDRESSU]), c.wrapS);
        seti(GL_TEXTURE_WRAP_T, (GLint)GLAddress(t[D3DTSS_ADDRESSV]), c.wrapT);
        seti(GL_TEXTURE_WRAP_R, (GLint)GLAddress(t[D3DTSS_ADDRESSW]), c.wrapR);
        seti(GL_TEXTURE_MAG_FILTER, t[D3DTSS_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR, c.mag);
        bool minLinear = t[D3DTSS_MINFILTER] != D3DTEXF_POINT;
        GLint minf;
        // GL folds two Direct3D filters into one value: how texels are read within a level, and
        // how levels are chosen. Without a mip filter the choice has no mipmap part, and the
        // texture's base level alone is used.
        switch (t[D3DTSS_MIPFILTER]) {
        case D3DTEXF_POINT: minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        case D3DTEXF_NONE: minf = minLinear ? GL_LINEAR : GL_NEAREST; break;
        default: minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
        }
        seti(GL_TEXTURE_MIN_FILTER, minf, c.min);
        float bias = AsFloat(t[D3DTSS_MIPMAPLODBIAS]);
        // A NaN differs from itself, so it would fail the shadow test and be sent again on each
        // pass; 0 replaces it.
        if (!std::isfinite(bias)) bias = 0;
        if (c.lodBias != bias) { glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, bias); c.lodBias = bias; Count(C_GLStateChanges); }
        // Direct3D names the most detailed level allowed: a value of 2 keeps levels 0 and 1 from
        // being sampled.
        float minLod = (float)t[D3DTSS_MAXMIPLEVEL];
        if (c.minLod != minLod) { glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, minLod); c.minLod = minLod; Count(C_GLStateChanges); }
        if (!c.borderSet || c.border != t[D3DTSS_BORDERCOLOR]) {
            float col[4];
            ColorWord(col, t[D3DTSS_BORDERCOLOR]);
            glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, col);
            c.border = t[D3DTSS_BORDERCOLOR];
            c.borderSet = true;
            Count(C_GLStateChanges);
        }
    }
}

GLuint VaoFor(GLRenderer* r, DWORD fvf) {
    auto it = r->vaos.find(fvf);
    if (it != r->vaos.end()) return it->second;
    Layout l = LayoutOf(fvf);
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    auto attr = [&](GLuint loc, GLint size, GLenum type, GLboolean norm, int offset) {
        // A negative offset marks an element the format lacks. Its attribute stays disabled, and
        // the shader made from the same format does not declare it.
        if (offset < 0) return;
        glEnableVertexArrayAttrib(vao, loc);
        glVertexArrayAttribFormat(vao, loc, size, type, norm, (GLuint)offset);
        // The attributes share binding 0, the one vertex stream, so Draw can change the buffer or
        // stride with a single call.
        glVertexArrayAttribBinding(vao, loc, 0);
    };
    attr(0, l.rhw ? 4 : 3, GL_FLOAT, GL_FALSE, 0);
    attr(1, 3, GL_FLOAT, GL_FALSE, l.normal);
    attr(2, 1, GL_FLOAT, GL_FALSE, l.psize);
    // D3DCOLOR is B, G, R, A in memory: GL reads that order with the BGRA size.
    attr(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse);
    attr(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.specular);
    // Texture coordinate i uses location 5 + i, as VertexSource declares it, with as many
    // components as the format gives.
    for (UINT i = 0; i < l.texCount; ++i) attr(5 + i, l.texSize[i], GL_FLOAT, GL_FALSE, l.tex[i]);
    r->vaos[fvf] = vao;
    return vao;
}

void RingCreate(Ring& r, size_t size) {
    // Deleting a mapped buffer also ends its mapping, so the old memory pointer is dead from here
    // on.
    if (r.buffer) glDeleteBuffers(1, &r.buffer);  // GL keeps it until pending draws are done
    glCreateBuffers(1, &r.buffer);
    // The storage and the mapping need the same flags. Persistent lets GL draw from the buffer
    // while it is mapped, and coherent makes the writes visible to it without a flush.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(r.buffer, (GLsizeiptr)size, nullptr, flags);
    r.memory = (uint8_t*)glMapNamedBufferRange(r.buffer, 0, (GLsizeiptr)size, flags);
    r.size = size;
    r.offset = 0;
    r.replaced = true;
}

// The largest user-memory draw the ring takes; a larger one is refused, not mapped.
constexpr size_t kMaxRing = 256u << 20;
constexpr size_t kNoRoom = ~(size_t)0;

// Copies user-memory data into the ring at the next multiple of align; answers its offset
// there, or kNoRoom when the draw is larger than the ring may grow or the grown ring cannot be
// mapped.
size_t StreamInto(Ring& r, const void* data, size_t bytes, size_t align) {
    // Rounds up by division, so align need not be a power of two, but it must not be zero. With a
    // stride of 36 and an offset of 100, the data starts at 108, which is vertex 3.
    size_t at = (r.offset + align - 1) / align * align;
    if (bytes > r.size) {
        if (bytes > kMaxRing) return kNoRoom;
        const size_t previous = r.size;
        // The size at least doubles, up to the limit, so growing draws do not replace the ring
        // each time. A 4 MiB ring asked for 5 MiB becomes 8 MiB.
        RingCreate(r, std::min(std::max(bytes, r.size * 2), kMaxRing));
        if (!r.memory) {
            // The failed attempt has already deleted the old ring, so one of the previous size is
            // made again.
            RingCreate(r, previous);  // keep a working ring for the draws that fit
            return kNoRoom;
        }
        at = 0;
    } else if (at + bytes > r.size) {
        // The start of the ring may still be in use by draws that are queued. Overwriting it
        // without waiting would change their vertices, as the mapping is shared with the GPU.
        glFinish();
        at = 0;
    }
    std::memcpy(r.memory + at, data, bytes);
    r.offset = at + bytes;
    return at;
}

GLenum ColorInternal(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_A8R8G8B8: return GL_RGBA8;
    case D3DFMT_R5G6B5: return GL_RGB565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return GL_RGB5_A1;
    // Formats without alpha end up here. A target with no stored alpha reads as opaque, which
    // destination-alpha blending relies on.
    default: return GL_RGB8;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Interface to the device

// Devices share the process's context: the renderer that last issued GL owns its bindings.
// Another one taking over binds its own again and forgets what it believed GL held.
GLRenderer* g_active = nullptr;

void Activate(GLRenderer* r) {
    if (g_active == r) return;
    g_active = r;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->fbo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, r->sceneUbo);
    for (GLuint i = 0; i < 8; ++i) glBindSampler(i, r->samplers[i]);
    // A fresh shadow matches nothing known, so the next pass through each Apply function sends its
    // state again.
    r->raster = RasterShadow{};
    r->clipShadow = -1;
    // With no current program, Draw looks one up and calls glUseProgram even if its own program
    // flag is not dirty.
    r->current = nullptr;
    for (SamplerShadow& s : r->samplerShadow) s = SamplerShadow{};
    // 0 is a real state here, a unit with no texture, so unknown needs another value.
    for (GLuint& t : r->boundTex) t = ~0u;
    r->currentProgram = 0;
    r->currentVao = 0;
    r->vaoBuffer = r->vaoIndices = 0;
    // Resetting the shadows is not enough, since Draw skips the Apply functions for state that is
    // not dirty. This flag makes it mark everything.
    r->forceDirty = true;
}

std::unique_ptr<Renderer> CreateGLRenderer() {
    // Null tells the caller that there is no context to draw with.
    if (!GLAcquire()) return nullptr;
    GLReassert();
    return std::make_unique<GLRenderer>();
}

GLRenderer::GLRenderer() {
    glCreateFramebuffers(1, &fbo);
    glCreateFramebuffers(1, &frontFbo);
    glCreateFramebuffers(1, &readFbo);
    glCreateBuffers(1, &sceneUbo);
    // The block is allocated once at the size of SceneBlock, and UpdateScene then replaces its
    // contents. Binding point 1 is the one kSceneDecl names.
    glNamedBufferData(sceneUbo, sizeof(SceneBlock), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, sceneUbo);
    // The rings start at 4 MiB for vertices and 1 MiB for indices; StreamInto enlarges them when a
    // single draw does not fit.
    RingCreate(ringVertices, 4u << 20);
    RingCreate(ringIndices, 1u << 20);
    glCreateSamplers(8, samplers);
    for (GLuint i = 0; i < 8; ++i) glBindSampler(i, samplers[i]);
    // Direct3D's window conventions: y down from the top row, depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // ApplyRaster's choice of the culled face depends on this winding.
    glFrontFace(GL_CW);
    // The generated vertex shaders write gl_PointSize, which GL ignores without this.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Direct3D takes a flat-shaded triangle's colour from its first vertex, while GL by default
    // uses the last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // The bindings just made are this renderer's, so it counts as active; a renderer that was
    // active before binds its own again at its next use.
    g_active = this;
}

GLRenderer::~GLRenderer() {
    GLAcquire();
    // The pointer must not outlive the object: a later renderer at the same address would be taken
    // for the active one and skip Activate.
    if (g_active == this) g_active = nullptr;
    for (auto& kv : programs)
        if (kv.second.id) glDeleteProgram(kv.second.id);
    for (auto& kv : vaos) glDeleteVertexArrays(1, &kv.second);
    glDeleteSamplers(8, samplers);
    GLuint buffers[3] = {sceneUbo, ringVertices.buffer, ringIndices.buffer};
    glUnmapNamedBuffer(ringVertices.buffer);
    glUnmapNamedBuffer(ringIndices.buffer);
    glDeleteBuffers(3, buffers);
    GLuint fbos[3] = {fbo, frontFbo, readFbo};
    glDeleteFramebuffers(3, fbos);
    for (GLsync& f : presentFences)
        if (f) glDeleteSync(f);
    if (frontTex) glDeleteTextures(1, &frontTex);
    if (presentProgram) glDeleteProgram(presentProgram);
    if (presentVao) glDeleteVertexArrays(1, &presentVao);
    if (rampTex) glDeleteTextures(1, &rampTex);
    // The program and vertex array deleted above may still be current, and GL keeps a program in
    // use alive until it is released.
    glUseProgram(0);
    glBindVertexArray(0);
}

// ---------------------------------------------------------------------------------------
// Render targets

// Calls below start by making the context current: the device keeps working (as the null
// renderer would) when the context cannot be had.
bool GLRenderer::CreateTarget(bool depthTarget, D3DFORMAT format, UINT w, UINT h, unsigned* object) {
    *object = 0;
    // Without a context the call still succeeds and leaves the object at 0, which the surface
    // functions below take as nothing to read or write.
    if (!GLAcquire()) return true;
    GLuint id = 0;
    if (depthTarget) {
        glCreateRenderbuffers(1, &id);
        // The depth format asked for does not matter: the storage has 24 bits of depth and 8 of
        // stencil, so one attachment point serves each of them.
        glNamedRenderbufferStorage(id, GL_DEPTH24_STENCIL8, (GLsizei)w, (GLsizei)h);
    } else {
        glCreateTextures(GL_TEXTURE_2D, 1, &id);
        glTextureStorage2D(id, 1, ColorInternal(format), (GLsizei)w, (GLsizei)h);
    }
    *object = id;
    return id != 0;
}

void GLRenderer::DeleteTarget(bool depthTarget, unsigned object) {
    if (!GLAcquire()) return;
    GLuint id = object;
    // Textures and renderbuffers have separate names in GL, so a depth target with an equal number
    // must not touch these two fields.
    if (!depthTarget && id == staleBack) staleBack = 0;
    if (!depthTarget && id == frontAttached) frontAttached = 0;  // the name may come back
    if (depthTarget) glDeleteRenderbuffers(1, &id);
    else glDeleteTextures(1, &id);
}

void GLRenderer::BindTargets(Surface* colorTarget, Surface* depthTarget) {
    // Activate comes first, because taking over from another renderer binds fbo and resets the
    // shadows, which would undo the changes below.
    Activate(this);
    color = colorTarget;
    depth = depthTarget;
    // The object 0 detaches, so a null surface leaves no attachment from the previous targets
    // behind.
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color ? color->glObject : 0, 0);
    glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth ? depth->glObject : 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    raster.depthTest = -1;  // depends on whether a depth buffer is attached
    raster.stencil = -1;
}

bool GLRenderer::ReadSurface(Surface& s, std::vector<uint8_t>& bgra) {
    if (!s.glObject || s.kind() != Surface::RenderTarget || !GLAcquire()) return false;
    // After a present the texture holds an older picture, and the reader expects the one just
    // presented, so it is copied back first.
    if (s.glObject == staleBack) RestoreBack();
    // Rows are packed without gaps at 4 bytes per pixel, which the pack alignment of 1 below goes
    // with.
    bgra.resize((size_t)s.width() * s.height() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(s.glObject, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)bgra.size(), bgra.data());
    return true;
}

bool GLRenderer::WriteSurface(Surface& s, const std::vector<uint8_t>& bgra) {
    if (!GLAcquire()) return false;
    // A surface without a GL object counts as written, since there is nothing on the GPU to bring
    // up to date.
    if (!s.glObject || s.kind() != Surface::RenderTarget) return true;
    if (s.glObject == staleBack) staleBack = 0;  // every pixel is written
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(s.glObject, 0, 0, 0, (GLsizei)s.width(), (GLsizei)s.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                        bgra.data());
    return true;
}

// ---------------------------------------------------------------------------------------
// Textures and buffers

unsigned GLRenderer::SyncTexture(BaseTexture& t) {
    if (!GLAcquire()) return 0;
    const FormatInfo* f = FindFormat(t.format_);
    // The texture is made on first use. Its storage is fixed in size and starts without contents,
    // so each level is marked dirty and uploaded below, whatever had been uploaded to an earlier
    // GL texture.
    if (!t.glTex_) {
        glCreateTextures(t.faces_ == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &t.glTex_);
        glTextureStorage2D(t.glTex_, (GLsizei)t.levels_, f->glInternal, (GLsizei)t.level(0, 0).width,
                           (GLsizei)t.level(0, 0).height);
        glTextureParameteri(t.glTex_, GL_TEXTURE_MAX_LEVEL, (GLint)t.levels_ - 1);
        glTextureParameteri(t.glTex_, GL_TEXTURE_BASE_LEVEL, (GLint)t.lod_);
        if (f->swizzle[0] || f->swizzle[1] || f->swizzle[2] || f->swizzle[3])
            glTextureParameteriv(t.glTex_, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
        t.dirty_.assign(t.dirty_.size(), true);
        t.anyDirty_ = true;
    }
    if (!t.anyDirty_) return t.glTex_;
    // Level rows have no padding beyond their pitch. An R8G8B8 row of 3 pixels takes 9 bytes,
    // which GL's default alignment of 4 would read as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    std::vector<uint8_t> converted;
    for (UINT face = 0; face < t.faces_; ++face)
        for (UINT i = 0; i < t.levels_; ++i) {
            // The flags are stored face by face: with 4 levels, level 1 of face 2 is entry 2 * 4 +
            // 1 = 9. Clean levels are skipped, so a change to one level uploads just that one.
            if (!t.dirty_[face * t.levels_ + i]) continue;
            t.dirty_[face * t.levels_ + i] = false;
            Level& l = t.level(face, i);
            GLsizei w = (GLsizei)l.width, h = (GLsizei)l.height;
            const void* data = l.bytes.data();
            GLenum fmt = f->glFormat, type = f->glType;
            if (f->blockBytes) {
                // GL addresses the faces of a cube map as layers of a 3D image, so the face goes
                // in as the z offset with a depth of 1.
                if (t.faces_ == 6)
                    glCompressedTextureSubImage3D(t.glTex_, (GLint)i, 0, 0, (GLint)face, w, h, 1, f->glInternal,
                                                  (GLsizei)l.bytes.size(), data);
                else
                    glCompressedTextureSubImage2D(t.glTex_, (GLint)i, 0, 0, w, h, f->glInternal,
                                                  (GLsizei)l.bytes.size(), data);
                Count(C_TextureUploads);
                continue;
            }
            // No glFormat means that GL cannot read the memory layout. The rows are decoded into
            // tightly packed RGBA, at 16 bytes per texel for floats or 4 for bytes.
            if (!fmt) {
                size_t texel = f->decodeFloat ? 16 : 4;
                converted.resize((size_t)w * h * texel);
                for (UINT y = 0; y < l.height; ++y)
                    DecodeRow(t.format_, &l.bytes[(size_t)y * l.pitch], &converted[(size_t)y * w * texel], l.width);
                data = converted.data();
                fmt = GL_RGBA;
                type = f->decodeFloat ? GL_FLOAT : GL_UNSIGNED_BYTE;
            }
            if (t.faces_ == 6) glTextureSubImage3D(t.glTex_, (GLint)i, 0, 0, (GLint)face, w, h, 1, fmt, type, data);
            else glTextureSubImage2D(t.glTex_, (GLint)i, 0, 0, w, h, fmt, type, data);
            Count(C_TextureUploads);
        }
    t.anyDirty_ = false;
    return t.glTex_;
}

void GLRenderer::ApplyTextureLod(BaseTexture& t) {
    if (t.glTex_ && GLAcquire()) glTextureParameteri(t.glTex_, GL_TEXTURE_BASE_LEVEL, (GLint)t.lod_);
}

void GLRenderer::DropTexture(BaseTexture& t) {
    if (!t.glTex_ || !GLAcquire()) return;
    // Deleting a texture unbinds it from every unit; a recycled name must be bound again.
    for (GLuint& b : boundTex)
        if (b == t.glTex_) b = 0;
    // The memory copy stays with the texture object. With the name reset and each level dirty, the
    // next SyncTexture builds the GL texture again from it.
    glDeleteTextures(1, &t.glTex_);
    t.glTex_ = 0;
    t.dirty_.assign(t.dirty_.size(), true);
    t.anyDirty_ = true;
}

unsigned GLRenderer::SyncBuffer(Buffer& b) {
    if (!GLAcquire()) return 0;
    // The store is allocated without data, and the dirty range is set to the whole buffer so that
    // the next step fills it.
    if (!b.glBuf_) {
        glCreateBuffers(1, &b.glBuf_);
        glNamedBufferData(b.glBuf_, (GLsizeiptr)b.bytes_.size(), nullptr,
                          (b.usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        b.dirtyBegin_ = 0;
        b.dirtyEnd_ = b.length();
    }
    // Changes are tracked as one range from the first to the last changed byte, so a single upload
    // covers them. An empty range costs nothing.
    if (b.dirtyEnd_ > b.dirtyBegin_) {
        glNamedBufferSubData(b.glBuf_, b.dirtyBegin_, b.dirtyEnd_ - b.dirtyBegin_, b.bytes_.data() + b.dirtyBegin_);
        Count(C_BufferUploads);
        b.dirtyBegin_ = b.dirtyEnd_ = 0;
    }
    return b.glBuf_;
}

void GLRenderer::DropBuffer(Buffer& b) {
    if (!b.glBuf_ || !GLAcquire()) return;
    // GL detaches a deleted buffer from the bound vertex array; a recycled name must not
    // look bound already.
    if (vaoBuffer == b.glBuf_) vaoBuffer = 0;
    if (vaoIndices == b.glBuf_) vaoIndices = 0;
    glDeleteBuffers(1, &b.glBuf_);
    b.glBuf_ = 0;
}

// ---------------------------------------------------------------------------------------
// Clears, presents, draws

bool GLRenderer::Clear(const ClearRecord& c) {
    if (!GLAcquire()) return false;
    Activate(this);
    if (staleBack && color && color->glObject == staleBack && (c.flags & D3DCLEAR_TARGET)) {
        // A clear of the whole target needs none of the older pixels.
        const D3DVIEWPORT8& v = c.viewport;
        const bool whole = c.count == 0 && v.X == 0 && v.Y == 0 && v.Width >= color->width() &&
                           v.Height >= color->height();
        if (whole) staleBack = 0;
        else RestoreBack();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    GLbitfield mask = 0;
    if (c.flags & D3DCLEAR_TARGET) {
        // glClear obeys the write masks while a Direct3D clear does not, so each mask is opened
        // first. The changes go through the shadows; the next ApplyRaster compares against them
        // and sets the draw state's masks again.
        SetColorMask(this, 15);
        glClearColor(((c.color >> 16) & 255) / 255.0f, ((c.color >> 8) & 255) / 255.0f, (c.color & 255) / 255.0f,
                     (c.color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (c.flags & D3DCLEAR_ZBUFFER) {
        SetDepthMask(this, 1);
        glClearDepth(c.z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (c.flags & D3DCLEAR_STENCIL) {
        SetStencilWrite(this, 0xFF);
        glClearStencil((GLint)(c.stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    SetEnable(GL_SCISSOR_TEST, 1, raster.scissor);
    // Clears cover the viewport, or the given rectangles within it.
    const D3DVIEWPORT8& vp = c.viewport;
    // The sums are made in 64 bits, since a large width added to X could wrap around in 32. A
    // viewport at X = 600 with width 100 on a target 640 wide ends at 640.
    LONG vx1 = (LONG)vp.X, vy1 = (LONG)vp.Y, vx2 = (LONG)std::min<UINT64>((UINT64)vp.X + vp.Width, c.targetWidth),
         vy2 = (LONG)std::min<UINT64>((UINT64)vp.Y + vp.Height, c.targetHeight);
    // Without rectangles the loop runs once and clears the clipped viewport itself.
    UINT n = c.count ? c.count : 1;
    for (UINT i = 0; i < n; ++i) {
        LONG x1 = vx1, y1 = vy1, x2 = vx2, y2 = vy2;
        if (c.count) {
            x1 = std::max(x1, c.rects[i].x1);
            y1 = std::max(y1, c.rects[i].y1);
            x2 = std::min(x2, c.rects[i].x2);
            y2 = std::min(y2, c.rects[i].y2);
        }
        // A rectangle outside the viewport, or one given back to front, leaves nothing to clear,
        // and GL would reject a negative scissor size.
        if (x2 <= x1 || y2 <= y1) continue;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    }
    return true;
}

void GLRenderer::AttachFront() {
    // The name is compared, which is why each place that deletes a front texture or target also
    // resets frontAttached: a new texture could get the old name.
    if (frontAttached == frontTex) return;
    glNamedFramebufferTexture(frontFbo, GL_COLOR_ATTACHMENT0, frontTex, 0);
    frontAttached = frontTex;
}

// Copies the presented picture into the back buffer's texture, so that the back buffer
// holds what it held when it was presented.
void GLRenderer::RestoreBack() {
    const GLuint target = staleBack;
    // The mark is cleared before the copy, as the texture holds the current picture afterwards.
    // Without a front texture there is nothing to copy.
    staleBack = 0;
    if (!target || !frontTex) return;
    Activate(this);
    AttachFront();
    glNamedFramebufferTexture(readFbo, GL_COLOR_ATTACHMENT0, target, 0);
    // Blits obey the scissor test, and one left on by Clear would copy a part of the picture only.
    SetEnable(GL_SCISSOR_TEST, 0, raster.scissor);
    glBlitNamedFramebuffer(frontFbo, readFbo, 0, 0, (GLint)frontW, (GLint)frontH, 0, 0, (GLint)frontW,
                           (GLint)frontH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
}

void GLRenderer::LimitFramesInFlight() {
    // The fences form a ring, and the slot about to be reused holds the oldest. With two slots, a
    // present waits for the work up to the present before last; the first two find their slots
    // empty and do not wait.
    GLsync& oldest = presentFences[nextFence];
    if (oldest) {
        // The flush bit matters: a fence still sitting in an unsent command queue would never be
        // reached, and the wait has no timeout.
        glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(oldest);
    }
    oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    nextFence = (nextFence + 1) % kFramesInFlight;
}

bool GLRenderer::Present(Surface& back) {
    if (!GLAcquire()) return false;
    GLReassert();
    Activate(this);
    UINT w = back.width(), h = back.height();
    // 8-bit formats read back the same from either texture, so the two can trade places;
    // 16-bit back buffers are copied into an 8-bit front, as their pixels were always read.
    const GLenum internal = ColorInternal(back.format());
    const bool swap = internal == GL_RGBA8 || internal == GL_RGB8;
    const GLenum frontInternal = swap ? internal : GL_RGBA8;
    if (back.glObject && back.glObject == staleBack && frontW == w && frontH == h && frontFormat == frontInternal)
        return true;  // nothing drawn since the last present: the front already shows it
    // The front is remade when the size or format changes, because after a swap it has to serve as
    // the back buffer. Its old name is also dropped from frontAttached.
    if (!frontTex || frontW != w || frontH != h || frontFormat != frontInternal) {
        if (frontTex) glDeleteTextures(1, &frontTex);
        if (frontAttached == frontTex) frontAttached = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &frontTex);
        glTextureStorage2D(frontTex, 1, frontInternal, (GLsizei)w, (GLsizei)h);
        frontW = w;
        frontH = h;
        frontFormat = frontInternal;
    }
    if (swap && back.glObject) {
        // The surface itself now refers to the other texture. An fbo that draws into this surface
        // still has the presented texture attached, so it is attached anew. frontFbo is put right
        // by AttachFront when it is next needed.
        std::swap(back.glObject, frontTex);
        staleBack = back.glObject;
        if (color == &back) glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, back.glObject, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        LimitFramesInFlight();
        return true;
    }
    // The copying path leaves the back buffer's own texture in place, so it is not marked stale.
    AttachFront();
    glNamedFramebufferTexture(readFbo, GL_COLOR_ATTACHMENT0, back.glObject, 0);
    SetEnable(GL_SCISSOR_TEST, 0, raster.scissor);
    glBlitNamedFramebuffer(readFbo, frontFbo, 0, 0, (GLint)w, (GLint)h, 0, 0, (GLint)w, (GLint)h,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    return true;
}

bool GLRenderer::ReadPicture(std::vector<uint8_t>& bgra, UINT w, UINT h) {
    // The picture is handed out in its own size and not scaled, so a request for another size
    // fails, as does one before the first present.
    if (!GLAcquire() || !frontTex || frontW != w || frontH != h) return false;
    bgra.resize((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(frontTex, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)bgra.size(), bgra.data());
    return true;
}

bool GLRenderer::ShowInWindow(void* sdlWindow, const D3DGAMMARAMP& ramp, bool vsync) {
    if (!GLWindowContext() || !GLAcquire() || !frontTex) return false;
    // The program, the ramp texture and the empty vertex array are made once. The core profile
    // refuses to draw without a vertex array bound, even though this shader reads no attributes.
    if (!presentProgram) {
        presentProgram = LinkProgram(CompileShader(GL_VERTEX_SHADER, kPresentVertex),
                                     CompileShader(GL_FRAGMENT_SHADER, kPresentFragment));
        if (!presentProgram) return false;
        glCreateVertexArrays(1, &presentVao);
        glCreateTextures(GL_TEXTURE_2D, 1, &rampTex);
        glTextureStorage2D(rampTex, 1, GL_RGBA16, 256, 1);
    }
    // The ramp is uploaded when it differs from the last one shown; rampValid covers the first
    // time, when there is none to compare with.
    if (!rampValid || std::memcmp(&rampShown, &ramp, sizeof ramp) != 0) {
        uint16_t words[256 * 4];
        for (int i = 0; i < 256; ++i) {
            words[4 * i + 0] = ramp.red[i];
            words[4 * i + 1] = ramp.green[i];
            words[4 * i + 2] = ramp.blue[i];
            words[4 * i + 3] = 0xFFFF;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTextureSubImage2D(rampTex, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, words);
        rampShown = ramp;
        rampValid = true;
        // A ramp counts as the identity if the top byte of each entry equals its index, such as
        // 0x80FF at index 128. The low bytes would not show in an 8-bit window, and the cheaper
        // blit can be used.
        identityRamp = true;
        for (int i = 0; i < 256 && identityRamp; ++i)
            identityRamp = ramp.red[i] >> 8 == i && ramp.green[i] >> 8 == i && ramp.blue[i] >> 8 == i;
    }
    int width = 0, height = 0;
    if (!WindowContextOn(sdlWindow, &width, &height)) {
        GLReassert();
        return false;
    }
    // The draw runs outside the state model: everything it changes is set here, and the
    // shadows are forgotten afterwards (the next draw binds and sets its own again).
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (identityRamp) {
        // Nothing to grade: a blit, turned upside down (the drawable's row 0 is its bottom).
        AttachFront();
        glBlitNamedFramebuffer(frontFbo, 0, 0, 0, (GLint)frontW, (GLint)frontH, 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        WindowContextSwap(sdlWindow, vsync);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // With no active renderer, the next Draw or Clear goes through Activate, which binds
        // everything again and forgets the shadows that the calls here bypassed.
        g_active = nullptr;
        return true;
    }
    glViewport(0, 0, width, height);
    // The states set here are ones a draw of the device may have left on. They would cut, blend or
    // hide the triangle that carries the picture.
    for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND, GL_CULL_FACE, GL_POLYGON_OFFSET_FILL})
        glDisable(cap);
    for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(presentProgram);
    glBindVertexArray(presentVao);
    glBindTextureUnit(kPictureUnit, frontTex);
    glBindTextureUnit(kRampUnit, rampTex);
    glUniform4i(0, (GLint)frontW, (GLint)frontH, width, height);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    WindowContextSwap(sdlWindow, vsync);
    for (int i = 0; i < 6; ++i) glEnable(GL_CLIP_DISTANCE0 + i);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    g_active = nullptr;
    return true;
}

HRESULT GLRenderer::Draw(const State& st, uint32_t& dirty, const DrawRecord& d) {
    // Without a context the draw counts as done, so the application goes on running without a
    // picture.
    if (!GLAcquire()) return S_OK;
    GLRenderer* r = this;
    Activate(r);
    // The draw adds to what the back buffer held when it was presented, so that picture has to be
    // in place before the first draw after a present.
    if (staleBack && color && color->glObject == staleBack) RestoreBack();
    if (r->forceDirty) {
        dirty = D_ALL;
        r->forceDirty = false;
    }
    // The matrices are computed before the program is chosen and uploaded after it. Their versions
    // then tell UploadDraw what the chosen program has missed, even if it was last used many
    // changes ago.
    if (dirty & D_WORLDVIEW) UpdateWorldView(r, st);
    if (dirty & (D_PROJ | D_VIEWPORT)) UpdateProjection(r, st);
    if ((dirty & D_PROGRAM) || !r->current) {
        Key k = MakeKey(st);
        auto it = r->programs.find(k);
        if (it == r->programs.end()) {
            Program p;
            p.id = BuildProgram(k);
            p.transforms = !Pretransformed(k);
            p.normal = NeedsNormal(k);
            p.clipPlanes = ClipPlanes(k);
            // The program is stored even if building it failed. Its id of 0 then stops each later
            // draw with the same key without compiling again.
            it = r->programs.emplace(k, p).first;
        }
        if (!it->second.id) {
            // The error returns before dirty is cleared, so no state change is lost for the next
            // draw.
            r->current = nullptr;
            return D3DERR_DRIVERINTERNALERROR;
        }
        if (r->current != &it->second) {
            glUseProgram(it->second.id);
            r->current = &it->second;
        }
        r->key = k;
    }
    UploadDraw(r, st);
    ApplyClipPlanes(r, r->current->clipPlanes);
    if (dirty & (D_SCENE | D_VIEWPORT)) UpdateScene(r, st);
    // The viewport is read in three places: the projection shift, the scene block and GL's own
    // viewport. All three follow the same flag.
    if (dirty & D_VIEWPORT) ApplyViewport(r, st.viewport);
    if (dirty & D_RASTER) ApplyRaster(r, st);
    if (dirty & D_SAMPLERS) ApplySamplers(r, st);
    // From here on the state counts as applied; textures and buffers carry their own dirty marks
    // and are checked on each draw.
    dirty = 0;
    // Textures of the active stages (uploaded here when their memory copy changed).
    for (int i = 0; i < 8; ++i) {
        if ((r->key.stage[i][0] & 31) == 0) break;
        BaseTexture* b = st.textureImpl[i];
        // A clean texture is bound by its name straight away; one that is new or changed goes
        // through SyncTexture first. A stage without a texture binds 0.
        GLuint id = !b ? 0 : (b->glTex_ && !b->anyDirty_) ? b->glTex_ : SyncTexture(*b);
        if (r->boundTex[i] != id) {
            glBindTextureUnit((GLuint)i, id);
            r->boundTex[i] = id;
        }
    }
    // Consecutive draws with the same vertex format skip the map lookup.
    GLuint vao = r->currentVao && r->currentFvf == st.vertexShader ? r->currentVao : VaoFor(r, st.vertexShader);
    if (vao != r->currentVao) {
        glBindVertexArray(vao);
        r->currentVao = vao;
        // Buffer bindings belong to the vertex array, so what was known about the previous one
        // says nothing about this one.
        r->vaoBuffer = r->vaoIndices = 0;
    }
    r->currentFvf = st.vertexShader;
    auto bindVertices = [&](GLuint buffer, GLsizei stride) {
        if (buffer == r->vaoBuffer && stride == r->vaoStride) return;
        glVertexArrayVertexBuffer(vao, 0, buffer, 0, stride);
        r->vaoBuffer = buffer;
        r->vaoStride = stride;
    };
    auto bindIndices = [&](GLuint buffer) {
        if (buffer == r->vaoIndices) return;
        glVertexArrayElementBuffer(vao, buffer);
        r->vaoIndices = buffer;
    };
    auto noteReplaced = [&](Ring& ring) {
        if (!ring.replaced) return;
        ring.replaced = false;
        r->vaoBuffer = r->vaoIndices = 0;
    };
    GLenum mode = GLPrimitive(d.type);
    if (d.upVertices) {
        // The ring stays bound at offset 0: each draw's vertices start at a whole vertex of
        // it, and the draw names that vertex, so user-memory draws of one stride bind nothing.
        size_t at = StreamInto(r->ringVertices, d.upVertices, (size_t)d.upCount * d.upStride, d.upStride);
        if (at == kNoRoom) return E_OUTOFMEMORY;
        // This has to come before the binding. If the ring was replaced, the new buffer may carry
        // the old name, and bindVertices would take it for bound already.
        noteReplaced(r->ringVertices);
        bindVertices(r->ringVertices.buffer, (GLsizei)d.upStride);
        // StreamInto aligned the data to the stride, so the division is exact: offset 108 with a
        // stride of 36 is vertex 3. Indexed draws add this number to each index.
        GLint firstVertex = (GLint)(at / d.upStride);
        if (d.indexed) {
            size_t isize = d.upIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
            // Indices start at a multiple of 64, which suits both 2-byte and 4-byte indices.
            // Growing the index ring does not disturb the vertices already copied, as they lie in
            // a ring of their own.
            size_t iat = StreamInto(r->ringIndices, d.upIndices, isize * d.vertexCount, 64);
            if (iat == kNoRoom) return E_OUTOFMEMORY;
            noteReplaced(r->ringIndices);
            bindIndices(r->ringIndices.buffer);
            glDrawElementsBaseVertex(mode, (GLsizei)d.vertexCount, isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     (const void*)iat, firstVertex);
        } else {
            glDrawArrays(mode, firstVertex, (GLsizei)d.vertexCount);
        }
    } else {
        Buffer& vb = *st.streamImpl;
        // A buffer with an empty dirty range is bound by name; otherwise SyncBuffer creates it or
        // uploads the changed bytes first.
        bindVertices(vb.glBuf_ && vb.dirtyEnd_ <= vb.dirtyBegin_ ? vb.glBuf_ : SyncBuffer(vb), (GLsizei)st.stride);
        if (d.indexed) {
            bool i32 = st.indices32;
            bindIndices(SyncBuffer(*st.indicesImpl));
            // GL wants the start as a byte offset into the index buffer, so first is multiplied by
            // the index size: index 6 starts at byte 12 with 16-bit indices and at 24 with 32-bit
            // ones.
            glDrawElementsBaseVertex(mode, (GLsizei)d.vertexCount, i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     (const void*)((size_t)d.first * (i32 ? 4 : 2)), d.baseVertex);
        } else {
            glDrawArrays(mode, (GLint)d.first, (GLsizei)d.vertexCount);
        }
    }
    return S_OK;
}

}  // namespace qz::d3d
