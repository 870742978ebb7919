// Draws from system memory and the switch that sends the primitive manager's draws here
// instead of through its device buffers.
#include "render/local.h"

namespace {

// Draws straight from the caller's arrays, without vertex or index buffers. Both draws need an
// initialized API and a device, derive the stride from the vertex format and the primitive count
// from the type, and add to the frame's counts. The switch is only stored and read back here; it
// does not alter these two draws.
int g_nonBuffered = 0;

}  // namespace

using namespace qz::render;

QZ_API void zar3DAPI_SetNonBufferedRendering(int enable) { g_nonBuffered = enable; }
QZ_API int zar3DAPI_GetNonBufferedRendering() { return g_nonBuffered; }

QZ_API LONG zar3DAPI_DrawPrimitive(ULONG primitiveType, ULONG fvf, void* vertices, ULONG vertexCount) {
    IDirect3DDevice8* device = Device();
    if (!IsInitialized() || !device) return E_FAIL;
    ULONG stride = zar3DAPI_VertexSize(fvf);
    ULONG primitives = PrimitiveCountFromVertices(primitiveType, vertexCount);
    // Too few vertices is an error, not an empty draw: 2 vertices of a triangle list make 0
    // primitives, while 7 make 2 and the last is ignored.
    if (primitives == 0 || !vertices) return E_FAIL;
    device->SetVertexShader(fvf);
    // DrawPrimitiveUP leaves the device's stream 0 unset, so a kept entry would make the next
    // buffered draw skip its binding.
    ForgetStream0();
    HRESULT hr = device->DrawPrimitiveUP((D3DPRIMITIVETYPE)primitiveType, primitives, vertices, stride);
    if (hr < 0) return hr;
    CountSceneGeometry(vertexCount, 0);
    CountSystemMemoryDraw(vertexCount, primitives);
    return 0;
}

// The indices are rebased in place for the call, so the array must be writable and not in use
// elsewhere meanwhile.
QZ_API LONG zar3DAPI_DrawIndexedPrimitive(ULONG primitiveType, ULONG fvf, void* vertices, ULONG vertexCount,
                                          unsigned short* indices, ULONG indexCount, unsigned short baseIndex) {
    IDirect3DDevice8* device = Device();
    if (!IsInitialized() || !device) return E_FAIL;
    HRESULT hr = device->SetVertexShader(fvf);
    if (hr < 0) return hr;
    ULONG stride = zar3DAPI_VertexSize(fvf);
    ULONG primitives = PrimitiveCountFromIndices(primitiveType, indexCount);
    if (primitives == 0 || !vertices || !indices) return E_FAIL;
    ForgetStream0();
    // The whole array is checked before any index is changed, so a refusal leaves it intact. With
    // baseIndex 100 and 4 vertices, 100 to 103 pass and become 0 to 3; 104 fails.
    for (ULONG i = 0; i < indexCount; ++i)
        if (indices[i] < baseIndex || (ULONG)indices[i] >= (ULONG)baseIndex + vertexCount) return E_FAIL;
    if (baseIndex)
        for (ULONG i = 0; i < indexCount; ++i) indices[i] = (unsigned short)(indices[i] - baseIndex);
    hr = device->DrawIndexedPrimitiveUP((D3DPRIMITIVETYPE)primitiveType, 0, vertexCount, primitives, indices,
                                        D3DFMT_INDEX16, vertices, stride);
    CountSceneGeometry(vertexCount, indexCount);
    // The caller's array comes back unchanged whatever the draw answered.
    if (baseIndex)
        for (ULONG i = 0; i < indexCount; ++i) indices[i] = (unsigned short)(indices[i] + baseIndex);
    if (hr < 0) return hr;
    CountSystemMemoryDraw(vertexCount, primitives);
    return 0;
}
