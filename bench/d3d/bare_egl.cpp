// Open notes the thread's current context, then builds its own context and framebuffer step by
// step and stops at the first failure; the destructor releases whatever was reached. Frame relies
// on the current context and the framebuffer binding that Open leaves behind, so Open must have
// succeeded and nothing may switch context between the two.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/d3d/bare_egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace qz::bench {

bool BareEGL::Open(int width, int height) {
    previousDisplay_ = eglGetCurrentDisplay();
    previousContext_ = eglGetCurrentContext();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return false;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // EGL starts out bound to OpenGL ES; without eglBindAPI the context below would not be a
    // desktop GL one.
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    display_ = display;
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) return false;
    // Stored before it is made current, so that the destructor destroys it even when a later step
    // fails.
    context_ = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return false;
    glCreateTextures(GL_TEXTURE_2D, 2, color_);
    for (GLuint t : color_) glTextureStorage2D(t, 1, GL_RGB8, width, height);
    glCreateRenderbuffers(1, &depth_);
    glNamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, width, height);
    glCreateFramebuffers(1, &fbo_);
    glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, color_[0], 0);
    glNamedFramebufferRenderbuffer(fbo_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width, height);
    return glCheckNamedFramebufferStatus(fbo_, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void BareEGL::Frame() {
    // The green level follows the low byte of the counter: frame 51 gives 51 / 255 = 0.2, and
    // frame 256 starts again at 0.
    glClearColor(0.0f, (float)(frame_++ & 0xFF) / 255.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The first frame clears color_[0] and leaves color_[1] attached for the second; both share
    // the one depth buffer.
    back_ ^= 1;
    glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, color_[back_], 0);
}

void BareEGL::Finish() { glFinish(); }

BareEGL::~BareEGL() {
    if (context_) {
        // The names belong to this context, so they go before it is released. Names still 0 after
        // a failed Open are ignored by GL.
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(2, color_);
        glDeleteRenderbuffers(1, &depth_);
        eglMakeCurrent((EGLDisplay)display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext((EGLDisplay)display_, (EGLContext)context_);
    }
    // The display stays initialised: the device's context in this process lives on it.
    if (previousContext_)
        eglMakeCurrent((EGLDisplay)previousDisplay_, (EGLSurface)previousDraw_, (EGLSurface)previousRead_,
                       (EGLContext)previousContext_);
}

}  // namespace qz::bench
