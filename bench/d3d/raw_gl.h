#pragma once
// Raw GL baselines for the benchmarks of the layers above the device, which may not reach GL
// themselves. They draw into whatever framebuffer the device's context has bound, on the
// device's context, and leave GL state the device does not know about: run them after the
// benchmarks that draw through the device.
#include <cstdint>

namespace qz::bench {

// glFinish on the current context, so a measured frame includes the rasteriser's work.
void RawGLFinish();

// The lit scenes' program, linked on the current context: attributes position (0), normal (1)
// and uv (2); uniforms "world", "proj" and "lightDir"; ambient material 0.2 under ambient 0.25,
// a white diffuse light, the texture at binding 0.
uint32_t RawLitProgram();

// Pretransformed vertices (x, y, z, rhw, ARGB colour), drawn as one triangle list with a
// program that only maps the screen position and passes the colour on.
class RawTriangleList {
public:
    RawTriangleList(const void* vertices, int count, int stride, int width, int height);
    ~RawTriangleList();
    RawTriangleList(const RawTriangleList&) = delete;
    RawTriangleList& operator=(const RawTriangleList&) = delete;
    void Draw();  // one glDrawArrays

private:
    uint32_t program_ = 0, vbo_ = 0, vao_ = 0;
    int count_ = 0, width_ = 0, height_ = 0, sizeLocation_ = -1;
};

// Small textured quads lit by one directional light (the scene of the device's benchmark):
// `quads` copies of one quad of 4 vertices (position, normal, uv; 32 bytes each) in one
// buffer, drawn one by one as strips with a uniform world matrix each, into a framebuffer of
// its own with a depth buffer. Projection, light and the 8 x 8 texture are the scene's.
class RawLitQuads {
public:
    RawLitQuads(const void* quad, int quads, int width, int height);
    ~RawLitQuads();
    RawLitQuads(const RawLitQuads&) = delete;
    RawLitQuads& operator=(const RawLitQuads&) = delete;
    // Clears, then draws quad i with worlds[16 i .. 16 i + 15] (Direct3D's row-major layout).
    void Draw(const float* worlds);

private:
    uint32_t program_ = 0, vbo_ = 0, vao_ = 0, texture_ = 0, fbo_ = 0, color_ = 0, depth_ = 0;
    int quads_ = 0, width_ = 0, height_ = 0, worldLocation_ = -1;
};

}  // namespace qz::bench
