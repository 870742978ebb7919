// The monitor's graph drawn through GLPort: pre-transformed lines with a diffuse colour, no
// textures.
#include "qz/GLPort.h"
#include "qz/platform/d3d8.h"
#include "qz/zar3DAPI.h"
#include "tune/local.h"

namespace qz::tune {

void DrawGraph(const std::vector<GraphLine>& lines) {
    constexpr ULONG kFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetTexture(1, nullptr);
    if (GLPort_SetVertexFormat(kFormat) < 0) return;
    for (const GraphLine& line : lines) {
        if (line.points.size() < 2) continue;
        GLPort_Diffuse(line.color);
        if (GLPort_BeginPrimitive(line.strip ? D3DPT_LINESTRIP : D3DPT_LINELIST) < 0) return;
        for (const GraphPoint& p : line.points) GLPort_Vertex(p.x, p.y, 0.5f, 0.5f);
        GLPort_EndPrimitive();
    }
}

}  // namespace qz::tune
