// Result texts and vertex sizes.
#include <cstdio>
#include <cstring>

#include "qz/platform/d3dx8.h"

namespace {

struct ErrorText {
    HRESULT code;
    const char* text;
};

const ErrorText kErrors[] = {
    {S_OK, "S_OK: no error"},
    {S_FALSE, "S_FALSE: success, nothing done"},
    {E_FAIL, "E_FAIL: unspecified failure"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY: not enough memory"},
    {E_INVALIDARG, "E_INVALIDARG: an invalid argument"},
    {E_NOTIMPL, "E_NOTIMPL: not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE: no such interface"},
    {E_POINTER, "E_POINTER: an invalid pointer"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT: the pixel format of the texture surface is not valid"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION: the colour blending operation is not supported"},
    {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG: the colour argument is not supported"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION: the alpha blending operation is not supported"},
    {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG: the alpha argument is not supported"},
    {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS: too many texture operations"},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER: the texture filters cannot be used together"},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE: the texture factor value is not supported"},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE: the render states cannot be used together"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER: the texture filter is not supported"},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE: the textures use different palettes"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR: internal driver error"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND: the requested item was not found"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA: more data than the buffer can hold"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST: the device is lost"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET: the device is lost and can be reset"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE: the queried technique is not available"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY: not enough display memory"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE: the requested device type is not valid"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL: invalid call"},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL: the driver refused the call"},
    {D3DXERR_CANNOTMODIFYINDEXBUFFER, "D3DXERR_CANNOTMODIFYINDEXBUFFER: the index buffer cannot be modified"},
    {D3DXERR_INVALIDMESH, "D3DXERR_INVALIDMESH: the mesh is invalid"},
    {D3DXERR_CANNOTATTRSORT, "D3DXERR_CANNOTATTRSORT: attribute sort is not supported as an optimization"},
    {D3DXERR_SKINNINGNOTSUPPORTED, "D3DXERR_SKINNINGNOTSUPPORTED: skinning is not supported"},
    {D3DXERR_TOOMANYINFLUENCES, "D3DXERR_TOOMANYINFLUENCES: too many influences"},
    {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA: the data is invalid"},
    {D3DXERR_LOADEDMESHASNODATA, "D3DXERR_LOADEDMESHASNODATA: the mesh has no data"},
};

}  // namespace

HRESULT D3DXGetErrorString(HRESULT hr, LPSTR buffer, UINT bufferLen) {
    if (!buffer || bufferLen == 0) return D3DERR_INVALIDCALL;
    char unknown[48];
    const char* text = nullptr;
    for (const ErrorText& e : kErrors)
        if (e.code == hr) text = e.text;
    if (!text) {
        std::snprintf(unknown, sizeof unknown, "Unknown error 0x%08X", (unsigned)hr);
        text = unknown;
    }
    std::snprintf(buffer, bufferLen, "%s", text);
    return D3D_OK;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) {
    static const UINT kPosition[8] = {0, 12, 16, 16, 20, 24, 28, 32};
    static const UINT kCoordBytes[4] = {8, 12, 16, 4};
    UINT size = kPosition[(fvf & D3DFVF_POSITION_MASK) >> 1];
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8) sets = 8;
    for (UINT i = 0; i < sets; ++i) size += kCoordBytes[(fvf >> (16 + 2 * i)) & 3];
    return size;
}
