#pragma once
// Raw GL baselines for the benchmarks of the layers above the device, which may not reach GL
// themselves. They draw into whatever framebuffer the device's context has bound, on the
// device's context, and leave GL state the device does not know about: run them after the
// benchmarks that draw through the device.
#include <cstdint>

namespace qz::bench {

// glFinish on the current context, so a measured frame includes the rasteriser's work.
void RawGLFinish();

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

}  // namespace qz::bench
