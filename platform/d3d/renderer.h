#pragma once
// What the device asks of whatever draws for it. Two implementations: the GL renderer
// (gl_renderer.cpp, the only file besides context.cpp that calls GL) and the null renderer
// (null_renderer.cpp: no GPU copies, nothing drawn, for measuring the kernel's own cost).
// The device picks one when it is created and keeps it; nothing else asks which it has.
// Private to platform/d3d.
#include <memory>
#include <vector>

#include "platform/d3d/resource.h"
#include "platform/d3d/state.h"

namespace qz::d3d {

// One draw, validated by the device.
struct DrawRecord {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT vertexCount = 0;  // vertices (or indices) drawn
    bool indexed = false;
    UINT first = 0;        // start vertex, or start index when indexed
    int baseVertex = 0;    // added to every index of a stream draw
    // From user memory: upCount vertices upStride bytes apart and, when indexed, the
    // indices. Null upVertices: from the stream (and the index buffer) of the state.
    const void* upVertices = nullptr;
    UINT upStride = 0;
    UINT upCount = 0;
    const void* upIndices = nullptr;
    D3DFORMAT upIndexFormat = D3DFMT_UNKNOWN;
};

// One clear: flags and values as Clear takes them, within the viewport of a target of
// the given size (count 0: the whole viewport).
struct ClearRecord {
    DWORD count = 0;
    const D3DRECT* rects = nullptr;
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 1.0f;
    DWORD stencil = 0;
    D3DVIEWPORT8 viewport{};
    UINT targetWidth = 0, targetHeight = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Render targets and depth stencils. CreateTarget leaves *object 0 when the renderer
    // keeps none, and answers false only when it should have made one and could not.
    virtual bool CreateTarget(bool depth, D3DFORMAT format, UINT width, UINT height, unsigned* object) = 0;
    virtual void DeleteTarget(bool depth, unsigned object) = 0;
    virtual void BindTargets(Surface* color, Surface* depth) = 0;
    // A render target's pixels as BGRA8 rows, or written from them; false when there are
    // none to read or write.
    virtual bool ReadSurface(Surface& surface, std::vector<uint8_t>& bgra) = 0;
    virtual bool WriteSurface(Surface& surface, const std::vector<uint8_t>& bgra) = 0;

    // GPU copies of textures and buffers, made or brought up to date from the
    // system-memory copy; 0 when the renderer keeps none.
    virtual unsigned SyncTexture(BaseTexture& texture) = 0;
    virtual void ApplyTextureLod(BaseTexture& texture) = 0;
    // Drops the texture's GPU copy (rebuilt from memory at its next use).
    virtual void DropTexture(BaseTexture& texture) = 0;
    virtual unsigned SyncBuffer(Buffer& buffer) = 0;
    virtual void DropBuffer(Buffer& buffer) = 0;

    // Frame work. Clear and Present answer false when nothing was cleared or presented
    // (then there is no picture to read back).
    virtual bool Clear(const ClearRecord& clear) = 0;
    virtual bool Present(Surface& backBuffer) = 0;
    virtual bool ReadPicture(std::vector<uint8_t>& bgra, UINT width, UINT height) = 0;
    // Draws the last presented picture into a window of the window backend, through the
    // gamma ramp and stretched over its drawable, and swaps. False when this renderer cannot
    // draw into windows (the device then reads the picture back and shows it from memory).
    virtual bool ShowInWindow(void* sdlWindow, const D3DGAMMARAMP& ramp, bool vsync) = 0;
    // Draws with the state, reading and clearing the dirty flags it uses.
    virtual HRESULT Draw(const State& state, uint32_t& dirty, const DrawRecord& draw) = 0;
};

// Null when the process has no GL context to render with.
std::unique_ptr<Renderer> CreateGLRenderer();
std::unique_ptr<Renderer> CreateNullRenderer();

}  // namespace qz::d3d
