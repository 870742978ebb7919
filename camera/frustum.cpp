// Drawing a view frustum: the volume of a camera with a given view matrix and the current
// projection, as translucent sides with their edges, through GLPort.
#include <cstring>
#include <initializer_list>

#include "camera/local.h"
#include "qz/GLPort.h"

using namespace qz::camera;

QZ_API void zarKernelCam_RenderFrustrum(void* viewMatrix) {
    if (!viewMatrix) return;
    D3DXMATRIX view, toWorld;
    std::memcpy(&view, viewMatrix, sizeof view);
    // A view without an inverse has no volume to place in the world.
    if (!D3DXMatrixInverse(&toWorld, nullptr, &view)) return;

    const qz::render::ViewVolume& v = Proj().volume;
    // Around the volume: top left, top right, bottom right, bottom left.
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
    D3DXVECTOR3 nearCorner[4], farCorner[4];
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3 n(sx[i] * v.wn, sy[i] * v.hn, v.nearPlane), f(sx[i] * v.wf, sy[i] * v.hf, v.farPlane);
        D3DXVec3TransformCoord(&nearCorner[i], &n, &toWorld);
        D3DXVec3TransformCoord(&farCorner[i], &f, &toWorld);
    }

    zar3DAPI_SetTexture(0, nullptr);
    GLPort_SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    zar3DAPI_SetZWriteEnabled(0);
    auto sides = [&](ULONG type, ULONG colour) {
        GLPort_Diffuse(colour);
        GLPort_BeginPrimitive(type);
        for (int i = 0; i <= 4; ++i) {
            const D3DXVECTOR3& n = nearCorner[i % 4];
            const D3DXVECTOR3& f = farCorner[i % 4];
            GLPort_Vertex(n.x, n.y, n.z, 1);
            GLPort_Vertex(f.x, f.y, f.z, 1);
        }
        GLPort_EndPrimitive();
    };
    sides(D3DPT_TRIANGLESTRIP, 0x4000FF00);
    sides(D3DPT_LINELIST, 0xFF00FF00);
    for (const D3DXVECTOR3* rect : {nearCorner, farCorner}) {
        GLPort_BeginPrimitive(GLPORT_LINELOOP);
        for (int i = 0; i < 4; ++i) GLPort_Vertex(rect[i].x, rect[i].y, rect[i].z, 1);
        GLPort_EndPrimitive();
    }
    zar3DAPI_SetZWriteEnabled(1);
}
