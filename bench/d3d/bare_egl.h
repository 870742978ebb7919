#pragma once
// A bare EGL program, the baseline of the frame benchmarks: an OpenGL 4.5 core context from
// Mesa's surfaceless platform, a framebuffer of two colour textures and a D24S8 depth
// buffer, and frames that clear colour and depth and then present the way a headless
// program does, by drawing the next frame into the other colour texture.
//
// It makes its own context current while it lives and puts back the one that was current
// before (the device's, in the same process) when it goes. No GL types here, so that the
// benchmarks above the platform can use it.
#include <cstdint>

namespace qz::bench {

class BareEGL {
public:
    BareEGL() = default;
    ~BareEGL();
    BareEGL(const BareEGL&) = delete;
    BareEGL& operator=(const BareEGL&) = delete;

    // The context and the framebuffer of width x height; false when EGL gives no context.
    bool Open(int width, int height);
    // One frame: clear to a colour that changes with the frame, present.
    void Frame();
    // glFinish on whatever context is current (the device's, after the bare program's).
    static void Finish();

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    void* previousDisplay_ = nullptr;
    void* previousContext_ = nullptr;
    void* previousDraw_ = nullptr;
    void* previousRead_ = nullptr;
    uint32_t fbo_ = 0, color_[2] = {}, depth_ = 0;
    int back_ = 0;
    uint32_t frame_ = 0;
};

}  // namespace qz::bench
