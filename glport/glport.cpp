// Immediate-mode drawing: vertices assembled one by one into a single block in the exact
// layout the device consumes, and drawn through the render API's "GLPort" primitive.
#include <cstring>

#include "glport/internal.h"
#include "qz/GLPort.h"
#include "qz/platform/d3d8.h"
#include "qz/zar3DAPI.h"

namespace {

constexpr ULONG kBufferBytes = qz::glport::kBufferBytes;
constexpr ULONG kMaxSets = 8;
// The largest vertex a valid format can describe: XYZB5 (32), normal (12), diffuse and
// specular (8), eight sets of four floats (128).
constexpr ULONG kMaxVertexBytes = 180;

typedef void (*VertexWriter)(BYTE* out, float x, float y, float z, float w);

struct Layout {
    ULONG format = 0;
    ULONG size = 0;
    ULONG maxVertices = 0;
    bool rhw = false;
    ULONG blendCount = 0;
    bool normal = false, diffuse = false, specular = false;
    ULONG sets = 0;
    ULONG setCount[kMaxSets] = {};  // floats of each texture set
};

struct Current {
    float blend[5] = {};
    float normal[3] = {};
    DWORD diffuse = 0, specular = 0;
    float tex[kMaxSets][4] = {};
};

struct Port {
    int initialised = 0;
    HGLOBAL block = nullptr;
    BYTE* buffer = nullptr;
    void* primitive = nullptr;
    Layout layout;
    VertexWriter writer = nullptr;
    bool forceGeneral = false;

    int inPrimitive = 0;
    ULONG type = 0;
    int closeLoop = 0;
    int quads = 0;
    ULONG count = 0;
    // Vertices at the start of the buffer that were carried over from the previous piece of
    // a strip, fan or loop split by a full buffer.
    ULONG carried = 0;
    // Where an automatic flush happens: the maximum, rounded down to a whole number of
    // primitives for list types and to an even count for triangle strips (so the winding
    // of the next piece continues the same way).
    ULONG flushAt = 0;
    // The first vertex of an open line loop, kept apart because a flush may have reused the
    // buffer's first slot.
    BYTE loopFirst[kMaxVertexBytes] = {};
    bool haveLoopFirst = false;

    Current cur;
};
Port g;

// ---------------------------------------------------------------------------------------
// Vertex writers

inline void Put(BYTE*& out, const void* value, size_t bytes) {
    std::memcpy(out, value, bytes);
    out += bytes;
}

void WriteGeneral(BYTE* out, float x, float y, float z, float w) {
    const Layout& l = g.layout;
    const ULONG position = l.format & D3DFVF_POSITION_MASK;
    if (position) {
        const float xyz[3] = {x, y, z};
        Put(out, xyz, sizeof xyz);
        if (l.rhw) Put(out, &w, sizeof w);
        Put(out, g.cur.blend, l.blendCount * sizeof(float));
    }
    if (l.normal) Put(out, g.cur.normal, sizeof g.cur.normal);
    if (l.diffuse) Put(out, &g.cur.diffuse, sizeof(DWORD));
    if (l.specular) Put(out, &g.cur.specular, sizeof(DWORD));
    for (ULONG s = 0; s < l.sets; ++s) Put(out, g.cur.tex[s], l.setCount[s] * sizeof(float));
}

// Direct writers for the formats the engine itself draws with: one fixed record each,
// written field by field (a record built on the stack and copied whole stalls on the
// store-to-load forwarding of its parts).
template <class T>
inline void At(BYTE* out, size_t offset, T value) {
    std::memcpy(out + offset, &value, sizeof value);
}

void Write112(BYTE* out, float x, float y, float z, float) {
    At(out, 0, x), At(out, 4, y), At(out, 8, z);
    At(out, 12, g.cur.normal[0]), At(out, 16, g.cur.normal[1]), At(out, 20, g.cur.normal[2]);
    At(out, 24, g.cur.tex[0][0]), At(out, 28, g.cur.tex[0][1]);
}

void Write44(BYTE* out, float x, float y, float z, float w) {
    At(out, 0, x), At(out, 4, y), At(out, 8, z), At(out, 12, w);
    At(out, 16, g.cur.diffuse);
}

void Write144(BYTE* out, float x, float y, float z, float w) {
    At(out, 0, x), At(out, 4, y), At(out, 8, z), At(out, 12, w);
    At(out, 16, g.cur.diffuse);
    At(out, 20, g.cur.tex[0][0]), At(out, 24, g.cur.tex[0][1]);
}

void Write1C2(BYTE* out, float x, float y, float z, float) {
    At(out, 0, x), At(out, 4, y), At(out, 8, z);
    At(out, 12, g.cur.diffuse), At(out, 16, g.cur.specular);
    At(out, 20, g.cur.tex[0][0]), At(out, 24, g.cur.tex[0][1]);
}

void Write1C4(BYTE* out, float x, float y, float z, float w) {
    At(out, 0, x), At(out, 4, y), At(out, 8, z), At(out, 12, w);
    At(out, 16, g.cur.diffuse), At(out, 20, g.cur.specular);
    At(out, 24, g.cur.tex[0][0]), At(out, 28, g.cur.tex[0][1]);
}

VertexWriter ChooseWriter(ULONG format) {
    if (g.forceGeneral) return WriteGeneral;
    switch (format) {
        case 0x112: return Write112;
        case 0x044: return Write44;
        case 0x144: return Write144;
        case 0x1C2: return Write1C2;
        case 0x1C4: return Write1C4;
        default: return WriteGeneral;
    }
}

// ---------------------------------------------------------------------------------------
// Layout

bool Describe(ULONG format, Layout* out) {
    Layout l;
    l.format = format;
    const ULONG position = format & D3DFVF_POSITION_MASK;
    ULONG size = 0;
    if (position == D3DFVF_XYZRHW) {
        l.rhw = true;
        size = 16;
    } else if (position) {
        l.blendCount = position == D3DFVF_XYZ ? 0 : (position - D3DFVF_XYZRHW) / 2;  // XYZB1 0x06 .. XYZB5 0x0E
        size = 12 + 4 * l.blendCount;
    }
    l.normal = (format & D3DFVF_NORMAL) != 0;
    if (l.normal && l.rhw) return false;  // a transformed vertex is not lit
    // GLPort has no point-size attribute: the layout would not match the device's.
    if (format & D3DFVF_PSIZE) return false;
    l.diffuse = (format & D3DFVF_DIFFUSE) != 0;
    l.specular = (format & D3DFVF_SPECULAR) != 0;
    size += (l.normal ? 12 : 0) + (l.diffuse ? 4 : 0) + (l.specular ? 4 : 0);
    l.sets = (format & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (l.sets > kMaxSets) return false;
    static constexpr ULONG kFloats[4] = {2, 3, 4, 1};
    for (ULONG s = 0; s < l.sets; ++s) {
        l.setCount[s] = kFloats[(format >> (16 + 2 * s)) & 3];
        size += 4 * l.setCount[s];
    }
    if (size == 0) return false;
    l.size = size;
    l.maxVertices = kBufferBytes / size;
    *out = l;
    return true;
}

ULONG FlushPoint(ULONG type, ULONG maxVertices) {
    switch (type) {
        case D3DPT_LINELIST: return maxVertices - maxVertices % 2;
        case D3DPT_TRIANGLELIST: return maxVertices - maxVertices % 3;
        case D3DPT_TRIANGLESTRIP: return maxVertices - maxVertices % 2;
        default: return maxVertices;
    }
}

BYTE* Slot(ULONG index) { return g.buffer + index * g.layout.size; }

HRESULT Draw(ULONG count) {
    const ULONG format = g.layout.format;
    zar3DAPI_UpdatePrimitiveVertexBuffer(g.primitive, 0, count, format);
    return zar3DAPI_DrawPrimitiveEx(g.primitive, 0, count, 0, 0, g.type, format, 0);
}

// The buffer is full: draw what it holds and go on with the same primitive. Strips, fans
// and loops carry the vertices the next piece connects to, so no segment or triangle is
// lost at the seam and none is made of two primitives' vertices.
void Flush() {
    Draw(g.count);  // an automatic flush has no caller to report a failure to
    const ULONG size = g.layout.size;
    ULONG keep = 0;
    switch (g.type) {
        case D3DPT_LINESTRIP:
            std::memmove(Slot(0), Slot(g.count - 1), size);
            keep = 1;
            break;
        case D3DPT_TRIANGLESTRIP:
            std::memmove(Slot(0), Slot(g.count - 2), 2 * size);
            keep = 2;
            break;
        case D3DPT_TRIANGLEFAN:
            std::memmove(Slot(1), Slot(g.count - 1), size);  // the centre stays in slot 0
            keep = 2;
            break;
        default: break;
    }
    g.count = keep;
    g.carried = keep;
}

void Open(ULONG type) {
    g.count = 0;
    g.carried = 0;
    g.inPrimitive = 1;
    g.closeLoop = 0;
    g.quads = 0;
    g.haveLoopFirst = false;
    if (type == GLPORT_LINELOOP) {
        g.type = D3DPT_LINESTRIP;
        g.closeLoop = 1;
    } else if (type == GLPORT_QUADS) {
        g.type = D3DPT_TRIANGLESTRIP;
        g.quads = 1;
    } else {
        g.type = type;
    }
    g.flushAt = FlushPoint(g.type, g.layout.maxVertices);
}

void SetTexCoords(ULONG set, float u, float v, float w, float q) {
    g.cur.tex[set][0] = u;
    g.cur.tex[set][1] = v;
    g.cur.tex[set][2] = w;
    g.cur.tex[set][3] = q;
}

DWORD Channel(float value) {
    // Truncated toward zero first, then clamped; a NaN counts as 0.
    float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return (DWORD)scaled;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Internal interface

namespace qz::glport {

const BYTE* Buffer() { return g.buffer; }
ULONG VertexCount() { return g.count; }
bool PrimitiveOpen() { return g.inPrimitive != 0; }
void* PortPrimitive() { return g.primitive; }

void UseGeneralWriter(bool general) {
    g.forceGeneral = general;
    g.writer = ChooseWriter(g.layout.format);
}

}  // namespace qz::glport

// ---------------------------------------------------------------------------------------
// Lifecycle

QZ_API LONG GLPort_Initialize() {
    if (g.initialised) return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kBufferBytes);
    if (!block) return E_FAIL;
    BYTE* buffer = static_cast<BYTE*>(GlobalLock(block));
    if (!buffer) {
        GlobalFree(block);
        return E_FAIL;
    }
    void* primitive = nullptr;
    LONG hr = zar3DAPI_CreatePrimitive("GLPort", 0, 0, buffer, 0, kBufferBytes,
                                       ZAR3DAPI_PRIM_DYNAMICVB | ZAR3DAPI_PRIM_NOCOPY, &primitive);
    if (hr < 0 || !primitive) {
        // Nothing may keep pointing into a block that is about to go.
        if (primitive) zar3DAPI_DestroyPrimitive(&primitive);
        GlobalUnlock(block);
        GlobalFree(block);
        return E_FAIL;
    }
    g.block = block;
    g.buffer = buffer;
    g.primitive = primitive;
    g.inPrimitive = 0;
    g.initialised = 1;
    GLPort_SetVertexFormat(0x112);
    return 0;
}

QZ_API LONG GLPort_Finalize() {
    if (!g.initialised) return 0;
    zar3DAPI_DestroyPrimitive(&g.primitive);
    g.primitive = nullptr;
    GlobalUnlock(g.block);
    GlobalFree(g.block);
    g.block = nullptr;
    g.buffer = nullptr;
    g.initialised = 0;
    g.inPrimitive = 0;
    return 0;
}

QZ_API int GLPort_InitializedOK() { return g.initialised; }

// ---------------------------------------------------------------------------------------
// Format

QZ_API LONG GLPort_SetVertexFormat(ULONG format) {
    if (g.inPrimitive) return E_FAIL;
    format &= 0x7FFFFFFF;
    Layout layout;
    if (!Describe(format, &layout)) return E_FAIL;
    g.layout = layout;
    g.writer = ChooseWriter(format);
    for (ULONG stage = layout.sets; stage < kMaxSets; ++stage) zar3DAPI_SetTexture(stage, nullptr);
    zar3DAPI_SetLightingEnabled(layout.normal ? 1 : 0);
    const ULONG position = format & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) zar3DAPI_SetCullMode(D3DCULL_NONE);
    else if (position) zar3DAPI_SetCullMode(D3DCULL_CCW);
    for (ULONG stage = 0; stage < layout.sets; ++stage) zar3DAPI_SetTexTransform(stage, stage, 0);
    return 0;
}

QZ_API ULONG GLPort_GetVertexFormat() { return g.layout.format; }
QZ_API ULONG GLPort_GetVertexSize() { return g.layout.size; }
QZ_API ULONG GLPort_GetMaxNumVertices() { return g.layout.maxVertices; }

// ---------------------------------------------------------------------------------------
// Primitives

QZ_API LONG GLPort_BeginPrimitive(ULONG type) {
    if (!g.initialised || g.inPrimitive || type == 0) return E_FAIL;
    Open(type);
    return 0;
}

QZ_API LONG GLPort_EndPrimitive() {
    if (!g.inPrimitive) return E_FAIL;
    g.inPrimitive = 0;
    // An empty loop has nothing to close; the end of the buffer always has room because a
    // full buffer was flushed when the last vertex came.
    if (g.closeLoop && g.count > 0 && g.count < g.layout.maxVertices) {
        std::memcpy(Slot(g.count), g.haveLoopFirst ? g.loopFirst : Slot(0), g.layout.size);
        ++g.count;
    } else if (g.carried && g.count <= g.carried) {
        return 0;  // only the vertices carried over from the last flush: nothing new to draw
    }
    if (g.count == 0) return 0;
    return Draw(g.count);
}

QZ_API void GLPort_Vertex(float x, float y, float z, float w) {
    if (!g.inPrimitive) return;
    g.writer(Slot(g.count), x, y, z, w);
    ++g.count;
    if (g.quads) {
        if ((g.count & 3) == 0) {
            const ULONG size = g.layout.size;
            std::memcpy(Slot(4), Slot(2), size);
            std::memcpy(Slot(2), Slot(3), size);
            std::memcpy(Slot(3), Slot(4), size);
            GLPort_EndPrimitive();
            GLPort_BeginPrimitive(D3DPT_TRIANGLESTRIP);
            g.quads = 1;
        }
        return;
    }
    if (g.count >= g.flushAt) {
        if (g.closeLoop && !g.haveLoopFirst) {
            std::memcpy(g.loopFirst, Slot(0), g.layout.size);
            g.haveLoopFirst = true;
        }
        Flush();
    }
}

// ---------------------------------------------------------------------------------------
// Attributes

QZ_API void GLPort_Normal(float x, float y, float z) {
    g.cur.normal[0] = x;
    g.cur.normal[1] = y;
    g.cur.normal[2] = z;
}

QZ_API void GLPort_Diffuse(ULONG color) { g.cur.diffuse = color; }
QZ_API void GLPort_Specular(ULONG color) { g.cur.specular = color; }
QZ_API void GLPort_DiffuseSpecular(ULONG diffuse, ULONG specular) {
    g.cur.diffuse = diffuse;
    g.cur.specular = specular;
}
QZ_API void GLPort_Diffuse(float r, float gr, float b, float a) { g.cur.diffuse = GLPort_MakeRGBA(r, gr, b, a); }
QZ_API void GLPort_Specular(float r, float gr, float b, float a) { g.cur.specular = GLPort_MakeRGBA(r, gr, b, a); }

QZ_API ULONG GLPort_MakeRGBA(float r, float gr, float b, float a) {
    return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(gr) << 8) | Channel(b);
}

QZ_API void GLPort_TexCoords1(float u, float v, float w, float q) { SetTexCoords(0, u, v, w, q); }
QZ_API void GLPort_TexCoords2(float u, float v, float w, float q) { SetTexCoords(1, u, v, w, q); }
QZ_API void GLPort_TexCoords3(float u, float v, float w, float q) { SetTexCoords(2, u, v, w, q); }
QZ_API void GLPort_TexCoords4(float u, float v, float w, float q) { SetTexCoords(3, u, v, w, q); }
QZ_API void GLPort_TexCoords5(float u, float v, float w, float q) { SetTexCoords(4, u, v, w, q); }
QZ_API void GLPort_TexCoords6(float u, float v, float w, float q) { SetTexCoords(5, u, v, w, q); }
QZ_API void GLPort_TexCoords7(float u, float v, float w, float q) { SetTexCoords(6, u, v, w, q); }
QZ_API void GLPort_TexCoords8(float u, float v, float w, float q) { SetTexCoords(7, u, v, w, q); }

QZ_API void GLPort_BlendValue1(float value, int index) {
    if (index >= 0 && index < 5) g.cur.blend[index] = value;
}

QZ_API LONG GLPort_SetBlendFunctions(ULONG source, ULONG destination) {
    return zar3DAPI_SetupBlending(source, destination);
}

QZ_API LONG GLPort_SetTextureAddress(ULONG u, ULONG v) { return zar3DAPI_SetTexAddress(0, u, v); }
